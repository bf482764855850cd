// Repaint deadlines, wake-ups and the stop signals of a headless run.
#include "editor/app/headless_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/os_error.h"
#include "core/thread/named_thread.h"

namespace zerel::editor {

void request_headless_repaint(HeadlessSignal& signal, uint64_t seconds, uint32_t nanos) {
    using namespace std::chrono;
    HeadlessSignal::Instant now = steady_clock::now();
    // The room left on the clock, in nanoseconds.
    auto room = duration_cast<nanoseconds>(HeadlessSignal::Instant::max() - now).count();
    constexpr int64_t kNanosPerSecond = 1'000'000'000;
    if (seconds > static_cast<uint64_t>(room / kNanosPerSecond)) return;
    int64_t delay = static_cast<int64_t>(seconds) * kNanosPerSecond;
    if (delay > room - static_cast<int64_t>(nanos)) return;
    HeadlessSignal::Instant deadline = now + std::chrono::nanoseconds(delay + nanos);
    std::lock_guard lock(signal.mutex);
    if (signal.repaint_deadline && *signal.repaint_deadline <= deadline) return;
    signal.repaint_deadline = deadline;
    signal.changed.notify_all();
}

void request_headless_repaint(HeadlessSignal& signal, std::chrono::nanoseconds delay) {
    const int64_t nanos = std::max<int64_t>(delay.count(), 0);
    request_headless_repaint(signal, static_cast<uint64_t>(nanos / 1'000'000'000),
                             static_cast<uint32_t>(nanos % 1'000'000'000));
}

void wake_headless_logic(HeadlessSignal& signal) {
    {
        std::lock_guard lock(signal.mutex);
        signal.wake = true;
    }
    signal.changed.notify_all();
}

void raise_headless_quit(HeadlessSignal& signal) {
    signal.quit = true;
    // Taking the mutex once orders the flag before a waiter's next check.
    { std::lock_guard lock(signal.mutex); }
    signal.changed.notify_all();
    if (signal.on_quit) signal.on_quit();
}

namespace {

struct RemovedOnStop {
    std::mutex mutex;
    std::vector<std::filesystem::path> files;  // guarded by mutex
};

// Shared with the stop-signal watcher, which is never joined: a signal that comes while the process
// exits, after the static's destruction, still finds the list.
const std::shared_ptr<RemovedOnStop>& removed_on_stop() {
    static const auto shared = std::make_shared<RemovedOnStop>();
    return shared;
}

// Deletes the files and keeps the list locked until the process ends: no file is created after the
// others were deleted.
void delete_removed_on_stop(RemovedOnStop& removed) {
    removed.mutex.lock();
    for (const std::filesystem::path& file : removed.files) ::unlink(file.c_str());
}

[[noreturn]] void end_now(RemovedOnStop& removed) {
    delete_removed_on_stop(removed);
    std::_Exit(0);
}

[[noreturn]] void end_by_signal(RemovedOnStop& removed, int number) {
    delete_removed_on_stop(removed);
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    std::_Exit(128 + number);  // not reached: the default action ends the process
}

}  // namespace

void request_stop(HeadlessSignal& signal) {
    if (!signal.serving.load()) end_now(*removed_on_stop());
    raise_headless_quit(signal);
}

void end_process_after_teardown_bound() {
    const auto deadline = std::chrono::steady_clock::now() + kTeardownBound;
    Status started = NamedThread::spawn_detached("zerel-stop-bound", [deadline, removed = removed_on_stop()] {
        std::this_thread::sleep_until(deadline);
        end_now(*removed);
    });
    // Without the thread the teardown ends the process itself, however long it takes.
    if (!started.ok())
        std::fprintf(stderr, "zerel_editor: the stop is not bounded: %s\n",
                     started.error().one_line().c_str());
}

Status raise_quit_on_stop_signals(std::shared_ptr<HeadlessSignal> signal) {
    // A signal ignored on arrival (as background jobs of a shell inherit
    // SIGINT) would be dropped before sigwait could take it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    if (int error = pthread_sigmask(SIG_BLOCK, &stops, nullptr); error != 0) return os_error(error);
    NamedThread watcher =
        ZEREL_TRY(NamedThread::spawn("zerel-stop-signals", [signal, stops, removed = removed_on_stop()] {
            int received = 0;
            while (sigwait(&stops, &received) != 0) {
            }
            // Before the run serves, this ends the process.
            request_stop(*signal);
            // The run ends in order, through the bound of its teardown, unless its saves keep it longer
            // than the grace or another signal comes. A window waits for another signal only: its close
            // may wait for the user's answer about unsaved changes.
            const timespec grace{kStopGrace.count(), 0};
            const bool graced = signal->ends_after_grace.load();
            int again = -1;
            do again = graced ? sigtimedwait(&stops, nullptr, &grace) : sigwaitinfo(&stops, nullptr);
            while (again < 0 && errno == EINTR);
            // A second signal, or a run still going after the grace (its saves stuck): the signal's own
            // default action ends the process.
            end_by_signal(*removed, received);
        }));
    // It waits for signals until the process ends; what it reads it owns (the run's signal and the
    // list of files), so static destruction at exit leaves it nothing destroyed to read.
    watcher.detach();
    return {};
}

Result<std::filesystem::path> create_removed_on_stop(
    const std::function<Result<std::filesystem::path>()>& create) {
    RemovedOnStop& removed = *removed_on_stop();
    std::lock_guard lock(removed.mutex);
    Result<std::filesystem::path> file = create();
    if (file.ok()) removed.files.push_back(*file);
    return file;
}

void forget_removed_on_stop(const std::filesystem::path& file) {
    RemovedOnStop& removed = *removed_on_stop();
    std::lock_guard lock(removed.mutex);
    std::erase(removed.files, file);
}

}  // namespace zerel::editor
