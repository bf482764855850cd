// A file's size and modification time, which tell that it changed: a file written back within one step
// of the file system's clock keeps its time, and most often its size tells the change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.h"

namespace zerel {

struct FileChangeStamp {
    uint64_t modified = 0;
    uint64_t size = 0;
    bool operator==(const FileChangeStamp&) const = default;
};

// The size and time of `file` (following links), or the file system's error.
Result<FileChangeStamp> file_change_stamp(const std::filesystem::path& file);
// The same, none where they cannot be read.
std::optional<FileChangeStamp> read_file_stamp(const std::filesystem::path& file);

}  // namespace zerel
