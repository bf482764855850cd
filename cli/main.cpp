// zerel_cli: batch work on game projects.
#include <unistd.h>

#include <csignal>

#include "cli/cli.h"
#include "core/process/process.h"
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

struct ProcessOutput final : zerel::cli::Output {
    void out(std::string_view text) override { write_all(STDOUT_FILENO, text); }
    void err(std::string_view text) override { write_all(STDERR_FILENO, text); }
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe ends output, not the process
    // Stopped, it takes the builds and generator children it waits for with it.
    if (zerel::Status watched = zerel::kill_waited_children_on_stop_signals(); !watched.ok())
        write_all(STDERR_FILENO,
                  "zerel_cli: stop signals are not watched: " + watched.error().one_line() + "\n");
    // A thread still lowered (one deflating ahead, in the idle class) would have to run once more
    // on the way out, which beside busy programs takes seconds.
    return zerel::run_main_ending_lowered_threads([&] {
        std::vector<std::string> args(argv + 1, argv + argc);
        ProcessOutput output;
        return zerel::cli::run_cli(args, output);
    });
}
