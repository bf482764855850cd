// Loading and saving scene files.
#include "core/scene/scene_file.h"

#include <algorithm>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/scene/scene_json.h"

namespace zerel {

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
        Scene copy = scene.clone();
        copy.version = version;
        text = write_scene_json(copy);
    } else {
        text = write_scene_json(scene);
    }
    return write_file_atomically(path, text, kSceneTempName, rename);
}

}  // namespace zerel
