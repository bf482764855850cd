// Start-up of zerel_editor: launch options and modes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zerel::editor {

std::string_view editor_usage_text();

// Where the program's messages go.
struct LaunchOutput {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// The whole program: reads the arguments (program path first), chooses the
// start-up mode and runs it; the exit status.
int run_editor(const std::vector<std::string>& args, const LaunchOutput& output);

}  // namespace zerel::editor
