// The scene commit: the one way a change of the edit scene that the user can
// undo becomes the edit scene (generators re-evaluated, validation, new
// project paths checked, undo step, revision, publication), its live-edit
// variant, and the guard that scene edits pass first.
#pragma once

#include <set>
#include <string>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/scene.h"
#include "editor/command/app_forward.h"

namespace zerel {

// Makes `proposal` the edit scene, or leaves everything as it was and says
// why not. A proposal equal to the edit scene succeeds without an undo step.
Status commit_scene(EditorApp& app, Scene proposal);
// Commits the live-edited edit scene over `base` as one undo step; on failure
// shows "Edit rejected: …", puts `base` back and answers false.
bool apply_scene(EditorApp& app, Scene base);
// Commits a pending live edit, when there is one, as an undo step of its own;
// a handle drag still held ends with it.
void commit_pending_edit(EditorApp& app);

// Play mode, a pending asset import, then a stale "expected_revision".
Status check_scene_edit(const EditorApp& app, const JsonValue& arguments);

// Project files the scene refers to: material and layer textures, meshes,
// audio clips, and the sky's image and backdrop.
std::set<std::string> referenced_project_paths(const Scene& scene);

// Drops selected ids that name no entity (the player-spawn marker stays while
// the scene has a spawn).
void prune_selection(EditorApp& app);

}  // namespace zerel
