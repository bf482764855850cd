// The project-relative path rule shared by scenes, model assets, effects and
// commands: plain names separated by slashes, nothing that leaves the project.
#pragma once

#include <string_view>

namespace zerel {

// True for a non-empty text without NUL, backslash or colon whose "/"-separated
// components are all plain names (no root, ".", ".."). Runs of slashes count
// as one and a "." after the first component is dropped, so a//b, a/./b and
// a/ pass while ./a, /a and a/../b fail.
bool is_project_relative_path(std::string_view path);

}  // namespace zerel
