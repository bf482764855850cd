// The single entry point of asset import: a model (glTF, GLB, OBJ) becomes a
// model asset folder, an image a PNG texture, an audio clip a copy. Every new
// file or folder is written in a staging folder of the project's hidden state
// and moved into Assets under a fresh name only when complete, so a failed
// or killed import leaves at most the folders Assets, Assets/Audio and
// Assets/Textures behind there. What a killed import left in the staging
// folder is removed by the next import.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "assets/lib/import_context.h"
#include "core/fs/temp_file.h"
#include "core/lod/lod_chain.h"
#include "core/result.h"
#include "core/standin/standin_bake.h"

namespace zerel {

// The level-of-detail settings of every model import.
inline constexpr LodOptions kImportLodOptions{
    .min_triangles = 512,
    .min_level_triangles = 256,
    .max_levels = 6,
    .cutout_min_triangles = 64,
    .cutout_min_level_triangles = 16,
    .error_scale = 0.1f,
    .cutout_error_scale = 0.5f,
    .min_reduction = 0.85f,
};

// The stand-in settings of every model import: planar cards (3 vertical,
// 1 horizontal) for parts of 64 triangles or more, a 2048 atlas, 2 x 2
// sub-samples per texel.
inline constexpr StandInOptions kImportStandInOptions{};

// The source's stem with every character but ASCII letters, digits and '-'
// as '_', cut after 60; "asset" when there is no stem or it is not UTF-8.
std::string import_asset_name(const std::filesystem::path& source);

// Imports are staged in "import-XXXXXX" folders in this folder of the project.
std::filesystem::path import_staging_folder(const std::filesystem::path& root);
inline constexpr TempName kImportStagingName{.prefix = "import-", .folders = true};

// Refuses a source that is not a regular file (`status` as the caller read it): a pipe or a
// device would stall the copy or never end it. "<path> is not a regular file".
Status check_regular_source(const std::filesystem::path& source, const std::filesystem::file_status& status);

// Refuses a file of the kernel's own file systems (/proc, /sys and their kind), which stat as regular
// files: their bytes are made on reading, may never end, and describe the running system.
// "<path> lies in the kernel's <name> file system, not a file to import".
Status check_kernel_file(const std::filesystem::path& source);

// True when the source's extension is a model's (glb, gltf, obj, any case): its import places it in a scene.
bool is_model_source(const std::filesystem::path& source);

// `source` as the caller has it; `root` the project folder.
Result<ImportResult> import_asset(const std::filesystem::path& source, const std::filesystem::path& root,
                                  const ImportOptions& options);

}  // namespace zerel
