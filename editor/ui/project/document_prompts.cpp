// The answers of the document prompts and windows.
#include "editor/ui/project/document_prompts.h"

#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/command/dispatch.h"
#include "editor/command/play_gate.h"
#include "editor/command/scene_commit.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/project/panel_actions.h"
#include "editor/ui/project/panel_rules.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Turns the user's answer in each prompt or window into changes on the app. The two prompts take
// their waiting request out of the app before acting on it, so an answer is used at most once and
// Cancel simply drops it. Discard and Save both clear the unsaved state first, and the request
// goes on only then. The two creation windows return whether they stay open and hand the follow-up
// to request_document_action instead of switching documents themselves. During Play the edited
// scene is the one in play_restore_scene, so that copy is compared with the saved scene.
bool scene_unsaved(const EditorApp& app) {
    return (app.play_restore_scene ? *app.play_restore_scene : app.scene) != app.saved_scene;
}

std::string file_name_text(const fs::path& path) { return path.filename().string(); }

}  // namespace

// Names only what is unsaved: the scene, the script or both are passed on as file names, and a
// part without changes stays empty.
std::optional<std::string> unsaved_prompt_sentence(const EditorApp& app) {
    if (!app.pending_document_action) return std::nullopt;
    std::optional<std::string> scene, script;
    if (scene_unsaved(app)) scene = file_name_text(app.scene_path);
    if (app.script_modified && app.script_path) script = file_name_text(fs::path(*app.script_path));
    return unsaved_sentence(scene, script, document_action_reason(app.pending_document_action->kind));
}

void resolve_unsaved_prompt(EditorApp& app, PromptChoice choice) {
    // The exchange empties the pending action before anything else, so every return below leaves
    // no prompt waiting.
    std::optional<DocumentAction> action = std::exchange(app.pending_document_action, std::nullopt);
    if (!action || choice == PromptChoice::Cancel) return;
    // Play has to end first: the comparisons below look at app.scene, which is not the edited
    // scene while play_restore_scene is set.
    if (app.playing) app.stop_play();
    if (choice == PromptChoice::Discard) {
        if (app.scene != app.saved_scene) {
            commit_pending_edit(app);
            // The discarded scene goes into the history before it is overwritten, and the pending
            // edit is committed before that so the recorded state includes it.
            app.history.record(app.scene);
            app.scene = app.saved_scene;
            app.note_scene_change();
            // The worker gets the scene only after the saved one is back in place.
            app.send_scene_to_worker();
        }
        app.script_modified = false;
        return process_document_action(app, std::move(*action));
    }
    if (app.scene != app.saved_scene) {
        // A scene that failed to load must not overwrite its file, so this path ends here and the
        // requested action is dropped.
        if (app.scene_load_failed)
            return app.report_error("This scene could not be loaded and cannot be saved over; use Save as.");
        (void)run_edit_command(app, "scene.save", JsonValue(JsonMap()));
    }
    if (app.script_modified) save_open_script(app);
    // Checked afresh instead of trusting the save results: if either save left changes behind, the
    // action does not run and nothing is lost.
    if (!app.has_unsaved_changes()) process_document_action(app, std::move(*action));
}

void resolve_script_prompt(EditorApp& app, PromptChoice choice) {
    std::optional<PendingScriptSwitch> waiting =
        std::exchange(app.project_panel.pending_script_switch, std::nullopt);
    if (!waiting || choice == PromptChoice::Cancel) return;
    if (choice == PromptChoice::Discard)
        app.script_modified = false;
    else
        save_open_script(app);
    // The flag is still set when saving did not succeed; the open script then stays in the editor
    // and the switch is dropped.
    if (!app.script_modified) open_script_in_editor(app, waiting->path, waiting->line);
}

bool intercept_close(EditorApp& app, bool player_mode) {
    // A confirmed close, player mode, a headless run and a state without changes all let the
    // window close at once.
    if (app.close_confirmed || player_mode || app.headless || !app.has_unsaved_changes()) return false;
    app.pending_document_action = DocumentAction{DocumentAction::Kind::Quit};
    return true;
}

fs::path scene_dialog_path(const EditorApp& app, const SceneFileDialog& dialog) {
    return scene_file_path(app.project_root, dialog.name);
}

bool confirm_scene_file_dialog(EditorApp& app, const SceneFileDialog& dialog) {
    const fs::path path = scene_dialog_path(app, dialog);
    if (dialog.save_as) {
        if (app.playing) return false;
        // The save command takes a path relative to the project, so a target without one is
        // refused before the scene is touched.
        std::optional<std::string> relative = project_relative_path(app.project_root, path);
        if (!relative) {
            app.report_error_owned(path.string() + " is outside the project");
            return false;
        }
        commit_pending_edit(app);
        // The new name is an undo step of its own: undoing the edit before the save never renames the
        // scene back in the same step. A failed save takes the step back with the name.
        SceneHistory history = app.history;
        Scene before = app.scene.clone();
        Scene renamed = app.scene.clone();
        renamed.name = scene_name_from_file(path);
        // The scene carries the new name before the save runs, so the file is written with it.
        if (Status committed = commit_scene(app, std::move(renamed)); !committed) {
            app.report_error_owned("Save failed: " + committed.error().one_line());
            return false;
        }
        JsonMap arguments;
        arguments.insert_or_assign("path", *relative);
        // Equal names mean the rename changed nothing, so a failed save then has nothing to take
        // back.
        if (!run_edit_command(app, "scene.save", JsonValue(std::move(arguments))) &&
            app.scene.name != before.name) {
            (void)commit_scene(app, std::move(before));
            // Restored last, because committing the old scene touches the history too; the copy
            // taken before the rename replaces both steps.
            app.history = std::move(history);
        }
        return false;
    }
    // The name is checked before any request is made; on an error the window stays open so the
    // user can correct it.
    Result<fs::path> checked = scene_path_for_name(app.project_root, dialog.name);
    if (!checked) {
        app.report_error_owned(checked.error().one_line());
        return true;
    }
    // The name travels without surrounding spaces: " Level 2 " becomes "Level 2".
    request_document_action(app, DocumentAction{DocumentAction::Kind::NewScene,
                                                {},
                                                std::string(trim_spaces(dialog.name)),
                                                dialog.scene_template});
    return false;
}

bool confirm_new_project(EditorApp& app, NewProjectDialog& dialog) {
    const fs::path target = new_project_target(dialog.location, dialog.name);
    JsonMap arguments;
    arguments.insert_or_assign("path", target.string());
    arguments.insert_or_assign("name", std::string(trim_spaces(dialog.name)));
    arguments.insert_or_assign("template", dialog.project_template == 0 ? "first_person" : "empty");
    arguments.insert_or_assign("backend", dialog.backend == 0 ? "csharp" : "rust");
    // The project is created before opening it is requested. A failure is shown inside the window,
    // which stays open with its entries.
    Result<JsonValue> created = dispatch_command(app, "project.new", JsonValue(std::move(arguments)));
    if (!created) {
        dialog.error = created.error().one_line();
        return true;
    }
    request_document_action(app, DocumentAction{DocumentAction::Kind::OpenProject, target});
    return false;
}

void open_new_scene_dialog(EditorApp& app) { app.project_panel.scene_file_dialog = SceneFileDialog{}; }

void open_save_scene_as_dialog(EditorApp& app) {
    SceneFileDialog dialog;
    dialog.name = app.scene_path.stem().string();
    dialog.save_as = true;
    app.project_panel.scene_file_dialog = std::move(dialog);
}

// The suggestion comes from the scene's own name, not its file: a scene named "Arena" offers
// "Arena copy".
void open_duplicate_scene_dialog(EditorApp& app) {
    app.file_dialog = FileDialog{FileDialogKind::DuplicateScene, app.scene_path.string(),
                                 "Name of the copy in Scenes/ (the open scene with its unsaved edits)",
                                 app.scene.name + " copy", "Duplicate scene"};
}

void open_rename_scene_dialog(EditorApp& app) {
    app.file_dialog = FileDialog{FileDialogKind::RenameScene, app.scene_path.string(),
                                 "New file name in Scenes/; references to it follow",
                                 file_stem_text(app.scene_path.filename().string()), "Rename scene file"};
}

// Tests the same optionals that the functions above fill and empty, plus the revert confirmation
// flag, so a new modal window must be added here to be counted.
bool modal_dialog_open(const EditorApp& app) {
    const ProjectPanelState& panel = app.project_panel;
    return app.pending_document_action || panel.scene_file_dialog || panel.new_project_dialog ||
           panel.pending_delete || panel.pending_script_switch || app.file_dialog || app.revert_confirm_open;
}

}  // namespace zerel::editor
