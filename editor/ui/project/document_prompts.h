// What the document prompts and windows do with the user's answer: the
// unsaved-changes prompt (Save, Discard, Cancel), the unsaved-script prompt,
// the window close interception, and the confirmations of the "New scene" /
// "Save scene as" and "New project" windows.
#pragma once

#include <optional>
#include <string>

#include "editor/app/panel_state.h"

namespace zerel::editor {

class EditorApp;

// The prompt's sentence for the pending action, or none without one.
std::optional<std::string> unsaved_prompt_sentence(const EditorApp& app);
void resolve_unsaved_prompt(EditorApp& app, PromptChoice choice);
void resolve_script_prompt(EditorApp& app, PromptChoice choice);

// A close request of the window: true when it was held back for the prompt.
bool intercept_close(EditorApp& app, bool player_mode);

// The scene window's preview file for the typed name.
std::filesystem::path scene_dialog_path(const EditorApp& app, const SceneFileDialog& dialog);
// Confirms the window; true when it stays open.
bool confirm_scene_file_dialog(EditorApp& app, const SceneFileDialog& dialog);
// Confirms "Create and open"; true when it stays open (its error set).
bool confirm_new_project(EditorApp& app, NewProjectDialog& dialog);

// The New scene window as the menus open it; Save as with the open scene's stem.
void open_new_scene_dialog(EditorApp& app);
void open_save_scene_as_dialog(EditorApp& app);
// The name dialogs of the menus' "Duplicate scene…" and "Rename scene file…",
// for the open scene.
void open_duplicate_scene_dialog(EditorApp& app);
void open_rename_scene_dialog(EditorApp& app);

// Any of the editor's modal prompts or windows is open.
bool modal_dialog_open(const EditorApp& app);

}  // namespace zerel::editor
