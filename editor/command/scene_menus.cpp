// The menu and palette entries of the scene table's commands and of the
// project table's move, build, export and import commands. Entries that need
// more from the user ask the shell for a dialog (CommandHosts::dialog_request).
#include "editor/command/scene_menus.h"

#include "core/json/json_writer.h"
#include "core/scene/project_manifest.h"
#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/play_gate.h"
#include "editor/command/project_handlers.h"
#include "editor/command/scene_commit.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// False for a scene that was never saved, and also when the check itself fails. fs::exists follows
// links, so a link without a target counts as no file.
bool open_file_exists(const EditorApp& app) {
    std::error_code error;
    return fs::exists(app.scene_path, error) && !fs::is_directory(app.scene_path, error);
}

// True for a live edit that is not committed yet, or for a handle drag that has changed something.
// A drag whose stored scene still equals the current one does not count.
bool unfinished_edit(const EditorApp& app) {
    return app.pending_edit_base.has_value() || (app.gizmo_drag && !(*app.gizmo_drag == app.scene));
}

// An entry that asks the shell for a dialog.
CommandAction dialog_entry(std::string label, std::string key, std::string_view group,
                           std::string_view shortcut, bool enabled, uint8_t section, uint8_t order,
                           std::string dialog) {
    // The closure owns its text, because it runs long after this function has returned. Callers
    // that replace the runner afterwards pass an empty dialog name.
    auto ask = [dialog = std::move(dialog)](EditorApp& app) { command_hosts(app).dialog_request = dialog; };
    return {std::move(label), std::move(key), group, shortcut, std::move(ask), enabled, section, order};
}

// Calls can be nested: place_player_spawn wraps a spawn in "player_spawn" and that in "patch" to
// get the arguments of scene.update.
JsonValue object_with(std::string_view key, JsonValue value) {
    JsonMap map;
    map.insert_or_assign(std::string(key), std::move(value));
    return JsonValue(std::move(map));
}

// A palette entry that opens a file through the unsaved-changes question.
CommandAction document_entry(std::string label, std::string key, std::string_view group, bool enabled,
                             editor::DocumentAction action) {
    CommandAction entry;
    entry.label = std::move(label);
    entry.key = std::move(key);
    entry.group = group;
    entry.enabled = enabled;
    // The runner keeps its own action and passes it on at each call, so the entry can be run more
    // than once. Shortcut, section and order stay at their defaults unless the caller sets them.
    entry.runner = [action = std::move(action)](EditorApp& app) {
        editor::request_document_action(app, action);
    };
    return entry;
}

}  // namespace

void history_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const bool live = !app.playing;
    // An unfinished edit enables Undo even with an empty history, because history_handler commits
    // that edit as a step first and then has something to take back.
    actions.push_back(CommandAction::make("history", "Edit", "Undo", "Ctrl+Z",
                                          live && (!app.history.undo.empty() || unfinished_edit(app)),
                                          object_with("action", "undo")));
    // Redo is off during an unfinished edit, since history_handler would commit the edit before it
    // steps.
    actions.push_back(CommandAction::make("history", "Edit", "Redo", "Ctrl+Shift+Z",
                                          live && !app.history.redo.empty() && !unfinished_edit(app),
                                          object_with("action", "redo")));
}

void scene_save_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Sends no path, which scene_save_handler refuses after a failed load, so the entry is
    // disabled in that case.
    actions.push_back(CommandAction::make("scene.save", "Scene", "Save scene", "Ctrl+S",
                                          !app.playing && !app.scene_load_failed, JsonValue(JsonMap())));
    // Stays enabled after a failed load, because a save to a new path is the way out that the
    // handler's message names.
    actions.push_back(dialog_entry("Save scene as\u2026", "scene.save as", "Scene", "Ctrl+Shift+S",
                                   !app.playing, 0, 1, "save_scene_as"));
}

void scene_new_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    actions.push_back(
        dialog_entry("New scene\u2026", "", "Scene", "Ctrl+N", !app.playing, 1, 0, "new_scene"));
}

void scene_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette) {
    CommandAction open;
    open.label = "Open scene\u2026";
    open.key = "scene.open";
    open.group = "Scene";
    open.shortcut = "Ctrl+O";
    open.enabled = !app.playing;
    open.section = 1;
    open.order = 1;
    // Opens the palette instead of a dialog. The query starts with the group name of the scene
    // files added below, and focus is requested so that the user can go on typing.
    open.runner = [](EditorApp& target) {
        target.palette_open = true;
        target.palette.query = "Open scene ";
        target.palette.selected = 0;
        target.palette.focus_request = true;
    };
    actions.push_back(std::move(open));
    // The menu gets only the entry above; one entry for each file is made for the palette alone.
    if (!palette) return;
    auto scene_entry = [&](const fs::path& file, std::string_view group) {
        std::optional<std::string> relative = editor::project_relative_path(app.project_root, file);
        JsonValue arguments = object_with("path", relative ? JsonValue(*relative) : JsonValue());
        // The group is part of the key because a file can be listed twice. A recent main.zerel and
        // the same file from the project tree would otherwise share one key.
        std::string key = fmt::format("scene.open {} {}", json_to_compact_text(arguments), group);
        actions.push_back(document_entry(file.filename().string(), std::move(key), group, !app.playing,
                                         {editor::DocumentAction::Kind::OpenScene, file, {}, 0}));
    };
    // Recent scenes may belong to other projects, which scene.open would not resolve, and the
    // scene already open needs no entry here.
    for (const fs::path& recent : app.recent_scenes)
        if (editor::path_starts_with(recent, app.project_root) && !editor::same_path(recent, app.scene_path))
            scene_entry(recent, "Recent scene");
    for (const fs::path& file : app.project_tree.scene_files) scene_entry(file, "Open scene");
}

void scene_revert_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Needs a file to go back to and changes to drop. The dialog name is empty because the runner
    // is replaced below.
    CommandAction revert =
        dialog_entry("Revert to saved", "", "Scene", "",
                     !app.playing && open_file_exists(app) && has_unsaved_changes(app), 1, 2, "");
    // Only opens the confirmation, so choosing the entry does not discard any edits by itself.
    revert.runner = [](EditorApp& target) { target.revert_confirm_open = true; };
    actions.push_back(std::move(revert));
}

void scene_duplicate_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    actions.push_back(dialog_entry("Duplicate scene\u2026", "", "Scene", "",
                                   !app.playing && open_file_exists(app), 1, 3, "duplicate_scene"));
}

void set_start_scene_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    std::optional<std::string> relative = editor::project_relative_path(app.project_root, app.scene_path);
    // The manifest stores the start scene relative to the project, so it is joined to the root
    // before it is compared with the open scene's path.
    const fs::path start = app.project_root / load_or_infer_project(app.project_root).manifest.start_scene;
    // A scene outside the project has no relative path to send. The entry is still added, disabled
    // and in the same section and order, so the menu keeps its shape; its runner does nothing.
    if (!relative) {
        CommandAction outside;
        outside.label = "Set as start scene";
        outside.group = "Scene";
        outside.enabled = false;
        outside.section = 1;
        outside.order = 5;
        outside.runner = [](EditorApp&) {};
        actions.push_back(std::move(outside));
        return;
    }
    // Disabled when the open scene is already the start scene, and when it has no file on disk
    // that the project could start with.
    CommandAction action = CommandAction::make(
        "project.set_start_scene", "Scene", "Set as start scene", "",
        open_file_exists(app) && !editor::same_path(start, app.scene_path), object_with("path", *relative));
    action.key = "project.set_start_scene";
    action.section = 1;
    action.order = 5;
    actions.push_back(std::move(action));
}

void scene_update_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    CommandAction spawn;
    // The label follows what place_player_spawn will do: with a spawn in the scene it only selects
    // the marker, otherwise it creates the spawn first.
    spawn.label = app.scene.player_spawn ? "Player spawn (select)" : "Player spawn";
    spawn.key = "scene.update player_spawn";
    spawn.group = "Create";
    spawn.enabled = !app.playing;
    spawn.section = 1;
    spawn.order = 0;
    spawn.runner = [](EditorApp& target) { place_player_spawn(target); };
    actions.push_back(std::move(spawn));
}

// Creates the spawn by running scene.update instead of writing to the scene directly, so it goes
// through the same command as any other patch. An existing spawn is not moved, only selected.
void place_player_spawn(EditorApp& app) {
    if (app.playing) return;
    if (!app.scene.player_spawn) {
        // The spawn is placed 1.7 above the point the camera looks at: a target of (2, 0, -3)
        // gives the position (2, 1.7, -3).
        JsonArray position = {JsonValue(static_cast<double>(app.camera.target.x)),
                              JsonValue(static_cast<double>(app.camera.target.y + 1.7f)),
                              JsonValue(static_cast<double>(app.camera.target.z))};
        JsonMap spawn;
        spawn.insert_or_assign("pitch", 0.0);
        spawn.insert_or_assign("position", JsonValue(std::move(position)));
        spawn.insert_or_assign("yaw", 0.0);
        JsonValue arguments = object_with("patch", object_with("player_spawn", JsonValue(std::move(spawn))));
        if (!app.run_named_command) return;
        app.run_named_command(app, "scene.update", std::move(arguments));
        if (!app.scene.player_spawn) return;  // the update failed and said so
    }
    // Replaces the whole selection with the marker. This is reached only when the scene has a
    // spawn, so the marker always stands for something.
    app.selection = {kPlayerSpawnMarker};
}

void project_new_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    actions.push_back(
        dialog_entry("New project\u2026", "", "Project", "", !app.playing, 0, 0, "new_project"));
}

void project_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette) {
    CommandAction open =
        dialog_entry("Open project\u2026", "project.open", "Project", "", !app.playing, 0, 1, "");
    // Takes the place of the empty dialog request: the folder is chosen with a picker.
    open.runner = [](EditorApp& target) { editor::pick_project_folder(target); };
    actions.push_back(std::move(open));
    if (!palette) return;
    for (const fs::path& folder : editor::recent_project_entries(app.recent_projects, app.project_root)) {
        // The label shows just the folder name, so the key holds the full path; /a/game and
        // /b/game look alike in the list but remain separate entries.
        std::string key = "project.open " + json_to_compact_text(object_with("path", folder.string()));
        actions.push_back(document_entry(folder.filename().string(), std::move(key), "Recent project",
                                         !app.playing,
                                         {editor::DocumentAction::Kind::OpenProject, folder, {}, 0}));
    }
}

void editor_close_menu_actions(EditorApp&, std::vector<CommandAction>& actions, bool) {
    // Enabled during play as well, unlike the other project entries. It goes through the document
    // action, so unsaved changes are asked about before the editor closes.
    actions.push_back(document_entry("Quit ZEREL", "editor.close", "Project", true,
                                     {editor::DocumentAction::Kind::Quit, {}, {}, 0}));
    // document_entry takes no order, so it is set on the entry just added; it places Quit after
    // New project (0) and Open project (1).
    actions.back().order = 2;
}

// ---- The project table's entries ------------------------------------------------------------

void asset_move_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    std::error_code error;
    // symlink_status does not follow links, so the entry is enabled only for a real file: a scene
    // that is not saved yet, or one reached through a link, cannot be renamed here.
    bool regular = fs::symlink_status(app.scene_path, error).type() == fs::file_type::regular;
    actions.push_back(dialog_entry("Rename scene file\u2026", "asset.move scene", "Scene", "",
                                   !app.playing && regular, 1, 4, "rename_scene_file"));
}

void script_build_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    std::optional<ScriptBackend> language = editor::active_script_backend(app);
    // A project without an active script language gets no build entry at all, not even a disabled
    // one.
    if (!language) return;
    CommandAction build;
    build.label = fmt::format("Build {} scripts", *language == ScriptBackend::Rust ? "Rust" : "C#");
    build.key = "script.build";
    build.group = "Scripts";
    // One build at a time, and none while scripts are being loaded or the game is playing.
    build.enabled = !app.script_build && !app.playing && !app.pipeline.scripts_loading;
    // As the Build button: a modified open script is saved before the build.
    build.runner = [backend = *language](EditorApp& app) { editor::request_script_build(app, backend); };
    actions.push_back(std::move(build));
}

void export_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    actions.push_back(dialog_entry("Export game\u2026", "", "Assets", "", !app.playing, 0, 2, "export"));
}

void asset_import_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Disabled while an import is open or still has a job pending, so a second one cannot be
    // started from here on top of it.
    actions.push_back(dialog_entry("Import assets\u2026", "", "Assets", "",
                                   !app.playing && !app.asset_import && !app.pending_import_job, 0, 0,
                                   "import"));
}

}  // namespace zerel
