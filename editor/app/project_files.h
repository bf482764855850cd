// Project file listing and the atomic replacement of JSON files that other
// processes read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel::editor {

inline constexpr size_t kProjectListingLimit = 100'000;
// Folders deeper than this below the root are not read.
inline constexpr size_t kProjectListingDepth = 16;

// Appends the files below `folder` as root-relative "/"-joined paths, in the
// file system's order, leaving out hidden entries, "bin", "obj", "target",
// "node_modules" and links. More than `limit` files fail the listing.
Status list_project_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                          size_t depth, std::vector<std::string>& files, size_t limit = kProjectListingLimit);

// Writes the value in compact form (keys sorted, no trailing newline) through
// a ".tmp" temporary file in the target's folder renamed over the target.
Status write_file_atomically(const std::filesystem::path& target, const JsonValue& value);

}  // namespace zerel::editor
