// Scene files (".zerel", older ".prail"; the same format): loading with
// validation and the version rules, saving with an atomic replace.
#pragma once

#include <filesystem>
#include <vector>

#include "core/fs/temp_file.h"
#include "core/result.h"
#include "core/scene/scene.h"

namespace zerel {

// The largest scene file read: a hostile file must not exhaust memory.
inline constexpr uint64_t kSceneFileLimit = 256ull * 1024 * 1024;

// Reads, validates and applies the version rules; the scene keeps the
// version stored in the file.
Result<Scene> load_scene_file(const std::filesystem::path& path);

// load_scene_file for callers that report the error as it is (a batch command, an export, a game's
// start): a scene that does not read or validate is named too, under "Reading <path>".
Result<Scene> load_named_scene_file(const std::filesystem::path& path);

// The version a file of this scene is written with: 3 with generator data,
// else 2 with a parent or a stored version of 2 or more, else 1.
uint32_t scene_file_version(const Scene& scene);

// Validates, then writes the document through a ".zerel-save-" temporary file
// in the target's folder (created when missing) renamed over the target.
// Temporary files that killed saves left in that folder are removed first.
Status save_scene_file(const Scene& scene, const std::filesystem::path& path,
                       const RenameFile& rename = rename_file);

// The ".zerel-save-" files that killed saves left anywhere in the project
// (hidden folders and links are not entered), by the rule of
// find_stale_temporaries; listed, or removed (returning what was removed).
std::vector<std::filesystem::path> find_stale_scene_saves(const std::filesystem::path& project_root);
std::vector<std::filesystem::path> remove_stale_scene_saves(const std::filesystem::path& project_root);

}  // namespace zerel
