// Small helpers of the entry point: the value after an option, the path
// join, and the conversions of thread-start and headless-run failures into
// start-up errors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel::editor {

// The argument after the first one equal to `option` (program path
// included); none when the option is absent or last.
std::optional<std::filesystem::path> value_after_option(const std::vector<std::string>& args,
                                                        std::string_view option);

// `base` joined with `path`; an absolute `path` replaces the base.
std::filesystem::path join_path(const std::filesystem::path& base, std::string path);

// A failed thread start as a start-up error carrying the system's text.
Error spawn_error(Error failure);
// The headless run's error with its causes folded into one message.
Error headless_error(Error failure);

}  // namespace zerel::editor
