// Starting named threads and keeping each thread's full name.
#include "core/thread/named_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/os_error.h"

namespace zerel {

namespace {

thread_local std::string t_thread_name;

}  // namespace

std::string os_thread_name(std::string_view name) { return std::string(name.substr(0, kOsThreadNameBytes)); }

const std::string& current_thread_name() { return t_thread_name; }

void lower_current_thread_priority() {
    // On Linux the nice value belongs to each thread, and a new thread starts with its creator's. A
    // thread already lower is left so.
    constexpr int kLowered = 10;
    const id_t self = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now < kLowered) (void)::setpriority(PRIO_PROCESS, self, kLowered);
}

long current_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

bool idle_class_can_be_left(int nice, rlim_t nice_limit, uint64_t effective_capabilities) {
    constexpr unsigned kCapSysNice = 23;
    if ((effective_capabilities >> kCapSysNice) & 1u) return true;
    return nice_limit == RLIM_INFINITY || nice_limit >= rlim_t(20 - nice);
}

namespace {

// The calling thread's effective capabilities; none when they cannot be read.
uint64_t effective_capabilities() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("CapEff:")) return std::strtoull(line.c_str() + 7, nullptr, 16);
    return 0;
}

}  // namespace

void idle_current_thread() {
    // Without the right to come back, a thread in the idle class could never be given its class back
    // when a frame waits for it, nor run its way out at the end, on a busy machine.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    rlimit limit{};
    if (errno != 0 || ::getrlimit(RLIMIT_NICE, &limit) != 0) return;
    if (!idle_class_can_be_left(nice, limit.rlim_cur, effective_capabilities())) return;
    const sched_param none{};
    (void)::sched_setscheduler(0, SCHED_IDLE, &none);
}

void end_idle_priority(long thread_id) {
    const sched_param none{};
    // A thread that has ended meanwhile (its id unknown, or reused by a thread not idle) is left.
    if (::sched_getscheduler(static_cast<pid_t>(thread_id)) == SCHED_IDLE)
        (void)::sched_setscheduler(static_cast<pid_t>(thread_id), SCHED_OTHER, &none);
}

namespace {

// The ids of this process's other threads.
std::vector<long> other_threads() {
    std::vector<long> ids;
    const long self = current_thread_id();
    std::error_code error;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string id = task.path().filename().string();
        char* end = nullptr;
        const long thread_id = std::strtol(id.c_str(), &end, 10);
        if (end != id.c_str() && *end == '\0' && thread_id != self) ids.push_back(thread_id);
    }
    return ids;
}

// Whether a thread runs below `nice` (its nice value higher, or in the idle class), trying first to
// give it that priority back; false for one that has ended.
bool stays_lowered(long thread_id, int nice) {
    end_idle_priority(thread_id);
    const id_t id = id_t(thread_id);
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id);
    if (errno != 0) return false;
    // Raising a thread takes CAP_SYS_NICE or an RLIMIT_NICE that allows it.
    if (now > nice) (void)::setpriority(PRIO_PROCESS, id, nice);
    errno = 0;
    const int after = ::getpriority(PRIO_PROCESS, id);
    if (errno != 0) return false;
    return after > nice || ::sched_getscheduler(static_cast<pid_t>(thread_id)) == SCHED_IDLE;
}

bool thread_alive(long thread_id) {
    return ::syscall(SYS_tgkill, ::getpid(), pid_t(thread_id), 0) == 0 || errno != ESRCH;
}

// The signal that ends one thread of the process and no other.
int thread_end_signal() { return SIGRTMAX - 1; }

// Whether a thread blocks `number` (a driver's threads block every signal); true when unknown.
bool blocks_signal(long thread_id, int number) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread_id) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("SigBlk:")) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (number - 1)) & 1u;
    return true;
}

void end_this_thread(int) { ::syscall(SYS_exit, 0); }

}  // namespace

bool end_lowered_threads(std::chrono::milliseconds bound) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(current_thread_id()));
    if (errno != 0) return false;
    std::vector<long> lowered;
    // One that blocks the signal is left to the end of the process.
    for (const long thread_id : other_threads())
        if (stays_lowered(thread_id, nice) && !blocks_signal(thread_id, thread_end_signal()))
            lowered.push_back(thread_id);
    if (lowered.empty()) return false;
    struct sigaction ending{};
    ending.sa_handler = end_this_thread;
    sigemptyset(&ending.sa_mask);
    if (::sigaction(thread_end_signal(), &ending, nullptr) != 0) return false;
    for (const long thread_id : lowered)
        (void)::syscall(SYS_tgkill, ::getpid(), pid_t(thread_id), thread_end_signal());
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::erase_if(lowered, [](long thread_id) { return !thread_alive(thread_id); });
        if (lowered.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

// The status main returns; an exit from elsewhere leaves it unknown (-1).
std::atomic<int> g_exit_status = -1;

}  // namespace

int run_main_ending_lowered_threads(const std::function<int()>& body) {
    // Registered before the handlers of what body starts, so it runs after them.
    std::atexit([] {
        if (end_lowered_threads() && g_exit_status >= 0) ::_exit(g_exit_status);
    });
    g_exit_status = body();
    return g_exit_status;
}

Result<NamedThread> NamedThread::spawn(std::string name, std::function<void()> body) {
    NamedThread owner;
    owner.name_ = name;
    try {
        owner.thread_ = std::thread([name = std::move(name), body = std::move(body)]() mutable {
            t_thread_name = std::move(name);
            pthread_setname_np(pthread_self(), os_thread_name(t_thread_name).c_str());
            body();
        });
    } catch (const std::system_error& failure) {
        return os_error(failure.code().value());
    }
    // Also named from here, so the name is in place when spawn returns.
    pthread_setname_np(owner.thread_.native_handle(), os_thread_name(owner.name_).c_str());
    return owner;
}

Status NamedThread::spawn_detached(std::string name, std::function<void()> body) {
    try {
        std::thread([name = std::move(name), body = std::move(body)]() mutable {
            t_thread_name = std::move(name);
            pthread_setname_np(pthread_self(), os_thread_name(t_thread_name).c_str());
            body();
        }).detach();
    } catch (const std::system_error& failure) {
        return os_error(failure.code().value());
    }
    return {};
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) thread_.join();
        name_ = std::move(other.name_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (thread_.joinable()) thread_.join();
}

void NamedThread::join() { thread_.join(); }

void NamedThread::detach() { thread_.detach(); }

}  // namespace zerel
