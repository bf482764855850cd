// Building the application state, its messages, and what the worker reports.
#include "editor/app/editor_app.h"

#include <algorithm>
#include <cstdio>

#include "core/scene/scene_file.h"
#include "editor/app/generator_loading.h"
#include "editor/app/gpu_frame_hook.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"
#include "script/script_names.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Returned by create() when the host brings no render state, before the application object is
// built.
constexpr char kGpuRequired[] = "A Vulkan / DirectX 12 / Metal compatible GPU is required";
constexpr char kWorkerStopped[] =
    "Frame preparation worker stopped unexpectedly. Restart the editor; see stderr for the failure.";

// A scene with a player spawn gets the walking controls, one without it the controls of the
// viewport's edit camera.
std::string start_hint(const Scene& scene) {
    if (scene.player_spawn)
        return scene.name +
               " ready: press Play, then click the viewport. WASD move \u00b7 mouse look \u00b7 Shift sprint "
               "\u00b7 "
               "Space jump.";
    // The viewport's own controls: right-drag looks, Alt+left-drag orbits.
    return "Gameplay scripts: build the selected language, then press Play. Right-drag to look around; "
           "Alt+left-drag to orbit; middle-drag to pan; scroll to zoom.";
}

// What background work calls, from any thread, to have the UI repainted: the host's own callback when
// it brings one, else a repaint request to the UI host while that lives.
std::function<void()> request_repaint_callback(std::function<void()> host_repaint,
                                               std::weak_ptr<UiHost> host) {
    if (host_repaint) return host_repaint;
    // The callback holds the UI host weakly, so copies of it kept by the worker do not keep the
    // host alive. Once the host is gone, lock() gives null and the call does nothing.
    return [host = std::move(host)] {
        if (auto ui = host.lock()) ui->request_repaint();
    };
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

Result<std::unique_ptr<EditorApp>> EditorApp::create(CreationContext context, fs::path project_root,
                                                     std::optional<fs::path> scene_file, bool player,
                                                     FramePreparationSettings settings, bool vsync) {
    if (context.ui) context.ui->install_theme(EditorTheme{});
    if (!context.render_state) return Error(kGpuRequired);
    auto app = std::make_unique<EditorApp>(Key{});
    app->render_state = std::move(context.render_state);
    app->ui = std::move(context.ui);
    app->file_dialogs = std::move(context.file_dialogs);
    app->start_frame_preparation = std::move(context.start_frame_preparation);
    app->frame_settings = settings;
    app->project_root = std::move(project_root);
    // Bypasses push_notification: console_sequence is not counted yet, and an error here does not
    // bring the Console tab to the front.
    auto startup_entry = [&](std::string message, bool is_error) {
        app->console_log.push_back(ConsoleEntry{std::move(message), std::nullopt, is_error});
    };

    // The result is tested, not passed on with ZEREL_TRY: a manifest that is absent and one that
    // fails to load both lead to an inferred one, and the project still opens.
    Result<std::optional<ProjectManifest>> manifest = load_project_manifest(app->project_root);
    if (manifest.ok() && manifest->has_value()) {
        app->manifest = std::move(**manifest);
    } else {
        app->manifest = infer_project_manifest(app->project_root);
    }
    // Told once, when the project opens: a manifest that did not load, asset
    // folders that lead out of the project.
    for (std::string& warning : project_load_warnings(app->project_root))
        startup_entry(std::move(warning), true);
    remove_stale_scene_saves(app->project_root);

    // An explicitly given scene path is used as it stands and loaded strictly. Otherwise the
    // manifest's start scene is joined to the project root, and a problem can come back as a
    // warning beside a usable scene.
    bool strict = scene_file.has_value();
    app->scene_path = strict ? *scene_file : app->project_root / app->manifest.start_scene;
    StartScene start = ZEREL_TRY(load_start_scene(app->project_root, app->scene_path, strict));
    if (start.warning) {
        startup_entry(*start.warning, true);
        app->scene_load_failed = true;
    }
    app->scene = std::move(start.scene);
    app->camera = frame_camera_on_scene(app->scene);

    // Must be set before the worker starts, since the request below hands it over. It takes
    // app->ui because context.ui was moved from above.
    app->repaint = request_repaint_callback(std::move(context.repaint), app->ui);
    app->logic_waker = app->repaint;
    if (!app->start_frame_preparation) return Error("Frame preparation worker failed during initialization");
    // The worker gets an immutable clone, so the UI thread can go on editing scene without sharing
    // it across threads.
    app->scene_snapshot = std::make_shared<const Scene>(app->scene.clone());
    app->pipeline = ZEREL_TRY(app->start_frame_preparation(FramePreparationRequest{
        app->project_root, app->scene_snapshot, app->frame_settings, app->gameplay_input, app->repaint}));
    if (app->pipeline.frame_hook) app->render_state->install_frame_hook(app->pipeline.frame_hook);
    // The worker's status replaces the whole settings record, so the grid choice has to follow it.
    // A scene with a player spawn starts without the grid.
    app->render_settings = reported_render_settings(app->pipeline.worker->status());
    app->render_settings.grid = !app->scene.player_spawn;

    AdapterDescription adapter = app->pipeline.worker->status().adapter;
    startup_entry(fmt::format("Renderer initialized \u00b7 {} \u00b7 {} \u00b7 {}", adapter.backend,
                              adapter.name, adapter.device_type),
                  false);
    if (adapter.software)
        startup_entry(
            "A CPU software adapter was selected. Check hardware GPU availability and driver configuration.",
            true);
    startup_entry(start_hint(app->scene), false);

    // The scene just loaded is the saved state, so scene_dirty() starts out false, also when a
    // fallback scene stands in after a warning.
    app->saved_scene = app->scene.clone();
    app->recent_projects = load_recent_projects();
    app->palette.recent = load_palette_recent();
    app->recent_scenes = load_recent_scenes();
    app->vsync_requested = vsync;
    app->game_view = player;
    app->autoplay = player;
    app->last_ui_frame_at = app->clock();

    // Written straight into the log: the count below starts the sequence.
    ProjectScan scan = scan_project(app->project_root);
    // The toast and the log entry are made separately here, because report_error() would go
    // through the console sequence before it is set.
    if (scan.asset_error) {
        app->set_status_message(*scan.asset_error);
        startup_entry(*scan.asset_error, true);
    }
    for (const std::string& skipped : scan.asset_skips) startup_entry(skipped, true);
    // Takes the scan over, so its error and skipped names are read before this line.
    install_project_scan(app->project_tree, std::move(scan), app->project_root);
    // With five entries logged so far the sequence starts at 5; push_notification continues from
    // there, so generators are regenerated only after this.
    app->console_sequence = app->console_log.size();
    (void)regenerate_generators(*app, false);  // a failure is already reported
    return app;
}

// The body releases by hand what needs a fixed order. The members it leaves are destroyed
// afterwards in reverse order of declaration, as the language does it, so generator_threads goes
// before the scenes.
EditorApp::~EditorApp() {
    // Released in declaration order: the saves first, then the host
    // callbacks, the scenes, and the worker (stopped and joined).
    save_before_exit();
    // The worker still runs at this point. If this was the last reference to the host, a repaint
    // it asks for through the weak callback now does nothing.
    ui.reset();
    repaint = nullptr;
    logic_waker = nullptr;
    // Assigning an empty handle lets go of the worker while render_state, which may hold the
    // worker's frame hook, still exists.
    pipeline = PipelineHandle{};
    render_state.reset();
}

// May run twice, once at a stop and again from the destructor: both pointers are null after the
// first call, and resetting a null pointer does nothing.
void EditorApp::save_before_exit() {
    mcp_session.reset();
    profile_output.reset();
}

void scan_project_tree(EditorApp& app) {
    ProjectScan scan = scan_project(app.project_root);
    if (scan.asset_error) {
        app.set_status_message(*scan.asset_error);
        app.push_notification(*scan.asset_error, true);
    }
    // A skipped name is reported when a scan first meets it, not at every rescan.
    const std::vector<std::string>& known = app.project_tree.asset_skips;
    // Compares with the names of the scan before. If that one skipped "a" and this one skips "a"
    // and "b", only "b" is reported; a name that vanished for one scan is reported again when it
    // returns.
    for (const std::string& skipped : scan.asset_skips)
        if (std::find(known.begin(), known.end(), skipped) == known.end())
            app.push_notification(skipped, true);
    // Has to come last: known refers into project_tree, which this call replaces, and the loop
    // above still reads scan.
    install_project_scan(app.project_tree, std::move(scan), app.project_root);
}

// The expanded rows, the anchor and the seen primary are bare object ids, which could match
// unrelated objects in the next scene.
void reset_hierarchy_state(EditorApp& app) {
    app.hierarchy_expanded.clear();
    app.hierarchy_rename.reset();
    app.hierarchy_anchor.reset();
    app.hierarchy_seen_primary.reset();
    app.hierarchy_search.clear();
    app.hierarchy_focused = false;
}

// ---- Messages ------------------------------------------------------------------------

void EditorApp::push_notification(std::string message, bool is_error,
                                  std::optional<SourceLocation> location) {
    append_console_entry(console_log, console_sequence,
                         ConsoleEntry{std::move(message), std::move(location), is_error});
    // Only errors switch the tab; ordinary entries leave the user's choice of panel alone.
    if (is_error) bottom_tab = kConsoleTab;
}

void EditorApp::set_status_message(std::string_view text) {
    set_status_message_with_kind(ToastKind::Error, text);
}

void EditorApp::set_status_message_with_kind(ToastKind kind, std::string_view text) {
    // Every toast is the newest notice the status bar shows, as the toast reads: its first line, cut.
    last_activity = LastActivity{show_message(toasts, kind, text, clock()), kind, clock()};
}

void EditorApp::set_status_message_owned(ToastKind kind, std::string text) {
    set_status_message_with_kind(kind, text);
}

void EditorApp::report_error(std::string_view text) { report_error_owned(std::string(text)); }

void EditorApp::report_error_owned(std::string text) {
    // An exported game shows neither toasts nor the Console: standard error is where its user reads why
    // it does not start or stopped.
    if (game_mode) std::fprintf(stderr, "zerel_editor: %s\n", text.c_str());
    // The toast only views the text, so it comes before the line that moves the text into the
    // Console.
    set_status_message(text);
    push_notification(std::move(text), true);
}

// Only reads the input mailbox and changes nothing. A turn stuck for 12 s with to_do "play again"
// gives "Gameplay code has not returned for 12 s … restart the editor to play again".
Status EditorApp::gameplay_returns(std::string_view to_do) const {
    std::optional<int64_t> stuck = gameplay_input->stuck_turn_seconds(std::chrono::steady_clock::now());
    if (!stuck) return ok_status();
    return make_error(
        "Gameplay code has not returned for {} s and nothing can stop it: save your work and restart the "
        "editor to {}",
        *stuck, to_do);
}

// ---- Worker events ---------------------------------------------------------------------

namespace {

// Code 1 is Rust and every other value reads as C#, the same rule poll_worker_events() uses to set
// loaded_script_backend.
std::string_view backend_language(uint8_t backend) { return backend == 1 ? "Rust" : "C#"; }

}  // namespace

// Works in steps: drain the channel into a batch, add a notice if the worker ended, apply the load
// state of the whole batch, then handle the events in order. Events that arrive during handling
// wait for the next call.
void EditorApp::poll_worker_events() {
    std::vector<WorkerEvent> batch;
    while (pipeline.events) {
        Received<WorkerEvent> event = pipeline.events->try_receive();
        if (!event) break;
        batch.push_back(std::move(*event));
    }
    // Checked after the drain, so the notice follows the worker's own last messages in the batch.
    // The flag keeps it to one notice per pipeline handle.
    if (!pipeline.worker_failure_reported && pipeline.worker && pipeline.worker->finished()) {
        pipeline.worker_failure_reported = true;
        pipeline.scripts_loading = false;
        // The number 1 sets the low bit, which the Log case below reads as an error.
        batch.push_back(WorkerEvent{WorkerEvent::Kind::Log, kWorkerStopped, 1});
    }
    // A pass of its own, so that start_play() and the messages in the second pass already see the
    // final load state. With two successful reloads in one batch, the later one decides the
    // backend.
    for (const WorkerEvent& event : batch) {
        if (event.kind == WorkerEvent::Kind::ReloadSucceeded || event.kind == WorkerEvent::Kind::ReloadFailed)
            pipeline.scripts_loading = false;
        if (event.kind == WorkerEvent::Kind::ReloadSucceeded) {
            // The low byte of the number carries the backend: 0x101 gives 1, Rust, and 0x200 gives
            // 0, C#.
            pipeline.loaded_backend = static_cast<uint8_t>(event.number & 0xFF);
            loaded_script_backend =
                pipeline.loaded_backend == 1 ? ScriptBackend::Rust : ScriptBackend::Csharp;
        }
    }
    for (WorkerEvent& event : batch) {
        switch (event.kind) {
            case WorkerEvent::Kind::ReloadSucceeded:
            case WorkerEvent::Kind::ReloadFailed: {
                bool loaded = event.kind == WorkerEvent::Kind::ReloadSucceeded;
                // The exchange clears the pending id before the job is finished, so a later reload
                // event cannot finish the same job again. A reload that no job waits for skips
                // this.
                if (std::optional<uint64_t> job = std::exchange(pending_reload_job, std::nullopt)) {
                    if (loaded) {
                        JsonMap result;
                        // Copies the text, because the success path below still moves it into the
                        // Console.
                        result.insert_or_assign("log", event.text);
                        finish_job(*job, JsonValue(std::move(result)));
                    } else {
                        finish_job(*job, JobFailure{event.text});
                    }
                }
                if (!loaded) {
                    // Drops the wish to play, otherwise a later successful reload would start a
                    // play nobody asked for any more.
                    play_after_load = false;
                    report_error_owned(std::move(event.text));
                    break;
                }
                std::string_view language = backend_language(static_cast<uint8_t>(event.number & 0xFF));
                push_notification(std::move(event.text), false);
                push_notification(fmt::format("{} scripts loaded. Ready to play.", language), false);
                if (play_after_load) {
                    play_after_load = false;
                    start_play();
                } else {
                    set_status_message_owned(ToastKind::Success,
                                             fmt::format("{} scripts built and loaded", language));
                }
                break;
            }
            case WorkerEvent::Kind::Log: {
                // Only the low bit counts: 3 is an error, 2 is not.
                bool is_error = (event.number & 1) != 0;
                if (is_error) set_status_message(event.text);
                push_notification(std::move(event.text), is_error);
                break;
            }
            case WorkerEvent::Kind::Error:
                play_after_load = false;
                report_error_owned(std::move(event.text));
                break;
            case WorkerEvent::Kind::PlayFailed:
                // Ignores a failure of an earlier play. If play 5 was stopped (session 6) and play
                // 7 runs, a late event numbered 5 does not end it.
                if (!playing || event.number != play_epoch) break;
                play_after_load = false;
                // Stops before reporting, so the reason for the failure is the newest notice,
                // after anything stop_play() reports itself.
                stop_play();
                report_error_owned(std::move(event.text));
                break;
            case WorkerEvent::Kind::SimulationPaused:
                if (!playing || event.number != play_epoch) break;
                // Unlike PlayFailed this keeps the session and the played scene; the edit scene
                // stays put aside until Stop.
                paused = true;
                report_error_owned(std::move(event.text));
                break;
        }
    }
}

// ---- Play state ----------------------------------------------------------------------------

void EditorApp::send_scene_to_worker(bool opened) {
    if (!pipeline.worker) return;
    PipelineCommand command{PipelineCommand::Kind::LoadScene, scene_snapshot, {}, 0};
    command.opened = opened;
    pipeline.worker->send(std::move(command));
}

void EditorApp::send_view_settings_changed() {
    if (pipeline.worker)
        pipeline.worker->send(PipelineCommand{.kind = PipelineCommand::Kind::ViewSettingsChanged});
}

// Compares only when called: several changes between two calls count once, and a change undone in
// between does not count. The first call finds no key and returns 1.
uint64_t EditorApp::view_serial() {
    ViewKey key{revision, camera, render_settings};
    if (counted_view != key) {
        counted_view = std::move(key);
        ++counted_view_serial;
    }
    return counted_view_serial;
}

// What scene holds on entry is what Stop brings back, so it must be the edit scene.
void EditorApp::start_play() {
    // Closes a live edit as a history step of its own before the scene is swapped; its base
    // belongs to the edit scene, not to the played one.
    if (pending_edit_base) {
        history.record(std::move(*pending_edit_base));
        pending_edit_base.reset();
        ++revision;
    }
    // The edit scene plays flattened; the kept one, hierarchy included, comes back at Stop.
    for (std::string& warning : grouped_script_warnings(scene.objects))
        push_notification(std::move(warning), false);
    FlattenedScene flat = scene.flattened();
    Scene played = flat.scene().clone();
    // Puts the edit scene aside and the flattened copy in its place in one step. The snapshot
    // below is therefore of the flattened scene.
    play_restore_scene = std::exchange(scene, std::move(played));
    scene_snapshot = std::make_shared<const Scene>(scene.clone());
    simulation_time = 0.0;
    simulation_accumulator = 0.0;
    std::optional<std::string> relative = project_relative_path(project_root, scene_path);
    // Play and Stop each take a new number: the first play is session 1, its stop 2, the next play
    // 3.
    uint64_t session = ++input_session_counter;
    gameplay_input->begin_session(session, true);
    // The mailbox has begun the session before the worker is told of it. A scene without a
    // project-relative path is sent with an empty one.
    if (pipeline.worker)
        pipeline.worker->send(
            PipelineCommand{PipelineCommand::Kind::Play, scene_snapshot, relative.value_or(""), session, {}});
    // PlayFailed and SimulationPaused events are matched against this number.
    play_epoch = session;
    playing = true;
    paused = false;
    // The worker drops the effect preview with Play: a hot reload must not try to restart it.
    effect_editor.preview_active = false;
    push_notification(
        "Game updates run per render frame · physics/fixed scripts at 60 Hz · changes are "
        "restored when you stop.",
        false);
}

void EditorApp::stop_play() {
    // Without a kept scene, as when no play ran, the scene stays as it is, but a new input session
    // still begins and Stop is still sent.
    if (play_restore_scene) {
        scene = std::move(*play_restore_scene);
        play_restore_scene.reset();
        // The snapshot keeps the hierarchy, while the Stop command below carries a separate
        // flattened copy.
        scene_snapshot = std::make_shared<const Scene>(scene.clone());
    }
    uint64_t session = ++input_session_counter;
    gameplay_input->begin_session(session, false);
    if (pipeline.worker) {
        FlattenedScene flat = scene.flattened();
        pipeline.worker->send(PipelineCommand{PipelineCommand::Kind::Stop,
                                              std::make_shared<const Scene>(flat.scene().clone()),
                                              {},
                                              session,
                                              {}});
    }
    playing = false;
    paused = false;
    simulation_time = 0.0;
    simulation_accumulator = 0.0;
    applied_play_frame.reset();
    restore_game_graphics();
    // Play mode ends on every road to Stop; gameplay code that does not return runs on.
    if (Status returns = gameplay_returns("play again"); !returns)
        report_error_owned("Stopped. " + returns.error().one_line());
}

void EditorApp::restore_game_graphics() {
    // Taking the record out makes a second call do nothing until the game changes graphics again.
    std::optional<GameGraphicsRestore> restore = std::exchange(game_graphics_restore, std::nullopt);
    if (!restore) return;
    // Decides setting by setting. If the game took the render scale from 1.0 to 0.5 and it is
    // still 0.5, it returns to 1.0; if the user has since chosen 0.75, that stays.
    auto put_back = [](auto& now, const auto& applied, const auto& before) {
        if (now == applied) now = before;
    };
    RenderSettings& now = render_settings;
    put_back(now.mode, restore->applied.mode, restore->before.mode);
    put_back(now.render_scale, restore->applied.render_scale, restore->before.render_scale);
    put_back(now.samples_per_frame, restore->applied.samples_per_frame, restore->before.samples_per_frame);
    put_back(now.denoise, restore->applied.denoise, restore->before.denoise);
    put_back(now.temporal_denoise, restore->applied.temporal_denoise, restore->before.temporal_denoise);
    put_back(now.nvidia_denoise, restore->applied.nvidia_denoise, restore->before.nvidia_denoise);
    put_back(now.hardware_rt, restore->applied.hardware_rt, restore->before.hardware_rt);
    put_back(vsync_requested, restore->vsync_applied, restore->vsync_before);
    send_view_settings_changed();
}

std::optional<SceneStamp> EditorApp::scene_stamp() const {
    if (pending_edit_base || gizmo_drag) return std::nullopt;
    // The last member tells the played scene from the edit scene, since swapping them does not by
    // itself raise the revision.
    return SceneStamp{revision, scene_changes, play_restore_scene.has_value()};
}

void EditorApp::know_scene_dirty(bool dirty) {
    // Cleared first, so that no older verdict survives when a live edit leaves no stamp to attach
    // the new one to.
    dirty_verdict.reset();
    if (const std::optional<SceneStamp> stamp = scene_stamp()) dirty_verdict = DirtyVerdict{*stamp, dirty};
}

void EditorApp::know_snapshot_current() {
    snapshot_match.reset();
    // Holding the shared pointer keeps that snapshot alive, so its address cannot be reused and
    // comparing pointers later is enough.
    if (const std::optional<SceneStamp> stamp = scene_stamp())
        snapshot_match = SnapshotMatch{*stamp, scene_snapshot};
}

// False means not known, not different: a new snapshot with equal content also gives false until
// know_snapshot_current() is called.
bool EditorApp::snapshot_known_current() const {
    const std::optional<SceneStamp> stamp = scene_stamp();
    return stamp && snapshot_match && snapshot_match->stamp == *stamp &&
           snapshot_match->snapshot == scene_snapshot;
}

bool EditorApp::scene_dirty() const {
    const std::optional<SceneStamp> stamp = scene_stamp();
    if (stamp && dirty_verdict && dirty_verdict->stamp == *stamp) return dirty_verdict->dirty;
    // While playing, the kept edit scene is compared, so what the game does to scene never counts
    // as an unsaved change.
    const bool dirty = (play_restore_scene ? *play_restore_scene : scene) != saved_scene;
    dirty_verdict.reset();
    // Stored even from this const method, as the field is mutable; the next call with an equal
    // stamp skips the comparison.
    if (stamp) dirty_verdict = DirtyVerdict{*stamp, dirty};
    return dirty;
}

bool EditorApp::has_unsaved_changes() const { return scene_dirty() || script_modified; }

}  // namespace zerel::editor
