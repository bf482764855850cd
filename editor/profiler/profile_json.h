// The JSON forms of the profiler: one frame record, and the profile document
// (statistics of 39 stages, the frame timelines, the timing notes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "editor/profiler/frame_record.h"

namespace zerel::editor {

struct FrameJsonContext {
    std::optional<ProfilerInstant> origin;
    const std::vector<FrameRecord>* records = nullptr;
};

// The 26-key frame object of records[index].
JsonValue frame_record_json(const FrameJsonContext& context, size_t index, const FrameRecord& record);

// {latest, max, mean, p95, samples}, or `fallback` without statistics.
JsonValue stage_stats_json(const std::optional<StageStats>& stats, JsonValue fallback);

// One statistics row: the profile answer's key, the profiler window's label
// (empty for rows only the answer has) and the row's samples in history order.
struct ProfileSampleRow {
    std::string key;
    std::string label;
    std::vector<float> samples;
    bool gpu_pass = false;  // shown in the window only when a record holds the pass
};
// Every row: the window's rows 1 to 20 in its order, then the GPU passes 1
// to 14, then the answer's other rows.
std::vector<ProfileSampleRow> profile_sample_rows(const std::vector<FrameRecord>& records);

// The profile document over a fresh copy of the history.
JsonValue profile_json(const FrameHistory& history);
JsonValue profile_json_of(const std::vector<FrameRecord>& records);

}  // namespace zerel::editor
