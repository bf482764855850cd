// Replacing a file atomically: readers of the target see the old file or the
// whole new one, never a part; the temporary file never outlives a failure.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "core/fs/temp_file.h"
#include "core/result.h"

namespace zerel {

// Writes `bytes` to a new temporary file named by `name` in the target's
// folder (the current folder for a bare file name), forces it to disk and
// renames it over `target`. The folder must exist. Errors carry no context.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, TempName name,
                             const RenameFile& rename = rename_file);
// The same with the file's bytes given as consecutive pieces, written in order.
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::string_view> pieces,
                             TempName name, const RenameFile& rename = rename_file);

}  // namespace zerel
