// Converting the worker's frame records, with their inputs and present instants, for the profiler.
#include "editor/worker/profile_bridge.h"

namespace zerel::editor::worker {

namespace {

// Flattens one input record for the profiler. Instants that have not been reached yet are passed
// on as they stand, so an input still on its way to the screen converts like a finished one.
editor::InputTiming input_timing(const InputLatencyRecord& input) {
    InputTiming timing;
    timing.response_frame_id = input.response_frame_id;
    // Inputs without a UI instant count from when the worker took them.
    timing.received = input.event.received == Instant{} ? input.taken : input.event.received;
    timing.published = input.event.published;
    timing.source = input.event.source;
    timing.id = input.event.number;
    timing.response_requirement =
        input.event.needs_simulation ? ResponseRequirement::Simulation : ResponseRequirement::View;
    // The profiler's sampling instant is the worker's prepared instant.
    timing.sampled = input.prepared;
    timing.ui_submitted = input.ui_submitted;
    timing.ui_completed = input.ui_completed;
    timing.present_call = input.present_call;
    timing.present_return = input.present_return;
    return timing;
}

// Builds a profiler record from one worker frame. It reads the frame without locking, so the
// caller must hold the history mutex.
editor::FrameRecord frame_record(const ProfileFrame& frame) {
    editor::FrameRecord record;
    record.id = frame.id;
    record.cpu_start = frame.prepare_start;
    // The end of preparation is derived from the start plus the measured length, not read from a
    // stored instant. The cast turns fractional milliseconds into clock ticks: with nanosecond
    // ticks, 16.5 ms adds 16,500,000.
    record.ready = frame.prepare_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<float, std::milli>(frame.total_ms));
    record.prepare_ms = frame.total_ms;
    // Kinds at or above the stage count are left out, since the cast would otherwise produce a
    // stage that does not exist.
    for (const FrameSpan& span : frame.spans)
        if (span.kind < kCpuStageCount)
            record.cpu_spans.push_back({span.start, span.end, static_cast<CpuStage>(span.kind)});
    record.submitted = frame.submit_start;
    record.submit_end = frame.submit_end;
    record.completed = frame.gpu_completed;
    record.ui_submitted = frame.ui_submitted;
    record.ui_completed = frame.ui_completed;
    record.present_start = frame.present_start;
    record.present_end = frame.present_end;
    record.input_watermark = frame.input_watermark;
    for (const InputLatencyRecord& input : frame.inputs) record.inputs.push_back(input_timing(input));
    record.draws = frame.draws;
    record.size[0] = frame.size[0];
    record.size[1] = frame.size[1];
    record.objects = frame.objects;
    record.update_ms = frame.update_ms;
    record.fixed_steps = frame.fixed_steps;
    // Without a GPU readout the record's gpu member stays as constructed.
    if (frame.gpu) {
        // The span list starts empty and takes only passes with a known index, by the same rule as
        // the CPU spans.
        GpuTiming gpu{{}, frame.gpu->frame, frame.gpu->total_ms, frame.gpu->complete};
        for (const GpuPassReadout& pass : frame.gpu->passes)
            if (pass.pass < kGpuPassCount)
                gpu.spans.push_back({pass.start_ms, pass.end_ms, static_cast<GpuPass>(pass.pass)});
        record.gpu = std::move(gpu);
    }
    return record;
}

}  // namespace

std::vector<editor::FrameRecord> profiler_records(ProfileHistory& history) {
    // Held for the whole conversion, so all records belong to one state of the history. The caller
    // must not already hold this mutex.
    std::lock_guard lock(history.mutex);
    std::vector<editor::FrameRecord> records;
    records.reserve(history.value.size());
    for (const ProfileFrame& frame : history.value) records.push_back(frame_record(frame));
    return records;
}

}  // namespace zerel::editor::worker
