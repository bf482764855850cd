// The hand-off of a prepared frame: queue-depth and brief-effect gates, the
// profiler record, the GPU submission with its bookkeeping, the completion
// callback and the publication to the UI.
#include "editor/worker/frame_worker.h"

#include <algorithm>
#include <cmath>

namespace zerel::editor::worker {

namespace {

// Rises to a higher sample at once and falls slowly. From 10, a sample of 20 gives 20, while a
// sample of 5 gives 9.5. If the average is NaN the sample replaces it, so one bad value does not
// stick.
float peak_following(float current, float sample) {
    const float smoothed = 0.1f * sample + 0.9f * current;
    return (std::isnan(smoothed) || sample > smoothed) ? sample : smoothed;
}

}  // namespace

// Runs from the GPU completion callback, possibly on another thread. The status and history
// mutexes are taken one after the other, never together.
void on_frame_completed(WorkerStatusSlot& status, ProfileHistory& history, uint64_t frame, Instant submitted,
                        Instant now) {
    {
        std::lock_guard lock(status.mutex);
        WorkerStatus& value = status.value;
        std::erase_if(value.in_flight, [&](const InFlightFrame& entry) { return entry.frame == frame; });
        value.queue_latency_ms = float(to_ms(now - submitted));
        // A frame queued behind another only starts once that one ends. Submitted at 0 ms with the
        // previous completion at 8 and its own at 14, it has a queue latency of 14 ms but a GPU
        // time of 6 ms.
        const Instant start = value.last_completion ? std::max(submitted, *value.last_completion) : submitted;
        const float u = float(to_ms(now - start));
        value.gpu_frame_ms = value.gpu_frame_ms < u ? u : 0.1f * u + 0.9f * value.gpu_frame_ms;
        value.gpu_frame_ms = std::clamp(value.gpu_frame_ms, 0.1f, 100.0f);
        // Taking the later time keeps the last completion from moving backwards when callbacks
        // report out of order.
        value.last_completion = value.last_completion ? std::max(*value.last_completion, now) : now;
        value.last_frame_gpu = now - start;
    }
    std::lock_guard lock(history.mutex);
    if (ProfileFrame* record = find_profile_frame(history.value, frame)) record->gpu_completed = now;
}

// Each early return leaves the pending frame in place, so a later call can try again. When
// `resources_change` is set, both the brief-effect hold and the queue-depth gate are skipped.
void submit_prepared_frame(WorkerState& state, bool resources_change) {
    if (!state.pending_frame) return;
    WorkerClock<PipelineCommand>& clock = *state.clock;
    std::optional<uint64_t> presented;
    // The tracker's lock lasts for this statement only; it is taken again below for the
    // submission.
    if (state.tracker) presented = state.tracker->lock().state.last_tracked_frame;

    PendingFrame& pending = *state.pending_frame;
    if (pending.work && !resources_change) {
        BriefEffectTracker& brief = state.brief_effects;
        // The hold ends when the held frame, or a later one, has been presented, or when its
        // deadline passes, so a frame that is never presented cannot block the next for good.
        if (brief.hold_deadline) {
            const bool shown = presented && *presented >= brief.hold_frame;
            if (!shown && clock.now() < *brief.hold_deadline) return;
            brief.hold_deadline.reset();
        }
        // Both locks are needed together by `frames_held`. They are released at the end of this
        // block, before the status mutex is locked again below.
        std::lock_guard request_lock(state.shared.request->mutex);
        std::lock_guard lock(state.shared.status->mutex);
        const WorkerStatus& status = state.shared.status->value;
        if (status.in_flight.size() >= pending.record.queue_depth) return;
        if (frames_held(state.shared.request->value, status, clock.now())) return;
    }
    // Resetting the optional ends the life of what `pending` refers to; from here on only `frame`
    // may be used.
    PendingFrame frame = std::move(*state.pending_frame);
    state.pending_frame.reset();
    const uint64_t number = frame.record.frame;

    ProfileFrame profile;
    profile.id = number;
    profile.prepare_start = frame.record.prepare_start;
    profile.total_ms = frame.record.total_ms;
    profile.spans = frame.record.spans;
    profile.input_watermark = frame.record.max_input_seq;
    profile.inputs = frame.record.inputs;
    profile.draws = frame.record.draw.draws;
    profile.size[0] = frame.record.draw.size[0];
    profile.size[1] = frame.record.draw.size[1];
    profile.objects = frame.record.objects;
    profile.update_ms = frame.record.update_ms;
    profile.fixed_steps = frame.record.fixed_steps;
    // The record enters the history before the submission, so that both the completion callback
    // and the submit times below can find it by number. A frame without work is recorded too.
    push_profile_frame(*state.shared.history, std::move(profile));

    if (frame.work) {
        std::optional<PresentTracker::Locked> locked;
        // Held across the submission until the frame is noted as published, so whoever takes the
        // tracker's lock next finds both done.
        if (state.tracker) locked.emplace(state.tracker->lock());
        const Instant t_submit = clock.now();
        {
            std::lock_guard lock(state.shared.status->mutex);
            WorkerStatus& status = state.shared.status->value;
            // The entry must exist before the submission, as the callback may run on another
            // thread at once. Added afterwards, it could miss its own removal and count against
            // the queue depth from then on.
            status.in_flight.push_back({number, t_submit});
            ++status.submissions;
            status.timing.record_frame(t_submit);
        }
        state.renderer->submit(std::move(frame.work),
                               [status = state.shared.status, history = state.shared.history,
                                repaint = state.request_repaint, clock = state.clock, number, t_submit] {
                                   on_frame_completed(*status, *history, number, t_submit, clock->now());
                                   if (repaint) repaint();
                               });
        if (locked) PresentTracker::note_published(locked->state, frame.record.targets_generation, number);
        const Instant t_done = clock.now();
        {
            std::lock_guard lock(state.shared.status->mutex);
            float& submit_ms = state.shared.status->value.submit_ms;
            submit_ms = peak_following(submit_ms, float(to_ms(t_done - t_submit)));
        }
        {
            std::lock_guard lock(state.shared.history->mutex);
            if (ProfileFrame* record = find_profile_frame(state.shared.history->value, number)) {
                record->submit_start = t_submit;
                record->submit_end = t_done;
            }
        }
        // Released before `after_submit`, which needs no part of the tracker's state from here.
        locked.reset();
        state.renderer->after_submit();
        if (frame.record.brief_effect) {
            state.brief_effects.hold_frame = number;
            state.brief_effects.hold_deadline = clock.now() + kBriefEffectHold;
        }
    }
    // While bands remain to be submitted, the record waits in `state.banded`, and
    // `follow_banded_frame` publishes or drops it later.
    if (state.renderer->submitting_bands()) {
        state.banded = std::move(frame.record);
        return;
    }
    publish_frame_record(state, std::move(frame.record));
}

void publish_frame_record(WorkerState& state, FrameRecord record) {
    // `fetch_add` returns the old count, so the first published frame is number 1. The repaint
    // request comes after the record's lock is released, when the new record is already in place.
    record.rendered_frames = state.shared.frame_counter->fetch_add(1) + 1;
    {
        std::lock_guard lock(state.shared.record->mutex);
        state.shared.record->value = std::move(record);
    }
    if (state.request_repaint) state.request_repaint();
}

namespace {

// The view the UI asks for now differs from the one the frame shows.
bool view_moved(WorkerState& state, const FrameRecord& shown) {
    // A scene change counts as moved before the request is even looked at; without a request
    // nothing else can differ. While the game plays, the requested scene is not compared.
    if (state.scene_changed) return true;
    std::lock_guard lock(state.shared.request->mutex);
    const std::optional<FrameRequest>& request = state.shared.request->value;
    if (!request) return false;
    return request->view_serial != shown.view_serial || request->viewport_size[0] != shown.viewport_size[0] ||
           request->viewport_size[1] != shown.viewport_size[1] || !(request->settings == shown.requested) ||
           (!state.play_active && !draws_scene(state, request->scene));
}

}  // namespace

// Publishes the waiting record once no bands are left. If the view has moved and the renderer
// agrees to drop the rest, the record is discarded and a new frame asked for; otherwise the frame
// goes on.
void follow_banded_frame(WorkerState& state) {
    if (!state.banded) return;
    if (!state.renderer->submitting_bands()) {
        publish_frame_record(state, std::move(*state.banded));
        // Moving out of the optional's value does not empty it, so without this reset the next
        // call would publish the moved-from record.
        state.banded.reset();
    } else if (view_moved(state, *state.banded) && state.renderer->drop_bands(state.scene_opened)) {
        state.banded.reset();
        state.frame_needed = true;
    }
}

void settle_banded_frame(WorkerState& state) {
    // Dropped as above, with its record; else submitted now and published.
    follow_banded_frame(state);
    if (!state.banded) return;
    // This blocks while the renderer waits for each band. Afterwards no bands are left to submit,
    // so the second call takes the publishing branch.
    state.renderer->finish_bands();
    follow_banded_frame(state);
}

}  // namespace zerel::editor::worker
