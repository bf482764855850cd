// EditorApp: the editor's one application object. It owns the open scene
// with its revision and history, the project, the frame-preparation worker's
// handle, the Console, toasts and job log, and the working state of the
// panels. Everything here runs on the UI thread; the window shell, the
// headless run, commands and remote requests all reach it from there.
//
// Contents: the record (fields in teardown order) · construction · messages ·
// jobs · worker events · play state.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json/json_value.h"
#include "core/math/orbit_camera.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene.h"
#include "core/scene/scene_history.h"
#include "editor/app/document_action.h"
#include "editor/app/effect_files.h"
#include "editor/app/frame_timing.h"
#include "editor/app/generator_state.h"
#include "editor/app/hierarchy_types.h"
#include "editor/app/host_interfaces.h"
#include "editor/app/job_log.h"
#include "editor/app/messages.h"
#include "editor/app/panel_state.h"
#include "editor/app/profile_output.h"
#include "editor/app/project_tree.h"
#include "editor/app/render_settings.h"
#include "editor/app/scene_stamp.h"
#include "editor/app/snap_settings.h"
#include "editor/profiler/frame_record.h"
#include "editor/remote/capture_queue.h"
#include "gameplay/input_mailbox.h"
#include "procgen/project/project_scaffolding.h"
#include "script/build_messages.h"
#include "script/export/export.h"

namespace zerel {
struct CommandHosts;
}

namespace zerel::editor {

struct InspectorState;

using MonotonicClock = std::function<MonotonicInstant()>;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Runs a command of the command table by name with JSON arguments; errors
// are shown by the runner. Installed by the command layer.
using NamedCommandRunner = std::function<void(class EditorApp&, std::string_view name, JsonValue arguments)>;

// The palette's working state.
// How the last export ended: the player's path, or the failure text.
struct ExportOutcome {
    bool ok = false;
    std::string text;
};

struct PaletteState {
    std::string query;
    std::vector<std::string> recent;  // command keys, newest first
    size_t selected = 0;
    bool focus_request = false;
};

// The project panel's working state.
struct AssetBrowserState {
    AssetFilter asset_filter = AssetFilter::All;
    std::string search_text;
    bool show_other_folders = false;
};

// The game-UI pointer state last sent to the playing game, with its play
// session, so that a new session always sends its first state.
struct SentGameUiPointer {
    uint64_t session = 0;
    std::array<float, 5> values{};  // size in pixels (2), pixels per point, pointer (2)
    uint32_t hovered = 0, pressed = 0;
    bool operator==(const SentGameUiPointer&) const = default;
};

// The newest notice of the editor as the status bar shows it: a toast, or
// an agent's call that changed something ("Agent: <tool>[ failed] (rev N)").
struct LastActivity {
    std::string text;
    ToastKind kind = ToastKind::Information;
    MonotonicInstant at;
};

class EditorApp {
public:
    // Builds the application over a project folder. `scene` is an explicitly
    // chosen start scene (it must load); without it the project's start scene
    // is loaded leniently.
    static Result<std::unique_ptr<EditorApp>> create(CreationContext context,
                                                     std::filesystem::path project_root,
                                                     std::optional<std::filesystem::path> scene, bool player,
                                                     FramePreparationSettings settings, bool vsync);

    struct Key {
        explicit Key() = default;
    };
    // Use create(); the key keeps construction inside this class.
    explicit EditorApp(Key) {}
    EditorApp(const EditorApp&) = delete;
    EditorApp& operator=(const EditorApp&) = delete;
    ~EditorApp();
    // What a stop writes before the process may end without the rest of its teardown: the agent
    // endpoint stops (its session file goes) and the profile output writes its final document.
    // The destructor does it first too.
    void save_before_exit();

    // ---- Messages ----------------------------------------------------------------
    // A Console entry; an error brings the Console tab to the front.
    void push_notification(std::string message, bool is_error, std::optional<SourceLocation> location = {});
    // Status line and toast of kind error.
    void set_status_message(std::string_view text);
    void set_status_message_with_kind(ToastKind kind, std::string_view text);
    void set_status_message_owned(ToastKind kind, std::string text);
    // Error toast with the first line, then the whole text in the Console.
    void report_error(std::string_view text);
    void report_error_owned(std::string text);
    // Fails while the simulation thread has been in gameplay code that does not return (work that would
    // wait for that thread is refused): `to_do` ends the message.
    Status gameplay_returns(std::string_view to_do) const;

    // ---- Jobs ----------------------------------------------------------------------
    uint64_t start_job(std::string_view kind) { return job_log.start(kind); }
    void finish_job(uint64_t id, JobOutcome outcome) { job_log.finish(id, std::move(outcome)); }
    void set_job_field(uint64_t id, std::string key, JsonValue value) {
        job_log.set_field(id, std::move(key), std::move(value));
    }

    // ---- Worker and play state -------------------------------------------------------
    // Drains the worker's events without waiting and reports a worker that ended.
    void poll_worker_events();
    void start_play();
    void stop_play();
    // What the game's graphics requests of this play changed and the user did not change since goes
    // back to its value before them.
    void restore_game_graphics();
    // Sends the current scene snapshot to the worker; `opened`: it is of another scene, not an edit.
    void send_scene_to_worker(bool opened = false);
    // Tells the worker that the requested render settings or the edit camera changed; dropped
    // when the worker has ended.
    void send_view_settings_changed();
    // Changes whenever what the viewport should show changes: the scene revision, the edit
    // camera or the render settings. Frame requests carry it and captures wait for it.
    uint64_t view_serial();
    // Whether the document differs from what is on disk.
    bool has_unsaved_changes() const;
    // Whether the scene differs from its saved state: the Play snapshot
    // while playing, else the edit scene (the status bar and status answers).
    bool scene_dirty() const;
    // A large scene takes many milliseconds to compare, so what a comparison found is kept until
    // something may have changed the scene or its saved state: a commit (the revision), a command
    // that is not read-only, a UI pass with input, or a scene or saved scene put in place outside a
    // commit (each of which calls note_scene_change()). Equal stamps, unchanged scenes; while an
    // edit is live in place there is no stamp and every comparison is made afresh.
    std::optional<SceneStamp> scene_stamp() const;
    void note_scene_change() { ++scene_changes; }
    // What the one who just put the scene, its saved state or its snapshot in place knows.
    void know_scene_dirty(bool dirty);
    void know_snapshot_current();
    // Whether scene_snapshot is known to hold the scene as it is now, without comparing them.
    bool snapshot_known_current() const;
    uint64_t scene_changes = 0;
    struct DirtyVerdict {
        SceneStamp stamp;
        bool dirty = false;
    };
    mutable std::optional<DirtyVerdict> dirty_verdict;
    struct SnapshotMatch {
        SceneStamp stamp;
        std::shared_ptr<const Scene> snapshot;
    };
    std::optional<SnapshotMatch> snapshot_match;
    // The presentation mode the window surface is asked for: "AutoVsync" or
    // "AutoNoVsync", from the VSync setting.
    std::string present_mode_request() const { return vsync_requested ? "AutoVsync" : "AutoNoVsync"; }

    // ---- Agent and job state ----------------------------------------------------------
    std::optional<uint64_t> pending_build_job;
    std::optional<uint64_t> pending_reload_job;
    std::optional<uint64_t> pending_import_job;
    std::optional<uint64_t> pending_export_job;
    std::unique_ptr<McpSession> mcp_session;
    std::optional<LastActivity> last_activity;
    // The profiler's frame history (shared with the frame-preparation side)
    // and the profiler window's view of it.
    std::shared_ptr<FrameHistory> frame_history = std::make_shared<FrameHistory>();
    ProfilerViewState profiler_view;
    // The command layer's hosts and state.
    std::shared_ptr<CommandHosts> command_hosts;
    JobLog job_log;  // `jobs` and `next_job_id`
    uint64_t revision = 0;
    uint64_t console_sequence = 0;

    // ---- Owned state, released in this order -----------------------------------------
    std::shared_ptr<UiHost> ui;
    std::function<void()> repaint;
    // Makes the host run the logic pass soon; any thread. Until the window
    // installs its own, a repaint request (the next UI pass does the work).
    std::function<void()> logic_waker;
    std::unique_ptr<ProfileOutputHandle> profile_output;
    Scene scene;
    Scene saved_scene;
    std::vector<uint32_t> selection;  // the last id is the primary one
    SceneHistory history;
    std::shared_ptr<const Scene> scene_snapshot;
    std::optional<Scene> gizmo_drag;  // base scene of a transform-handle drag
    PipelineHandle pipeline;
    std::shared_ptr<RenderState> render_state;
    std::shared_ptr<FileDialogs> file_dialogs;
    StartFramePreparation start_frame_preparation;
    FramePreparationSettings frame_settings;
    std::filesystem::path project_root;
    std::filesystem::path scene_path;
    ProjectManifest manifest;
    std::vector<std::filesystem::path> recent_projects;
    std::unique_ptr<BackgroundTask> script_build;
    std::unique_ptr<BackgroundTask> asset_import;
    std::unique_ptr<BackgroundTask> export_job;
    std::vector<std::string> export_log;         // the running or last export's progress lines
    std::optional<ExportOutcome> export_result;  // the last export's outcome
    // The Export game window's fields; the export command writes the values it used.
    bool export_dialog_open = false;
    std::string export_name;
    ExportTarget export_target = host_export_target().value_or(kExportTargets[2]);
    std::string export_output;
    bool export_output_edited = false;  // kept once the user chose a folder, until another project opens
    std::optional<Scene> play_restore_scene;
    FrameTiming ui_frame_timing;
    FrameTiming render_frame_timing;
    std::deque<ConsoleEntry> console_log;
    std::string hierarchy_search;
    // The hierarchy panel's state between frames, the pending name dialog
    // and the revert confirmation.
    std::unordered_set<uint32_t> hierarchy_expanded;
    std::optional<uint32_t> hierarchy_anchor;
    std::optional<uint32_t> hierarchy_seen_primary;
    std::optional<HierarchyRename> hierarchy_rename;
    // The arrow keys move through the hierarchy: set by a click on a row, cleared by a press elsewhere
    // and when another scene or project opens.
    bool hierarchy_focused = false;
    std::optional<FileDialog> file_dialog;
    bool revert_confirm_open = false;
    // The last point hit under the pointer in the viewport.
    std::optional<Vec3> hovered_surface_point;
    // Answers the UI's own edit operations; the command layer when unset.
    CommandDispatcher command_dispatcher;
    std::string script_text;
    std::optional<std::string> script_path;
    std::optional<Scene> pending_edit_base;
    std::shared_ptr<InspectorState> inspector;  // the inspector's state between passes
    ProjectTree project_tree;
    AssetBrowserState asset_browser;
    ProjectPanelState project_panel;
    std::deque<Toast> toasts;
    PaletteState palette;
    std::vector<std::filesystem::path> recent_scenes;
    std::optional<DocumentAction> pending_document_action;
    std::optional<DocumentAction> queued_document_action;
    NamedCommandRunner run_named_command;
    // Command-layer state: the editor clipboard (the last object.copy
    // payload), the registered script names with the backend and time they
    // were read for, the declared project generators and the messages of the
    // last failed script build.
    std::optional<std::string> clipboard;
    std::vector<std::string> script_names;
    std::optional<MonotonicInstant> script_names_at;
    std::optional<ScriptBackend> script_names_backend;
    std::optional<ScriptBackend> selected_script_backend;
    std::vector<DeclaredGenerator> declared_project_generators;
    std::vector<BuildMessage> build_messages;
    MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
    // Generator editing (previews, jobs, live results) and the effect editor.
    std::optional<std::vector<GeneratorPatch>> pending_generator_patches;
    std::optional<GeneratorPreview> generator_preview;
    std::vector<GeneratorJob> generator_jobs;
    std::optional<uint32_t> slow_generator;
    EditPoints edit_points;
    std::optional<SelectedEditPoint> selected_edit_point;
    std::shared_ptr<const Scene> regeneration_checked_scene;
    std::optional<GeneratorListLoad> generator_list_load;
    // The program generator children run; the running editor when absent.
    std::optional<std::filesystem::path> generator_program;
    EffectEditorState effect_editor;
    // Viewport capture: the queue and pending screenshots, the viewport's rectangle as last laid
    // out (points), and the shell's screenshot command (absent where nothing takes screenshots).
    CaptureState captures;
    std::optional<UiRect> viewport_rect;
    std::function<void(uint64_t id)> request_screenshot;
    // Answers the agents' UI input calls still waiting, each with its own answer (the UI pass sets it).
    std::function<void()> answer_waiting_ui_input;
    GeneratorThreads generator_threads;  // released first: waits for the generator threads
    WallClock wall_clock = [] { return std::chrono::system_clock::now(); };

    // ---- Plain fields ------------------------------------------------------------------
    MonotonicInstant last_ui_frame_at;
    bool new_ui_frame = true;
    double simulation_time = 0.0;
    double simulation_accumulator = 0.0;  // reset together with simulation_time
    uint64_t play_epoch = 0;              // the input session of the current play
    // The simulation's publication the edit scene last took (the request drain takes each once).
    std::shared_ptr<const PlayFrame> applied_play_frame;
    uint64_t input_session_counter = 0;  // +1 at every entry into and exit from play
    std::optional<SentGameUiPointer> sent_game_ui_pointer;
    std::shared_ptr<GameplayInput> gameplay_input = std::make_shared<GameplayInput>();
    std::optional<ScriptBackend> loaded_script_backend;
    uint64_t last_graphics_request_epoch = 0;
    uint32_t last_graphics_request = 0;
    // The render settings and vsync before the game's first graphics request of this play, and as its
    // last request left them: Stop puts back what the game changed and the user did not change since.
    struct GameGraphicsRestore {
        RenderSettings before, applied;
        bool vsync_before = true, vsync_applied = true;
    };
    std::optional<GameGraphicsRestore> game_graphics_restore;
    std::bitset<128> held_input;
    OrbitCamera camera;
    // The requested render settings; the viewport hands them to the worker with each frame request.
    RenderSettings render_settings;
    uint64_t rendered_frames = 0;      // the worker's count as last copied
    uint32_t accumulated_samples = 0;  // path tracing, in the last accepted frame
    // The last accepted frames, newest last (a few: the viewport shows one of the newest), and
    // the newest one's size in pixels and level-of-detail counts.
    std::deque<FrameFacts> accepted_frames;
    static constexpr size_t kAcceptedFramesKept = 8;
    std::array<uint32_t, 2> accepted_size{};
    // What view_serial() last counted.
    struct ViewKey {
        uint64_t revision = 0;
        OrbitCamera camera;
        RenderSettings settings;
        bool operator==(const ViewKey&) const = default;
    };
    std::optional<ViewKey> counted_view;
    uint64_t counted_view_serial = 0;
    LodStatistics lod_statistics;
    RenderStats render_stats;
    // The newest GPU timestamp readout's frame time; none until one arrived.
    std::optional<float> gpu_viewport_ms;
    // The worker frame the viewport panel shows, where a shell shows worker frames in it.
    std::optional<uint64_t> shown_viewport_frame;
    // The newest window picture the shell read back: a capture the GPU cannot serve in time gets it.
    std::shared_ptr<const KeptPicture> kept_picture;
    float pixels_per_point = 1.0f;
    SnapSettings snap;  // the handles' steps; Arrange snaps to the move step
    float frame_interval_ms = 16.6f;
    // The window surface as the shell last configured it: none headless, and none for a window that
    // draws through a canvas of host memory (a CPU device's), which has no presentation mode.
    struct SurfaceConfiguration {
        std::string present_mode;  // "Fifo", "FifoRelaxed", "Immediate" or "Mailbox"
        uint32_t frame_latency = 0;
    };
    std::optional<SurfaceConfiguration> window_surface;
    // The UI's frame-rate cap (the headless run's maximum frame rate); none in the window.
    std::optional<uint32_t> frame_rate_cap;
    float ui_build_ms = 0.0f;
    bool game_mode = false;
    bool injected_input = false;  // the UI pass is playing synthetic (agent) input
    bool headless = false;
    bool play_after_load = false;
    bool playing = false;
    bool paused = false;
    bool vsync_requested = true;
    bool script_modified = false;
    bool preferences_open = false;
    bool environment_open = false;
    bool shortcuts_open = false;
    bool palette_open = false;
    bool game_view = false;
    bool autoplay = false;
    bool scene_load_failed = false;
    bool game_input_capture[2] = {false, false};
    bool fullscreen = false;
    bool close_confirmed = false;
    uint8_t bottom_tab = kAssetsTab;
};

// A stretch that may change the scene in place (a UI pass with input): what was found by comparing
// the scene is found afresh within it and after it.
class SceneChangeScope {
public:
    SceneChangeScope(EditorApp& app, bool may_change) : app_(app), may_change_(may_change) {
        if (may_change_) app_.note_scene_change();
    }
    ~SceneChangeScope() {
        if (may_change_) app_.note_scene_change();
    }
    SceneChangeScope(const SceneChangeScope&) = delete;
    SceneChangeScope& operator=(const SceneChangeScope&) = delete;

private:
    EditorApp& app_;
    bool may_change_;
};

// Rebuilds the project tree from disk; a failed asset listing is reported.
void scan_project_tree(EditorApp& app);

// Forgets the hierarchy's state: a scene or project was opened.
void reset_hierarchy_state(EditorApp& app);

// The status snapshot for the profile output: at most one every 500 ms.
void status_snapshot(EditorApp& app);
// The document itself, as sent.
JsonValue build_status_snapshot(const EditorApp& app, MonotonicInstant now);

}  // namespace zerel::editor
