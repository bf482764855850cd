// Threads with names: the operating system sees the first 15 bytes (the
// Linux limit), logs see the full name through current_thread_name().
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.h"

namespace zerel {

// Longest thread name the Linux kernel keeps, in bytes.
inline constexpr size_t kOsThreadNameBytes = 15;

// The name the operating system gets: the first 15 bytes of `name`.
std::string os_thread_name(std::string_view name);

// Full name of the calling thread; empty for threads not started here.
const std::string& current_thread_name();

// Lowers the calling thread's scheduling priority to Linux nice 10 (one already lower stays), and
// that of the threads it starts from then on: work nobody waits for yields most of the processor.
void lower_current_thread_priority();

// The calling thread's id in the operating system.
long current_thread_id();
// Gives the calling thread the idle scheduling class: it runs only on a processor that nothing
// else wants, and so do the threads it starts from then on. For work that may never be needed.
// Left as it is where the thread could not leave that class again (see below).
void idle_current_thread();
// Whether Linux lets a thread of nice value `nice` leave the idle class: it must be allowed that
// nice value by RLIMIT_NICE (`nice_limit`, 20 − nice or more) or hold CAP_SYS_NICE. A user without
// either (RLIMIT_NICE is 0 by default) cannot.
bool idle_class_can_be_left(int nice, rlim_t nice_limit, uint64_t effective_capabilities);
// Gives a thread of this process that idle_current_thread() lowered its normal class back. Once
// something waits for its work.
void end_idle_priority(long thread_id);
// For the end of the process: every other thread below the caller's priority (idle class, or a
// higher nice value) gets it back where Linux allows, and the others are ended one by one, waiting
// up to `bound` for them. Each thread runs once more on the way out and the last one frees the
// whole address space; on a busy machine a lowered one would hold the end for seconds (in the idle
// class for as long as the machine stays busy). True when it ended some: they may have held locks,
// so the process should end without more of its own code (_exit).
inline constexpr std::chrono::milliseconds kLoweredThreadsEnd{300};
bool end_lowered_threads(std::chrono::milliseconds bound = kLoweredThreadsEnd);
// A program's main, once: runs `body` and gives its status, with end_lowered_threads() at the end
// of the process, after the exit handlers registered later (a driver's, which join its threads).
// Where it ended some, one may have held a lock that the rest of the exit takes (the destructors of
// the statics), so the process ends there with that status; an exit from elsewhere goes on.
int run_main_ending_lowered_threads(const std::function<int()>& body);

// Owner of one running thread. Dropping it waits for the thread to end
// unless it was joined or detached.
class NamedThread {
public:
    // Starts `body` on a new thread called `name`; a failure to start is
    // returned as the system error.
    static Result<NamedThread> spawn(std::string name, std::function<void()> body);
    // Starts a thread nobody joins; it names itself as it starts, which spares
    // the caller the costly naming of another thread (one per MCP request).
    static Status spawn_detached(std::string name, std::function<void()> body);

    NamedThread() = default;
    NamedThread(NamedThread&&) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    ~NamedThread();

    const std::string& name() const { return name_; }
    bool joinable() const { return thread_.joinable(); }
    std::thread::id id() const { return thread_.get_id(); }
    void join();
    void detach();

private:
    std::string name_;
    std::thread thread_;
};

}  // namespace zerel
