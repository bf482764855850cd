// Plain file writes inside an import's private staging folder, where no
// reader can see a half-written file and no atomic replace is needed.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zerel {

// Writes all of `bytes` to the open file `fd` in pieces of 8 KiB.
Status write_all_to(int fd, std::string_view bytes);

// Creates or replaces the file at `path` with `bytes`; the system's error on failure.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zerel
