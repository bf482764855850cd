// Whole-file reads with a size limit and atomic writes (temporary file in the same folder, flush,
// rename). Private to the renderer until core has its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace zerel::render {

Result<std::vector<std::byte>> read_file_limited(const std::filesystem::path& path, uint64_t limit);
// Writes `temporary`, syncs it, then renames it over `path`. A temporary left by a failed rename
// stays behind.
Status write_file_atomically(const std::filesystem::path& path, const std::filesystem::path& temporary,
                             std::span<const std::byte> bytes);

}  // namespace zerel::render
