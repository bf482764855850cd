// The project asset scan and asset path texts.
#include "assets/lib/asset_paths.h"

#include <algorithm>
#include <array>

#include "core/model/model_files.h"
#include "core/model/place_model.h"
#include "core/os_error.h"
#include "core/scene/project_manifest.h"
#include "core/scene/project_paths.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Lists a project's asset files and turns file system paths into '/'-joined project paths.
// scan_project_assets takes the contained asset folders from the manifest and walks each with
// collect_asset_files, which recurses and fills one shared AssetScan. Every accepted file passes
// through asset_relative_path and so through the UTF-8 check of path_component_text. The lists are
// sorted and freed of duplicates only after the last folder.
constexpr std::array<std::string_view, 13> kAssetExtensions = {
    "png", "jpg", "jpeg", "tga", "bmp", "hdr", "webp", "wav", "ogg", "mp3", "flac", "zerelfx", "zerelasset"};

bool is_asset_file_name(const std::string& name) {
    const std::optional<std::string_view> extension = path_extension(name);
    if (!extension || !is_valid_utf8(*extension)) return false;
    std::string lower(*extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::find(kAssetExtensions.begin(), kAssetExtensions.end(), lower) != kAssetExtensions.end();
}

Error filesystem_error(const std::error_code& error) { return os_error(error.value()); }

}  // namespace

Result<std::string> path_component_text(const fs::path& component) {
    const std::string& text = component.native();
    if (!is_valid_utf8(text)) return make_error("Asset path must be UTF-8");
    return text;
}

// Compares whole components, so root "/a/b" does not match "/a/bc/x.png". A path equal to the root
// gives an empty text.
Result<std::string> asset_relative_path(const fs::path& root, const fs::path& path) {
    auto at = path.begin();
    for (const fs::path& root_part : root) {
        if (at == path.end() || *at != root_part) return make_error("prefix not found");
        ++at;
    }
    std::string text;
    for (; at != path.end(); ++at) {
        if (at->empty()) continue;  // a trailing separator
        if (!text.empty()) text += '/';
        text += ZEREL_TRY(path_component_text(*at));
    }
    return text;
}

Status collect_asset_files(const fs::path& root, const fs::path& folder, int depth, AssetScan& scan) {
    // A folder at depth 16 is still listed; its subfolders arrive with 17 and add nothing, without
    // an error.
    if (depth > kAssetScanDepth) return {};
    std::error_code error;
    // A missing asset folder counts as an empty one. This status follows links, unlike the one
    // taken for the entries below.
    if (!fs::is_directory(fs::status(folder, error))) return {};
    fs::directory_iterator it(folder, error);
    if (error) return filesystem_error(error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return filesystem_error(error);
        const fs::path& entry = it->path();
        const std::string name = entry.filename().native();
        if (name.starts_with('.')) continue;
        const fs::file_status status = it->symlink_status(error);
        if (error) return filesystem_error(error);
        if (fs::is_symlink(status)) continue;
        if (!is_valid_utf8(name)) {
            // A folder with such a name is reported but not entered; a file is reported only if
            // its extension would have made it an asset.
            if (fs::is_directory(status) || is_asset_file_name(name))
                scan.skipped.push_back(decode_utf8_lossy(entry.lexically_relative(root).generic_string()));
            continue;
        }
        if (fs::is_directory(status)) {
            ZEREL_TRY(collect_asset_files(root, entry, depth + 1, scan));
        } else if (is_asset_file_name(name)) {
            scan.files.push_back(ZEREL_TRY(asset_relative_path(root, entry)));
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // shows up only here.
    if (error) return filesystem_error(error);
    return {};
}

Result<AssetScan> scan_project_assets(const fs::path& root) {
    const ProjectManifest manifest = load_or_infer_project(root).manifest;
    AssetScan scan;
    // Folders that lead out of the project are left out; project_load_warnings names them.
    for (const fs::path& folder : contained_asset_folders(manifest, root))
        ZEREL_TRY(collect_asset_files(root, folder, 0, scan));
    // Asset folders that lie inside one another yield the same file twice. std::unique drops only
    // neighbours, so the sort must come first.
    for (std::vector<std::string>* list : {&scan.files, &scan.skipped}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return scan;
}

Result<std::vector<uint32_t>> load_project_model(std::string_view model_path, const fs::path& root,
                                                 Scene& scene) {
    // Checked before the join, because an absolute right-hand path would replace `root` in it.
    if (!is_project_relative_path(model_path)) return make_error("Model path must be project-relative");
    const ModelAsset asset = ZEREL_TRY(load_model_asset(root / fs::path(model_path)));
    return place_model_asset(asset, model_path, scene);
}

}  // namespace zerel
