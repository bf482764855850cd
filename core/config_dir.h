// The per-user configuration folder "zerel" and the files in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/temp_file.h"
#include "core/result.h"

namespace zerel {

// The path of `file_name` in the configuration folder: the first of
// $XDG_CONFIG_HOME, $APPDATA and $HOME/.config whose variable holds an
// absolute path; then "zerel".
// None when no base folder can be determined. Chosen anew on every call.
std::optional<std::filesystem::path> config_dir(std::string_view file_name);

// How long a change of a per-user file waits for another process's change of it.
inline constexpr std::chrono::milliseconds kConfigLockPatience{10'000};

// The new text of a per-user file from its current text (empty when the file
// is missing or does not read within its limit); none leaves the file as it is.
using ConfigChange = std::function<Result<std::optional<std::string>>(std::string current)>;

// Changes the per-user file `file_name` as one step among processes that
// change it at once (editors, builds): under the lock file "<file_name>.lock"
// beside it, the file is read (at most `limit` bytes), changed and replaced
// atomically through a temporary file named by `temp_name`. Creates the
// folder when missing; fails when no folder can be determined or another
// process holds the lock past kConfigLockPatience.
Status update_config_file(std::string_view file_name, uint64_t limit, TempName temp_name,
                          const ConfigChange& change);

}  // namespace zerel
