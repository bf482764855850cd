// The UI submission profiler: in-flight count, skipped flag and the bounded record list.
#include "editor/app/gpu_frame_hook.h"

#include <algorithm>

namespace zerel::editor {

// The state is shared so that completion callbacks can hold it weakly and may run after the
// profiler is gone.
UiSubmissionProfiler::UiSubmissionProfiler(std::function<void()> repaint)
    : state_(std::make_shared<State>()) {
    state_->repaint = std::move(repaint);
}

// A refusal is remembered until the next call: with one submission in flight this sets `skipped`
// and returns false, and the completion that brings the count to 0 then asks for a repaint.
bool UiSubmissionProfiler::may_paint() {
    std::lock_guard lock(state_->mutex);
    state_->skipped = state_->in_flight != 0;
    return !state_->skipped;
}

std::optional<gpu::SubmissionIndex> UiSubmissionProfiler::submit(
    gpu::Device& device, const std::function<void(void* queue)>& work) {
    {
        // Counted before the work is handed over, so a concurrent may_paint() already refuses; the
        // lock is released before calling the device.
        std::lock_guard lock(state_->mutex);
        ++state_->in_flight;
    }
    const gpu::SubmissionIndex index = device.submit_native(work);
    {
        // The record must exist before the callback is registered, since that callback may run
        // immediately. At kRecords entries the oldest makes room.
        std::lock_guard lock(state_->mutex);
        if (state_->records.size() == kRecords) state_->records.pop_front();
        state_->records.push_back({index, std::nullopt, std::nullopt, std::nullopt});
    }
    // Runs in a later device poll, or at once when the device is lost.
    device.on_submitted_work_done([weak = std::weak_ptr<State>(state_), index] {
        auto state = weak.lock();
        if (!state) return;
        std::function<void()> repaint;
        {
            std::lock_guard lock(state->mutex);
            // The check keeps the count from going below zero.
            if (state->in_flight) --state->in_flight;
            auto record = std::find_if(state->records.begin(), state->records.end(),
                                       [&](const UiSubmissionRecord& r) { return r.index == index; });
            // The record may already have been pushed out by newer ones; the count drops all the
            // same.
            if (record != state->records.end()) record->completed = std::chrono::steady_clock::now();
            if (state->skipped && state->in_flight == 0) repaint = state->repaint;
        }
        // Called after unlocking, because a repaint that reaches may_paint() would deadlock on the
        // non-recursive mutex.
        if (repaint) repaint();
    });
    return index;
}

// An index whose record is no longer kept is ignored.
void UiSubmissionProfiler::frame_submitted(gpu::SubmissionIndex index, Instant before, Instant after) {
    std::lock_guard lock(state_->mutex);
    for (UiSubmissionRecord& record : state_->records)
        if (record.index == index) {
            record.before = before;
            record.after = after;
        }
}

size_t UiSubmissionProfiler::in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->in_flight;
}

bool UiSubmissionProfiler::skipped() const {
    std::lock_guard lock(state_->mutex);
    return state_->skipped;
}

// Returns a copy, oldest first, that later submissions do not change.
std::vector<UiSubmissionRecord> UiSubmissionProfiler::records() const {
    std::lock_guard lock(state_->mutex);
    return {state_->records.begin(), state_->records.end()};
}

}  // namespace zerel::editor
