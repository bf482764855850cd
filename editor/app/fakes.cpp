// Fakes of the host interfaces.
#include "editor/app/fakes.h"

#include "editor/play/simulation.h"

namespace zerel::editor {

// Stands in for the dialogs and the frame worker with scripted answers and recorded calls. Dialog
// answers are taken from the front of a queue, and an empty queue acts as a cancel. Workers keep
// no data of their own: those started from one FakeWorkerState share it with the test, which reads
// commands and published state from it and sends events through it. FakeHost bundles the fakes
// into a CreationContext.
std::optional<std::filesystem::path> FakeFileDialogs::pick_folder(const std::string& title,
                                                                  const std::filesystem::path&) {
    titles.push_back(title);
    if (answers.empty()) return std::nullopt;
    std::optional<std::filesystem::path> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

Result<std::vector<std::filesystem::path>> FakeFileDialogs::pick_files(const std::string& title,
                                                                       const FileFilter& filter) {
    titles.push_back(title);
    filters.push_back(filter);
    // A cancel is an empty list, not an error; a queued Result can carry an error instead.
    if (file_answers.empty()) return std::vector<std::filesystem::path>();
    Result<std::vector<std::filesystem::path>> answer = std::move(file_answers.front());
    file_answers.pop_front();
    return answer;
}

void FakeWorkerState::send_event(WorkerEvent event) {
    // Before the first successful start there is no sender, and the event is dropped.
    if (events) events->send(std::move(event));
}

std::vector<PipelineCommand> FakeWorkerState::take_commands() {
    std::lock_guard lock(mutex);
    // Taking and emptying happen under one lock, so a command sent meanwhile lands in this batch
    // or the next, never in both.
    return std::exchange(commands, {});
}

namespace {

class FakeFrameWorker final : public FrameWorker {
public:
    explicit FakeFrameWorker(std::shared_ptr<FakeWorkerState> state) : state_(std::move(state)) {}

    void send(PipelineCommand command) override {
        std::lock_guard lock(state_->mutex);
        state_->commands.push_back(std::move(command));
    }
    bool finished() const override { return state_->finished; }
    WorkerStatusReport status() const override {
        std::lock_guard lock(state_->mutex);
        return state_->status;
    }
    // Counts up from 1 and continues across restarts, because the counter lives in the shared
    // state.
    uint64_t next_play_epoch() override { return ++state_->play_epochs; }
    std::shared_ptr<const PlayFrame> latest_frame() const override {
        std::lock_guard lock(state_->mutex);
        return state_->play_frame;
    }
    void publish_graphics_state(const worker::GameGraphicsState& state) override {
        std::lock_guard lock(state_->mutex);
        state_->graphics_state = state;
        ++state_->graphics_publications;
    }

private:
    std::shared_ptr<FakeWorkerState> state_;
};

}  // namespace

StartFramePreparation fake_frame_preparation(std::shared_ptr<FakeWorkerState> state) {
    return [state](const FramePreparationRequest&) -> Result<PipelineHandle> {
        // Failed starts are counted too.
        ++state->starts;
        // The exchange clears the error, so one setting fails one start and the next succeeds.
        if (state->start_error) return Error(*std::exchange(state->start_error, std::nullopt));
        auto [sender, receiver] = make_unbounded_channel<WorkerEvent>();
        // Replaces the sender of any earlier worker, so send_event reaches only the newest one.
        state->events = std::move(sender);
        return PipelineHandle{std::make_unique<FakeFrameWorker>(state), std::move(receiver)};
    };
}

FakeHost::FakeHost() {
    worker->status.adapter = AdapterDescription{"Vulkan", "Fake GPU", "DiscreteGpu", false};
}

CreationContext FakeHost::context() const {
    CreationContext context;
    context.ui = ui;
    context.render_state = render_state;
    // The fakes are shared, not copied: the test sees through this host what the application does
    // with the context.
    context.start_frame_preparation = fake_frame_preparation(worker);
    context.file_dialogs = dialogs;
    return context;
}

}  // namespace zerel::editor
