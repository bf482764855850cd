// Follows each prepared frame and each input from the worker's submission to
// the screen. Its present lock serialises every GPU queue submission and
// surface configuration of the editor; the worker holds it around its own
// submission. One record serves the worker's hand-off (the newest presented
// frame, the latest frame per targets generation) and the UI's present hook.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/thread/channel.h"
#include "core/thread/named_thread.h"
#include "editor/app/gpu_frame_hook.h"
#include "editor/worker/band_gate.h"
#include "editor/worker/latency_observer.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

using editor::GpuFrameHook;
using editor::UiQueue;

// Guarded by the present lock.
struct PresentState {
    std::optional<uint64_t> last_tracked_frame;
    std::unordered_map<uint64_t, uint64_t> frame_by_key;  // targets generation → frame id
    uint64_t displayed_key = 0;
};

// The profiler's frame hook, installed in the render state for the window and the headless frame.
class PresentTracker final : public GpuFrameHook {
public:
    PresentTracker(std::shared_ptr<ProfileHistory> history, std::function<void()> request_repaint,
                   std::optional<Sender<SubmissionDone>> observer, NamedThread observer_thread);
    // Closes the observer's queue, then joins the observer.
    ~PresentTracker() override;

    void configure_surface(const std::function<void()>& configure) override;
    bool may_paint(PaintTarget target) override;
    Submitted submit(UiQueue& queue) override;
    void record_present(uint64_t frame_id, Instant before, Instant after) override;

    // The viewport took a newly published frame.
    void set_displayed_frame(uint64_t key);

    // The present lock with the state it guards; the worker holds it around
    // its submission step.
    struct Locked {
        std::unique_lock<std::mutex> lock;
        PresentState& state;
    };
    Locked lock();

    // Under the present lock: keeps the entries of `key` and of the displayed
    // key, then maps `key` to `frame_id`.
    static void note_published(PresentState& state, uint64_t key, uint64_t frame_id);

    uint64_t in_flight() const { return shared_->in_flight.load(); }
    const std::shared_ptr<BandGate>& band_gate() const { return gate_; }

private:
    struct Shared {
        std::shared_ptr<ProfileHistory> history;
        std::function<void()> request_repaint;
        std::atomic<uint64_t> in_flight{0};
        std::atomic<bool> waiting{false};
    };
    static void ui_submission_done(const std::shared_ptr<Shared>& shared, bool tracked, uint64_t frame_id,
                                   const SubmissionDone& done);

    std::optional<Sender<SubmissionDone>> observer_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<BandGate> gate_ = std::make_shared<BandGate>();
    std::mutex present_lock_;
    PresentState state_;
    NamedThread observer_thread_;
};

}  // namespace zerel::editor::worker
