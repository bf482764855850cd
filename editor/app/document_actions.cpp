// Document actions, opening projects and installing scenes.
#include "editor/app/document_actions.h"

#include <system_error>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "editor/app/generator_loading.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Carries out quitting, opening a project and opening or creating a scene. request_document_action
// acts at once or parks the action while there is unsaved work, and process_document_action ends
// play and dispatches it. Opening a project has two stages: prepare_project does the loading that
// can fail, then open_project replaces the editor's state. Scenes go through the named commands
// where possible, and install_open_scene puts a loaded scene in place directly.
constexpr std::string_view kTemplateNames[] = {"first_person", "playground", "empty"};

std::string not_a_project_reason() {
    return fmt::format("Not a ZEREL project: it has no Scenes directory or {}", kManifestFileName);
}

// Everything OpenProject reads before it changes the editor.
struct OpenedProject {
    fs::path root;
    ProjectManifest manifest;
    std::vector<std::string> load_warnings;  // told once, after the open
    fs::path scene_path;
    StartScene start;
    PipelineHandle pipeline;
};

// Gathers its results in an OpenedProject and returns at the first failure, so that open_project
// can report the error and leave the current project open.
Result<OpenedProject> prepare_project(EditorApp& app, const fs::path& path) {
    std::error_code error;
    // Resolves links and relative parts and fails for a missing folder; the result later becomes
    // app.project_root.
    fs::path root = fs::canonical(path, error);
    if (error) return Error(error.message());
    if (!is_project_folder(root)) return Error(not_a_project_reason());
    ZEREL_TRY(project_switch_allowed(app));
    OpenedProject opened{root, {}, {}, {}, {}, {}};
    Result<std::optional<ProjectManifest>> manifest = load_project_manifest(root);
    // A manifest that is missing or fails to load does not stop the opening; one is inferred from
    // the folder instead.
    if (manifest.ok() && manifest->has_value()) {
        opened.manifest = std::move(**manifest);
    } else {
        opened.manifest = infer_project_manifest(root);
    }
    opened.load_warnings = project_load_warnings(root);
    opened.scene_path = root / opened.manifest.start_scene;
    opened.start = ZEREL_TRY(load_start_scene(root, opened.scene_path, false));
    if (!app.start_frame_preparation) return Error("Frame preparation worker failed during initialization");
    // Started last, so that no earlier failure leaves a new worker without an owner. It gets its
    // own immutable clone, because the scene itself is later moved into the app.
    opened.pipeline = ZEREL_TRY(app.start_frame_preparation(
        FramePreparationRequest{root, std::make_shared<const Scene>(opened.start.scene.clone()),
                                app.frame_settings, app.gameplay_input, app.repaint}));
    return opened;
}

// The Export game window as it first opens, for this platform's target.
void reset_export_dialog(EditorApp& app) {
    app.export_dialog_open = false;
    app.export_name.clear();
    app.export_target = host_export_target().value_or(kExportTargets[2]);
    app.export_output.clear();
    app.export_output_edited = false;
    app.export_log.clear();
    app.export_result.reset();
}

// Clears what belongs to the old project but leaves the scene, camera, manifest and root to
// open_project, which sets them right after. The scene kept for the end of play is dropped, not
// restored, since it belongs to the old project too.
void reset_for_project(EditorApp& app) {
    app.playing = false;
    app.paused = false;
    app.restore_game_graphics();
    app.play_restore_scene.reset();
    app.play_after_load = false;
    app.simulation_time = 0.0;
    app.simulation_accumulator = 0.0;
    app.gizmo_drag.reset();
    app.pending_edit_base.reset();
    app.history = SceneHistory{};
    app.selection.clear();
    reset_hierarchy_state(app);
    app.project_tree = ProjectTree{};
    app.asset_browser = AssetBrowserState{};
    reset_for_project_switch(app.project_panel);
    app.script_path.reset();
    app.script_text.clear();
    app.script_modified = false;
    app.effect_editor = closed_effect_editor();
    reset_generator_editing(app);
    // What the last project's windows, panels and worker left: none of it names the new project's files.
    app.file_dialog.reset();
    app.revert_confirm_open = false;
    app.hovered_surface_point.reset();
    app.inspector.reset();
    app.build_messages.clear();
    app.script_names.clear();
    app.script_names_at.reset();
    app.script_names_backend.reset();
    app.selected_script_backend.reset();
    app.loaded_script_backend.reset();
    reset_export_dialog(app);
    // A generator job ran on the last project's scene; its result belongs nowhere now.
    for (const GeneratorJob& job : app.generator_jobs)
        app.finish_job(job.id, JobFailure{"Another project was opened while the generator ran"});
    // Cleared only after the loop has ended each job, since the loop reads the job ids from this
    // list.
    app.generator_jobs.clear();
}

void open_project(EditorApp& app, const fs::path& path) {
    auto fail = [&](const Error& error) {
        app.report_error_owned(fmt::format("Opening project {}: {}", path.string(), error.one_line()));
    };
    Result<OpenedProject> prepared = prepare_project(app, path);
    if (!prepared.ok()) return fail(prepared.error());
    OpenedProject opened = std::move(prepared).value();

    // From here on nothing fails but the agent endpoint's restart.
    // The painter moves to the new worker's tracker before the old worker stops.
    if (opened.pipeline.frame_hook && app.render_state)
        app.render_state->install_frame_hook(opened.pipeline.frame_hook);
    app.pipeline = std::move(opened.pipeline);
    reset_for_project(app);
    app.camera = frame_camera_on_scene(opened.start.scene);
    app.render_settings.grid = !opened.start.scene.player_spawn;
    // The saved scene and the snapshot are cloned before the scene is moved into the app. Code
    // added after that move must read app.scene, not opened.start.scene.
    app.saved_scene = opened.start.scene.clone();
    app.note_scene_change();
    app.scene_snapshot = std::make_shared<const Scene>(opened.start.scene.clone());
    app.scene = std::move(opened.start.scene);
    app.scene_path = opened.scene_path;
    // A start scene that came with a warning is still opened, but marked as failed to load.
    app.scene_load_failed = opened.start.warning.has_value();
    app.project_root = opened.root;
    app.manifest = std::move(opened.manifest);
    // This and the calls after it read app.project_root, so they must follow its assignment.
    remove_stale_scene_saves(app.project_root);
    app.recent_projects = remember_project(app.project_root);
    scan_project_tree(app);
    (void)regenerate_generators(app, false);  // a failure is already reported
    if (!app.headless && app.ui) app.ui->set_window_title(app.manifest.name + " \u00b7 ZEREL");
    if (app.mcp_session) {
        // The endpoint that took an agent's input goes with the old project: an input that switched
        // projects (or is still playing) is answered before it does.
        if (app.answer_waiting_ui_input) app.answer_waiting_ui_input();
        Status restarted = app.mcp_session->restart_for_project(app.project_root);
        // The new project is already in place here, so a failed restart is reported without going
        // back to the old one.
        if (!restarted.ok()) return fail(restarted.error());
    }
    app.push_notification(fmt::format("Opened project {} ({})", app.manifest.name, app.project_root.string()),
                          false);
    app.set_status_message_owned(ToastKind::Success, "Opened project " + app.manifest.name);
    for (std::string& warning : opened.load_warnings) app.report_error_owned(std::move(warning));
    // The start scene's own warning is shown only when there are no load warnings.
    if (opened.load_warnings.empty() && opened.start.warning)
        app.report_error_owned(std::move(*opened.start.warning));
}

// A scene inside the project goes through the scene.open command when commands are available. One
// outside it has no relative path to pass, so it is loaded and installed here; a failed load
// leaves the open scene untouched.
void open_scene(EditorApp& app, const fs::path& path) {
    std::optional<std::string> relative = project_relative_path(app.project_root, path);
    if (relative && app.run_named_command) {
        JsonMap arguments;
        arguments.insert_or_assign("path", *relative);
        // Unsaved work is dealt with earlier, in request_document_action, so the command is told
        // not to stop for it.
        arguments.insert_or_assign("discard_unsaved", true);
        app.run_named_command(app, "scene.open", JsonValue(std::move(arguments)));
        return;
    }
    Result<Scene> loaded = load_named_scene_file(path);
    if (!loaded.ok()) return app.report_error_owned("Loading scene: " + loaded.error().one_line());
    install_open_scene(app, std::move(loaded).value(), path, true);
}

void new_scene(EditorApp& app, const DocumentAction& action) {
    if (!app.run_named_command) return app.report_error("Creating a scene needs the scene commands");
    JsonMap arguments;
    arguments.insert_or_assign("name", action.name);
    // The index is held within the table: 0 gives "first_person", and 2 or anything larger gives
    // "empty".
    arguments.insert_or_assign("template", kTemplateNames[std::min<size_t>(action.scene_template, 2)]);
    arguments.insert_or_assign("discard_unsaved", true);
    app.run_named_command(app, "scene.new", JsonValue(std::move(arguments)));
}

}  // namespace

Status project_switch_allowed(const EditorApp& app) {
    // The old project's simulation thread is joined at the switch: one stuck in gameplay code never ends.
    ZEREL_TRY(app.gameplay_returns("open another project"));
    // The switch replaces app.pipeline and the project root, so work begun for the old project has
    // to end first.
    if (app.script_build || app.asset_import || app.pipeline.scripts_loading || app.export_job)
        return Error("Wait for the running build, import or export to finish");
    return ok_status();
}

// With unsaved changes the action is only stored, and a second request replaces the one waiting.
// In game mode it runs at once, whatever the changes.
void request_document_action(EditorApp& app, DocumentAction action) {
    if (!app.has_unsaved_changes() || app.game_mode) {
        process_document_action(app, std::move(action));
        return;
    }
    app.pending_document_action = std::move(action);
}

void process_document_action(EditorApp& app, DocumentAction action) {
    // Play ends before the scene or project is replaced, and stays ended even if the opening then
    // fails. Quit replaces nothing and skips this.
    if (app.playing && action.kind != DocumentAction::Kind::Quit) app.stop_play();
    switch (action.kind) {
        case DocumentAction::Kind::Quit:
            // Set before the close is sent, so the flag is already true when the close is handled.
            // Without a window only the flag is set.
            app.close_confirmed = true;
            if (app.ui) app.ui->send_close();
            break;
        case DocumentAction::Kind::OpenScene:
            open_scene(app, action.path);
            break;
        case DocumentAction::Kind::NewScene:
            new_scene(app, action);
            break;
        case DocumentAction::Kind::OpenProject:
            open_project(app, action.path);
            break;
    }
}

Scene never_saved_scene() {
    Scene sentinel = material_playground_scene();
    sentinel.objects.clear();
    // The name begins with a NUL byte, which an ordinary scene name does not, so that a comparison
    // with the open scene finds a difference. It is built in two parts because a literal starting
    // with NUL would be read as an empty C string.
    sentinel.name = std::string(1, '\0') + "never saved";
    return sentinel;
}

// Replaces the open scene within the same project. Edits in progress, selection and history go
// first, since they refer to the old scene's objects. With `saved` false the scene is compared
// against never_saved_scene and is not added to the recent scenes.
void install_open_scene(EditorApp& app, Scene scene, const fs::path& path, bool saved) {
    app.gizmo_drag.reset();
    reset_generator_editing(app);
    app.pending_edit_base.reset();
    app.selection.clear();
    reset_hierarchy_state(app);
    app.history = SceneHistory{};
    // Both clones must be made before `scene` is moved into the app; from then on only app.scene
    // is valid to read.
    app.saved_scene = saved ? scene.clone() : never_saved_scene();
    app.note_scene_change();
    app.scene_snapshot = std::make_shared<const Scene>(scene.clone());
    app.scene = std::move(scene);
    app.scene_path = path;
    app.scene_load_failed = false;
    app.camera = frame_camera_on_scene(app.scene);
    app.render_settings.grid = !app.scene.player_spawn;
    ++app.revision;
    // While a scene is held for the end of play, the dirty state is not settled from this one.
    if (saved && !app.play_restore_scene) app.know_scene_dirty(false);
    app.know_snapshot_current();
    if (saved) remember_recent_scene(app.recent_scenes, app.scene_path);
    app.send_scene_to_worker(true);
    scan_project_tree(app);
}

void pick_project_folder(EditorApp& app) {
    // The modal picker would block the only thread of a headless editor.
    if (app.headless) {
        app.report_error("Open project…: there is no folder picker in a headless editor; use project.open");
        return;
    }
    if (!app.file_dialogs) return;
    std::optional<fs::path> picked =
        app.file_dialogs->pick_folder("Open ZEREL project", app.project_root.parent_path());
    // Nothing picked is not an error, so nothing is reported.
    if (!picked) return;
    // Checked before the request, so that a wrong folder is turned down without first raising the
    // matter of unsaved work. prepare_project checks again when the action runs.
    if (is_project_folder(*picked)) {
        request_document_action(app, DocumentAction{DocumentAction::Kind::OpenProject, *picked, {}, 0});
        return;
    }
    app.report_error_owned(fmt::format("{} is not a ZEREL project: it has no Scenes directory or {}.",
                                       picked->string(), kManifestFileName));
}

// Only stores the action, without running it or looking at unsaved changes; a later call replaces
// an earlier one.
void queue_open_scene(EditorApp& app, const fs::path& path) {
    app.queued_document_action = DocumentAction{DocumentAction::Kind::OpenScene, path, {}, 0};
}

Result<std::string> set_start_scene(EditorApp& app, const fs::path& scene) {
    std::error_code error;
    // The error code keeps this from throwing; a missing path simply counts as not a regular file.
    if (!fs::is_regular_file(scene, error)) return make_error("{} is not a scene file", scene.string());
    std::string confirmation = ZEREL_TRY(store_start_scene(app.project_root, scene));
    app.push_notification(confirmation, false);
    // Read back from disk so that app.manifest follows what was just stored, with the same
    // fallback to an inferred manifest as when a project is opened.
    Result<std::optional<ProjectManifest>> reloaded = load_project_manifest(app.project_root);
    app.manifest = reloaded.ok() && reloaded->has_value() ? std::move(**reloaded)
                                                          : infer_project_manifest(app.project_root);
    return confirmation;
}

// Reports only failure, because set_start_scene already shows its confirmation.
void set_start_scene_from_panel(EditorApp& app, const fs::path& scene) {
    Result<std::string> stored = set_start_scene(app, scene);
    if (!stored.ok()) app.report_error_owned("Setting the start scene: " + stored.error().one_line());
}

}  // namespace zerel::editor
