// The document actions (quit, open a project, open a scene, new scene): run
// at once when nothing is unsaved, else parked behind the unsaved-changes
// prompt; the scene installer every scene open goes through; the project
// folder picker; and setting the project's start scene from the panel.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"
#include "editor/app/document_action.h"
#include "editor/app/editor_app.h"

namespace zerel::editor {

// Runs the action now, or keeps it as the one pending action when there are
// unsaved changes (never for the player of an exported game).
void request_document_action(EditorApp& app, DocumentAction action);
// Runs the action; failures are shown as error toasts and Console lines.
void process_document_action(EditorApp& app, DocumentAction action);

// Refuses a project switch while a build, an import, a gameplay load or an
// export runs: each belongs to the open project. Every road to OpenProject
// asks it before anything changes.
Status project_switch_allowed(const EditorApp& app);

// Makes a loaded scene the document. `saved`: the scene is as stored at `path`.
void install_open_scene(EditorApp& app, Scene scene, const std::filesystem::path& path, bool saved);

// The scene the unsaved test compares against for a scene never saved.
Scene never_saved_scene();

// Asks for a project folder and opens it.
void pick_project_folder(EditorApp& app);

// Queues an OpenScene for the next UI pass.
void queue_open_scene(EditorApp& app, const std::filesystem::path& path);

// Records the scene as the project's start scene; the confirmation text.
Result<std::string> set_start_scene(EditorApp& app, const std::filesystem::path& scene);
// The same, showing a failure as "Setting the start scene: …".
void set_start_scene_from_panel(EditorApp& app, const std::filesystem::path& scene);

}  // namespace zerel::editor
