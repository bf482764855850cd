// Play mode's simulation thread: it owns the running scene, the gameplay
// host, effects and audio, steps them at 60 Hz on a wall-clock schedule and
// hands its results to the frame-preparation worker and the editor UI.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/spatial.h"
#include "core/effects/effect_loading.h"
#include "core/effects/effect_runtime.h"
#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "core/thread/channel.h"
#include "core/thread/named_thread.h"
#include "gameplay/input_mailbox.h"
#include "gameplay/output_checks.h"
#include "script/gameplay_host.h"

namespace zerel {

class WorkerPool;

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

inline constexpr std::chrono::nanoseconds kStepLength{16'666'667};
inline constexpr float kStepSeconds = 1.0f / 60.0f;
inline constexpr uint32_t kMaxCatchUpSteps = 8;
inline constexpr size_t kMaxUiEvents = 256;

// The editor's graphics settings and frame timing, rewritten every frame.
struct GraphicsStatus {
    uint32_t supported_settings = 0;
    float render_scale = 0;
    uint32_t samples_per_frame = 0;
    uint32_t switch_bits = 0;
    float frames_per_second = 0;
    float frame_interval_ms = 0;
    float gpu_frame_ms = 0;
    SimTime updated_at{};
};

template <typename T>
struct Locked {
    std::mutex mutex;
    T value{};
    T copy() {
        std::lock_guard lock(mutex);
        return value;
    }
};

// One timed stage of a simulation step: 0 physics and the dynamic scan, 1 the fixed scripts, 2 the frame
// scripts and the view controller (the profiler's first three CPU stages).
struct StepSpan {
    SimTime start{}, end{};
    uint8_t stage = 0;
};

struct EntityUpdate {
    uint64_t index = 0;
    std::optional<AnimationState> animation;
    uint32_t id = 0;
    Transform transform;
    Vec3 velocity{};
    bool dynamic = false;
};

// One publication of the simulation; immutable once in the slot.
struct PlayFrame {
    HeldInput held_input;
    EffectSnapshot effects;
    std::shared_ptr<const GameUiFrame> ui;
    std::shared_ptr<const Scene> base_scene;
    std::shared_ptr<const std::vector<EntityUpdate>> entities;
    // The newest native and agent input traces the steps applied, oldest first; the viewport's own
    // traces reach the profiler with its frame requests.
    std::shared_ptr<const std::vector<InputTrace>> applied_traces;
    uint64_t frame_number = 0;
    uint64_t session = 0;
    LookSettings look;
    double time = 0;
    double dropped_time = 0;
    std::array<uint32_t, 3> ui_overflow{};
    ViewState view;
    float step_ms = 0;
    uint32_t steps_last_wake = 0;
    // The stages of the steps since the previous publication, in the order they ran.
    std::vector<StepSpan> step_spans;
    bool playing = false;
    bool input_suspended = false;
};

struct ViewportReport {
    uint64_t session = 0;
    std::array<float, 5> sizes{0, 0, 1.0f, -1.0f, -1.0f};  // width, height, pixels per point, pointer x, y
    uint32_t hovered = 0;
    uint32_t pressed = 0;
};

namespace sim {
struct Play {
    Scene scene;
    std::optional<std::string> path;
    uint64_t session = 0;
};
struct ScenePrepared {
    std::optional<std::string> error;
    uint64_t session = 0;
    uint32_t generation = 0;
};
struct Stop {
    Scene scene;
    uint64_t session = 0;
};
struct Pause {
    bool paused = false;
};
struct Step {};
struct ReloadLibrary {
    HostRequest request;
    std::string label;
};
struct GameUiEvents {
    uint64_t session = 0;
    std::vector<GameUiEvent> events;
};
struct Shutdown {};
}  // namespace sim

using SimulationCommand = std::variant<sim::Play, sim::ScenePrepared, sim::Stop, sim::Pause, sim::Step,
                                       sim::ReloadLibrary, sim::GameUiEvents, ViewportReport, sim::Shutdown>;

struct SimulationEvent {
    enum class Kind { ReloadSucceeded, ReloadFailed, Log, PlayFailed, SimulationPaused };
    Kind kind = Kind::Log;
    std::string text;
    bool flag = false;     // backend flag (reloads: Rust) or is_error (Log)
    uint64_t session = 0;  // PlayFailed, SimulationPaused
};

// What the simulation tells the frame-preparation worker.
struct WorkerMessage {
    enum class Kind { FrameReady, SceneSnapshot };
    Kind kind = Kind::FrameReady;
    std::shared_ptr<const Scene> scene;
    uint64_t session = 0;
    uint32_t generation = 0;
};

// Where the thread's messages go: a channel, or a function that passes them
// on (the frame-preparation worker puts them into its own inbox and the
// editor's event queue, so one wait covers everything it hears).
template <typename T>
class Outlet {
public:
    Outlet(Sender<T> sender)
        : send_([sender = std::move(sender)](T value) mutable { (void)sender.send(std::move(value)); }) {}
    explicit Outlet(std::function<void(T)> send) : send_(std::move(send)) {}
    void send(T value) const { send_(std::move(value)); }

private:
    std::function<void(T)> send_;
};

struct LoadedScene {
    Scene scene;
    LoadedSceneEffects effects;
    std::vector<std::string> warnings;  // scripts on group roots, read before flattening
};

struct PendingSceneSwitch {
    struct Loaded {
        Scene scene;
        LoadedSceneEffects effects;
    };
    std::string path;
    std::variant<Receiver<Result<LoadedScene>>, Loaded> state;
    uint32_t generation = 0;
    uint32_t request = 0;
};

// The shared handles the thread gets at start.
struct SimulationShared {
    std::shared_ptr<Locked<GraphicsStatus>> graphics_status = std::make_shared<Locked<GraphicsStatus>>();
    std::shared_ptr<Locked<OrbitCamera>> editor_camera = std::make_shared<Locked<OrbitCamera>>();
    std::shared_ptr<GameplayInput> input = std::make_shared<GameplayInput>();
    std::function<void()> repaint = [] {};
    std::shared_ptr<std::atomic<bool>> frame_pending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Locked<std::shared_ptr<const PlayFrame>>> frame_slot =
        std::make_shared<Locked<std::shared_ptr<const PlayFrame>>>();
    WorkerPool* worker_pool = nullptr;  // lent; outlives the thread
};

struct SimulationStart {
    Outlet<SimulationEvent> events;
    Outlet<WorkerMessage> worker;
    Receiver<SimulationCommand> commands;
    std::filesystem::path project_root;
    Scene scene;
    SimulationShared shared;
    bool rust_backend = true;
};

struct SimulationState {
    SimulationState(Outlet<SimulationEvent> events, Outlet<WorkerMessage> worker, std::filesystem::path root,
                    Scene scene, SimulationShared shared);

    Outlet<SimulationEvent> events;
    Outlet<WorkerMessage> worker;
    std::optional<AudioEngine> audio;
    EffectRuntime effects;
    std::filesystem::path project_root;
    std::vector<GameUiEvent> ui_events;
    Scene scene;
    std::vector<size_t> bodies;
    std::optional<PendingSceneSwitch> pending_switch;
    // The scene loader of the last switch, joined before the next starts and when the state ends: a
    // loader still reading at the program's exit would read records whose tables are gone.
    std::optional<NamedThread> scene_loader;
    std::optional<GameplayHost> host;
    HeldInput held_input;
    std::shared_ptr<const std::vector<InputTrace>> applied_traces;
    SimulationShared shared;
    std::shared_ptr<const GameUiFrame> ui_frame;
    std::shared_ptr<const Scene> base_scene;
    double ui_time = 0;
    uint64_t frame_number = 0;
    uint64_t session = 0;
    LookSettings look{0.0025f, 1.45f};
    double time = 0;
    double dropped_time = 0;
    std::array<uint32_t, 3> ui_overflow{};
    ViewportReport viewport;
    ViewState view;
    float step_ms = 0;
    uint32_t steps_last_wake = 0;
    std::vector<StepSpan> step_spans;  // since the last publication
    bool playing = false;
    bool paused = false;
    SimTime deadline{};

    void log(std::string text, bool is_error);
    // A file of the game that does not load: on the Console and, as the editor's other file failures,
    // on standard error, where a headless editor's or an exported game's user reads them.
    void log_file_failure(std::string text);
    void send_event(SimulationEvent event);
    void send_snapshot(std::shared_ptr<const Scene> scene, uint32_t generation);
};

// The gameplay library the project has built, when there is one: Rust's
// native library, or the managed bridge with the game assembly.
std::optional<HostRequest> project_host_request(const std::filesystem::path& project_root, bool rust_backend);

// ---- The thread: commands and schedule -----------------------------------------------
// Handles one command; false when the loop should end (Shutdown).
bool handle_command(SimulationState& state, SimulationCommand command, SimTime now);
// Runs the steps due at `now`, at most eight, then publishes when any ran.
void run_due_steps(SimulationState& state, SimTime now);
void simulation_loop(SimulationStart start);

// ---- One step and its stages --------------------------------------------------------
void simulation_step(SimulationState& state, SimTime scheduled, bool single);
void effects_stage(SimulationState& state);
void audio_stage(SimulationState& state);
void publish(SimulationState& state);
void start_scene_audio(SimulationState& state);
AudioListener audio_listener(SimulationState& state);
// Positions of the entities that are dynamic or carry a script.
std::vector<size_t> initial_bodies(const Scene& scene);

// ---- Scene switching ----------------------------------------------------------------
void start_switch(SimulationState& state, const GameUiFrame& frame);
void poll_switch(SimulationState& state);
void handle_scene_prepared(SimulationState& state, const sim::ScenePrepared& prepared);
void report_switch_failure(SimulationState& state, uint32_t request, const std::string& path,
                           const std::string& error);

// Owner of the running thread: dropping it sends Shutdown and joins.
class SimulationOwner {
public:
    static Result<std::unique_ptr<SimulationOwner>> start(SimulationStart start,
                                                          Sender<SimulationCommand> sender);
    ~SimulationOwner();
    Sender<SimulationCommand>& commands() { return commands_; }

private:
    SimulationOwner(Sender<SimulationCommand> sender, NamedThread thread)
        : commands_(std::move(sender)), thread_(std::move(thread)) {}
    Sender<SimulationCommand> commands_;
    NamedThread thread_;
};

}  // namespace zerel
