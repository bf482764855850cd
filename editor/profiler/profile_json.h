// The JSON forms of the profiler: one frame record, and the profile document
// (statistics of 39 stages, the frame timelines, the timing notes).
#pragma once

#include <optional>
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

// The profile document over a fresh copy of the history.
JsonValue profile_json(const FrameHistory& history);
JsonValue profile_json_of(const std::vector<FrameRecord>& records);

}  // namespace zerel::editor
