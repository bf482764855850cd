// The profiler's timing record of one prepared viewport frame, the bounded
// shared history of the newest 120 of them, and the statistics of one list
// of millisecond samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zerel::editor {

using ProfilerInstant = std::chrono::steady_clock::time_point;

enum class CpuStage : uint8_t {
    PhysicsScan,
    FixedScripts,
    FrameScripts,
    WorldSetup,
    Instances,
    SceneUniforms,
    RecordCommands,
    PublishChanges
};
inline constexpr size_t kCpuStageCount = 8;
std::string_view cpu_stage_name(CpuStage stage);

enum class GpuPass : uint8_t {
    ViewportTotal,
    AccelerationStructures,
    Raster,
    Sky,
    Geometry,
    TraceRays,
    TemporalReprojection,
    DenoiseToneMap,
    ReconstructionInputs,
    Reconstruction,
    ParticleSimulation,
    ParticleCulling,
    AlphaParticleSorting,
    ParticleSprites,
    EffectReflections
};
inline constexpr size_t kGpuPassCount = 15;
std::string_view gpu_pass_name(GpuPass pass);

enum class ResponseRequirement : uint8_t { View = 0, Simulation = 1 };

struct InputTiming {
    std::optional<uint64_t> response_frame_id;
    ProfilerInstant received;
    std::optional<ProfilerInstant> published;
    std::string_view source;
    uint64_t id = 0;
    ResponseRequirement response_requirement = ResponseRequirement::View;
    std::optional<ProfilerInstant> sampled;
    std::optional<ProfilerInstant> ui_submitted;
    std::optional<ProfilerInstant> ui_completed;
    std::optional<ProfilerInstant> present_call;
    std::optional<ProfilerInstant> present_return;
};

struct CpuSpan {
    ProfilerInstant start;
    ProfilerInstant end;
    CpuStage stage = CpuStage::PhysicsScan;
};

struct GpuPassSpan {
    float start_ms = 0.0f;
    float end_ms = 0.0f;
    GpuPass pass = GpuPass::ViewportTotal;
};

struct GpuTiming {
    std::vector<GpuPassSpan> spans;
    uint64_t frame_id = 0;
    float total_ms = 0.0f;
    bool complete = false;
};

struct FrameRecord {
    std::vector<InputTiming> inputs;
    std::vector<CpuSpan> cpu_spans;
    std::optional<GpuTiming> gpu;
    ProfilerInstant cpu_start;
    ProfilerInstant ready;
    std::optional<ProfilerInstant> submitted;
    std::optional<ProfilerInstant> submit_end;
    std::optional<ProfilerInstant> completed;
    std::optional<ProfilerInstant> ui_submitted;
    std::optional<ProfilerInstant> ui_completed;
    std::optional<ProfilerInstant> present_start;
    std::optional<ProfilerInstant> present_end;
    uint64_t id = 0;
    uint64_t input_watermark = 0;
    uint64_t fixed_steps = 0;
    uint32_t size[2] = {0, 0};
    uint64_t objects = 0;
    float update_ms = 0.0f;
    float prepare_ms = 0.0f;
    uint32_t draws = 0;
};

inline constexpr size_t kFrameHistoryCapacity = 120;

// The profiler window's selection and frozen copy, reset with the history.
struct ProfilerViewState {
    std::optional<std::vector<FrameRecord>> frozen_frames;
    std::optional<uint64_t> selected_frame;
};

// The newest 120 records, oldest first, behind one mutex.
class FrameHistory {
public:
    void push(FrameRecord record);
    void set_submit_times(uint64_t id, ProfilerInstant start, ProfilerInstant end);
    void set_completed(uint64_t id, ProfilerInstant at);
    std::vector<FrameRecord> snapshot() const;
    void clear();
    // Takes the worker's newest records (oldest first) in place of the held ones; records that a
    // clear removed stay out.
    void replace_from_worker(std::vector<FrameRecord> records);

    struct InputResponse {
        uint64_t id;
        ProfilerInstant received;
        ProfilerInstant ui_completed;
    };
    std::optional<InputResponse> latest_input_response() const;

private:
    FrameRecord* find(uint64_t id);  // the caller holds the mutex

    mutable std::mutex mutex_;
    std::deque<FrameRecord> records_;  // guarded by mutex_
    uint64_t newest_taken_ = 0;        // guarded by mutex_
    uint64_t cleared_through_ = 0;     // guarded by mutex_
};

// Empties the history and resets the window's view of it.
void clear_profile_history(ProfilerViewState& view, FrameHistory& history);

struct StageStats {
    uint64_t samples = 0;
    float latest = 0.0f;
    float mean = 0.0f;
    float p95 = 0.0f;
    float max = 0.0f;
};

// Statistics of the finite, non-negative samples; nothing when none is left.
std::optional<StageStats> stage_stats(std::vector<float> samples);

// The duration from a to b (0 when b is before a) in milliseconds, f32.
float duration_ms(ProfilerInstant a, ProfilerInstant b);

}  // namespace zerel::editor
