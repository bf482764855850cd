// zerel_cli: batch work on game projects.
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/cli.h"
#include "core/os_error.h"
#include "core/process/process.h"
#include "core/thread/named_thread.h"
#include "core/utf8.h"

namespace {

// Writes everything, retrying short and interrupted writes; the failed write's errno, or 0. A closed
// pipe ends the output quietly: a reader that has seen enough (`| head`) is no failure.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EPIPE ? 0 : errno;
        if (n == 0) return EIO;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The lines quote paths as the file system gave them, which need not be UTF-8; what is written is.
struct ProcessOutput final : zerel::cli::Output {
    // The results are the command's work: losing them (a full disk, a closed descriptor) fails the run.
    int stdout_error = 0;
    void out(std::string_view text) override {
        if (stdout_error == 0) stdout_error = write_all(STDOUT_FILENO, zerel::decode_utf8_lossy(text));
    }
    void err(std::string_view text) override { write_all(STDERR_FILENO, zerel::decode_utf8_lossy(text)); }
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
        const int status = zerel::cli::run_cli(args, output);
        if (output.stdout_error == 0) return status;
        output.err(
            zerel::os_error(output.stdout_error).context("Writing the results to standard output").report());
        return 1;
    });
}
