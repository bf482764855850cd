// The inspector frame: preparation before the widgets, edit application after.
#include "editor/ui/inspector/inspector_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/scene/scene.h"
#include "editor/app/asset_kind.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_handlers.h"
#include "editor/command/edit_actions.h"
#include "editor/command/generator_results.h"
#include "editor/command/scene_commit.h"
#include "editor/edit/viewport_markers.h"

namespace zerel::editor {

namespace {

// Brackets the widgets of one inspector pass. prepare_inspector_frame settles what is inspected
// and copies the state the widgets may overwrite; finish_inspector_frame then applies shared
// edits, checks texture changes, runs the generator step and commits. The two must be called in
// that order with the same frame, because the copies taken before the widgets supply the undo base
// and the rollback values. An interaction may span many passes: its base waits in
// app.pending_edit_base until input and previews have come to rest.
constexpr std::string_view kMaterialRejected = "Material change rejected: ";

// Returns the first object with the id, by a linear search, or nothing when the id is not in the
// scene.
std::optional<size_t> index_of(const Scene& scene, uint32_t id) {
    for (size_t i = 0; i < scene.objects.size(); ++i)
        if (scene.objects[i].id == id) return i;
    return std::nullopt;
}

// The selected entities' positions in selection order, with two or more
// ids selected; the spawn marker and ids not in the scene are left out.
std::vector<size_t> resolve_selection(const EditorApp& app) {
    std::vector<size_t> indices;
    if (app.selection.size() < 2) return indices;
    std::unordered_map<uint32_t, size_t> by_id;
    by_id.reserve(app.scene.objects.size());
    // try_emplace keeps the first entry of a repeated id, the same object index_of would find.
    for (size_t i = 0; i < app.scene.objects.size(); ++i) by_id.try_emplace(app.scene.objects[i].id, i);
    for (uint32_t id : app.selection) {
        if (id == kPlayerSpawnMarker) continue;
        if (auto found = by_id.find(id); found != by_id.end()) indices.push_back(found->second);
    }
    return indices;
}

}  // namespace

// Creates the state on first use, so callers can rely on getting a valid reference.
InspectorState& inspector_state(EditorApp& app) {
    if (!app.inspector) app.inspector = std::make_shared<InspectorState>();
    return *app.inspector;
}

// Returns the object the widgets may edit in place, or null in a shared view, where the edits go
// to the shared copy. The id is compared again because the scene may have changed since the index
// was found. The pointer leads into the objects vector, so do not keep it across a change of that
// vector.
Object* inspected_object(EditorApp& app, const InspectorFrame& frame) {
    if (frame.shared_edit || !frame.primary_index || *frame.primary_index >= app.scene.objects.size())
        return nullptr;
    Object& object = app.scene.objects[*frame.primary_index];
    return object.id == *frame.primary ? &object : nullptr;
}

InspectorFrame prepare_inspector_frame(EditorApp& app) {
    InspectorState& state = inspector_state(app);
    InspectorFrame frame;
    frame.indices = resolve_selection(app);

    // The cached view is taken out of the state and put back by finish_inspector_frame if it is
    // still good. It is reused only when it matches the scene and the selection, and rebuilt
    // otherwise. Two entities plus the spawn marker still give two indices and a shared view; one
    // entity plus the marker gives none.
    std::optional<SharedEdit> view = std::exchange(state.shared_edit_cache, std::nullopt);
    if (view && !shared_edit_matches(*view, app.scene, frame.indices)) view.reset();
    if (frame.indices.size() >= 2 && !view) view = build_shared_edit(app.scene, frame.indices);
    if (frame.indices.size() < 2) view.reset();
    frame.shared_edit = std::move(view);

    if (frame.shared_edit) {
        // A shared view sets primary but not primary_index or before, so code for a single entity
        // has to test those two.
        frame.primary = frame.shared_edit->ids.back();
    } else if (!app.selection.empty()) {
        frame.primary = app.selection.back();
        frame.primary_index = index_of(app.scene, *frame.primary);
        // Copied before the widgets run, since they write into the scene object itself. This copy
        // is the only record of its earlier values in this pass.
        if (frame.primary_index) frame.before = app.scene.objects[*frame.primary_index];
    }
    const Scene& scene = app.scene;
    // The scene settings are edited in place as well, so they too are copied first.
    frame.settings_before =
        SceneSettingsCopy{scene.exposure, scene.sun_intensity, scene.player_spawn, scene.atmosphere,
                          scene.post,     scene.ground,        scene.lighting};
    for (const std::string& path : app.project_tree.asset_files)
        if (asset_kind_of(path) == AssetKind::Image) frame.images.push_back(path);
    frame.editable = !app.playing;
    if (frame.primary && *frame.primary != kPlayerSpawnMarker) refresh_script_names(app);

    const Object* inspected = nullptr;
    if (frame.shared_edit) {
        // With differing meshes there is no common clip list, so the clip names stay empty.
        if (!selection_differs_at(frame.shared_edit->differs, "/mesh"))
            inspected = &frame.shared_edit->shared;
    } else if (frame.before) {
        inspected = &*frame.before;
    }
    if (inspected) frame.clip_names = inspector_clip_names(state.mesh_info, app.project_root, *inspected);
    if (!frame.shared_edit && frame.before)
        frame.lod_label = inspector_lod_label(state.mesh_info, app.project_root, *frame.before);

    // Covers a selection of two or more ids that gives no shared view, for example one entity
    // together with the spawn marker.
    if (app.selection.size() >= 2 && !frame.shared_edit && frame.primary)
        frame.selection_note = fmt::format("{} selected \u00B7 editing {}", app.selection.size(),
                                           entity_display_name(app.scene.objects, *frame.primary));

    bool node_context = false;
    if (frame.shared_edit) {
        const SharedEdit& shared = *frame.shared_edit;
        // Nodes with different ops have no parameters in common, so the panel information is not
        // requested for them.
        node_context = shared.shared.generator && !selection_differs_at(shared.differs, "/generator/op");
    } else {
        // Only entities with generator data have a generator section or a stale reason.
        node_context =
            frame.before && (frame.before->generator || frame.before->generated || frame.before->baked);
    }
    if (node_context && frame.primary) {
        frame.generator = generator_panel_info(app, *frame.primary);
        // Several entities share only a node section, and only for one op.
        if (frame.shared_edit && frame.generator &&
            !std::holds_alternative<GeneratorNodeInfo>(*frame.generator))
            frame.generator.reset();
    }
    frame.spawn_selected =
        std::find(app.selection.begin(), app.selection.end(), kPlayerSpawnMarker) != app.selection.end();
    return frame;
}

// Call it once after the widgets of the frame. The steps depend on their order: the undo base is
// cloned before the shared changes reach the scene, the validation comes after them, and the
// commit comes last.
void finish_inspector_frame(EditorApp& app, InspectorFrame& frame, bool pointer_down, bool keyboard_busy) {
    InspectorState& state = inspector_state(app);
    std::vector<FieldChange> changes;
    if (frame.shared_edit) {
        changes = shared_edit_changes(*frame.shared_edit, frame.edited_paths);
        // A script added in the shared view goes only to the entities without one.
        const JsonValue* before = resolve_json_pointer(frame.shared_edit->json, "/script");
        for (FieldChange& change : changes)
            if (change.path == "/script" && change.value &&
                change.value->kind() == JsonValue::Kind::kString && (!before || before->is_null()))
                change.adds_component = true;
    }
    // Taken out of the state, so a movement is applied once and not again in the next pass.
    std::optional<TransformDelta> delta = std::exchange(state.shared_transform.pending, std::nullopt);
    if (!frame.shared_edit) delta.reset();  // nothing to move without a shared view
    // A new image or texture path is an edit of its own too: it joins the
    // interaction's undo step rather than changing the scene outside history.
    bool changed = frame.changed || frame.textures_changed || !changes.empty() || delta.has_value();
    const bool live_preview = frame.textures_changed;

    std::vector<Object> rollback;
    // In a shared view the scene objects are still untouched at this point and can be copied as
    // they are. A single entity has already been edited in place, so its earlier copy is used.
    if (live_preview) {
        if (frame.shared_edit) {
            for (size_t index : frame.indices) rollback.push_back(app.scene.objects[index]);
        } else if (frame.before) {
            rollback.push_back(*frame.before);
        }
    }
    // Only the first changed pass of an interaction stores a base. If a slider is dragged over 30
    // passes, the later 29 find it already set, and the whole drag becomes one undo step.
    if (changed && !app.pending_edit_base) {
        // The scene as it was before this pass's widgets: they edited the
        // primary entity and the scene settings in place.
        Scene base = app.scene.clone();
        if (!frame.shared_edit && frame.before && frame.primary_index)
            base.objects[*frame.primary_index] = *frame.before;
        const SceneSettingsCopy& settings = frame.settings_before;
        base.exposure = settings.exposure;
        base.sun_intensity = settings.sun_intensity;
        base.player_spawn = settings.player_spawn;
        base.atmosphere = settings.atmosphere;
        base.post = settings.post;
        base.ground = settings.ground;
        base.lighting = settings.lighting;
        app.pending_edit_base = std::move(base);
    }
    if (frame.shared_edit) {
        // Moved out and reset, so that the frame does not keep a moved-from view.
        SharedEdit view = std::move(*frame.shared_edit);
        frame.shared_edit.reset();
        bool keep = true;
        if (!changes.empty() || delta) {
            SharedApplyOutcome outcome = apply_shared_changes(app.scene, view, changes, delta);
            keep = outcome.keep_view;
            if (outcome.rejection) {
                app.set_status_message(*outcome.rejection);
                app.push_notification(*outcome.rejection, true);
            }
        }
        if (keep) state.shared_edit_cache = std::move(view);
    }

    if (live_preview) {
        Status valid = app.scene.validate();
        if (!valid.ok()) {
            // Undoes only what a texture edit can touch: material, collision_only and the two sky
            // images. Other edits of the same pass stay. Objects are looked up by id, not by their
            // earlier index.
            for (const Object& before : rollback) {
                if (std::optional<size_t> index = index_of(app.scene, before.id)) {
                    Object& object = app.scene.objects[*index];
                    object.material = before.material;
                    object.collision_only = before.collision_only;
                }
            }
            app.scene.atmosphere.sky.hdri = frame.settings_before.atmosphere.sky.hdri;
            app.scene.atmosphere.sky.backdrop = frame.settings_before.atmosphere.sky.backdrop;
            // The shared view saw the rejected values; it is rebuilt next pass.
            state.shared_edit_cache.reset();
            std::string message = std::string(kMaterialRejected) + valid.error().message();
            app.set_status_message(message);
            app.push_notification(message, true);
        } else {
            // The snapshot is a separate clone, so later edits of the scene do not reach it.
            app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
            app.send_scene_to_worker();
        }
    }

    // Runs before the idle test below, so that test sees the preview state this pass's action
    // leaves behind.
    generator_frame(app, std::move(frame.generator_action), pointer_down);

    // Commits once the pointer is up, the keyboard is free and no generator preview is running.
    // Until then the scene shows the edit while the base keeps waiting.
    if (!pointer_down && !keyboard_busy && generator_previews_idle(app) && !app.generator_preview) {
        state.shared_transform.rows = RelativeTransformRows{};
        if (app.pending_edit_base) {
            // The base is moved out and cleared before apply_scene, so no pending edit is left
            // while the commit runs. The cached shared view is dropped afterwards and rebuilt from
            // the committed scene.
            Scene base = std::move(*app.pending_edit_base);
            app.pending_edit_base.reset();
            apply_scene(app, std::move(base));
            state.shared_edit_cache.reset();
        }
    }
}

}  // namespace zerel::editor
