// The process groups of the editors a benchmark has started and not yet stopped, so that a benchmark
// stopped by a signal (its watchdog's SIGTERM, SIGINT, SIGHUP) takes them with it: they run in groups
// of their own, out of the watchdog's reach, and no destructor runs then.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>

namespace zerel::bench {

inline std::atomic<pid_t> editor_groups[16];

// Asks each group to stop, gives it 3 s (an editor stops within them), kills what is left, then
// ends the benchmark as the signal would have. Only calls that are safe in a signal handler.
extern "C" inline void stop_editor_groups(int signal) {
    for (int waited = 0; waited <= 60; ++waited) {
        bool running = false;
        for (std::atomic<pid_t>& group : editor_groups) {
            const pid_t id = group.load();
            if (id <= 1) continue;
            // The handler may run on the thread that would have reaped the group's leader: an exited
            // leader left unreaped would count as running.
            while (::waitpid(-id, nullptr, WNOHANG) > 0) {
            }
            if (::kill(-id, waited == 0 ? SIGTERM : waited == 60 ? SIGKILL : 0) == 0) running = true;
        }
        if (!running) break;
        const timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Records a group to stop on a signal; the first call installs the handler.
inline void watch_editor_group(pid_t group) {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = stop_editor_groups;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
        return true;
    }();
    (void)installed;
    for (std::atomic<pid_t>& slot : editor_groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, group)) return;
    }
}

inline void forget_editor_group(pid_t group) {
    for (std::atomic<pid_t>& slot : editor_groups) {
        pid_t held = group;
        slot.compare_exchange_strong(held, 0);
    }
}

}  // namespace zerel::bench
