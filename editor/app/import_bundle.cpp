// Recognising import bundles and placing instantiated models.
#include "editor/app/import_bundle.h"

#include <algorithm>
#include <system_error>

#include "core/utf8.h"
#include "editor/app/asset_kind.h"

namespace zerel::editor {

namespace fs = std::filesystem;

// Decides whether a model and its folder form one bundle, searches a folder tree for a name, and
// names and places the objects of a new model. The bundle test goes from path text to the report
// file to the directory entries, and the first failed condition ends it without a bundle.
// Placement changes the scene's objects first and then passes the same roots on to be grouped. No
// state is kept between calls, so each answer reflects the disk or scene at that moment.
std::optional<ImportBundle> import_bundle_of(const fs::path& project_root, std::string_view path,
                                             const std::vector<std::string>& asset_folders) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (asset_kind_of(path) != AssetKind::ModelAsset) return std::nullopt;
    std::string_view folder = path.substr(0, slash);
    for (std::string_view configured : asset_folders) {
        while (configured.starts_with('/')) configured.remove_prefix(1);
        while (configured.ends_with('/')) configured.remove_suffix(1);
        // Outer slashes are trimmed so that "/assets/" equals the folder of
        // "assets/rock.zerelasset". A model lying directly there shares the folder with unrelated
        // files, which must not be bundled with it.
        if (configured == folder) return std::nullopt;
    }
    const fs::path absolute = project_root / fs::path(folder);
    std::error_code error;
    // The status is taken without following links, so a linked report does not count.
    if (!fs::is_regular_file(fs::symlink_status(absolute / "import-report.txt", error))) return std::nullopt;

    ImportBundle bundle{std::string(folder), {}};
    size_t models = 0;
    fs::directory_iterator it(absolute, error);
    if (error) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        fs::file_status status = it->symlink_status(error);
        // One subfolder or link rejects the whole folder; skipping it would give a file list that
        // leaves something out.
        if (error || fs::is_directory(status) || fs::is_symlink(status)) return std::nullopt;
        const std::string name = it->path().filename().native();
        if (!is_valid_utf8(name)) return std::nullopt;
        if (asset_kind_of(name) == AssetKind::ModelAsset) ++models;
        bundle.files.push_back(bundle.folder + "/" + name);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished and the error has to be tested again here.
    if (error || models != 1) return std::nullopt;
    // Directory order is unspecified; sorting makes the list the same on every run.
    std::sort(bundle.files.begin(), bundle.files.end());
    return bundle;
}

bool tree_contains_file_named(const fs::path& folder, std::string_view name) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        // The name is compared before the type, so a folder or a link with that name matches too.
        if (it->path().filename().native() == name) return true;
        fs::file_status status = it->symlink_status(error);
        if (error) {
            error.clear();
            continue;
        }
        // A link to a folder has the link type here, so the recursion cannot enter a cycle through
        // it.
        if (fs::is_directory(status) && tree_contains_file_named(it->path(), name)) return true;
    }
    return false;
}

std::string model_group_name(const ModelAsset& asset, std::string_view model_path) {
    // Every import writes its model as "model.zerelasset"; the asset keeps the source file's stem.
    const std::string stem = path_stem_or_model(model_path);
    return stem == "model" && !asset.name.empty() ? asset.name : stem;
}

Result<std::optional<uint32_t>> place_instantiated_model(Scene& scene, std::span<const uint32_t> roots,
                                                         std::string_view name, std::array<float, 3> offset) {
    for (uint32_t id : roots) {
        auto object = std::find_if(scene.objects.begin(), scene.objects.end(),
                                   [&](const Object& candidate) { return candidate.id == id; });
        // Ids without an object in the scene are passed over, and the other roots still move.
        if (object == scene.objects.end()) continue;
        object->transform.position.x += offset[0];
        object->transform.position.y += offset[1];
        object->transform.position.z += offset[2];
    }
    return group_roots_under_empty(scene, roots, name, Vec3{offset[0], offset[1], offset[2]});
}

}  // namespace zerel::editor
