// A recording fake renderer and a stepped clock for the frame-preparation
// worker's tests, and a worker state built around them.
#pragma once

#include <atomic>
#include <mutex>

#include "editor/worker/frame_worker.h"

namespace zerel::editor::worker::testing {

using namespace std::chrono_literals;

// Time moves only when a test moves it or the worker waits.
class SteppedClock final : public WorkerClock<PipelineCommand> {
public:
    Instant now() override { return Instant(Duration(ticks_.load())); }
    // Atomic, so a test may step the clock from another thread than the one reading it.
    void advance(Duration d) { ticks_.fetch_add(d.count()); }
    // Never sleeps: a queued command is returned with the time unchanged, and an empty inbox makes
    // the clock jump straight to the deadline and reports a timeout. A worker waiting 5 ms thus
    // finds the time 5 ms later at once.
    Received<PipelineCommand> wait_for_command(Receiver<PipelineCommand>& inbox, Instant deadline) override {
        last_wait = deadline - now();
        auto command = inbox.try_receive();
        // The error is read only when there is no command. A disconnected inbox is passed on
        // without moving time, so the worker can tell it from a timeout.
        if (command || command.error() == ReceiveError::Disconnected) return command;
        // A deadline already past leaves the clock alone, so time does not run backwards.
        if (deadline > now()) ticks_.store(deadline.time_since_epoch().count());
        return ReceiveError::Timeout;
    }
    // Set on each wait, even when a command was already queued, and negative for a past deadline.
    // It is not atomic, so read it from the thread that runs the turns.
    Duration last_wait{};

private:
    std::atomic<Duration::rep> ticks_{std::chrono::duration_cast<Duration>(1000s).count()};
};

// Carries the frame number from record_frame() to submit(), which casts to this type unchecked and
// so accepts only work recorded by this fake.
struct FakeWork final : RecordedWork {
    uint64_t frame = 0;
};

// Records what the worker asks of it; GPU completions wait for the test.
class FakeRenderer final : public FrameRenderer {
public:
    struct Log {
        // Taken around submitted, completions and gpu_error. Counters and settings are used
        // without it, so keep those on the thread that runs the turns.
        std::mutex mutex;
        std::vector<uint64_t> submitted;
        // The on_done callbacks of submitted frames, oldest first; they run only when a test calls
        // them, as complete_next() does.
        std::vector<std::function<void()>> completions;
        uint32_t recorded = 0, resets = 0, uploads = 0, scene_updates = 0;
        std::vector<std::string> uploaded_scene_names;
        std::optional<std::string> gpu_error;
        std::optional<std::string> upload_error;  // next uploads fail with it
        // Counts down with each failure: 2 makes the next two uploads fail and the third succeed.
        // Setting upload_error alone fails nothing.
        uint32_t failing_uploads = 0;
        Duration record_time{};
        Duration await_time{};  // how long each wait for the previous frame takes
        uint32_t awaits = 0;
        std::shared_ptr<SteppedClock> clock;
        FrameRenderSettings settings;
        bool last_instances_only = false, last_skip = false;
        OrbitCamera last_camera;
        std::vector<bool> upload_streams;
        // Frames go out in this many bands, one more each poll; `fresh` frames start an accumulation.
        uint32_t bands = 0;
        bool fresh = false;
        uint32_t bands_left = 0, dropped = 0;
        // Holds the on_done of the one frame still going out in bands, until finish_frame() moves
        // it to completions.
        std::function<void()> banded_done;
    };

    explicit FakeRenderer(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void poll() override {
        // With 3 bands, submit() sends the first and leaves 2; the second poll reaches 0 and
        // queues the completion.
        if (log_->bands_left > 0 && --log_->bands_left == 0) finish_frame();
    }
    bool submitting_bands() const override { return log_->bands_left > 0; }
    bool drop_bands(bool) override {
        // A fresh frame keeps its bands, and the caller learns from false that nothing was
        // dropped.
        if (log_->bands_left == 0 || log_->fresh) return false;
        log_->bands_left = 0;
        ++log_->dropped;
        // A dropped frame still gets its completion, so the worker can count it as finished.
        finish_frame();
        return true;
    }
    void finish_bands() override {
        while (log_->bands_left > 0) poll();
    }
    std::optional<std::string> recorded_error() const override {
        std::lock_guard lock(log_->mutex);
        return log_->gpu_error;
    }
    FrameRenderSettings settings() const override { return log_->settings; }
    void apply_settings(const FrameRenderSettings& settings) override { log_->settings = settings; }
    void reset_accumulation() override { ++log_->resets; }
    uint32_t accumulated_samples() const override { return 0; }
    bool deferred_resize() const override { return false; }
    bool size_viewport(uint32_t width, uint32_t height, bool) override {
        // The stored size starts at 0x0, so the first real size reports a change.
        const bool changed = width != size_[0] || height != size_[1];
        size_[0] = width;
        size_[1] = height;
        return changed;
    }
    void update_scene(const Scene&, std::optional<uint32_t>, bool skip, bool instances_only) override {
        ++log_->scene_updates;
        log_->last_skip = skip;
        log_->last_instances_only = instances_only;
    }
    Status upload_scene_resources(const Scene& scene, bool stream) override {
        // Failed uploads are counted and named too, since the logging comes before the failure
        // check.
        ++log_->uploads;
        log_->upload_streams.push_back(stream);
        log_->uploaded_scene_names.push_back(scene.name);
        if (log_->failing_uploads > 0) {
            --log_->failing_uploads;
            return Error(log_->upload_error.value_or("upload failed"));
        }
        return ok_status();
    }
    std::vector<std::string> take_messages() override { return {}; }
    std::optional<std::string> take_animation_error() override { return std::nullopt; }
    Status check_particle_budget(const EffectSnapshot&) override { return ok_status(); }
    void await_previous_frame() override {
        // At most one wait per recorded frame: an early call makes the one inside record_frame()
        // do nothing, so await_time is not charged twice.
        if (awaited_) return;
        awaited_ = true;
        ++log_->awaits;
        if (log_->clock) log_->clock->advance(log_->await_time);
    }
    // As the GPU renderer's, recording waits for the previous frame unless that wait came before.
    RecordedFrame record_frame(const Scene&, const OrbitCamera& camera, std::optional<uint32_t>) override {
        await_previous_frame();
        // Cleared only after the wait, so that the next frame waits again.
        awaited_ = false;
        log_->last_camera = camera;
        // Stepping the clock here makes recording appear to take record_time to code that measures
        // it with the worker's clock.
        if (log_->clock) log_->clock->advance(log_->record_time);
        auto work = std::make_unique<FakeWork>();
        work->frame = ++log_->recorded;
        // Braced initialisers are evaluated left to right, so the number is read before the
        // pointer is moved.
        return {work->frame, std::move(work), 0.0, 0.0};
    }
    void submit(std::unique_ptr<RecordedWork> work, std::function<void()> on_done) override {
        std::lock_guard lock(log_->mutex);
        log_->submitted.push_back(static_cast<FakeWork&>(*work).frame);
        // With 0 or 1 bands the frame goes out whole and its completion is queued at once.
        if (log_->bands > 1) {
            log_->bands_left = log_->bands - 1;
            log_->banded_done = std::move(on_done);
            return;
        }
        log_->completions.push_back(std::move(on_done));
    }
    void after_submit() override {}

private:
    // The last band went out (or the rest was dropped): the frame completes like any other.
    void finish_frame() {
        // The mutex is not recursive, so callers must not hold it.
        std::lock_guard lock(log_->mutex);
        log_->completions.push_back(std::move(log_->banded_done));
    }

    std::shared_ptr<Log> log_;
    uint32_t size_[2] = {0, 0};
    bool awaited_ = false;
};

// A worker state over the fakes, with the test holding the other ends.
struct WorkerRig {
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::shared_ptr<FakeRenderer::Log> log = std::make_shared<FakeRenderer::Log>();
    std::optional<Sender<PipelineCommand>> inbox;
    std::optional<Receiver<WorkerEvent>> events;
    std::optional<Receiver<SimulationCommand>> simulation;
    std::optional<WorkerState> state;

    explicit WorkerRig(Scene scene = {}) {
        log->clock = clock;
        // The worker gets one end of each channel and the rig keeps the other: it sends into the
        // inbox and reads events and simulation commands.
        auto [inbox_sender, inbox_receiver] = make_unbounded_channel<PipelineCommand>();
        auto [events_sender, events_receiver] = make_unbounded_channel<WorkerEvent>();
        auto [simulation_sender, simulation_receiver] = make_unbounded_channel<SimulationCommand>();
        inbox.emplace(std::move(inbox_sender));
        events.emplace(std::move(events_receiver));
        simulation.emplace(std::move(simulation_receiver));
        state.emplace(WorkerState{.renderer = std::make_unique<FakeRenderer>(log),
                                  .clock = clock,
                                  .inbox = std::move(inbox_receiver),
                                  .events = std::move(events_sender),
                                  .simulation = std::move(simulation_sender),
                                  .render_scene = std::make_shared<const Scene>(std::move(scene))});
    }

    WorkerState& worker() { return *state; }

    void request(FrameRequest request) {
        std::lock_guard lock(worker().shared.request->mutex);
        worker().shared.request->value = std::move(request);
    }
    void send(PipelineCommand command) { inbox->send(std::move(command)); }
    // Puts a PlayFrame in the slot and tells the worker, as the simulation does.
    void publish(PlayFrame frame) {
        {
            // The inner scope stores the frame and releases the lock before FrameReady is sent, so
            // the notice never comes ahead of its frame.
            std::lock_guard lock(worker().shared.simulation.frame_slot->mutex);
            worker().shared.simulation.frame_slot->value =
                std::make_shared<const PlayFrame>(std::move(frame));
        }
        send({.kind = PipelineCommand::Kind::FrameReady});
    }
    // Runs turns until the worker has prepared `frames` more frames (at most `turns` turns).
    void turns(int count) {
        // Runs exactly `count` turns unless run_turn() returns false. The ASSERT then leaves only
        // this function, and the calling test carries on.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(run_turn(worker()));
    }
    uint32_t recorded() const { return log->recorded; }
    std::vector<uint64_t> submitted() {
        std::lock_guard lock(log->mutex);
        return log->submitted;
    }
    // Completes the oldest outstanding GPU submission.
    void complete_next() {
        std::function<void()> done;
        {
            std::lock_guard lock(log->mutex);
            // With nothing outstanding this fails the test and returns before an empty function
            // could be called.
            ASSERT_FALSE(log->completions.empty());
            done = std::move(log->completions.front());
            log->completions.erase(log->completions.begin());
        }
        // Called after the lock is released, so a callback that comes back to the renderer cannot
        // deadlock on the log.
        done();
    }
    std::vector<WorkerEvent> drain_events() {
        std::vector<WorkerEvent> out;
        while (auto event = events->try_receive()) out.push_back(std::move(*event));
        return out;
    }
};

}  // namespace zerel::editor::worker::testing
