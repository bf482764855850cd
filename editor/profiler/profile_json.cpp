// Frame record JSON and the profile document.
#include "editor/profiler/profile_json.h"

#include <cmath>
#include <string>

namespace zerel::editor {

namespace {

// A millisecond value widened from single precision; null when not finite.
JsonValue ms_value(float value) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) return JsonValue();
    // Widening keeps the exact single-precision value, so 0.1f comes out as about 0.100000001, not
    // 0.1.
    return JsonValue(static_cast<double>(value));
}

// A signed offset from the origin. duration_ms returns 0 for reversed arguments, so earlier
// instants are measured the other way round and negated: an input received 5 ms before the origin
// gives -5. Null when either instant is missing.
JsonValue rel(const std::optional<ProfilerInstant>& origin, const std::optional<ProfilerInstant>& at) {
    if (!origin || !at) return JsonValue();
    if (*at >= *origin) return ms_value(duration_ms(*origin, *at));
    return ms_value(-duration_ms(*at, *origin));
}

// Unlike rel, this has no sign: an end before its start gives 0, while a missing instant gives
// null. The two results therefore mean different things to a reader.
JsonValue dur(const std::optional<ProfilerInstant>& a, const std::optional<ProfilerInstant>& b) {
    if (!a || !b) return JsonValue();
    return ms_value(duration_ms(*a, *b));
}

JsonValue input_json(const FrameJsonContext& context, const FrameRecord& record, const InputTiming& input) {
    // Without a sampling time of its own, an input counts as sampled when its frame's CPU work
    // began. profile_sample_rows uses the same fallback; change both together, or the frame values
    // and the statistics will disagree.
    ProfilerInstant sample = input.sampled.value_or(record.cpu_start);
    JsonMap object;
    object.insert_or_assign("id", input.id);
    object.insert_or_assign("input_to_present_call_ms", dur(input.received, input.present_call));
    object.insert_or_assign("input_to_present_return_ms", dur(input.received, input.present_return));
    object.insert_or_assign("input_to_publish_ms", dur(input.received, input.published));
    object.insert_or_assign("input_to_sample_ms", dur(input.received, sample));
    object.insert_or_assign("input_to_ui_gpu_complete_ms", dur(input.received, input.ui_completed));
    object.insert_or_assign("input_to_ui_submit_ms", dur(input.received, input.ui_submitted));
    // Measured to the completion of the frame that holds the input, so inputs of one frame share
    // the same end point here.
    object.insert_or_assign("input_to_viewport_callback_ms", dur(input.received, record.completed));
    object.insert_or_assign("publish_to_sample_ms", dur(input.published, sample));
    object.insert_or_assign("received_ms", rel(context.origin, input.received));
    object.insert_or_assign("response_frame_id",
                            input.response_frame_id ? JsonValue(*input.response_frame_id) : JsonValue());
    object.insert_or_assign("response_requirement",
                            input.response_requirement == ResponseRequirement::View ? "view" : "simulation");
    object.insert_or_assign("source", input.source);
    return object;
}

// The end comes before the start in the parameter list. Both are JsonValue, so swapped arguments
// would compile and silently exchange the two offsets.
JsonValue span_json(JsonValue end, std::string_view stage, JsonValue start) {
    JsonMap object;
    object.insert_or_assign("end_ms", std::move(end));
    object.insert_or_assign("stage", stage);
    object.insert_or_assign("start_ms", std::move(start));
    return object;
}

// A neighbour duration: null unless `later` is at or after `earlier`.
JsonValue ordered_dur(const std::optional<ProfilerInstant>& earlier,
                      const std::optional<ProfilerInstant>& later) {
    // A reversed pair gives null here, where dur alone would report 0. Equal instants pass and do
    // give 0.
    if (!earlier || !later || *later < *earlier) return JsonValue();
    return dur(earlier, later);
}

// A comma ends each note, and adjacent literals without one are joined into a single string.
// Dropping a comma would merge two notes without an error. The array takes its size from the list,
// so notes can be added freely. The notes describe rules kept by the code below, such as null for
// missing times, and must change with it.
constexpr const char* kTimingNotes[] = {
    "All durations and offsets are milliseconds. CPU offsets share the oldest captured frame's monotonic "
    "origin; "
    "GPU offsets have a separate origin for each frame and are not calibrated to CPU time.",
    "CPU preparation and GPU execution overlap. Parent totals contain their child stages. Do not add them.",
    "Queue/callback latency includes preceding queue work, uploads, readback and callback delivery. Queue "
    "minus "
    "viewport does not isolate any one of these costs.",
    "Callback to next submit is observed host handoff delay, not a calibrated measurement of GPU idle time. "
    "Missing callbacks and timestamps are null, never zero.",
    "GPU viewport timestamps exclude the editor's UI layer drawing, presentation and earlier uploads. "
    "complete=false measures only supported pass boundaries.",
    "Input latency starts at validated MCP request receipt, native event dispatch, or headless UI "
    "gameplay-event "
    "processing. It excludes hardware/OS input delivery before those points. Markers follow the first UI GPU "
    "draw containing their input watermark, including skipped viewport renders.",
    "Present-call timestamps are host API boundaries, not display feedback. UI GPU completion is observed by "
    "a "
    "GPU-completion callback driven by a dedicated nonblocking poller at one-millisecond intervals; includes "
    "host polling/wake/callback delay. Neither establishes physical scanout or click-to-photon latency.",
    "This interface does not measure GPU hardware utilization or physical scanout.",
};

}  // namespace

JsonValue frame_record_json(const FrameJsonContext& context, size_t index, const FrameRecord& record) {
    // The neighbour is found by position, not by id. The first frame, a context without records,
    // or an index beyond the list plus one has no neighbour, and both values that need one become
    // null.
    const FrameRecord* previous = index > 0 && context.records && index - 1 < context.records->size()
                                      ? &(*context.records)[index - 1]
                                      : nullptr;
    JsonMap object;
    // Time from the previous frame's completion to this frame's submission. When this frame was
    // submitted before the previous one completed, the result is null.
    object.insert_or_assign("callback_to_next_submit_ms",
                            previous ? ordered_dur(previous->completed, record.submitted) : JsonValue());
    object.insert_or_assign("completed_ms", rel(context.origin, record.completed));
    JsonArray spans;
    // Spans keep their recorded order and stay separate, even when a stage occurs more than once;
    // summing per stage happens only in profile_sample_rows.
    for (const CpuSpan& span : record.cpu_spans)
        spans.push_back(span_json(rel(context.origin, span.end), cpu_stage_name(span.stage),
                                  rel(context.origin, span.start)));
    object.insert_or_assign("cpu_spans", std::move(spans));
    object.insert_or_assign("cpu_start_ms", rel(context.origin, record.cpu_start));
    object.insert_or_assign("cpu_submit_ms", dur(record.submitted, record.submit_end));
    object.insert_or_assign("cpu_worker_ms", dur(record.cpu_start, record.ready));
    object.insert_or_assign("draws", record.draws);
    // GPU span times are written as they stand, not shifted to the context's origin as CPU spans
    // are, so the two timelines cannot be compared directly. Without GPU timing the key is still
    // present, holding null.
    if (record.gpu) {
        JsonArray gpu_spans;
        for (const GpuPassSpan& span : record.gpu->spans)
            gpu_spans.push_back(
                span_json(ms_value(span.end_ms), gpu_pass_name(span.pass), ms_value(span.start_ms)));
        JsonMap gpu;
        gpu.insert_or_assign("complete", record.gpu->complete);
        gpu.insert_or_assign("frame_id", record.gpu->frame_id);
        gpu.insert_or_assign("spans", std::move(gpu_spans));
        gpu.insert_or_assign("total_ms", ms_value(record.gpu->total_ms));
        object.insert_or_assign("gpu", std::move(gpu));
    } else {
        object.insert_or_assign("gpu", JsonValue());
    }
    object.insert_or_assign("id", record.id);
    object.insert_or_assign("input_watermark", record.input_watermark);
    JsonArray inputs;
    // The record is passed along because an input needs its frame's CPU start and completion time.
    for (const InputTiming& input : record.inputs) inputs.push_back(input_json(context, record, input));
    object.insert_or_assign("inputs", std::move(inputs));
    object.insert_or_assign("fixed_steps", record.fixed_steps);
    object.insert_or_assign("objects", record.objects);
    object.insert_or_assign("prepare_ms", ms_value(record.prepare_ms));
    object.insert_or_assign("present_end_ms", rel(context.origin, record.present_end));
    object.insert_or_assign("present_start_ms", rel(context.origin, record.present_start));
    // Null until the record has both its submission and its completion time, which FrameHistory
    // sets in separate calls.
    object.insert_or_assign("queue_callback_ms", dur(record.submitted, record.completed));
    object.insert_or_assign("ready_ms", rel(context.origin, record.ready));
    object.insert_or_assign("ready_to_submit_ms", dur(record.ready, record.submitted));
    object.insert_or_assign("size", JsonArray{JsonValue(record.size[0]), JsonValue(record.size[1])});
    // Distance between the submissions of two neighbouring records, under the same ordering rule
    // as the callback value above.
    object.insert_or_assign("submission_interval_ms",
                            previous ? ordered_dur(previous->submitted, record.submitted) : JsonValue());
    object.insert_or_assign("submit_end_ms", rel(context.origin, record.submit_end));
    object.insert_or_assign("submitted_ms", rel(context.origin, record.submitted));
    object.insert_or_assign("ui_completed_ms", rel(context.origin, record.ui_completed));
    object.insert_or_assign("ui_submitted_ms", rel(context.origin, record.ui_submitted));
    object.insert_or_assign("update_ms", ms_value(record.update_ms));
    return object;
}

JsonValue stage_stats_json(const std::optional<StageStats>& stats, JsonValue fallback) {
    // The caller chooses what stands for "no statistics"; profile_json_of passes null, so the key
    // stays in the document.
    if (!stats) return fallback;
    JsonMap object;
    object.insert_or_assign("latest", ms_value(stats->latest));
    object.insert_or_assign("max", ms_value(stats->max));
    object.insert_or_assign("mean", ms_value(stats->mean));
    object.insert_or_assign("p95", ms_value(stats->p95));
    // Counts the samples left after stage_stats drops unusable ones, so it can be lower than the
    // number collected.
    object.insert_or_assign("samples", stats->samples);
    return object;
}

// The history's mutex is held only while the snapshot is copied; the document is then built from
// that copy, so recording is not blocked meanwhile.
JsonValue profile_json(const FrameHistory& history) { return profile_json_of(history.snapshot()); }

// Works in two passes: the first walks the records and collects one sample list per measure, the
// second names the lists and puts them in row order. Samples must be appended in history order,
// since stage_stats takes the last usable one as the latest.
std::vector<ProfileSampleRow> profile_sample_rows(const std::vector<FrameRecord>& records) {
    std::vector<float> cpu_worker, update, prepare, ready_to_submit, cpu_submit, queue_callback,
        input_to_sample, input_to_publish, publish_to_sample, input_to_viewport_callback,
        input_to_ui_gpu_complete, input_to_present_call, input_to_present_return, gpu_viewport,
        callback_to_next_submit, submission_interval, queue_minus_viewport;
    std::vector<float> cpu_stages[kCpuStageCount];
    std::vector<float> gpu_passes[kGpuPassCount];

    for (size_t i = 0; i < records.size(); ++i) {
        const FrameRecord& record = records[i];
        cpu_worker.push_back(duration_ms(record.cpu_start, record.ready));
        update.push_back(record.update_ms);
        prepare.push_back(record.prepare_ms);
        // A missing time adds no sample at all. Pushing 0 instead would pull the mean and p95
        // down.
        if (record.submitted) ready_to_submit.push_back(duration_ms(record.ready, *record.submitted));
        if (record.submitted && record.submit_end)
            cpu_submit.push_back(duration_ms(*record.submitted, *record.submit_end));
        if (record.submitted && record.completed)
            queue_callback.push_back(duration_ms(*record.submitted, *record.completed));
        // Samples here are per input, not per frame: a frame with three inputs adds three, and one
        // without inputs adds none.
        for (const InputTiming& input : record.inputs) {
            ProfilerInstant sample = input.sampled.value_or(record.cpu_start);
            input_to_sample.push_back(duration_ms(input.received, sample));
            // The publishing time splits the input's wait into two parts, so both lists grow
            // together.
            if (input.published) {
                input_to_publish.push_back(duration_ms(input.received, *input.published));
                publish_to_sample.push_back(duration_ms(*input.published, sample));
            }
            if (record.completed)
                input_to_viewport_callback.push_back(duration_ms(input.received, *record.completed));
            if (input.ui_completed)
                input_to_ui_gpu_complete.push_back(duration_ms(input.received, *input.ui_completed));
            if (input.present_call)
                input_to_present_call.push_back(duration_ms(input.received, *input.present_call));
            if (input.present_return)
                input_to_present_return.push_back(duration_ms(input.received, *input.present_return));
        }
        // Taken even when the timing is marked incomplete, unlike the queue difference further
        // down, which requires a complete one.
        if (record.gpu) gpu_viewport.push_back(record.gpu->total_ms);
        // The first record has no predecessor. For the others, a reversed pair is left out,
        // matching the null that frame_record_json writes for it.
        if (i > 0) {
            const FrameRecord& earlier = records[i - 1];
            if (earlier.completed && record.submitted && *record.submitted >= *earlier.completed)
                callback_to_next_submit.push_back(duration_ms(*earlier.completed, *record.submitted));
            if (earlier.submitted && record.submitted && *record.submitted >= *earlier.submitted)
                submission_interval.push_back(duration_ms(*earlier.submitted, *record.submitted));
        }
        if (record.gpu && record.gpu->complete && record.submitted && record.completed) {
            // With 9.5 ms from submission to callback and 7 ms of GPU time the sample is 2.5. With
            // 6 ms and 7 ms the difference of -1 is recorded as 0, as is NaN. Without this step
            // stage_stats would drop such samples and the sample count would shrink.
            float difference = duration_ms(*record.submitted, *record.completed) - record.gpu->total_ms;
            queue_minus_viewport.push_back(std::isnan(difference) || difference < 0.0f ? 0.0f : difference);
        }
        // Each record adds exactly one sample to each CPU stage: the sum of that stage's spans, or
        // 0 if it has none. Spans of 2 ms and 3 ms give one sample of 5. The mean therefore covers
        // the frames in which a stage did not run.
        for (size_t k = 0; k < kCpuStageCount; ++k) {
            float sum = 0.0f;
            for (const CpuSpan& span : record.cpu_spans)
                if (static_cast<size_t>(span.stage) == k) sum += duration_ms(span.start, span.end);
            cpu_stages[k].push_back(sum);
        }
        if (record.gpu) {
            // GPU passes follow a different rule: a pass the record lacks adds nothing, so its
            // mean covers only frames that hold it. Pass 0, the viewport total, is left out
            // because gpu_viewport already takes the total.
            for (size_t k = 1; k < kGpuPassCount; ++k) {
                for (const GpuPassSpan& span : record.gpu->spans) {
                    if (static_cast<size_t>(span.pass) != k) continue;
                    gpu_passes[k].push_back(span.end_ms - span.start_ms);
                    // Only the first span of a pass counts for a record; later ones are not added
                    // to it.
                    break;
                }
            }
        }
    }

    std::vector<ProfileSampleRow> rows;
    // Moves the list into the row, so each list may be handed over only once.
    auto row = [&](std::string key, std::string label, std::vector<float>& samples) {
        rows.push_back({std::move(key), std::move(label), std::move(samples), false});
    };
    // The order of these calls is the order of the window's rows: three totals, eight CPU stages
    // and nine latency or GPU rows make the first 20.
    row("cpu_worker_ms", "CPU worker total", cpu_worker);
    row("update_ms", "Update total", update);
    row("prepare_ms", "Prepare total", prepare);
    for (size_t k = 0; k < kCpuStageCount; ++k) {
        std::string name(cpu_stage_name(static_cast<CpuStage>(k)));
        // The key carries the "CPU " prefix and the label does not, so the second stage has the
        // key "CPU Fixed scripts" and the label "Fixed scripts".
        row("CPU " + name, name, cpu_stages[k]);
    }
    row("ready_to_submit_ms", "Ready ➡ submit", ready_to_submit);
    row("cpu_submit_ms", "CPU queue.submit", cpu_submit);
    row("queue_callback_ms", "Queue / callback latency", queue_callback);
    row("input_to_sample_ms", "Input ➡ view latch", input_to_sample);
    row("input_to_viewport_callback_ms", "Input ➡ viewport callback", input_to_viewport_callback);
    row("input_to_ui_gpu_complete_ms", "Input ➡ UI GPU completion", input_to_ui_gpu_complete);
    row("input_to_present_call_ms", "Input ➡ present call", input_to_present_call);
    row("gpu_viewport_ms", "GPU viewport / measured span", gpu_viewport);
    row("queue_minus_viewport_ms", "Queue minus viewport GPU", queue_minus_viewport);
    for (size_t k = 1; k < kGpuPassCount; ++k) {
        std::string name = "GPU " + std::string(gpu_pass_name(static_cast<GpuPass>(k)));
        row(name, name, gpu_passes[k]);
        // Marks the row just appended, so it must directly follow the row call.
        rows.back().gpu_pass = true;
    }
    // From here on the label is empty, which marks rows that appear only in the profile answer.
    row("input_to_publish_ms", "", input_to_publish);
    row("publish_to_sample_ms", "", publish_to_sample);
    row("input_to_present_return_ms", "", input_to_present_return);
    row("callback_to_next_submit_ms", "", callback_to_next_submit);
    row("submission_interval_ms", "", submission_interval);
    return rows;
}

// An empty history still gives a full document: an empty frame list, and null under every
// statistics key.
JsonValue profile_json_of(const std::vector<FrameRecord>& records) {
    JsonMap statistics;
    // The rows are temporaries, so their keys and samples are moved out instead of copied. Keys
    // must be unique, as insert_or_assign would let a later row replace an earlier one.
    for (ProfileSampleRow& row : profile_sample_rows(records))
        statistics.insert_or_assign(std::move(row.key),
                                    stage_stats_json(stage_stats(std::move(row.samples)), JsonValue()));

    FrameJsonContext context;
    // Relies on the records being oldest first. Every CPU offset in the document counts from this
    // instant, so the first frame's cpu_start_ms is 0.
    if (!records.empty()) context.origin = records.front().cpu_start;
    // Borrowed, not copied: the list must outlive the context, which holds here because both are
    // used only within this call.
    context.records = &records;
    JsonArray frames;
    for (size_t i = 0; i < records.size(); ++i) frames.push_back(frame_record_json(context, i, records[i]));
    JsonArray notes;
    for (const char* note : kTimingNotes) notes.push_back(note);

    JsonMap document;
    document.insert_or_assign("frames", std::move(frames));
    document.insert_or_assign("history_capacity", static_cast<uint64_t>(kFrameHistoryCapacity));
    document.insert_or_assign("statistics", std::move(statistics));
    document.insert_or_assign("timing_notes", std::move(notes));
    return document;
}

}  // namespace zerel::editor
