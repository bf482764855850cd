// The frame-preparation worker's state and loop: each turn polls the GPU,
// drains the inbox, takes the newest PlayFrame when told, hands a prepared
// frame to the GPU and, when the scheduler says so, prepares the next one.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/effects/effect_runtime.h"
#include "core/thread/channel.h"
#include "editor/app/worker_event.h"
#include "editor/play/simulation.h"
#include "editor/worker/brief_effects.h"
#include "editor/worker/frame_renderer.h"
#include "editor/worker/frame_scheduler.h"
#include "editor/worker/pipeline_command.h"
#include "editor/worker/present_tracker.h"

namespace zerel::editor::worker {

inline constexpr size_t kInputHistoryLength = 128;
inline constexpr const char* kRenderingStopped =
    ". Rendering has stopped; save your work and restart the editor.";

// A particle effect previewed in the viewport without touching the scene.
struct EffectPreview {
    EffectRuntime runtime;
    Instant started{};  // when its resources were on the device
    // Absent until the first frame that draws it: its clock starts there, so a burst the effect emits
    // at once is simulated young, however long the upload or the frames before it took.
    std::optional<Instant> last_advance;
    double time = 0.0;
    bool paused = false;
};

// The records the worker shares with the UI thread and the GPU callbacks.
struct SharedRecords {
    std::shared_ptr<FrameRequestSlot> request = std::make_shared<FrameRequestSlot>();
    std::shared_ptr<WorkerStatusSlot> status = std::make_shared<WorkerStatusSlot>();
    std::shared_ptr<FrameRecordSlot> record = std::make_shared<FrameRecordSlot>();
    std::shared_ptr<ProfileHistory> history = std::make_shared<ProfileHistory>();
    std::shared_ptr<std::atomic<uint64_t>> frame_counter = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> frame_wanted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Guarded<InputMailbox>> input = std::make_shared<Guarded<InputMailbox>>();
    // Commands for the simulation thread sent through the worker and not yet forwarded: while
    // none is, pause and step go to the simulation at once instead of waiting for a frame's
    // preparation to end (on a CPU device that can be a second of further play).
    std::shared_ptr<std::atomic<uint32_t>> simulation_commands_queued =
        std::make_shared<std::atomic<uint32_t>>(0);
    // What the worker lends the simulation thread: the PlayFrame slot, its
    // pending flag, the gameplay input mailbox and the editor's records.
    SimulationShared simulation;
};

// A prepared frame waiting for the GPU queue to admit it.
struct PendingFrame {
    FrameRecord record;
    std::unique_ptr<RecordedWork> work;
};

struct WorkerState {
    std::unique_ptr<FrameRenderer> renderer;
    std::shared_ptr<WorkerClock<PipelineCommand>> clock;
    Receiver<PipelineCommand> inbox;
    Sender<WorkerEvent> events;
    std::function<void()> request_repaint;
    std::optional<Sender<SimulationCommand>> simulation;
    // The simulation thread this worker started; dropping it ends the thread.
    std::unique_ptr<SimulationOwner> simulation_owner;
    SharedRecords shared;
    std::shared_ptr<PresentTracker> tracker;
    std::filesystem::path project_root;

    std::shared_ptr<const Scene> render_scene;
    std::shared_ptr<const Scene> last_request_scene;
    // The scene whose resources an edit or an opened scene uploaded last; none after any other upload.
    std::shared_ptr<const Scene> uploaded_scene;
    // The scene drawn, renamed since: a view asking for it asks for nothing new to draw.
    std::shared_ptr<const Scene> renamed_scene;
    uint64_t last_frame_number = 0;
    uint64_t profiled_play_frame = 0;  // the newest simulation frame whose step spans a record holds
    uint64_t last_drawn_frame = 0;     // the renderer's number of the last frame that had GPU work
    std::shared_ptr<const PlayFrame> latest_frame;
    uint64_t play_epoch = 0;
    bool waiting_for_simulation = false;
    // A prepared scene waits for the PlayFrame that shows its generation.
    bool waiting_for_scene = false;
    uint32_t target_generation = 0;
    bool frame_needed = false;
    bool scene_changed = true;
    bool scene_rebuild = true;
    // Another scene was opened since the frame on its way to the device was recorded: the slices of
    // that frame not yet submitted are dropped (an edit or a camera move lets the frame finish).
    bool scene_opened = false;
    bool rendering_stopped = false;
    bool play_active = false, play_paused = false;
    bool play_resources = false;
    ViewState view;
    std::optional<PendingFrame> pending_frame;
    // A submitted frame whose bands are still going to the GPU; its record is published once they
    // all are, or dropped with the rest of the frame.
    std::optional<FrameRecord> banded;
    bool path_tracer_compiling = false;  // the last frame was a raster stand-in, and the Console said so
    uint64_t targets_generation = 0;
    std::deque<InputEvent> input_history;
    uint64_t max_input_seq = 0;
    uint64_t last_applied_trace = 0;  // the newest input id taken from a PlayFrame's applied traces
    std::optional<EffectPreview> preview;
    std::optional<std::pair<uint64_t, uint32_t>> play_scene_seen;
    BriefEffectTracker brief_effects;
    FrameScheduler scheduler;
};

// Sends an event to the UI (a closed channel drops it) and asks for a repaint.
void notify_ui(WorkerState& state, WorkerEvent event);
// A scene file that did not load: a Console error, and a line on standard error for whoever runs the
// editor without its window.
void report_file_failure(WorkerState& state, std::string text);

// One turn of the loop; false when the worker must end.
bool run_turn(WorkerState& state);
// Turns until the inbox disconnects or a Shutdown arrives.
void prepare_frame(WorkerState& state);

// Takes the simulation's newest PlayFrame of the current play epoch: its
// scene, entity states, view and effects become what the next frame shows.
void adopt_play_frame(WorkerState& state);

// False for Shutdown.
bool handle_pipeline_command(WorkerState& state, PipelineCommand command);

// Hands the pending frame to the GPU when the queue and the brief-effect hold allow.
// `resources_change`: the scene's GPU resources are about to be replaced, and a frame recorded
// against them goes to the GPU first, whatever the queue depth and holds say.
void submit_prepared_frame(WorkerState& state, bool resources_change = false);

// Counts a submitted frame and publishes its record to the UI.
void publish_frame_record(WorkerState& state, FrameRecord record);

// A frame going to the GPU in bands: published once its last band is submitted; its remaining bands
// are dropped when the view moved on and they would only have added samples to the old one.
void follow_banded_frame(WorkerState& state);
// Before anything that must come after the frame (an upload, the next frame): its remaining bands
// are dropped as above, or submitted now.
void settle_banded_frame(WorkerState& state);

// The GPU finished the frame submitted at `submitted`.
void on_frame_completed(WorkerStatusSlot& status, ProfileHistory& history, uint64_t frame, Instant submitted,
                        Instant now);

// A preview of the effect file at `path`: the render scene with the effect as
// one more template and one instance of it spawned.
Result<EffectPreview> start_effect_preview(WorkerState& state, const std::string& path, uint32_t seed,
                                           std::array<float, 3> position);

// The render scene for a scene: flattened when any object has a parent.
std::shared_ptr<const Scene> render_scene_for(std::shared_ptr<const Scene> scene);

// `scene` is the scene drawn, or a rename of it.
inline bool draws_scene(const WorkerState& state, const std::shared_ptr<const Scene>& scene) {
    return scene == state.last_request_scene || (scene && scene == state.renamed_scene);
}

}  // namespace zerel::editor::worker
