// zerel_editor: the editor, its headless mode, the game player and the MCP bridge.
#include <cstdio>
#include <string>
#include <vector>

#include "editor/launch.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::fputs(std::string(zerel::editor::editor_usage_text()).c_str(), stdout);
            return 0;
        }
    }
    std::fputs(
        "zerel_editor: the editor window and its modes are not available yet in this build; "
        "see --help for the options it will take.\n",
        stderr);
    return 1;
}
