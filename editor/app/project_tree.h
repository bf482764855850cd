// The editor's picture of the project folder: its script, scene and asset
// file lists and a tree of its folders with their roles, rebuilt by a scan;
// with the operations the project panel runs on the tree (ordering, lookup,
// counts and the asset search).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zerel::editor {

// What a folder is to the editor; above Scripts the editor does not read it.
enum class FolderKind : uint8_t { Root = 0, Asset = 1, Scenes = 2, Scripts = 3, Builds = 4, Other = 5 };

struct FolderNode {
    std::string name;  // last path component; empty for the root
    std::string path;  // project-relative, "/"-separated; empty for the root
    std::vector<FolderNode> folders;
    std::vector<std::string> files;  // project-relative paths of the files directly here
    uint64_t total = 0;              // files here and below
    FolderKind role = FolderKind::Root;
};

// The category filter of the Assets tab.
enum class AssetFilter : uint8_t {
    All = 0,
    Textures = 1,
    Models = 2,
    Audio = 3,
    Effects = 4,
    OtherFiles = 5
};
std::string_view asset_filter_label(AssetFilter filter);

// Limits of the project walk: entries gathered and folder depth entered.
struct ProjectScanLimits {
    size_t entries = 20'000;
    size_t depth = 12;
};

// The lists of a scan, and the asset-listing error when that failed.
struct ProjectTree {
    std::vector<std::filesystem::path> script_files;
    std::vector<std::filesystem::path> scene_files;
    std::vector<std::string> asset_files;
    FolderNode folder_tree;
    std::string selected_folder;  // "" is the project root
    std::optional<std::string> selected_asset;
    // The user picked an asset in the Assets list: Delete deletes it; an agent's change of the entity
    // selection hands Delete back to the entities. Another project starts with neither.
    bool asset_selection_active = false;
    uint64_t scan_generation = 0;          // counts installed scans, for views computed once per scan
    std::vector<std::string> asset_skips;  // of the last scan, so that each is reported once
};

struct ProjectScan {
    std::vector<std::filesystem::path> script_files;
    std::vector<std::filesystem::path> scene_files;
    std::optional<std::vector<std::string>> asset_files;  // none when listing failed
    std::optional<std::string> asset_error;               // "Listing assets: …"
    std::vector<std::string> asset_skips;                 // "Listing assets: skipped …", one per entry
    FolderNode folder_tree;
};

// Reads the project folder afresh; never fails.
ProjectScan scan_project(const std::filesystem::path& root, const ProjectScanLimits& limits = {});

// Installs a scan into `tree` (asset files only when listed) and drops a
// selected folder or asset that no longer exists.
void install_project_scan(ProjectTree& tree, ProjectScan scan, const std::filesystem::path& root);

// Files of one folder (not recursive) with the exact extension "cs", or
// "zerel"/"prail"; folders so named are left out, and a folder that cannot
// be listed gives none.
std::vector<std::filesystem::path> list_cs_files(const std::filesystem::path& folder);
std::vector<std::filesystem::path> list_scene_files(const std::filesystem::path& folder);

// ASCII-case-insensitive byte order; a proper prefix first.
bool file_name_order(std::string_view a, std::string_view b);
// "lib.rs" first, then path order.
bool script_path_order(const std::filesystem::path& a, const std::filesystem::path& b);

// The role of a project-relative folder: an asset folder of the manifest, a
// folder inside one or one holding one is Assets; else by first component.
FolderKind classify_project_folder(std::string_view path, const std::vector<std::string>& asset_folders);

// Sorts files and folders (roles up to Scripts first) and sets the totals.
uint64_t finish_asset_tree(FolderNode& folder);

const FolderNode* find_asset_folder(const FolderNode& root, std::string_view path);

uint64_t count_assets_in_filter(const FolderNode& folder, AssetFilter filter);

// The files of the Assets tab: of `folder` alone, or of its whole subtree
// when there is a search term, a category filter or the folder is the root;
// every term must occur in the lower-cased path.
std::vector<std::string> filter_asset_tree(const FolderNode& folder, AssetFilter filter,
                                           std::string_view search, bool include_other_folders);

}  // namespace zerel::editor
