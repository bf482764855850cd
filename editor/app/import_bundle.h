// Import bundles (a model asset in a folder of its own with its textures and
// "import-report.txt", treated as one unit) and the placement of a model
// just instantiated into a scene.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model_asset.h"
#include "core/result.h"
#include "core/scene/scene.h"
#include "editor/edit/entity_set.h"  // path_stem_or_model, group_roots_under_empty

namespace zerel::editor {

struct ImportBundle {
    std::string folder;              // project-relative, "/"-separated
    std::vector<std::string> files;  // "<folder>/<name>", byte order
};

// The bundle of a model asset; none for any other file, a model directly in
// an asset folder, or a folder that is not flat or holds another model.
std::optional<ImportBundle> import_bundle_of(const std::filesystem::path& project_root, std::string_view path,
                                             const std::vector<std::string>& asset_folders);

// True when an entry of that exact name lies anywhere below the folder;
// links are not followed.
bool tree_contains_file_named(const std::filesystem::path& folder, std::string_view name);

// What a placed model's group is called: the asset file's stem, except for
// an import's "model.zerelasset", whose asset records the source file's stem.
std::string model_group_name(const ModelAsset& asset, std::string_view model_path);

// Moves the new roots by the offset and, for two or more, groups them under
// a new Empty of that name, placed at the offset. The id that stands for the
// model; none without roots.
Result<std::optional<uint32_t>> place_instantiated_model(Scene& scene, std::span<const uint32_t> roots,
                                                         std::string_view name, std::array<float, 3> offset);

}  // namespace zerel::editor
