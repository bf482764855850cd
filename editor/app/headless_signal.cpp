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
#include "core/process/process.h"
#include "core/thread/named_thread.h"

namespace zerel::editor {

namespace {
void bound_the_stop();
}  // namespace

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
    if (!signal.quit.exchange(true) && signal.ends_process.load() && signal.ends_after_grace.load())
        bound_the_stop();
    // Taking the mutex once orders the flag before a waiter's next check.
    { std::lock_guard lock(signal.mutex); }
    signal.changed.notify_all();
    if (signal.on_quit) signal.on_quit();
}

namespace {

// What the end of the process sees to, whatever ends it: the files that live only while it serves
// and the saves that can be made from any thread.
struct EndOfProcess {
    std::mutex mutex;
    std::vector<std::filesystem::path> files;  // guarded by mutex
    std::vector<std::function<void()>> saves;  // guarded by mutex: add_save_on_held_stop
};

// Shared with the stop-signal watcher, which is never joined: a signal that comes while the process
// exits, after the static's destruction, still finds the record.
const std::shared_ptr<EndOfProcess>& end_of_process() {
    static const auto shared = std::make_shared<EndOfProcess>();
    return shared;
}

// Deletes the files and keeps the list locked until the process ends: no file is created after the
// others were deleted.
void delete_files_for_good(EndOfProcess& removed) {
    removed.mutex.lock();
    for (const std::filesystem::path& file : removed.files) ::unlink(file.c_str());
}

// The saves any thread can make; those the run made already are not made twice.
void make_the_saves(EndOfProcess& removed) {
    std::vector<std::function<void()>> saves;
    {
        std::lock_guard lock(removed.mutex);
        saves = removed.saves;
    }
    for (const std::function<void()>& save : saves) save();
}

// Every way the process ends itself goes through here: a stop before the run serves too leaves the
// profile output's final document.
[[noreturn]] void end_now(EndOfProcess& removed) {
    make_the_saves(removed);
    delete_files_for_good(removed);
    kill_waited_children();
    (void)end_lowered_threads();
    std::_Exit(0);
}

// From another thread, at `deadline`: the saves, then the end with status 0.
void end_process_at(std::chrono::steady_clock::time_point deadline) {
    Status started = NamedThread::spawn_detached("zerel-stop-bound", [deadline, removed = end_of_process()] {
        std::this_thread::sleep_until(deadline);
        end_now(*removed);
    });
    // Without the thread the teardown ends the process itself, however long it takes.
    if (!started.ok())
        std::fprintf(stderr, "zerel_editor: the stop is not bounded: %s\n",
                     started.error().one_line().c_str());
}

void bound_the_stop() { end_process_at(std::chrono::steady_clock::now() + kStopBound); }

[[noreturn]] void end_by_signal(EndOfProcess& removed, int number) {
    delete_files_for_good(removed);
    kill_waited_children();
    (void)end_lowered_threads();
    end_by_default_signal(number);
}

}  // namespace

void request_stop(HeadlessSignal& signal) {
    if (signal.ends_process.load() && !signal.serving.load()) end_now(*end_of_process());
    raise_headless_quit(signal);
}

void end_process_after_teardown_bound(const HeadlessSignal& signal, bool queue_held) {
    if (!signal.ends_process.load()) return;
    if (queue_held) end_now(*end_of_process());
    end_process_at(std::chrono::steady_clock::now() + kTeardownBound);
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
    signal->ends_process = true;
    NamedThread watcher =
        ZEREL_TRY(NamedThread::spawn("zerel-stop-signals", [signal, stops, removed = end_of_process()] {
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

void add_save_on_held_stop(std::function<void()> save) {
    EndOfProcess& removed = *end_of_process();
    std::lock_guard lock(removed.mutex);
    removed.saves.push_back(std::move(save));
}

Result<std::filesystem::path> create_removed_on_stop(
    const std::function<Result<std::filesystem::path>()>& create) {
    EndOfProcess& removed = *end_of_process();
    std::lock_guard lock(removed.mutex);
    Result<std::filesystem::path> file = create();
    if (file.ok()) removed.files.push_back(*file);
    return file;
}

void forget_removed_on_stop(const std::filesystem::path& file) {
    EndOfProcess& removed = *end_of_process();
    std::lock_guard lock(removed.mutex);
    std::erase(removed.files, file);
}

}  // namespace zerel::editor
