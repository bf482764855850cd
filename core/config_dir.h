// The per-user configuration folder "zerel" and the files in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zerel {

// The path of `file_name` in the configuration folder: the first of
// $XDG_CONFIG_HOME, $APPDATA and $HOME/.config whose variable holds an
// absolute path; then "zerel".
// None when no base folder can be determined. Chosen anew on every call.
std::optional<std::filesystem::path> config_dir(std::string_view file_name);

}  // namespace zerel
