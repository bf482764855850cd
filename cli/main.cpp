// zerel_cli: batch work on game projects.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "cli/cli.h"
#include "core/thread/named_thread.h"

namespace {

// Writes everything, retrying short writes; a closed pipe ends the output quietly.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

int g_exit_status = -1;

struct ProcessOutput final : zerel::cli::Output {
    void out(std::string_view text) override { write_all(STDOUT_FILENO, text); }
    void err(std::string_view text) override { write_all(STDERR_FILENO, text); }
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe ends output, not the process
    // Registered first, so it runs last. A thread still lowered (one deflating ahead, in the idle
    // class) would have to run once more on the way out, which beside busy programs takes seconds:
    // it gets its priority back or is ended, and one ended may have held a lock that what is left
    // of the exit takes, so then the process ends at once.
    std::atexit([] {
        if (zerel::end_lowered_threads() && g_exit_status >= 0) ::_exit(g_exit_status);
    });
    std::vector<std::string> args(argv + 1, argv + argc);
    ProcessOutput output;
    g_exit_status = zerel::cli::run_cli(args, output);
    return g_exit_status;
}
