// zerel_editor: the editor, its headless mode, the game player and the MCP bridge.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "editor/program/launch.h"

namespace {

// Writes everything, retrying short writes; a closed pipe ends the output quietly.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe ends output, not the process
    std::vector<std::string> args(argv, argv + argc);
    zerel::editor::LaunchOutput output{[](std::string_view text) { write_all(STDOUT_FILENO, text); },
                                       [](std::string_view text) { write_all(STDERR_FILENO, text); }};
    return zerel::editor::run_editor(args, output);
}
