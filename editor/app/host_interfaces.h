// The small interfaces the application state is built on, so that it runs
// without a window, a GPU or a desktop: the UI host, the render state, the
// frame-preparation worker and the file dialogs. Fakes live in fakes.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene.h"
#include "core/thread/channel.h"
#include "editor/app/theme.h"
#include "editor/app/worker_event.h"
#include "gameplay/game_api.h"
#include "gameplay/output_checks.h"
#include "script/script_build.h"

namespace zerel {
class GameplayInput;
struct PlayFrame;
}  // namespace zerel

namespace zerel::editor::worker {

// What the game reads back every pass.
struct GameGraphicsState {
    uint32_t allowed = 0;
    float render_scale = 1.0f;
    uint32_t samples_per_frame = 1;
    uint32_t switches = 0;
    float frames_per_second = 0.0f;
    float mean_frame_ms = 0.0f;
    uint32_t frame_rate_cap = 0;  // 0: none
    std::chrono::steady_clock::time_point written{};
};

}  // namespace zerel::editor::worker

namespace zerel::gpu {
class Device;
}
namespace zerel::editor::worker {
class ViewportExchange;
}

namespace zerel::editor {

// What the application asks of the window it runs in.
struct ViewportCommand {
    enum class Kind : uint8_t { Close, CursorGrab, CursorVisible, Fullscreen };
    Kind kind = Kind::Close;
    bool on = false;  // CursorGrab: locked (true) or none; CursorVisible; Fullscreen
};

// The window shell or the headless run, as the application sees it.
class UiHost {
public:
    virtual ~UiHost() = default;
    // Asks for another UI pass; may be called from any thread.
    virtual void request_repaint() = 0;
    // Asks the window (or the headless run) to close.
    virtual void send_close() = 0;
    virtual void set_window_title(const std::string& title) = 0;
    virtual void install_theme(const EditorTheme& theme) = 0;
    // A window command; without a window only Close means anything.
    virtual void send_viewport_command(const ViewportCommand& command) {
        if (command.kind == ViewportCommand::Kind::Close) send_close();
    }
};

class GpuFrameHook;

// The GPU state shared with the window shell.
class RenderState {
public:
    virtual ~RenderState() = default;
    // The device the UI shares with the worker, and the worker's frame hand-off; none without one.
    virtual std::shared_ptr<gpu::Device> gpu_device() const { return nullptr; }
    virtual std::shared_ptr<worker::ViewportExchange> viewport_exchange() const { return nullptr; }
    // Installed by the application state; the UI asks it before painting and submits through it.
    void install_frame_hook(std::shared_ptr<GpuFrameHook> hook) {
        std::unique_lock lock(hook_mutex_);
        frame_hook_ = std::move(hook);
    }
    std::shared_ptr<GpuFrameHook> frame_hook() const {
        std::shared_lock lock(hook_mutex_);
        return frame_hook_;
    }

private:
    mutable std::shared_mutex hook_mutex_;
    std::shared_ptr<GpuFrameHook> frame_hook_;
};

// A named filter of the file picker over extensions without dots.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The native pickers; none when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                             const std::filesystem::path& start) = 0;
    // Several existing files; an empty list when the user cancels, an error
    // when no picker could be shown.
    virtual Result<std::vector<std::filesystem::path>> pick_files(const std::string& title,
                                                                  const FileFilter& filter) = 0;
};

// What the worker says about the GPU it draws with.
struct AdapterDescription {
    std::string backend;
    std::string name;
    std::string device_type;
    bool software = false;
};

// The worker's effect statistics.
struct ParticleStats {
    std::optional<float> time;
    uint64_t live = 0, alpha = 0, additive = 0, secondary = 0, secondary_omitted = 0, emitters = 0,
             reserved = 0, gpu_storage_bytes = 0, rejected_snapshots = 0, dropped_bursts = 0,
             stale_bursts = 0;
};

struct TextureResidency {
    std::string map;
    std::string path;
    uint32_t source[2] = {0, 0};
    uint32_t resident = 0;
    std::string array;
    bool high_precision = false;
};

// What the renderer's last scene upload did; the phases in milliseconds each.
struct UploadStatistics {
    uint64_t loads = 0;
    double load_ms = 0.0, textures_ms = 0.0, meshes_ms = 0.0, effects_ms = 0.0;
    bool textures_changed = false, meshes_changed = false;
    uint64_t blas_kept = 0, blas_built = 0, textures_pending = 0, geometry_bytes = 0;
};

struct PlaySceneStatus {
    std::string path;
    uint64_t id = 0, generation = 0, request = 0, state = 0;
};

// The worker's latest published status, copied out under its lock.
struct WorkerStatusReport {
    AdapterDescription adapter;
    std::string render_mode = "Raster";  // "Raster" or "PathTrace"
    std::optional<float> render_scale_requested = 1.0f;
    uint32_t samples_per_frame = 1;
    bool hardware_rt_requested = false;
    std::string hardware_rt_status;
    bool hardware_rt_available = false;  // the device has ray queries
    bool nvidia_rr_requested = false;
    bool nvidia_rr_available = false;
    std::string nvidia_rr_status;
    bool denoise = false;
    bool temporal_denoise = false;
    bool mesh_lod = true;
    bool lod_tint = false;
    float lod_pixel_error = 1.0f;
    std::string scheduling = "Late";  // "Late", "Immediate" or "Throughput"
    std::optional<float> scheduling_margin_ms;
    uint32_t workers = 1;
    uint64_t submitted_items = 0;           // items submitted to the workers so far
    double dropped_catch_up_seconds = 0.0;  // simulation catch-up time the play session dropped
    bool gpu_timestamps_supported = false;
    bool latency_observer_running = false;
    std::optional<float> ui_device_poll_ms;
    std::optional<float> snapshot_age_ms;
    uint64_t reused_ui_polls = 0;
    uint64_t missed_deadlines = 0;
    uint64_t rendered_frames = 0;
    std::optional<ParticleStats> particles;
    std::vector<TextureResidency> texture_residency;
    UploadStatistics assets;
    uint64_t game_ui_dropped_widgets = 0, game_ui_dropped_text_bytes = 0, game_ui_dropped_points = 0;
    std::optional<PlaySceneStatus> play_scene;
    JsonValue profile = JsonMap();
};

// The playing game's latest output as the UI reads it; all default when
// nothing plays.
struct GameFrame {
    uint64_t play_epoch = 0;
    bool play_active = false;
    std::shared_ptr<const GameUiFrame> ui;  // never null
    GraphicsRequest graphics{};
    uint32_t pointer = 0;   // 0 Default, 1 Free, 2 Captured
    bool keyboard = false;  // the game wants the keyboard
    bool quit = false;
};

// The game frame of a simulation publication.
GameFrame game_frame_of(uint64_t play_epoch, bool play_active, std::shared_ptr<const GameUiFrame> ui);

// What the viewport's effect preview is asked to do.
enum class EffectPreviewControl : uint8_t { Replay = 0, Pause = 1, Step = 2, Stop = 3 };

struct EffectPreviewRequest {
    std::string path;  // project-relative, as the caller gave it
    uint32_t seed = 0;
    std::array<float, 3> position{};  // world metres
    EffectPreviewControl control = EffectPreviewControl::Replay;
};

// What the UI thread sends the worker.
struct PipelineCommand {
    enum class Kind : uint8_t {
        LoadScene,
        Play,
        Stop,
        Shutdown,
        LoadGameplay,
        Pause,
        Step,
        ResetAccumulation,
        // The requested render settings or the edit camera changed: the next frame shows them.
        ViewSettingsChanged,
        EffectPreview
    };
    Kind kind = Kind::LoadScene;
    std::shared_ptr<const Scene> scene;
    std::string scene_path;  // Play: the scene's path as text
    uint64_t play_epoch = 0;
    std::optional<ScriptBuildOutput> build;  // LoadGameplay: the built gameplay
    std::string load_label;                  // LoadGameplay: the load's name; empty after a build
    bool paused = false;                     // Pause: pause (true) or resume
    EffectPreviewRequest effect_preview;     // EffectPreview
    bool opened = false;                     // LoadScene: another scene was opened, not an edit
};

// The thread side of the frame-preparation worker.
class FrameWorker {
public:
    virtual ~FrameWorker() = default;
    // Sends a command; dropped when the worker is gone.
    virtual void send(PipelineCommand command) = 0;
    // True once the worker thread has ended.
    virtual bool finished() const = 0;
    virtual WorkerStatusReport status() const = 0;
    // A new play epoch from the worker's counter.
    virtual uint64_t next_play_epoch() = 0;
    // The play viewport's game-UI interactions and its size and pointer
    // report, sent straight to the simulation thread; dropped without one.
    virtual void send_game_ui_events(uint64_t session, std::vector<GameUiEvent> events) {}
    virtual void send_viewport_report(uint64_t session, std::array<float, 5> sizes, uint32_t hovered,
                                      uint32_t pressed) {}
    // The simulation's newest publication (its game UI among it); none before one.
    virtual std::shared_ptr<const PlayFrame> latest_frame() const { return nullptr; }
    // The game output of that publication.
    GameFrame latest_game_frame() const;
    // The editor's graphics state, which the simulation hands to the game.
    virtual void publish_graphics_state(const worker::GameGraphicsState& state) {}
};

struct FramePreparationSettings {
    std::optional<size_t> workers;
    ScriptBackend script_backend = ScriptBackend::Csharp;
};

// The handle of a running worker: its thread side, the events it reports and
// what the UI thread keeps about it. Dropping it stops the worker.
struct PipelineHandle {
    std::unique_ptr<FrameWorker> worker;
    std::optional<Receiver<WorkerEvent>> events;  // absent before a worker starts
    bool scripts_loading = false;
    uint8_t loaded_backend = 0;
    bool worker_failure_reported = false;
    // The worker's present tracker, which the painter calls; installed in the render state.
    std::shared_ptr<GpuFrameHook> frame_hook;
};

// What starting a worker is given.
struct FramePreparationRequest {
    std::filesystem::path project_root;
    std::shared_ptr<const Scene> scene;
    FramePreparationSettings settings;
    // The gameplay input mailbox the simulation reads; absent: one of its own.
    std::shared_ptr<GameplayInput> input;
    // Wakes the UI thread when the worker or the simulation has news.
    std::function<void()> repaint;
};

using StartFramePreparation = std::function<Result<PipelineHandle>(const FramePreparationRequest&)>;

// Work running on another thread that the application waits for (a script
// build, an asset import, an export); dropping it abandons the result.
class BackgroundTask {
public:
    virtual ~BackgroundTask() = default;
};

// The editor's MCP endpoint; stopping it deletes its session file.
class McpSession {
public:
    virtual ~McpSession() = default;
    // Starts the listener anew for another project, so its session file names it.
    virtual Status restart_for_project(const std::filesystem::path& project_root) = 0;
};

// What the window shell or the headless run hands to the application.
struct CreationContext {
    std::shared_ptr<UiHost> ui;
    // Absent when no GPU could be set up.
    std::shared_ptr<RenderState> render_state;
    // The host's repaint callback; absent: one asking `ui` for a repaint.
    std::function<void()> repaint;
    StartFramePreparation start_frame_preparation;
    std::shared_ptr<FileDialogs> file_dialogs;
};

}  // namespace zerel::editor
