// posix_spawn-based child processes: pipes for the three standard streams,
// one poll loop that feeds standard input and drains both outputs, and a
// deadline after which the child (or its group) is killed and reaped.
#include "core/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/os_error.h"
#include "core/thread/named_thread.h"

extern char** environ;

namespace zerel {

namespace {

// How often a cancellable run looks at its cancel flag.
constexpr int kCancelPollMs = 100;

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return last_os_error();
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Status set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return last_os_error();
    return {};
}

std::vector<std::string> child_environment(const ProcessRequest& request) {
    std::vector<std::string> env;
    if (!request.clear_env) {
        for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    }
    for (const auto& change : request.env_changes) {
        // Named copies: clang 14 cannot capture structured bindings.
        const std::string& name = change.first;
        const auto& value = change.second;
        std::erase_if(env, [&](const std::string& entry) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                   entry[name.size()] == '=';
        });
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Keeps a SIGPIPE raised by writing to a child that closed its input from
// ending this process, without touching the process-wide disposition.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            timespec zero{};
            sigtimedwait(&pipe_only, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t previous_;
    bool was_pending_ = false;
};

// The children that runs are waiting for, so that the end of the process takes them with it.
struct WaitedChildren {
    std::mutex mutex;
    std::vector<std::pair<pid_t, bool>> children;  // guarded by mutex: pid, killed as a group
};

// Never destroyed: the end of the process may come from any thread, after the statics' destruction.
WaitedChildren& waited_children() {
    static WaitedChildren* const children = new WaitedChildren;
    return *children;
}

class Spawned {
public:
    Spawned(pid_t pid, bool group) : pid_(pid), group_(group) {
        std::lock_guard lock(waited_children().mutex);
        waited_children().children.emplace_back(pid, group);
    }
    // Never leaves a zombie: a child still running here is killed first.
    ~Spawned() {
        if (!reaped_) {
            kill();
            wait();
        }
    }

    void kill() { ::kill(group_ ? -pid_ : pid_, SIGKILL); }

    int wait() {
        // Left out of the waited children once it has exited and before it is reaped, while its pid
        // cannot belong to another process yet.
        siginfo_t info{};
        while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(waited_children().mutex);
            std::erase(waited_children().children, std::pair{pid_, group_});
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

    // Waits for the child to exit until `deadline`; false when it is still running.
    bool wait_exit_until(Clock::time_point deadline) {
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        for (;;) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (pidfd.open()) {
                pollfd entry{pidfd.get(), POLLIN, 0};
                int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(remaining, 0)));
                if (ready > 0) return true;
                if (ready == 0) return false;
                if (errno != EINTR) pidfd.reset();
                continue;
            }
            // Kernels without pidfd: look every few milliseconds.
            siginfo_t info{};
            if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
                return true;
            if (remaining <= 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(remaining, 5)));
        }
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    bool group_;
    bool reaped_ = false;
};

struct Capture {
    Fd fd;
    std::string* bytes;
    size_t cap;
    bool* capped;
};

// Reads what is there; closes the end at end of file.
Status drain(Capture& capture) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(capture.fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            size_t room = capture.cap - std::min(capture.cap, capture.bytes->size());
            size_t keep = std::min(room, static_cast<size_t>(got));
            capture.bytes->append(buffer, keep);
            if (keep < static_cast<size_t>(got)) *capture.capped = true;
            continue;
        }
        if (got == 0) {
            capture.fd.reset();
            return {};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {};
        return last_os_error();
    }
}

}  // namespace

Result<ProcessOutput> run_process(const ProcessRequest& request) {
    Pipe out = ZEREL_TRY(make_pipe());
    Pipe err = ZEREL_TRY(make_pipe());
    Pipe in;
    if (request.stdin_bytes) in = ZEREL_TRY(make_pipe());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    struct Cleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Cleanup() {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } cleanup{&actions, &attributes};

    // The pipe ends are close-on-exec; only the duplicates survive in the child.
    if (in.read.open()) {
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    if (request.working_dir) posix_spawn_file_actions_addchdir_np(&actions, request.working_dir->c_str());

    // The child starts with no blocked signals and default dispositions,
    // whatever this thread has set up (the SIGPIPE block below included).
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    if (request.kill_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<std::string> argv_texts{request.program};
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<std::string> env_texts = child_environment(request);
    std::vector<char*> envp = pointers(env_texts);

    pid_t pid = 0;
    int spawn_error =
        ::posix_spawnp(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (spawn_error != 0) return os_error(spawn_error).context(fmt::format("Starting {}", request.program));
    Spawned child(pid, request.kill_process_group);
    in.read.reset();
    out.write.reset();
    err.write.reset();

    ProcessOutput output;
    SigpipeBlock sigpipe_block;
    Capture captures[2] = {
        {std::move(out.read), &output.stdout_bytes, request.stdout_cap, &output.stdout_capped},
        {std::move(err.read), &output.stderr_bytes, request.stderr_cap, &output.stderr_capped},
    };
    for (auto& capture : captures) ZEREL_TRY(set_nonblocking(capture.fd.get()));
    Fd input = std::move(in.write);
    std::string_view pending_input = request.stdin_bytes ? std::string_view(*request.stdin_bytes) : "";
    if (input.open()) ZEREL_TRY(set_nonblocking(input.get()));
    if (input.open() && pending_input.empty()) input.reset();

    const auto deadline = request.timeout ? Clock::now() + *request.timeout : Clock::time_point::max();
    while (captures[0].fd.open() || captures[1].fd.open() || input.open()) {
        pollfd fds[3];
        Capture* owners[3] = {};
        nfds_t count = 0;
        for (auto& capture : captures) {
            if (!capture.fd.open()) continue;
            owners[count] = &capture;
            fds[count++] = {capture.fd.get(), POLLIN, 0};
        }
        if (input.open()) fds[count++] = {input.get(), POLLOUT, 0};

        int wait_ms = -1;
        if (request.timeout) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (remaining <= 0) {
                output.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(std::min<int64_t>(remaining, INT32_MAX));
        }
        if (request.cancel) {
            if (request.cancel->load()) {
                output.cancelled = true;
                break;
            }
            wait_ms = wait_ms < 0 ? kCancelPollMs : std::min(wait_ms, kCancelPollMs);  // looks again soon
        }
        int ready = ::poll(fds, count, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return last_os_error().context(fmt::format("Watching {}", request.program));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] != nullptr) {
                ZEREL_TRY_CONTEXT(fmt::format("Reading the output of {}", request.program),
                                  drain(*owners[i]));
                continue;
            }
            // Standard input: write what fits; a child that stopped reading ends it.
            ssize_t written = ::write(input.get(), pending_input.data(), pending_input.size());
            if (written > 0) pending_input.remove_prefix(static_cast<size_t>(written));
            if ((written < 0 && errno != EAGAIN && errno != EINTR) || pending_input.empty()) input.reset();
        }
    }

    if (!output.timed_out && !output.cancelled && request.timeout && !child.wait_exit_until(deadline))
        output.timed_out = true;
    if (output.timed_out || output.cancelled) child.kill();
    int status = child.wait();
    // What the child wrote before it was killed may still wait in the pipes.
    for (auto& capture : captures)
        if (capture.fd.open())
            ZEREL_TRY_CONTEXT(fmt::format("Reading the output of {}", request.program), drain(capture));
    if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) output.term_signal = WTERMSIG(status);
    return output;
}

void kill_waited_children() {
    std::lock_guard lock(waited_children().mutex);
    for (const auto& [pid, group] : waited_children().children) ::kill(group ? -pid : pid, SIGKILL);
}

Status kill_waited_children_on_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    // A signal ignored on arrival (nohup, a shell's background job) stays ignored.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&stops, number);
    }
    if (int error = pthread_sigmask(SIG_BLOCK, &stops, nullptr); error != 0) return os_error(error);
    return NamedThread::spawn_detached("zerel-stop-signals", [stops] {
        int received = 0;
        while (sigwait(&stops, &received) != 0) {
        }
        kill_waited_children();
        // Then the signal ends the process as it would have without this thread.
        end_by_default_signal(received);
    });
}

void end_by_default_signal(int number) {
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    std::_Exit(128 + number);  // not reached: the default action ends the process
}

Result<ProcessOutput> SystemProcessRunner::run(const ProcessRequest& request) { return run_process(request); }

}  // namespace zerel
