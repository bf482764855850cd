// Reading files that a scene names by project-relative path: the path must stay inside the
// project folder (links resolved), and the file is read under a limit.
#pragma once

#include <filesystem>
#include <string>

#include "core/image/image.h"
#include "core/result.h"

namespace zerel::render {

// The project root joined with a relative path, as messages show it.
std::filesystem::path project_file_path(const std::filesystem::path& project_root, const std::string& path);

// The file's bytes; the system's error, or "<path> lies outside the project folder".
Result<std::string> read_project_file(const std::filesystem::path& project_root, const std::string& path,
                                      uint64_t limit);

// The decoded image a scene names; a file that cannot be read reads "Reading image <full path>".
Result<Image> open_project_image(const std::filesystem::path& project_root, const std::string& path);

}  // namespace zerel::render
