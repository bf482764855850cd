// The scene commit, the live-edit commit and the scene-edit guard.
#include "editor/command/scene_commit.h"

#include <algorithm>
#include <unordered_set>

#include "editor/app/editor_app.h"
#include "editor/command/command_helpers.h"
#include "editor/edit/asset_references.h"
#include "procgen/eval/regenerate_stale.h"
#include "procgen/ops/op_request.h"

namespace zerel {

namespace {

void add_path(std::set<std::string>& paths, const std::optional<std::string>& path) {
    if (path) paths.insert(*path);
}

// Shows `scene` again wherever the edit scene is drawn or read.
void publish(EditorApp& app) {
    app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
    app.know_snapshot_current();
    app.send_scene_to_worker();
}

}  // namespace

std::set<std::string> referenced_project_paths(const Scene& scene) {
    std::set<std::string> paths;
    for (const Object& object : scene.objects) {
        const Material& material = object.material;
        for (const auto* texture :
             {&material.base_color_texture, &material.normal_texture, &material.metallic_roughness_texture,
              &material.emissive_texture, &material.occlusion_texture}) {
            add_path(paths, *texture);
        }
        if (material.layers)
            collect_item_asset_paths(paths, material.layers->splat_texture, material.layers->layers);
        if (object.mesh) paths.insert(object.mesh->path);
        if (object.audio) add_path(paths, object.audio->clip);
    }
    add_path(paths, scene.atmosphere.sky.hdri);
    add_path(paths, scene.atmosphere.sky.backdrop);
    return paths;
}

void prune_selection(EditorApp& app) {
    std::unordered_set<uint32_t> ids;
    ids.reserve(app.scene.objects.size());
    for (const Object& object : app.scene.objects) ids.insert(object.id);
    const bool spawn = app.scene.player_spawn.has_value();
    std::erase_if(app.selection,
                  [&](uint32_t id) { return id == kPlayerSpawnMarker ? !spawn : !ids.contains(id); });
}

Status commit_scene(EditorApp& app, Scene proposal) {
    const GenerationContext context = generation_context(app.project_root, app.scene_path);
    ZEREL_TRY(regenerate_stale_generators(proposal, context, app.scene));
    ZEREL_TRY(proposal.validate());
    const std::set<std::string> before = referenced_project_paths(app.scene);
    for (const std::string& path : referenced_project_paths(proposal)) {  // byte order
        if (!before.contains(path)) ZEREL_TRY(resolve_project_path(app.project_root, path));
    }
    if (proposal == app.scene) return {};
    commit_pending_edit(app);

    Scene previous = std::move(app.scene);
    app.scene = std::move(proposal);
    app.history.record(std::move(previous));
    // A scene that failed to load keeps that mark, so a later save never
    // writes over its file by accident.
    prune_selection(app);
    ++app.revision;
    // The status bar's newest notice: an agent's call replaces it with its own line afterwards.
    app.last_activity = editor::LastActivity{fmt::format("Scene edited (rev {})", app.revision),
                                             editor::ToastKind::Success, app.clock()};
    publish(app);
    return {};
}

bool apply_scene(EditorApp& app, Scene base) {
    Scene live = std::move(app.scene);
    app.scene = std::move(base);
    Status committed = commit_scene(app, std::move(live));
    if (committed) return true;
    // A failed commit changed nothing: the edit scene is the base again.
    app.report_error_owned("Edit rejected: " + committed.error().one_line());
    prune_selection(app);
    publish(app);
    return false;
}

void commit_pending_edit(EditorApp& app) {
    // A handle drag still held is a live edit too: a change made meanwhile
    // ends it as its own step, so that undoing the drag never takes that
    // change with it. In play the viewport ends it, keeping the edit scene.
    if (app.gizmo_drag && !app.playing) {
        Scene base = std::move(*app.gizmo_drag);
        app.gizmo_drag.reset();
        if (!(base == app.scene)) apply_scene(app, std::move(base));
    }
    if (!app.pending_edit_base) return;
    Scene base = std::move(*app.pending_edit_base);
    app.pending_edit_base.reset();
    apply_scene(app, std::move(base));
}

Status check_scene_edit(const EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode before editing the scene");
    if (app.asset_import || app.pending_import_job) return Error("Wait for the pending asset import");
    if (arguments.kind() == JsonValue::Kind::kObject) {
        const JsonValue* expected = arguments.as_object().find("expected_revision");
        if (expected && expected->kind() == JsonValue::Kind::kUnsigned &&
            expected->as_unsigned() != app.revision) {
            return make_error("Scene revision changed: expected {}, current {}", expected->as_unsigned(),
                              app.revision);
        }
    }
    return {};
}

}  // namespace zerel
