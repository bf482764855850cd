// The per-user configuration folder "zerel" and the files in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zerel {

// The path of `file_name` in the configuration folder: $XDG_CONFIG_HOME when it
// is absolute, else $APPDATA as it is, else $HOME/.config; then "zerel".
// None when no base folder can be determined. Chosen anew on every call.
std::optional<std::filesystem::path> config_dir(std::string_view file_name);

}  // namespace zerel
