// The profiler window "Performance profiler · F8": frame rates, engine
// telemetry and frame scheduling, capture controls, the frame cost history,
// the timeline and GPU passes of the shown frame, and rolling statistics.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/app/host_interfaces.h"
#include "editor/profiler/frame_record.h"

namespace zerel::editor {

class EditorApp;
struct EditorUi;

// What the telemetry section reads; scheduling and its margin are edited.
struct TelemetryInputs {
    AdapterDescription device;
    std::string dlss_status;
    std::string hardware_rt_status;
    uint8_t scheduling = 0;  // 0 Late, 1 Immediate, 2 Throughput
    float scheduling_margin_ms = 0.0f;
    std::vector<float> ui_frame_intervals;  // oldest first
    std::optional<ParticleStats> particles;
    uint64_t workers = 0;
    uint64_t submitted_items = 0;
    double dropped_catch_up_seconds = 0.0;
    uint64_t prepared_frames = 0;
    uint64_t game_ui_widgets = 0, game_ui_text_bytes = 0, game_ui_points = 0;
    float latest_update_ms = 0, latest_prepare_ms = 0, latest_gpu_queue_ms = 0;
    float snapshot_age_ms = 0;
    uint64_t reused_ui_polls = 0, missed_deadlines = 0;
};

struct ProfilerWindowInputs {
    float render_fps = 0, render_frame_ms = 0, ui_fps = 0;
    ProfilerViewState* view = nullptr;
    std::shared_ptr<FrameHistory> history;
    float ui_build_ms = 0, ui_device_poll_ms = 0, snapshot_age_ms = 0;
    uint64_t reused_ui_polls = 0, missed_deadlines = 0;
    bool gpu_timestamps_supported = false;
    std::optional<TelemetryInputs> telemetry;
};

enum class CaptureControl : uint8_t { Freeze, Follow, Clear };
// One click on a capture control: Freeze toggles the frozen copy, Follow
// drops the selection, Clear empties the history and both fields.
void apply_capture_control(ProfilerViewState& view, FrameHistory& history, CaptureControl control);

// The frame the window details: the selected one when listed, else the
// newest completed one (with GPU timings when the device has them), else
// the newest; none for an empty list.
std::optional<size_t> shown_frame_index(const std::vector<FrameRecord>& frames,
                                        std::optional<uint64_t> selected, bool gpu_timestamps_supported);

// One row of the rolling statistics as drawn: the label and the five cells.
struct StatisticsRowText {
    std::string label;
    std::array<std::string, 5> cells;  // latest, mean, p95, max, samples; "—" without statistics
};
std::vector<StatisticsRowText> stage_statistics_rows(const std::vector<FrameRecord>& frames);

// The inputs as the editor holds them this frame.
ProfilerWindowInputs profiler_inputs(EditorApp& app, const EditorUi& ui);
// Writes the edited scheduling back as render requests.
void store_scheduling(EditorApp& app, const TelemetryInputs& before, const TelemetryInputs& after);

void show_profiler_window(ProfilerWindowInputs& inputs);
void show_engine_telemetry(TelemetryInputs& telemetry);
void show_scheduling_choice(uint8_t& value);
// A note in the small text style and the weak text colour.
void small_weak_label(std::string_view text);
// The window, while ui.profiler_open is set.
void show_profiler(EditorApp& app, EditorUi& ui);

}  // namespace zerel::editor
