// Files that a source model names (material libraries, texture maps, glTF
// buffers and images) are read only when they are regular files inside the
// source file's folder or its subfolders, links resolved.
#pragma once

#include <filesystem>
#include <string>

#include "core/image/image.h"
#include "core/result.h"

namespace zerel {

// The canonical folder that holds `source`.
Result<std::filesystem::path> source_folder(const std::filesystem::path& source);

// The canonical path of `path` when it is a regular file below `folder`
// (canonical); otherwise the system's error or a sentence saying why.
Result<std::filesystem::path> check_source_reference(const std::filesystem::path& folder,
                                                     const std::filesystem::path& path);

// check_source_reference, then the file's bytes, at most 256 MiB.
Result<std::string> read_source_reference(const std::filesystem::path& folder,
                                          const std::filesystem::path& path);

// An image named by a source model, decoded as open_image does and left in
// the codec's buffer; failures carry the context "Reading image <path>" as
// open_image's do.
Result<CodecImage> open_source_image(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace zerel
