// Loading and saving scene files.
#include "core/scene/scene_file.h"

#include <algorithm>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/scene/scene_json.h"

namespace zerel {

// Loads, versions and saves scene files and finds the temporary files left by interrupted saves.
// Loading reads a bounded number of bytes, parses them, validates the scene and then checks the
// stored version against the features used; the first failure ends it. Saving validates before it
// touches the disk, picks the version through scene_file_version and replaces the target
// atomically. The search for leftovers lists the project's folders first and then runs one
// function on each.
Result<Scene> load_scene_file(const std::filesystem::path& path) {
    const std::string bytes =
        ZEREL_TRY_CONTEXT(fmt::format("Reading {}", path.string()), read_file_limited(path, kSceneFileLimit));
    Scene scene = ZEREL_TRY(read_scene_bytes(bytes));
    ZEREL_TRY(scene.validate());
    const auto& objects = scene.objects;
    if (scene.version == 1 && std::any_of(objects.begin(), objects.end(), has_parent))
        return Error("Version 1 scenes cannot have parents; set \"version\": 2");
    if (scene.version <= 2 && std::any_of(objects.begin(), objects.end(), has_generator_data))
        return Error("Generators need scene version 3");
    return scene;
}

Result<Scene> load_named_scene_file(const std::filesystem::path& path) {
    Result<Scene> loaded = load_scene_file(path);
    std::string reading = fmt::format("Reading {}", path.string());
    // A failed read already has this text as its message, so adding the context again would repeat
    // it; parse, validation and version errors still need it.
    if (loaded.ok() || loaded.error().message() == reading) return loaded;
    return std::move(loaded).context(std::move(reading));
}

// The features in use decide, so the result can be below the stored version: a stored 3 without
// generator data gives 2, and a stored 1 with a parent also gives 2.
uint32_t scene_file_version(const Scene& scene) {
    const auto& objects = scene.objects;
    if (std::any_of(objects.begin(), objects.end(), has_generator_data)) return 3;
    if (scene.version >= 2 || std::any_of(objects.begin(), objects.end(), has_parent)) return 2;
    return 1;
}

Status save_scene_file(const Scene& scene, const std::filesystem::path& path, const RenameFile& rename) {
    ZEREL_TRY(scene.validate());
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return os_error(error.value());
    }
    const uint32_t version = scene_file_version(scene);
    std::string text;
    if (version != scene.version) {
        // The caller's scene is const and keeps its version; a clone is made only when the number
        // must differ.
        Scene copy = scene.clone();
        copy.version = version;
        text = write_scene_json(copy);
    } else {
        text = write_scene_json(scene);
    }
    // A bare file name has an empty parent path, which stands for the current folder.
    remove_stale_temporaries(folder.empty() ? std::filesystem::path(".") : folder, kSceneTempName);
    return write_file_atomically(path, text, kSceneTempName, rename);
}

namespace {

// The project root and every folder below it that is neither hidden nor a link.
std::vector<std::filesystem::path> visible_folders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders{root};
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    // An error while opening or advancing ends the walk, and the folders gathered so far are
    // returned, the root among them in any case.
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        const std::filesystem::directory_entry& entry = *walk;
        std::error_code kind_error;
        if (!entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
        if (entry.path().filename().native().starts_with('.')) {
            // Skipping the entry alone would still let the walk descend into the hidden folder.
            walk.disable_recursion_pending();
            continue;
        }
        folders.push_back(entry.path());
    }
    return folders;
}

using StaleTemporaries = std::vector<std::filesystem::path> (*)(const std::filesystem::path&, TempName);

// The folder list is complete before in_folder runs, so removing files cannot disturb the
// directory walk.
std::vector<std::filesystem::path> stale_scene_saves(const std::filesystem::path& project_root,
                                                     StaleTemporaries in_folder) {
    std::vector<std::filesystem::path> found;
    for (const std::filesystem::path& folder : visible_folders(project_root)) {
        std::vector<std::filesystem::path> stale = in_folder(folder, kSceneTempName);
        found.insert(found.end(), stale.begin(), stale.end());
    }
    return found;
}

}  // namespace

std::vector<std::filesystem::path> find_stale_scene_saves(const std::filesystem::path& project_root) {
    return stale_scene_saves(project_root, find_stale_temporaries);
}

std::vector<std::filesystem::path> remove_stale_scene_saves(const std::filesystem::path& project_root) {
    return stale_scene_saves(project_root, remove_stale_temporaries);
}

}  // namespace zerel
