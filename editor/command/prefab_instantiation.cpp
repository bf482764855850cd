// Prefab instantiation.
#include "editor/command/prefab_instantiation.h"

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/scene/scene.h"
#include "core/scene/scene_file.h"
#include "core/utf8.h"
#include "editor/command/command_helpers.h"
#include "editor/edit/entity_set.h"

namespace zerel {

Result<std::optional<uint32_t>> instantiate_prefab(const std::filesystem::path& project_root, Scene& scene,
                                                   std::string_view path, Vec3 position,
                                                   std::optional<uint32_t> parent) {
    const std::filesystem::path resolved = ZEREL_TRY(resolve_project_path(project_root, path));
    // Only a regular file inside the project is opened (a pipe would block
    // the UI thread), with the scene file limit.
    const std::filesystem::path root = ZEREL_TRY(canonical_path(project_root));
    Result<std::string> bytes =
        read_file_inside(root, resolved, kSceneFileLimit,
                         make_error("{} is larger than {} bytes", resolved.string(), kSceneFileLimit),
                         Error("Not a regular file inside the project"));
    if (!bytes) return std::move(bytes).error().context(fmt::format("Reading {}", resolved.string()));
    // The entity-set reader takes text: bytes that are not UTF-8 would come out as U+FFFD in names.
    if (!is_valid_utf8(*bytes)) return make_error("{} is not valid UTF-8", resolved.string());
    Result<EntitySet> set = parse_entity_set(*bytes);
    // The reader's own reason (a serde path deep in the set) means little to the person placing it.
    if (!set) return make_error("{} is not a ZEREL prefab", resolved.string());

    Scene copy = scene.clone();
    std::vector<uint32_t> roots = ZEREL_TRY(paste_entity_set(copy, *set, position, std::nullopt));
    std::optional<uint32_t> root_id =
        ZEREL_TRY(group_roots_under_empty(copy, roots, path_stem_or_model(path), position));
    if (parent && root_id) ZEREL_TRY(copy.set_parent(*root_id, *parent));
    ZEREL_TRY(copy.validate());
    scene = std::move(copy);
    return root_id;
}

}  // namespace zerel
