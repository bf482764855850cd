// The bodies of the commands that move entities between the scene and project
// files: asset.instantiate, prefab.save and effect.register.
#include <fmt/format.h>

#include <filesystem>

#include "assets/lib/asset_paths.h"
#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_validation.h"
#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/model/model_files.h"
#include "core/model/place_model.h"
#include "core/os_error.h"
#include "core/records/value/object_conversions.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/import_bundle.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/edit/entity_set.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// The effect-template budget of one scene.
constexpr size_t kEffectTemplateLimit = 256;
// Effect files are small documents.
constexpr uint64_t kEffectFileLimit = 1024 * 1024;

// Exactly "zerelfx" after the last dot, with a name before it.
bool has_effect_extension(std::string_view path) {
    // The dot is searched in the last path segment, so one in a folder name does not count.
    // "fx/boom.zerelfx" passes, "fx/.zerelfx" fails because its dot is at position 0, and
    // "boom.ZERELFX" fails because case matters.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "zerelfx";
}

// The bottom centre of the union of the entities' world bounds.
std::optional<Vec3> prefab_pivot(const Scene& scene, std::span<const uint32_t> ids) {
    // Starts unset instead of as a zero box, which would pull the world origin into the union. The
    // first entity with bounds seeds it and the later ones widen it.
    std::optional<Aabb> all;
    for (uint32_t id : ids) {
        std::optional<Aabb> box = scene.entity_bounds(id);
        // Entities without bounds do not affect the pivot. If none has bounds the result is empty,
        // and prefab_save_handler answers with an error.
        if (!box) continue;
        if (!all) {
            all = *box;
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            all->min[axis] = std::min(all->min[axis], box->min[axis]);
            all->max[axis] = std::max(all->max[axis], box->max[axis]);
        }
    }
    if (!all) return std::nullopt;
    // Boxes (0, 1, 0) to (2, 3, 2) and (4, 0, 0) to (6, 2, 4) unite to (0, 0, 0) to (6, 3, 4),
    // which gives the pivot (3, 0, 2).
    return Vec3{0.5f * (all->min.x + all->max.x), all->min.y, 0.5f * (all->min.z + all->max.z)};
}

std::string first_asset_folder(const EditorApp& app) {
    return app.manifest.asset_folders.empty() ? std::string("Assets") : app.manifest.asset_folders.front();
}

}  // namespace

Result<JsonValue> asset_instantiate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    const std::string path(optional_text(arguments, "path").value_or(""));
    // Called for its check; the resolved path itself is not kept.
    ZEREL_TRY(resolve_project_path(app.project_root, path));
    // Without a position the model goes where the camera is looking.
    const Vec3 point = ZEREL_TRY(read_vec3_option(arguments, "position")).value_or(app.camera.target);
    // All edits go to a copy. Any step below may return early with an error, and the live scene
    // must then be as it was, without half a model in it.
    Scene placed = scene;
    if (!is_project_relative_path(path)) return make_error("Model path must be project-relative");
    const ModelAsset asset = ZEREL_TRY(load_model_asset(app.project_root / fs::path(path)));
    const std::vector<uint32_t> parts = ZEREL_TRY(place_model_asset(asset, path, placed));
    // Built after the model is placed, so that it holds the new parts; at() throws on an id it
    // does not know.
    const IdIndex index = Scene::index_by_id(placed.objects);
    for (uint32_t id : parts) {
        Object& part = placed.objects[index.at(id)];
        part.transform.position = part.transform.position + point;
    }
    std::optional<uint32_t> root =
        ZEREL_TRY(group_roots_under_empty(placed, parts, editor::model_group_name(asset, path), point));
    // A parent is applied to the group's root alone, and a refusal by set_parent still comes
    // before the live scene is replaced. Without a root the parent argument has no effect.
    if (root) {
        if (std::optional<uint32_t> parent = optional_id(arguments, "parent"))
            ZEREL_TRY(placed.set_parent(*root, *parent));
    }
    // The one point where the scene changes. The answer is made from scene afterwards, since
    // placed has been moved from.
    scene = std::move(placed);
    return placement_answer(app, scene, root);
}

Result<JsonValue> prefab_save_handler(EditorApp& app, const JsonValue& arguments) {
    // Repeated ids are dropped first, then all of them must exist, before any path is worked out
    // or disk touched.
    const std::vector<uint32_t> ids = unique_ids(ZEREL_TRY(parse_entity_ids(arguments)));
    ZEREL_TRY(require_entities(entity_index(app.scene), ids));
    std::string path;
    // A path wins over a name. The name "Lamp" becomes Assets/Prefabs/Lamp.zerelprefab when the
    // first asset folder is Assets and sanitize_file_name leaves the name as it is.
    if (std::optional<std::string_view> given = optional_text(arguments, "path")) {
        path = *given;
    } else if (std::optional<std::string_view> name = optional_text(arguments, "name")) {
        path = fmt::format("{}/Prefabs/{}.zerelprefab", first_asset_folder(app), sanitize_file_name(*name));
    } else {
        return Error("Give path or name");
    }
    const bool overwrite = flag_set(arguments, "overwrite");
    if (!path.ends_with(".zerelprefab")) return Error("Prefab paths end in .zerelprefab");
    const fs::path target = ZEREL_TRY(resolve_project_path(app.project_root, path));
    std::error_code error;
    // symlink_status looks at the entry itself without following it, so a link whose target is
    // gone also counts as existing. A look that fails has a type other than not_found and enters
    // this branch too, where error tells it apart.
    if (!overwrite && fs::symlink_status(target, error).type() != fs::file_type::not_found) {
        if (error) return os_error(error.value());  // the system refused the look, nothing exists there
        return make_error("{} exists; choose another name", path);
    }
    const std::optional<Vec3> pivot = prefab_pivot(app.scene, ids);
    if (!pivot) return Error("Select entities to save as a prefab");
    EntitySet set = ZEREL_TRY(collect_entity_set(app.scene, ids, *pivot, kPrefabFormat));
    // The set is named after the file without its extension, so Lamp.zerelprefab holds a set
    // called "Lamp", also when a path was given.
    set.name = target.stem().string();
    const std::string text = write_entity_set_json(set);
    // The size is checked before the folder is created, so a prefab that is too large leaves
    // nothing on disk. A text of exactly the limit passes.
    if (text.size() > kSceneFileLimit) return make_error("{} is larger than {} bytes", path, kSceneFileLimit);
    if (!target.has_parent_path()) return Error("Missing folder");
    ZEREL_TRY(create_project_folder(app.project_root, target.parent_path()));
    ZEREL_TRY(write_file_atomically(target, text, kSharedTempName).context(fmt::format("Writing {}", path)));
    // The scan follows the write, so that it can find the new file.
    editor::scan_project_tree(app);
    app.push_notification(fmt::format("Saved prefab {} ({} entities)", path, set.objects.size()), false);
    JsonMap answer;
    answer.insert_or_assign("objects", static_cast<uint64_t>(set.objects.size()));
    answer.insert_or_assign("path", path);
    return JsonValue(std::move(answer));
}

Result<JsonValue> effect_register_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    const std::string path(optional_text(arguments, "path").value_or(""));
    const fs::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, path));
    const fs::path root = ZEREL_TRY(canonical_path(app.project_root));
    // Reading, parsing, validation and the path checks all come before the scene is touched, so
    // this handler can edit it directly without a copy. The two prepared errors cover a file over
    // the limit and a path leading out of the project.
    const std::string bytes = ZEREL_TRY(read_file_inside(root, resolved, kEffectFileLimit,
                                                         make_error("{} is larger than 1 MiB", path),
                                                         Error("Path escapes the project through a symlink"))
                                            .context(fmt::format("Reading {}", path)));
    const EffectAsset asset = ZEREL_TRY(read_effect_asset(bytes).context(fmt::format("Parsing {}", path)));
    ZEREL_TRY(validate_effect_asset(asset));
    if (!is_project_relative_path(path) || !has_effect_extension(path))
        return Error("Effect paths must be project-relative .zerelfx paths");
    // One pass looks for an entry with the same path text and finds the largest id in use.
    // Registering a path again returns its id and adds neither an entry nor a notification.
    std::optional<uint32_t> template_id;
    uint32_t largest = 0;
    for (const EffectTemplate& entry : scene.effects) {
        if (entry.path == path) template_id = entry.id;
        largest = std::max(largest, entry.id);
    }
    if (!template_id) {
        // The budget applies to new entries alone: with 256 templates, a path already registered
        // still gets its answer.
        if (scene.effects.size() >= kEffectTemplateLimit) return Error("Effect template budget is full");
        // One more than the largest 32-bit id would wrap to 0, so that case is refused.
        if (!scene.effects.empty() && largest == std::numeric_limits<uint32_t>::max())
            return Error("Effect ids exhausted");
        // Ids start at 1 and go on from the largest, leaving gaps alone: after 1, 2 and 7 comes 8.
        template_id = scene.effects.empty() ? 1u : largest + 1;
        scene.effects.push_back(EffectTemplate{*template_id, path});
        app.push_notification(fmt::format("Registered effect template {}: {}", *template_id, path), false);
    }
    JsonMap answer;
    answer.insert_or_assign("template", *template_id);
    answer.insert_or_assign("effects", write_effect_templates_value(scene.effects));
    return JsonValue(std::move(answer));
}

}  // namespace zerel
