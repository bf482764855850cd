// The present tracker: UI submissions, their completions and present calls
// stamped into the profiler history.
#include "editor/worker/present_tracker.h"

namespace zerel::editor::worker {

// Submissions are counted in shared_, while gate_ tells the worker when the UI wants to paint.
// Both get the repaint callback: gate_ takes a copy, which has to come before the move into
// shared_, or it would receive an emptied function.
PresentTracker::PresentTracker(std::shared_ptr<ProfileHistory> history, std::function<void()> request_repaint,
                               std::optional<Sender<SubmissionDone>> observer, NamedThread observer_thread)
    : observer_(std::move(observer)),
      shared_(std::make_shared<Shared>()),
      observer_thread_(std::move(observer_thread)) {
    shared_->history = std::move(history);
    gate_->request_repaint = request_repaint;
    shared_->request_repaint = std::move(request_repaint);
}

PresentTracker::~PresentTracker() {
    // The order matters: a join while this sender still exists would wait on a loop that has not
    // been told to end.
    observer_.reset();  // ends the observer's receive loop
    if (observer_thread_.joinable()) observer_thread_.join();
}

void PresentTracker::configure_surface(const std::function<void()>& configure) {
    // The callback runs with the lock held, so it must not call submit, set_displayed_frame or
    // lock on this tracker: the mutex is not recursive.
    std::lock_guard lock(present_lock_);
    configure();
}

bool PresentTracker::may_paint(PaintTarget target) {
    if (shared_->in_flight.load() > 0) {
        // The count is read again after the flag is set. If the last submission completed between
        // the first read and this store, its callback saw no waiting paint and asked for no
        // repaint; the second read notices that and lets the paint go ahead.
        shared_->waiting.store(true);
        if (shared_->in_flight.load() > 0) return false;
        shared_->waiting.store(false);
    }
    if (target == PaintTarget::Offscreen) return true;
    // Behind two bands the present would wait for both: the worker holds the next band back and asks
    // again once one has ended.
    gate_->paint_wanted.store(true);
    // One band still on the GPU is accepted, two are not. paint_wanted stays set after a refusal,
    // and submit clears it once a paint goes out.
    return gate_->bands_on_gpu.load() <= 1;
}

GpuFrameHook::Submitted PresentTracker::submit(UiQueue& queue) {
    std::lock_guard lock(present_lock_);
    Submitted result;
    // The displayed key is resolved to a frame id, and a frame is reported as tracked only on the
    // first submission that shows it. With key 3 mapped to frame 41, the first call returns {true,
    // 41}; a repaint of the same frame returns an untracked result.
    if (auto it = state_.frame_by_key.find(state_.displayed_key); it != state_.frame_by_key.end()) {
        if (state_.last_tracked_frame != it->second) {
            result = {true, it->second};
            state_.last_tracked_frame = it->second;
        }
    }
    const Instant t = std::chrono::steady_clock::now();
    // Counted before the completion callback is registered, so its decrement can never run first
    // and wrap the unsigned count.
    shared_->in_flight.fetch_add(1);
    queue.submit();
    gate_->paint_wanted.store(false);
    if (result.tracked) {
        // The history mutex is taken inside the present lock. Code that needs both must keep this
        // order to avoid a deadlock.
        std::lock_guard history_lock(shared_->history->mutex);
        auto& history = shared_->history->value;
        if (ProfileFrame* frame = find_profile_frame(history, result.frame_id)) {
            if (!frame->ui_submitted) frame->ui_submitted = t;
            // The watermark bounds the inputs this frame answers, and they may sit in its own
            // record or in older ones. With a watermark of 12, unanswered inputs 11 and 12 are
            // assigned to this frame, while 13 waits for a later one.
            const uint64_t watermark = frame->input_watermark;
            for (ProfileFrame& older : history) {
                if (older.id > result.frame_id) continue;
                for (InputLatencyRecord& input : older.inputs) {
                    if (input.event.number > watermark || input.response_frame_id) continue;
                    input.response_frame_id = result.frame_id;
                    input.ui_submitted = t;
                }
            }
        }
    }
    SubmissionDone done = std::make_shared<std::atomic<bool>>(false);
    // The callback holds shared_ by its own reference and never touches the tracker, so it can
    // still run after the tracker is gone.
    queue.on_submitted_work_done([shared = shared_, tracked = result.tracked, frame_id = result.frame_id,
                                  done] { ui_submission_done(shared, tracked, frame_id, done); });
    if (observer_) observer_->try_send(SubmissionDone(done));  // a full or closed queue drops the flag
    return result;
}

void PresentTracker::ui_submission_done(const std::shared_ptr<Shared>& shared, bool tracked,
                                        uint64_t frame_id, const SubmissionDone& done) {
    // Untracked submissions skip the stamps but still lower the count and set the flag below.
    if (tracked) {
        const Instant t = std::chrono::steady_clock::now();
        std::lock_guard history_lock(shared->history->mutex);
        auto& history = shared->history->value;
        if (ProfileFrame* frame = find_profile_frame(history, frame_id); frame && !frame->ui_completed)
            frame->ui_completed = t;
        // Every record is searched because the answered inputs may be stored with frames older
        // than the one that answered them.
        for (ProfileFrame& record : history)
            for (InputLatencyRecord& input : record.inputs)
                if (input.response_frame_id == frame_id && !input.ui_completed) input.ui_completed = t;
    }
    // The count drops before the flag clears, so a skipped paint always gets its repaint.
    if (shared->in_flight.fetch_sub(1) == 1) {
        // The exchange consumes the request, so a refused paint leads to one repaint, asked for
        // when the last submission in flight ends.
        if (shared->waiting.exchange(false) && shared->request_repaint) shared->request_repaint();
    }
    done->store(true);
}

void PresentTracker::record_present(uint64_t frame_id, Instant before, Instant after) {
    std::lock_guard history_lock(shared_->history->mutex);
    auto& history = shared_->history->value;
    // A frame that has already left the history is skipped, yet inputs in the remaining records
    // that name it are still stamped. Stamps already set are kept.
    if (ProfileFrame* frame = find_profile_frame(history, frame_id)) {
        if (!frame->present_start) frame->present_start = before;
        if (!frame->present_end) frame->present_end = after;
    }
    for (ProfileFrame& record : history)
        for (InputLatencyRecord& input : record.inputs) {
            if (input.response_frame_id != frame_id) continue;
            if (!input.present_call) input.present_call = before;
            if (!input.present_return) input.present_return = after;
        }
}

void PresentTracker::set_displayed_frame(uint64_t key) {
    std::lock_guard lock(present_lock_);
    // The next submit looks up its frame through this key.
    state_.displayed_key = key;
}

// The mutex stays held for as long as the returned object lives, and the state reference must not
// be used after that.
PresentTracker::Locked PresentTracker::lock() { return {std::unique_lock(present_lock_), state_}; }

void PresentTracker::note_published(PresentState& state, uint64_t key, uint64_t frame_id) {
    // At most two entries remain. With key 4 displayed and keys 3 and 4 stored, publishing key 5
    // leaves 4 and 5, so a UI still showing 4 can find its frame.
    std::erase_if(state.frame_by_key, [&](const auto& entry) {
        return entry.first != key && entry.first != state.displayed_key;
    });
    state.frame_by_key[key] = frame_id;
}

}  // namespace zerel::editor::worker
