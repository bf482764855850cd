// zerel_editor whose users' runtime folders lie under the folder given as the first argument instead
// of /run/user, so that a test can register editors in a runtime folder of its own.
// Usage: zerel_editor_runtime_root <folder> <zerel_editor's arguments...>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/mcp/mcp_session.h"
#include "editor/program/launch.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Usage: zerel_editor_runtime_root <folder> <zerel_editor's arguments...>\n", stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    zerel::editor::set_user_runtime_root(argv[1]);
    std::vector<std::string> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    auto write = [](FILE* stream) {
        return [stream](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stream);
            std::fflush(stream);
        };
    };
    zerel::editor::LaunchOutput output{write(stdout), write(stderr)};
    return zerel::editor::run_editor(args, output);
}
