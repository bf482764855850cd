// Where assets lie in a project: the list of asset files below the asset
// folders, project-relative path texts, and placing a project model asset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/scene/scene.h"

namespace zerel {

// Folder levels walked below each asset folder (the folder itself is depth 0).
inline constexpr int kAssetScanDepth = 16;

struct AssetScan {
    std::vector<std::string> files;
    // Files and folders whose names are not UTF-8, as project-relative text with U+FFFD in their
    // place: no asset path can name them, so they are left out and reported.
    std::vector<std::string> skipped;
};

// Sorted, duplicate-free project-relative paths of every image, audio clip,
// effect file and model asset below the manifest's asset folders.
Result<AssetScan> scan_project_assets(const std::filesystem::path& root);

// Appends the asset files below `folder`; hidden entries and links are skipped.
Status collect_asset_files(const std::filesystem::path& root, const std::filesystem::path& folder, int depth,
                           AssetScan& scan);

// `path` below `root` as '/'-joined text; "prefix not found" when it is not
// below, "Asset path must be UTF-8" for a component that is not UTF-8.
Result<std::string> asset_relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

// One component as text: a name itself, "." or "..".
Result<std::string> path_component_text(const std::filesystem::path& component);

// Loads the project-relative model asset and places it into `scene`; the new
// entity ids in part order.
Result<std::vector<uint32_t>> load_project_model(std::string_view model_path,
                                                 const std::filesystem::path& root, Scene& scene);

}  // namespace zerel
