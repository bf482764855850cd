// Material libraries of an OBJ import: opening the library beside the OBJ
// file, and splitting the diffuse and bump map statements into their options
// and a file path beside the library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "assets/obj_import/obj_reader.h"
#include "core/result.h"

namespace zerel {

struct TextureMap {
    std::string path;                 // beside the library, as text
    std::optional<float> bump_scale;  // "-bm"
    bool uv_transform = false;        // "-s", "-o" or "-t" seen
};

Result<TextureMap> parse_texture_map(std::string_view statement, const std::filesystem::path& library_path);

// The library `name` beside `obj_path`; "open file failed" unless it is a
// regular file inside `source_folder` (canonical). Records "zerel_bump_scale"
// and "zerel_uv_transform" in the materials' extra parameters.
Result<MtlLibrary> load_mtl_library(const std::filesystem::path& obj_path,
                                    const std::filesystem::path& source_folder, std::string_view name);

}  // namespace zerel
