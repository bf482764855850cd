// Pointer routing of the viewport: drags, box selection, generator handles,
// handle clicks and the hover pick.
#include "editor/ui/viewport/viewport_pointer.h"

#include "editor/app/editor_app.h"
#include "editor/command/generator_results.h"
#include "editor/command/scene_commit.h"
#include "editor/ui/viewport/selection_rules.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

namespace {

// Ctrl and Command count as the same modifier, here and wherever a drag passes its modifier flag.
SelectModifiers modifiers_of(const PointerFrame& frame) { return {frame.ctrl || frame.command, frame.shift}; }

// Linear scan that returns null for an unknown id. The pointer refers into scene.objects, so use
// it before anything edits that list.
const Object* find_object(const Scene& scene, uint32_t id) {
    for (const Object& object : scene.objects)
        if (object.id == id) return &object;
    return nullptr;
}

// Wraps the map as {"params": ...} in a Patch action for one node. A handle drag sends these
// repeatedly while it runs, and finish_generator_drag then commits the pending edit. One-shot
// edits use send_params_batch instead.
void send_params(EditorApp& app, uint32_t node, JsonMap params) {
    JsonMap patch;
    patch.insert_or_assign("params", JsonValue(std::move(params)));
    GeneratorAction action;
    action.kind = GeneratorAction::Patch{{GeneratorPatch{node, JsonValue(std::move(patch))}}};
    (void)handle_generator_action(app, std::move(action));
}

// Builds a one-element batch shaped {"op": "update", "id": node, "patch": {"generator": {"params":
// ...}}}. The params sit one level deeper than in send_params, because this patch addresses the
// object and not its generator.
void send_params_batch(EditorApp& app, uint32_t node, JsonMap params) {
    JsonMap generator;
    generator.insert_or_assign("params", JsonValue(std::move(params)));
    JsonMap patch;
    patch.insert_or_assign("generator", JsonValue(std::move(generator)));
    JsonMap operation;
    operation.insert_or_assign("op", JsonValue("update"));
    operation.insert_or_assign("id", JsonValue(node));
    operation.insert_or_assign("patch", JsonValue(std::move(patch)));
    GeneratorAction action;
    action.kind = GeneratorAction::Batch{JsonArray{JsonValue(std::move(operation))}};
    (void)handle_generator_action(app, std::move(action));
}

// Drops the hovered entity and gizmo part but leaves the rest of the hover state, including its
// surface point, untouched.
void clear_hover(ViewportState& state) {
    state.hover.entity.reset();
    state.hovered_part.reset();
}

// The generator-handle drag of this frame; false when none runs.
bool generator_drag_frame(EditorApp& app, ViewportState& state, const PointerFrame& frame) {
    if (!state.generator_drag) return false;
    clear_hover(state);
    if (!frame.primary_down || app.playing) {
        finish_generator_drag(app, state);
        // Still true although the drag has just ended: the release frame belongs to the drag and
        // must not go on to start a pick or count as a click.
        return true;
    }
    const GeneratorHandleDrag& drag = *state.generator_drag;
    const std::optional<Mat4> world = app.scene.world_matrix(drag.node);
    // Without a world matrix for the node there is no plane to drag on, so the drag ends here.
    if (!world) {
        finish_generator_drag(app, state);
        return true;
    }
    // With no pointer position the drag stays alive and the parameters keep their last values.
    if (!frame.pointer) return true;
    const std::optional<Vec3> p =
        pointer_on_horizontal_plane(pointer_ray(app.camera, frame.rect, *frame.pointer), *world, drag.height);
    if (!p) return true;
    // The new parameters are worked out from the drag record, which holds the parameters copied at
    // the press, so the live values changed by earlier frames are not the starting point.
    JsonMap params = dragged_generator_params(drag, *p, frame.ctrl || frame.command);
    const Object* node = find_object(app.scene, drag.node);
    // Equal parameters are not sent, so holding the pointer still produces no further actions.
    if (node && node->generator && !(node->generator->params == params))
        send_params(app, drag.node, std::move(params));
    return true;
}

// Presses and clicks on generator handles; true when the frame's work ends here.
bool generator_handles_frame(EditorApp& app, ViewportState& state, const PointerFrame& frame) {
    const std::optional<GeneratorHandleSet> set =
        generator_parameter_handles(app.scene, app.selection, app.playing);
    // The hit test uses the press position, because the pointer may have moved off the handle by
    // the time the press counts as a drag.
    if (frame.drag_started && frame.primary_down) {
        const std::optional<GeneratorHandleHit> hit =
            generator_handle_under_pointer(frame.press_origin, set, app.camera, frame.rect);
        // A miss returns false so that the same press can still grab the gizmo or start a box
        // selection.
        if (!hit) return false;
        if (hit->handle.kind == GeneratorHandleKind::Point)
            app.selected_edit_point = SelectedEditPoint{hit->id, hit->handle.index};
        const Object* node = find_object(app.scene, hit->id);
        // Records the parameters and the handle's height at the press. The drag plane keeps this
        // height throughout, and generator_drag_frame picks the record up from the next frame on.
        state.generator_drag =
            GeneratorHandleDrag{hit->handle.kind,
                                hit->handle.corner,
                                hit->handle.index,
                                hit->handle.param,
                                node && node->generator ? node->generator->params : JsonMap{},
                                hit->id,
                                hit->handle.position.y};
        clear_hover(state);
        return true;
    }
    if (!frame.clicked) return false;
    const std::optional<Vec2> at = frame.press_origin ? frame.press_origin : frame.pointer;
    if (const std::optional<GeneratorHandleHit> hit =
            generator_handle_under_pointer(at, set, app.camera, frame.rect)) {
        if (hit->handle.kind == GeneratorHandleKind::Point)
            app.selected_edit_point = SelectedEditPoint{hit->id, hit->handle.index};
        // Set by hand because returning true makes update_viewport_pointer stop before it
        // recomputes this flag.
        state.gizmo_click = true;
        return true;
    }
    // Point editing: a click on empty ground adds a point after the active one.
    if (!app.edit_points.on || app.selection.empty() || app.edit_points.id != app.selection.back() || !at)
        return false;
    const uint32_t id = app.edit_points.id;
    const std::optional<std::string> name = generator_edit_points(app.scene, id);
    const Object* node = find_object(app.scene, id);
    const std::optional<Mat4> world = app.scene.world_matrix(id);
    if (!name || !node || !node->generator || !world) return false;
    // Empty when the selected point belongs to another object; the height and insertion helpers
    // receive that empty value as it is.
    const std::optional<size_t> active = selected_point_index(app, id);
    const float height = insertion_height(node->generator->params, *name, active);
    const std::optional<Vec3> p =
        pointer_on_horizontal_plane(pointer_ray(app.camera, frame.rect, *at), *world, height);
    if (!p) return false;
    InsertedPoint inserted = insert_generator_point(node->generator->params, *name, active, *p);
    send_params_batch(app, id, std::move(inserted.params));
    // The new point becomes the active one, so a run of clicks extends the path point by point.
    app.selected_edit_point = SelectedEditPoint{id, inserted.index};
    state.gizmo_click = true;
    return true;
}

}  // namespace

// The context holds the address of app.scene, so it must not outlive the scene. Its last flag is
// set by either running play or player mode.
GizmoContext gizmo_context(const EditorApp& app, const ViewportState& state, GizmoTool tool,
                           bool player_mode) {
    return GizmoContext{&app.scene, app.selection, app.camera, tool, state.space, app.playing || player_mode};
}

// Ends a gizmo drag and records it as one undo step. app.gizmo_drag holds the scene from before
// the drag; if it is already empty, only the drag state is cleared and nothing is recorded.
void finish_gizmo_drag(EditorApp& app, ViewportState& state) {
    state.drag.reset();
    if (!app.gizmo_drag) return;
    Scene base = std::move(*app.gizmo_drag);
    app.gizmo_drag.reset();
    if (app.playing) {
        // Play started mid-drag: the dragged scene is the one play restores at
        // Stop, so only the undo step is recorded, as for a pending edit.
        const Scene& dragged = app.play_restore_scene ? *app.play_restore_scene : app.scene;
        if (!(base == dragged)) {
            app.history.record(std::move(base));
            ++app.revision;
        }
        return;
    }
    // The drag edited app.scene in place, so the scene passed on is the earlier one. A drag that
    // ended where it began commits nothing.
    if (!(base == app.scene)) apply_scene(app, std::move(base));
}

void finish_generator_drag(EditorApp& app, ViewportState& state) {
    if (!state.generator_drag) return;
    state.generator_drag.reset();
    commit_pending_edit(app);
}

// Stops all pointer work at once. A gizmo drag is still finished properly, so its movement is
// recorded, while an open box is dropped without changing the selection.
void end_viewport_pointer(EditorApp& app, ViewportState& state) {
    finish_gizmo_drag(app, state);
    state.generator_drag.reset();
    state.hovered_part.reset();
    state.hover.entity.reset();
    state.box_start.reset();
}

// Does nothing during play. Otherwise the scene is compared with the snapshot unless that is
// already known to match, and the worker is sent a scene only when it differed.
void publish_edit_scene(EditorApp& app, ViewportState& state) {
    if (app.playing) return;
    if (app.snapshot_known_current()) return;
    if (publish_scene_if_changed(app.scene, app.scene_snapshot, state.snapshot_version))
        app.send_scene_to_worker();
    // Marked in both cases, changed or not, so later passes can skip the comparison.
    app.know_snapshot_current();
}

// Runs one frame of pointer input as a priority chain: a stage that owns the frame returns, so at
// most one interaction acts on it. Hover is only refreshed when no stage claims the frame.
void update_viewport_pointer(EditorApp& app, ViewportState& state, GizmoTool tool,
                             const PointerFrame& frame) {
    // 1. A handle drag; a commit from outside (an undo, an agent's edit) ends it.
    if (state.drag) {
        if (!frame.primary_down || app.playing || !app.gizmo_drag) {
            finish_gizmo_drag(app, state);
            return;
        }
        if (!frame.pointer) return;
        const DragInput input{*frame.pointer, pointer_ray(app.camera, frame.rect, *frame.pointer),
                              frame.ctrl || frame.command};
        (void)update_gizmo_drag(*state.drag, app.scene, app.snap, input);
        return;
    }
    // 2. A box selection.
    if (state.box_start) {
        if (frame.primary_down) return;
        const Vec2 start = *state.box_start;
        // Cleared before the pointer check, so a release without a pointer position ends the box
        // and leaves the selection as it was.
        state.box_start.reset();
        if (frame.pointer)
            finish_box_selection(app.selection, app.scene, app.camera, frame.rect, start, *frame.pointer,
                                 modifiers_of(frame));
        return;
    }
    // 3. A generator-handle drag.
    if (generator_drag_frame(app, state, frame)) return;
    // 4. Idle.
    if (generator_handles_frame(app, state, frame)) {
        clear_hover(state);
        return;
    }
    const GizmoFrame gizmo = gizmo_frame(gizmo_context(app, state, tool, false), frame.rect);
    state.hovered_part.reset();
    if (frame.hovered && !state.mouse_look && frame.pointer)
        state.hovered_part = hit_test_gizmo(gizmo, tool, *frame.pointer);

    if (frame.drag_started && frame.primary_down) {
        // Holding Alt keeps a press from grabbing the gizmo, and the box selection below has the
        // same condition.
        if (frame.press_origin && gizmo.subject != GizmoSubject::None && !frame.alt) {
            if (std::optional<GizmoPart> part = hit_test_gizmo(gizmo, tool, *frame.press_origin)) {
                state.drag = begin_gizmo_drag(app.scene, app.selection, app.camera, gizmo, part->kind,
                                              part->axis, part->grab, *frame.press_origin);
                // Cloned before the first update_gizmo_drag call moves anything, because
                // finish_gizmo_drag compares against this copy and uses it as the undo step.
                if (state.drag) app.gizmo_drag = app.scene.clone();
                state.hover.entity.reset();
                return;
            }
        }
        if (frame.press_origin && !state.mouse_look && !frame.alt &&
            rect_contains(frame.rect, *frame.press_origin)) {
            const std::vector<ViewportMarker> markers = viewport_markers(app.scene, app.camera, frame.rect);
            // A press close to an object's marker does not open a box.
            if (!near_screen_point(markers, *frame.press_origin)) {
                state.box_start = frame.press_origin;
                state.hover.entity.reset();
                state.hover.key.reset();
                return;
            }
        }
    }

    // Recomputed on each frame that gets this far, which also clears the flag left by an earlier
    // click.
    state.gizmo_click =
        frame.clicked && frame.press_origin && hit_test_gizmo(gizmo, tool, *frame.press_origin).has_value();

    update_hover_pick(state.hover, app.scene, app.camera, frame.rect,
                      HoverInput{frame.pointer, frame.hovered, state.mouse_look,
                                 state.hovered_part.has_value(), app.revision, state.snapshot_version});
    // The Create menu places "At the viewport cursor" here; the point outlives the hover, since the
    // pointer is over the menu when the user clicks.
    if (state.hover.point) app.hovered_surface_point = state.hover.point;
}

// The stored index counts only for the object it was chosen on. It is not checked against the
// current number of points; remove_selected_edit_point does that itself.
std::optional<size_t> selected_point_index(const EditorApp& app, uint32_t id) {
    if (!app.selected_edit_point || app.selected_edit_point->id != id) return std::nullopt;
    return app.selected_edit_point->index;
}

bool remove_selected_edit_point(EditorApp& app) {
    if (app.selection.empty()) return false;
    const uint32_t id = app.selection.back();
    const std::optional<size_t> index = selected_point_index(app, id);
    const Object* node = find_object(app.scene, id);
    const std::optional<std::string> name = generator_edit_points(app.scene, id);
    if (!index || !node || !node->generator || !name) return false;
    // Works on a copy, so the scene's own parameters change only through the action sent below.
    JsonMap params = node->generator->params;
    JsonValue* points = params.find(*name);
    if (points == nullptr || points->kind() != JsonValue::Kind::kArray || *index >= points->as_array().size())
        return false;
    JsonArray& list = points->as_array();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    send_params_batch(app, id, std::move(params));
    app.selected_edit_point.reset();
    // The previous point becomes active, so repeated removal walks back along the list: removing
    // index 3 selects 2, while removing index 0 leaves no point selected.
    if (*index > 0) app.selected_edit_point = SelectedEditPoint{id, *index - 1};
    return true;
}

}  // namespace zerel::editor
