// The worker's threads: start-up and its failure, frames through the real
// threads, shutdown joins; the present tracker and the latency observer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <tuple>

#include "editor/tests/worker_support.h"
#include "editor/worker/app_worker.h"
#include "editor/worker/game_requests.h"
#include "editor/worker/null_renderer.h"
#include "editor/worker/pipeline.h"
#include "tests/eventually.h"

namespace zerel::editor::worker {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class CountingPoller final : public DevicePoller {
public:
    void poll() override {
        // The count goes up before the comparison, so polls are numbered from 1: with
        // complete_after = 3, polls 1 and 2 leave the flag alone and poll 3 sets it. A null flag
        // is skipped.
        if (++polls == complete_after && flag) flag->store(true);
        // Nothing clears the error, so every poll from this one on leaves the device lost.
        if (polls >= error_after) error.store(true);
    }
    std::optional<std::string> recorded_error() const override {
        return error.load() ? std::optional<std::string>("lost") : std::nullopt;
    }
    std::atomic<int> polls{0};
    // Unlike the atomics, the thresholds and the flag are plain members: set them before another
    // thread may poll.
    int complete_after = 1 << 30, error_after = 1 << 30;
    SubmissionDone flag;
    std::atomic<bool> error{false};
};

// Builds a start that succeeds without a GPU. The factory captures the counter by shared pointer,
// so a test can still read it whatever becomes of the renderer. Each call makes its own poller, so
// no two workers share an error or a poll count.
WorkerStart worker_start(std::shared_ptr<std::atomic<uint64_t>> frames) {
    Scene scene;
    scene.player_spawn = PlayerSpawn{};
    return WorkerStart{.make_renderer = [frames]() -> Result<std::unique_ptr<FrameRenderer>> {
                           return std::unique_ptr<FrameRenderer>(std::make_unique<NullFrameRenderer>(frames));
                       },
                       .device = std::make_shared<CountingPoller>(),
                       .scene = std::make_shared<const Scene>(scene),
                       .settings = {.workers = 2}};
}

// Starts each worker as worker_start makes it, changed by `adjust`, on the request's scene and settings,
// reporting a CPU adapter.
StartFramePreparation cpu_starter(std::shared_ptr<std::atomic<uint64_t>> frames,
                                  std::function<void(WorkerStart&)> adjust = {}) {
    return frame_preparation_starter(
        [frames, adjust](const FramePreparationRequest& request) {
            WorkerStart worker = worker_start(frames);
            // Calling an empty std::function throws std::bad_function_call, and the default
            // `adjust` is empty.
            if (adjust) adjust(worker);
            // Assigned after `adjust`, so a change it makes to the scene or settings is lost; it
            // can replace things such as the renderer factory or the device. The request's worker
            // count also replaces the 2 from worker_start.
            worker.scene = request.scene;
            worker.settings = request.settings;
            return worker;
        },
        AdapterDescription{"Vulkan", "llvmpipe", "Cpu", true});
}

TEST(WorkerPipeline, RendersFramesOnItsThreadAndShutdownJoins) {
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    auto handle = start_frame_preparation(worker_start(frames));
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    std::unique_ptr<PipelineHandle> pipeline = std::move(handle).value();
    EXPECT_EQ(pipeline->pool_threads(), 2u);
    EXPECT_FALSE(pipeline->requested.grid) << "a start scene with a player spawn starts without the grid";
    EXPECT_TRUE(pipeline->status().frames.empty());

    // The request is written once, but the wake-up is repeated on every attempt below, so the test
    // does not depend on how many frames a single wake-up yields.
    FrameRequest request;
    request.scheduling = SchedulingMode::Immediate;
    pipeline->write_request(request);
    ASSERT_TRUE(eventually(
        [&] {
            if (frames->load() >= 3u) return true;
            pipeline->send({.kind = PipelineCommand::Kind::Wake});
            return false;
        },
        "three frames", 2ms));
    EXPECT_FALSE(pipeline->status().frames.empty());
    EXPECT_TRUE(pipeline->take_frame_record());
    EXPECT_TRUE(pipeline->latency_observer_running()) << "it waits for the UI's submissions";
    pipeline.reset();  // joins the worker and the observer
    SUCCEED();
}

// A worker that fails while drawing ends its thread: the UI's health check sees it finished, and
// standard error, where its message sends the user, names the cause.
TEST(WorkerPipeline, WorkerThatFailsWhileDrawingSaysWhyOnStandardError) {
    // The factory below succeeds and only recording throws, so start-up returns a good handle and
    // the failure falls on the running worker thread instead.
    class FailingRenderer final : public NullFrameRenderer {
    public:
        RecordedFrame record_frame(const Scene&, const OrbitCamera&, std::optional<uint32_t>) override {
            throw std::runtime_error("the device went away");
        }
    };
    WorkerStart start = worker_start(std::make_shared<std::atomic<uint64_t>>(0));
    start.make_renderer = []() -> Result<std::unique_ptr<FrameRenderer>> {
        return std::unique_ptr<FrameRenderer>(std::make_unique<FailingRenderer>());
    };
    auto handle = start_frame_preparation(std::move(start));
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    ::testing::internal::CaptureStderr();
    FrameRequest request;
    request.scheduling = SchedulingMode::Immediate;
    handle.value()->write_request(request);
    handle.value()->send({.kind = PipelineCommand::Kind::Wake});
    // Kept in a variable instead of asserted at once: a failed ASSERT returns from the test, and
    // the stderr capture has to be ended first or it would stay on for the tests that follow.
    const bool ended = eventually([&] { return handle.value()->finished(); }, "the worker to end", 2ms);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_THAT(written, ::testing::HasSubstr(std::string(kWorkerFailed) + ": the device went away\n"));
}

TEST(WorkerPipeline, GameFrameAndGraphicsStateCrossTheSimulationSlots) {
    auto handle = start_frame_preparation(worker_start(std::make_shared<std::atomic<uint64_t>>(0)));
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    // Taken before the handle moves into the AppFrameWorker. Moving a unique_ptr leaves the object
    // where it is, so this pointer stays good for as long as `worker` keeps the pipeline.
    PipelineHandle* records = handle->get();
    AppFrameWorker worker(std::move(handle).value(), {});
    EXPECT_FALSE(worker.latest_game_frame().play_active) << "nothing published yet";
    EXPECT_TRUE(worker.latest_game_frame().ui) << "an empty game UI frame, never none";

    auto ui = std::make_shared<GameUiFrame>();
    // These raw values come back under other names in the GameFrame checked below: mouse_mode 2 as
    // pointer 2, input_blocked 1 as keyboard true, quit 1 as quit true, and the frame's session 7
    // as play_epoch 7.
    ui->mouse_mode = 2;
    ui->input_blocked = 1;
    ui->quit = 1;
    ui->graphics = {.sequence = 3, .flags = 1, .render_scale = 0.5f};
    auto frame = std::make_shared<PlayFrame>();
    frame->session = 7;
    frame->playing = true;
    frame->ui = ui;
    // In order: dropped widgets, text bytes and points. Three different numbers make a swap
    // between the report's fields show up.
    frame->ui_overflow = {3, 40, 5};
    ScenePath& scene = frame->view.scene;
    scene = {.scene_id = 11, .scene_generation = 2, .scene_request = 4, .scene_state = 3, .path_length = 14};
    // Copies the 14 characters without a terminating null, so path_length alone marks where the
    // path ends and has to match the text.
    std::memcpy(scene.path.data(), "Scenes/b.zerel", 14);
    {
        // Puts the frame where the simulation thread would publish it. The inner scope gives the
        // mutex back before status() reads the frame on this same thread.
        std::lock_guard lock(records->shared().simulation.frame_slot->mutex);
        records->shared().simulation.frame_slot->value = frame;
    }
    // The status reports the game's dropped UI content and the scene it plays.
    const WorkerStatusReport report = worker.status();
    EXPECT_EQ(report.game_ui_dropped_widgets, 3u);
    EXPECT_EQ(report.game_ui_dropped_text_bytes, 40u);
    EXPECT_EQ(report.game_ui_dropped_points, 5u);
    ASSERT_TRUE(report.play_scene);
    EXPECT_EQ(report.play_scene->path, "Scenes/b.zerel");
    EXPECT_EQ(std::tie(report.play_scene->id, report.play_scene->generation, report.play_scene->request,
                       report.play_scene->state),
              std::make_tuple(11u, 2u, 4u, 3u));
    const GameFrame game = worker.latest_game_frame();
    EXPECT_EQ(game.play_epoch, 7u);
    EXPECT_EQ(game.pointer, 2u);
    EXPECT_TRUE(game.keyboard);
    EXPECT_TRUE(game.quit);
    EXPECT_EQ(game.graphics.sequence, 3u);

    const Instant now = std::chrono::steady_clock::now();
    // The other direction, from the application to the simulation. Here too names change: allowed
    // arrives as supported_settings, switches as switch_bits, mean_frame_ms as frame_interval_ms
    // and written as updated_at. The float values used are exact in binary, so plain equality is
    // enough.
    worker.publish_graphics_state({.allowed = 0x19F,
                                   .render_scale = 0.75f,
                                   .samples_per_frame = 4,
                                   .switches = 1u << 7,
                                   .frames_per_second = 60.0f,
                                   .mean_frame_ms = 16.5f,
                                   .written = now});
    const GraphicsStatus status = records->shared().simulation.graphics_status->copy();
    EXPECT_EQ(status.supported_settings, 0x19Fu);
    EXPECT_EQ(status.render_scale, 0.75f);
    EXPECT_EQ(status.samples_per_frame, 4u);
    EXPECT_EQ(status.switch_bits, 1u << 7);
    EXPECT_EQ(status.frames_per_second, 60.0f);
    EXPECT_EQ(status.frame_interval_ms, 16.5f);
    EXPECT_EQ(status.updated_at, now);
}

// Start-up fails with the worker's own failure beneath it.
TEST(WorkerPipeline, WorkerThatCannotBuildItsRendererFailsStartUpWithTheCause) {
    // A factory can fail by returning an Error or by throwing. Both have to reach the caller in
    // the same form, the start-up message, a colon and the cause, which also means start-up cannot
    // report success before the factory has run.
    struct Case {
        RendererFactory make_renderer;
        std::string cause;
    };
    const Case cases[] = {
        {[]() -> Result<std::unique_ptr<FrameRenderer>> { return Error("no device"); }, "no device"},
        {[]() -> Result<std::unique_ptr<FrameRenderer>> { throw std::runtime_error("boom"); }, "boom"},
    };
    for (const Case& c : cases) {
        WorkerStart start = worker_start(std::make_shared<std::atomic<uint64_t>>(0));
        start.make_renderer = c.make_renderer;
        auto handle = start_frame_preparation(std::move(start));
        ASSERT_FALSE(handle.ok()) << c.cause;
        EXPECT_EQ(handle.error().one_line(), std::string(kWorkerInitFailed) + ": " + c.cause);
    }
}

TEST(WorkerPipeline, WriteRequestMergesInputAndLookDelta) {
    auto handle = start_frame_preparation(worker_start(std::make_shared<std::atomic<uint64_t>>(0)));
    ASSERT_TRUE(handle.ok());
    auto& pipeline = *handle.value();
    FrameRequest first;
    first.scheduling = SchedulingMode::Late;
    // The request has to stay in its slot: if the worker could take the first one early, the
    // second write would find nothing to merge with.
    first.reference = Instant::max() - 1h;  // never due while the test looks
    first.input_events = {{.number = 1}};
    first.look_delta[0] = 1.0f;
    pipeline.write_request(first);
    // The copy keeps the look motion of 1.0, so the merged request must hold 1.0 + 1.0 = 2.0.
    // Events are appended rather than replaced: number 1 from the first write and number 2 from
    // the second.
    FrameRequest second = first;
    second.input_events = {{.number = 2}};
    pipeline.write_request(second);
    // `merged` refers into the slot, so the lock is held for as long as it is used. Declared after
    // `handle`, the lock is also released before the handle's destructor shuts the pipeline down.
    std::lock_guard lock(pipeline.shared().request->mutex);
    const auto& merged = *pipeline.shared().request->value;
    ASSERT_EQ(merged.input_events.size(), 2u);
    EXPECT_EQ(merged.look_delta[0], 2.0f);
}

// A pass that writes the same view again asks for no frame: only what the worker would draw
// differently, and input or look motion it has to show, does.
TEST(WorkerPipeline, WriteRequestTellsWhetherTheViewAsksForAFrame) {
    auto handle = start_frame_preparation(worker_start(std::make_shared<std::atomic<uint64_t>>(0)));
    ASSERT_TRUE(handle.ok());
    auto& pipeline = *handle.value();
    FrameRequest view;
    view.scheduling = SchedulingMode::Late;
    view.reference = Instant::max() - 1h;  // never due while the test looks
    view.scene = std::make_shared<const Scene>();
    view.viewport_size[0] = 640;
    view.viewport_size[1] = 360;
    EXPECT_TRUE(pipeline.write_request(view)) << "the first request";
    // Both fields changed here concern only when a frame is due, not what it shows, so they must
    // not count as a new view.
    view.reference -= 1h;
    view.frame_interval = std::chrono::milliseconds(40);
    EXPECT_FALSE(pipeline.write_request(view)) << "the same view, another pass";
    // Each entry changes one thing. The scene entry swaps in another equally empty Scene, so a new
    // scene object is enough to ask for a frame even when its contents match.
    const std::pair<const char*, std::function<void(FrameRequest&)>> changes[] = {
        {"camera", [](FrameRequest& r) { r.camera.yaw += 0.1f; }},
        {"scene", [](FrameRequest& r) { r.scene = std::make_shared<const Scene>(); }},
        {"size", [](FrameRequest& r) { r.viewport_size[0] = 641; }},
        {"settings", [](FrameRequest& r) { r.settings.mode = RenderMode::PathTrace; }},
        {"highlight", [](FrameRequest& r) { r.highlight = 7; }},
        {"scheduling", [](FrameRequest& r) { r.scheduling = SchedulingMode::Immediate; }},
        {"input", [](FrameRequest& r) { r.input_events = {{.number = 3}}; }},
        {"look", [](FrameRequest& r) { r.look_delta[1] = 0.5f; }},
    };
    for (const auto& [name, change] : changes) {
        FrameRequest changed = view;
        change(changed);
        EXPECT_TRUE(pipeline.write_request(changed)) << name;
        // Input and look motion ask for a frame whenever they are present, so they are removed
        // before the repeat. For the other entries this changes nothing, and the repeat tests that
        // the changed view is now the known one.
        changed.input_events.clear();
        changed.look_delta[1] = 0.0f;
        EXPECT_FALSE(pipeline.write_request(changed)) << name << " written again";
        // Changes pile up from entry to entry. Starting again from the first view would undo the
        // previous change as well, and that difference alone could ask for the frame the next
        // entry is meant to cause.
        view = changed;
    }
}

TEST(WorkerPipeline, ApplicationWorkerMapsCommandsAndReportsStatus) {
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    StartFramePreparation start = cpu_starter(frames);
    auto handle = start(FramePreparationRequest{"/tmp", std::make_shared<const Scene>(), {.workers = 1}});
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    ASSERT_TRUE(handle->events);
    const WorkerStatusReport report = handle->worker->status();
    EXPECT_EQ(report.adapter.name, "llvmpipe");
    EXPECT_EQ(report.scheduling, "Throughput");
    // The 1 comes from the request's settings and shows that they win over the 2 threads
    // worker_start asks for.
    EXPECT_EQ(report.workers, 1u);
    EXPECT_EQ(report.rendered_frames, 0u);
    handle->worker->send({editor::PipelineCommand::Kind::LoadScene, std::make_shared<const Scene>(), {}, 0});
    // Numbering starts at 1, and the LoadScene sent before uses up no number.
    EXPECT_EQ(handle->worker->next_play_epoch(), 1u);
    handle->worker.reset();  // shuts the worker down and joins it
}

// The worker's own simulation thread: Play goes through the worker, frames
// come back through the PlayFrame slot, the viewport's report goes straight
// to the simulation, and Stop ends the session.
TEST(WorkerPipeline, PlaysOnTheSimulationThreadItStarted) {
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    StartFramePreparation start = cpu_starter(frames);
    auto input = std::make_shared<GameplayInput>();
    auto handle = start(
        FramePreparationRequest{"/nonexistent", std::make_shared<const Scene>(), {.workers = 1}, input, {}});
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    // The cast is unchecked and holds only while the starter builds an AppFrameWorker; it is
    // needed to reach the pipeline's shared slots, which the test reads directly.
    auto& worker = static_cast<AppFrameWorker&>(*handle->worker);
    auto slot = worker.pipeline().shared().simulation.frame_slot;
    EXPECT_EQ(worker.pipeline().shared().simulation.input, input) << "the editor's mailbox is lent on";
    // Waits until the latest frame satisfies `holds`, with an empty slot counting as not yet.
    // Frames published between two looks are missed, so a condition must stay true once reached,
    // as `time > 0.05` does during play.
    auto frame_where = [&](auto holds) {
        std::shared_ptr<const PlayFrame> frame;
        return eventually(
            [&] {
                frame = slot->copy();
                return frame && holds(*frame);
            },
            "a play frame", 2ms);
    };

    Scene scene;
    ASSERT_TRUE(scene.add_empty("Thing").ok());
    handle->worker->send({editor::PipelineCommand::Kind::Play, std::make_shared<const Scene>(scene), "", 5});
    // The 5 sent with Play returns as the frame's session, and a time above 0.05 shows the game
    // clock running, which a first frame at time 0 would not.
    EXPECT_TRUE(frame_where([](const PlayFrame& f) { return f.playing && f.session == 5 && f.time > 0.05; }));
    handle->worker->send_viewport_report(5, {640, 360, 1, 0.5f, 0.5f}, 7, 0);
    EXPECT_TRUE(frame_where([](const PlayFrame& f) { return f.view.viewport.hovered_widget == 7; }));
    handle->worker->send({.kind = editor::PipelineCommand::Kind::Pause, .paused = true});
    EXPECT_TRUE(frame_where([](const PlayFrame& f) { return f.input_suspended; }));
    // Stop carries a new number, 6, so a leftover frame of session 5 cannot pass for the stopped
    // state.
    handle->worker->send({editor::PipelineCommand::Kind::Stop, std::make_shared<const Scene>(scene), {}, 6});
    EXPECT_TRUE(frame_where([](const PlayFrame& f) { return !f.playing && f.session == 6 && f.time == 0; }));
    handle->worker.reset();  // the worker ends its simulation thread and joins it
}

// A renderer whose recording, once armed, holds until the test lets it go: a frame whose preparation
// takes a second, as on a CPU device.
class HeldRenderer final : public NullFrameRenderer {
public:
    // Each flag goes from false to true once: the test arms, the renderer reports that it is
    // holding, the test releases. After the release, later recordings pass straight through even
    // though the gate is still armed.
    struct Gate {
        std::atomic<bool> armed{false}, holding{false}, released{false};
    };
    explicit HeldRenderer(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    RecordedFrame record_frame(const Scene& scene, const OrbitCamera& camera,
                               std::optional<uint32_t> selected) override {
        if (gate_->armed.load()) {
            // Set before the wait, so a test that sees it knows the worker thread is inside
            // record_frame and stays there until released.
            gate_->holding.store(true);
            while (!gate_->released.load()) std::this_thread::sleep_for(1ms);
        }
        return NullFrameRenderer::record_frame(scene, camera, selected);
    }

private:
    std::shared_ptr<Gate> gate_;
};

// Pause and step do not wait for the frame being prepared: the game stops when the user pauses it,
// and a step is one step, while the worker is still busy with its frame.
TEST(WorkerPipeline, PauseAndStepReachTheSimulationWhileAFrameIsPrepared) {
    auto gate = std::make_shared<HeldRenderer::Gate>();
    StartFramePreparation start =
        cpu_starter(std::make_shared<std::atomic<uint64_t>>(0), [gate](WorkerStart& worker) {
            worker.make_renderer = [gate]() -> Result<std::unique_ptr<FrameRenderer>> {
                return std::unique_ptr<FrameRenderer>(std::make_unique<HeldRenderer>(gate));
            };
        });
    auto handle = start(FramePreparationRequest{"/nonexistent",
                                                std::make_shared<const Scene>(),
                                                {.workers = 1},
                                                std::make_shared<GameplayInput>(),
                                                {}});
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    auto& worker = static_cast<AppFrameWorker&>(*handle->worker);
    auto slot = worker.pipeline().shared().simulation.frame_slot;
    // A failed ASSERT leaves the test early with the worker still held in record_frame, and
    // destroying `handle` would then wait for it forever. Declared after `handle`, this guard is
    // destroyed first and lets the worker go.
    struct Release {
        HeldRenderer::Gate& gate;
        ~Release() { gate.released.store(true); }
    } release{*gate};
    // The 60 s limit allows for a slow machine; it costs time only when the condition fails.
    auto frame_where = [&](auto holds) {
        return eventually(
            [&] {
                std::shared_ptr<const PlayFrame> frame = slot->copy();
                return frame && holds(*frame);
            },
            "a play frame", 1ms, 60s);
    };
    Scene scene;
    ASSERT_TRUE(scene.add_empty("Thing").ok());
    handle->worker->send({editor::PipelineCommand::Kind::Play, std::make_shared<const Scene>(scene), "", 5});
    ASSERT_TRUE(frame_where([](const PlayFrame& f) { return f.playing && f.session == 5 && f.time > 0.05; }));

    // Armed only once the game is running, so the play session is already under way before any
    // frame is held.
    gate->armed.store(true);
    FrameRequest request;
    request.scheduling = SchedulingMode::Immediate;
    worker.pipeline().write_request(request);
    ASSERT_TRUE(eventually(
        [&] {
            worker.pipeline().send({.kind = PipelineCommand::Kind::Wake});
            return gate->holding.load();
        },
        "the worker preparing a frame", 1ms, 60s));

    handle->worker->send({.kind = editor::PipelineCommand::Kind::Pause, .paused = true});
    ASSERT_TRUE(frame_where([](const PlayFrame& f) { return f.input_suspended; }))
        << "the pause waited for the frame";
    // Read after a suspended frame has been seen, so the clock stands still and a later time can
    // only come from the step.
    const double paused_at = slot->copy()->time;
    handle->worker->send({.kind = editor::PipelineCommand::Kind::Step});
    ASSERT_TRUE(frame_where([&](const PlayFrame& f) { return f.time > paused_at; }))
        << "the step waited for the frame";
    // The check that gives the two waits above their meaning: both commands took effect while
    // record_frame was still holding the worker.
    EXPECT_TRUE(gate->holding.load() && !gate->released.load()) << "the frame was still being prepared";
    // Has to come before the reset, which joins the worker; the guard would run too late, after
    // the reset.
    gate->released.store(true);
    handle->worker.reset();
}

// Keeps the completion callbacks instead of running them, so the test decides when the GPU work
// counts as done.
struct RecordingQueue final : UiQueue {
    int submits = 0;
    std::vector<std::function<void()>> callbacks;
    void submit() override { ++submits; }
    void on_submitted_work_done(std::function<void()> callback) override {
        callbacks.push_back(std::move(callback));
    }
};

TEST(PresentTracker, TracksTheFirstUiSubmissionOfAFrameAndStampsItsInputs) {
    auto history = std::make_shared<ProfileHistory>();
    ProfileFrame older{.id = 3};
    // Frame 4 has watermark 5, so its submission answers earlier inputs up to number 5, even those
    // recorded in frame 3: input 4 gets response frame 4, input 6 stays open, and input 2 keeps
    // the response 1 it already has.
    older.inputs = {{.event = {.number = 4}}, {.event = {.number = 6}}};
    ProfileFrame frame{.id = 4, .input_watermark = 5};
    frame.inputs = {{.event = {.number = 5}}, {.event = {.number = 2}, .response_frame_id = 1}};
    push_profile_frame(*history, older);
    push_profile_frame(*history, frame);
    int repaints = 0;
    PresentTracker tracker(
        history, [&] { ++repaints; }, std::nullopt, NamedThread());
    {
        auto locked = tracker.lock();
        // Ties display key 7 to profile frame 4. The numbers differ on purpose to the check below:
        // the submission must report frame 4, not the key that is on display.
        PresentTracker::note_published(locked.state, 7, 4);
    }
    tracker.set_displayed_frame(7);
    RecordingQueue queue;
    EXPECT_TRUE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen));
    const auto first = tracker.submit(queue);
    EXPECT_TRUE(first.tracked);
    EXPECT_EQ(first.frame_id, 4u);
    EXPECT_FALSE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen)) << "one UI submission in flight";
    const auto second = tracker.submit(queue);
    EXPECT_FALSE(second.tracked);
    {
        std::lock_guard lock(history->mutex);
        auto& h = history->value;
        EXPECT_TRUE(h[1].ui_submitted);
        EXPECT_EQ(h[0].inputs[0].response_frame_id, 4u);
        EXPECT_FALSE(h[0].inputs[1].response_frame_id) << "input 6 is above the watermark";
        EXPECT_EQ(h[1].inputs[1].response_frame_id, 1u) << "an earlier response stays";
    }
    // Plays the GPU finishing. The paint refused while the submission was in flight is made up for
    // now, by the single repaint counted below.
    for (auto& callback : queue.callbacks) callback();
    EXPECT_EQ(tracker.in_flight(), 0u);
    EXPECT_EQ(repaints, 1) << "the skipped paint gets exactly one repaint";
    // Input 4 sits in frame 3 but was answered by frame 4, so presenting frame 4 stamps it too.
    // The history is locked only after this call, because the call itself writes to it.
    tracker.record_present(4, Instant(1s), Instant(2s));
    std::lock_guard lock(history->mutex);
    EXPECT_EQ(history->value[1].present_start, Instant(1s));
    EXPECT_EQ(history->value[0].inputs[0].present_return, Instant(2s));
    EXPECT_TRUE(history->value[0].inputs[0].ui_completed);
}

TEST(PresentTracker, NotePublishedKeepsTheNewAndTheDisplayedKey) {
    PresentState state;
    state.displayed_key = 1;
    // With key 1 on display, publishing 2 leaves {1, 2}; publishing 3 drops 2, which is neither
    // new nor displayed, and leaves {1, 3}. The map therefore does not grow with the number of
    // frames published.
    for (uint64_t key : {1, 2, 3}) PresentTracker::note_published(state, key, key * 10);
    EXPECT_EQ(state.frame_by_key.size(), 2u);
    EXPECT_TRUE(state.frame_by_key.contains(1));
    EXPECT_EQ(state.frame_by_key.at(3), 30u);
}

TEST(LatencyObserver, WatchesFlagsUntilSetOrGivesUpAndEndsOnGpuError) {
    auto poller = std::make_shared<CountingPoller>();
    auto [sender, receiver] = make_bounded_channel<SubmissionDone>(kLatencyQueueCapacity);
    auto already = std::make_shared<std::atomic<bool>>(true);
    auto later = std::make_shared<std::atomic<bool>>(false);
    auto never = std::make_shared<std::atomic<bool>>(false);
    poller->flag = later;
    poller->complete_after = 3;
    sender.send(SubmissionDone(already));
    sender.send(SubmissionDone(later));
    // The observer runs on this thread, so the queue is filled and closed beforehand: it works
    // through what is queued and then returns instead of waiting for more.
    sender.close();
    // Given up only by a hang, so a busy machine's slow polls still see `later` set.
    latency_observer_thread(std::move(receiver), poller, {.give_up = kHangLimit, .poll_interval = 1ms});
    EXPECT_TRUE(later->load());
    EXPECT_EQ(poller->polls.load(), 3) << "polled until the flag was set, not for the one already set";

    // A flag that is never set is polled until it is given up; a busy machine only makes that later.
    auto [s1, r1] = make_bounded_channel<SubmissionDone>(kLatencyQueueCapacity);
    s1.send(SubmissionDone(never));
    s1.close();
    latency_observer_thread(std::move(r1), poller, {.give_up = 30ms, .poll_interval = 1ms});
    // The poller is reused and already stands at 3, so 4 means at least one further poll. Its own
    // flag was set at poll 3 and has no part in this.
    EXPECT_GE(poller->polls.load(), 4) << "the unset flag was polled until it was given up";

    auto failing = std::make_shared<CountingPoller>();
    failing->error_after = 1;
    auto [s2, r2] = make_bounded_channel<SubmissionDone>(kLatencyQueueCapacity);
    // This sender stays open and three unset flags are queued, so neither a closed channel nor an
    // empty queue can end the observer, only the error.
    for (int i = 0; i < 3; ++i) s2.send(std::make_shared<std::atomic<bool>>(false));
    latency_observer_thread(std::move(r2), failing, {.give_up = 1s, .poll_interval = 1ms});
    EXPECT_EQ(failing->polls.load(), 1) << "the first failing poll ends the observer";
    // The receiver was moved into the observer and is gone once it returns, so a sender learns
    // that nobody is listening instead of filling a dead queue.
    EXPECT_EQ(s2.try_send(std::make_shared<std::atomic<bool>>(false)), SendStatus::Disconnected);
}

}  // namespace
}  // namespace zerel::editor::worker
