// Runs one piece of work in several child processes that all start at the
// same moment, for tests of files that processes change at once.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace zerel {

// Forks `count` children that wait at one gate, opens it, and waits for them
// all; true when every child's `body` returned true.
inline bool run_children_at_once(int count, const std::function<bool(int index)>& body) {
    int gate[2];
    if (::pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(body(i) ? 0 : 1);
        }
        if (pid < 0)
            all = false;
        else
            children.push_back(pid);
    }
    // Every child reads the end of data at once.
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return all;
}

}  // namespace zerel
