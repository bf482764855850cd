// The profiler window. Everything is drawn anew from one copy of the frame
// history (or the frozen copy) per drawing; only the view state persists.
//
// Contents: view state · statistics rows · inputs · telemetry · cost history ·
// timeline · GPU passes · the window.
#include "editor/ui/shell/profiler_window.h"
#include "editor/ui/window_titles.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/profiler/profile_json.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/row_flow.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/window_places.h"

namespace zerel::editor {

namespace {

// Blue, green and orange each stand for one series of the cost history: CPU, GPU and queue. The
// legend in show_profiler_window uses the same constants, so a series and its name stay alike.
constexpr ImU32 kBlue = IM_COL32(83, 174, 223, 255);
constexpr ImU32 kProfilerGreen = IM_COL32(116, 195, 106, 255);
constexpr ImU32 kOrange = IM_COL32(231, 166, 75, 255);
constexpr ImU32 kPurple = IM_COL32(189, 137, 222, 255);
constexpr ImU32 kProfilerAmber = IM_COL32(240, 196, 85, 255);
constexpr ImU32 kLightGrey = IM_COL32(220, 220, 220, 255);
constexpr ImU32 kMidGrey = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kDarkGrey = IM_COL32(60, 60, 60, 255);
constexpr ImU32 kDarkerGrey = IM_COL32(45, 45, 45, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
// Indexed by the numeric value of CpuStage, for the timeline bars as well as the stage legend, so
// the order must follow that enum. A stage added without a colour here would get 0, which is fully
// transparent.
constexpr ImU32 kStageColours[kCpuStageCount] = {
    kOrange, IM_COL32(229, 122, 113, 255), kPurple,        IM_COL32(120, 137, 160, 255),
    kBlue,   IM_COL32(70, 196, 177, 255),  kProfilerGreen, IM_COL32(209, 180, 113, 255)};

// These are the names the render settings store; the position is the byte used by the telemetry.
// profiler_inputs turns name into position and store_scheduling turns it back, and
// show_scheduling_choice lists its labels in the same order.
constexpr const char* kSchedulingNames[] = {"Late", "Immediate", "Throughput"};

// Returns a new string, so a c_str() taken straight from the call is good until the end of that
// statement and no longer.
std::string text(std::string_view value) { return display_text(value); }

void small_label(std::string_view value) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text(value).c_str());
    ImGui::PopTextWrapPos();
}

// The draw list turns the text into glyph quads during the call, so the local string need not
// outlive it. Painted text takes no layout space; the caller must have reserved the area.
void painted_text(ImDrawList* list, float size, ImVec2 at, ImU32 colour, std::string_view value) {
    std::string shown = text(value);
    list->AddText(ImGui::GetFont(), size, at, colour, shown.c_str());
}

// Measures with the same font and the same display_text conversion as painted_text, which is what
// makes right-aligned and centred labels land correctly. FLT_MAX with a wrap width of 0 means a
// single unbroken line.
ImVec2 text_extent(float size, std::string_view value) {
    std::string shown = text(value);
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
}

// Needs both ends of the interval. A frame still in flight gives no value instead of 0, so the
// plot shows a gap and the tooltip says pending.
std::optional<float> queue_ms(const FrameRecord& frame) {
    if (!frame.submitted || !frame.completed) return std::nullopt;
    return duration_ms(*frame.submitted, *frame.completed);
}

std::optional<float> gpu_ms(const FrameRecord& frame) {
    if (!frame.gpu) return std::nullopt;
    return frame.gpu->total_ms;
}

std::string ms_or_pending(std::optional<float> value) {
    return value ? fmt::format("{:.2f} ms", *value) : std::string("pending / unavailable");
}

}  // namespace

// ---- View state ---------------------------------------------------------------------------------

void apply_capture_control(ProfilerViewState& view, FrameHistory& history, CaptureControl control) {
    switch (control) {
        case CaptureControl::Freeze:
            // Freeze is a toggle: the first use stores a copy of the history, the next drops it
            // and the window goes back to live records. The selected frame is kept in both
            // directions.
            if (view.frozen_frames)
                view.frozen_frames.reset();
            else
                view.frozen_frames = history.snapshot();
            break;
        case CaptureControl::Follow:
            // With no selection, shown_frame_index picks the newest finished frame. A frozen copy
            // stays in place, so in that case it is the newest of the frozen records.
            view.selected_frame.reset();
            break;
        case CaptureControl::Clear:
            clear_profile_history(view, history);
            break;
    }
}

// Looks for the selected id first, then for the newest finished frame, then settles for the last
// record, so the result is empty for an empty list alone. With ids 7, 8, 9, where 9 is not
// completed, and a selection of 5 that is no longer listed, the result is index 1.
std::optional<size_t> shown_frame_index(const std::vector<FrameRecord>& frames,
                                        std::optional<uint64_t> selected, bool gpu_timestamps_supported) {
    if (frames.empty()) return std::nullopt;
    // The selection is an id because positions shift as records enter and leave the history. An id
    // that is not found falls through to the automatic choice.
    if (selected) {
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].id == *selected) return i;
    }
    // Counting down with the test before the decrement visits the last index first and stops after
    // 0 without wrapping. Where timestamps are supported, a completed frame whose GPU result has
    // not arrived is passed over, so the GPU section has something to show.
    for (size_t i = frames.size(); i-- > 0;)
        if (frames[i].completed && (!gpu_timestamps_supported || frames[i].gpu)) return i;
    return frames.size() - 1;
}

// ---- Statistics rows ----------------------------------------------------------------------------

std::vector<StatisticsRowText> stage_statistics_rows(const std::vector<FrameRecord>& frames) {
    std::vector<StatisticsRowText> rows;
    // The rows belong to a temporary that lives as long as the loop, so their samples can be moved
    // out below. The test for empty samples has to come before that move.
    for (ProfileSampleRow& row : profile_sample_rows(frames)) {
        if (row.label.empty()) continue;
        if (row.gpu_pass && row.samples.empty()) continue;  // the pass occurs in no record
        // The dashes remain if stage_stats gives no result, so a CPU stage without samples keeps
        // its row, while a GPU pass without samples was dropped above.
        StatisticsRowText shown{row.label, {"—", "—", "—", "—", "—"}};
        if (std::optional<StageStats> stats = stage_stats(std::move(row.samples))) {
            shown.cells = {fmt::format("{:.2f}", stats->latest), fmt::format("{:.2f}", stats->mean),
                           fmt::format("{:.2f}", stats->p95), fmt::format("{:.2f}", stats->max),
                           fmt::format("{}", stats->samples)};
        }
        rows.push_back(std::move(shown));
    }
    return rows;
}

namespace {

// Must be called inside an open table of six columns: the six headers fill the first row, and each
// later row takes one label and five cells.
void show_stage_statistics(const std::vector<FrameRecord>& frames) {
    for (const char* header : {"Stage", "Latest", "Mean", "P95", "Max", "Samples"}) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(header);
    }
    for (const StatisticsRowText& row : stage_statistics_rows(frames)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(text(row.label).c_str());
        for (const std::string& cell : row.cells) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(text(cell).c_str());
        }
    }
}

}  // namespace

// ---- Inputs --------------------------------------------------------------------------------------

ProfilerWindowInputs profiler_inputs(EditorApp& app, const EditorUi& ui) {
    MonotonicInstant now = app.clock();
    WorkerStatusReport status;
    // Without a worker the report stays at its defaults, and the window is still filled from them.
    if (app.pipeline.worker) status = app.pipeline.worker->status();
    ProfilerWindowInputs inputs;
    inputs.render_fps = static_cast<float>(app.render_frame_timing.frames_per_second(now));
    inputs.render_frame_ms = static_cast<float>(app.render_frame_timing.mean_frame_ms(now));
    inputs.ui_fps = static_cast<float>(app.ui_frame_timing.frames_per_second(now));
    // The view is a pointer into the app, so clicks in the window change the app's state at once.
    // The telemetry below is a copy, and edits to it need store_scheduling to reach the settings.
    inputs.view = &app.profiler_view;
    inputs.history = app.frame_history;
    inputs.ui_build_ms = ui.ui_pass_ms;
    // A measurement that is absent is shown as 0.00 ms.
    inputs.ui_device_poll_ms = status.ui_device_poll_ms.value_or(0.0f);
    inputs.snapshot_age_ms = status.snapshot_age_ms.value_or(0.0f);
    inputs.reused_ui_polls = status.reused_ui_polls;
    inputs.missed_deadlines = status.missed_deadlines;
    inputs.gpu_timestamps_supported = status.gpu_timestamps_supported;

    TelemetryInputs telemetry;
    telemetry.device = status.adapter;
    telemetry.dlss_status = status.nvidia_rr_status;
    telemetry.hardware_rt_status = status.hardware_rt_status;
    const RenderSettings& settings = app.render_settings;
    // A name that matches none of the three leaves the default byte in place. store_scheduling
    // writes on a difference alone, so merely drawing the window does not replace such a name.
    for (uint8_t i = 0; i < 3; ++i)
        if (settings.scheduling == kSchedulingNames[i]) telemetry.scheduling = i;
    telemetry.scheduling_margin_ms = settings.slack_ms;
    telemetry.ui_frame_intervals.assign(ui.frame_ms_history.begin(), ui.frame_ms_history.end());
    telemetry.particles = status.particles;
    telemetry.workers = status.workers;
    telemetry.submitted_items = status.submitted_items;
    telemetry.dropped_catch_up_seconds = status.dropped_catch_up_seconds;
    telemetry.prepared_frames = status.rendered_frames;
    telemetry.game_ui_widgets = status.game_ui_dropped_widgets;
    telemetry.game_ui_text_bytes = status.game_ui_dropped_text_bytes;
    telemetry.game_ui_points = status.game_ui_dropped_points;
    // This takes the live history, not a frozen copy, so the telemetry figures move on while
    // capture is frozen.
    std::vector<FrameRecord> frames = app.frame_history->snapshot();
    if (!frames.empty()) {
        telemetry.latest_update_ms = frames.back().update_ms;
        telemetry.latest_prepare_ms = frames.back().prepare_ms;
        // The newest record may still be in flight; its queue time then reads 0.
        telemetry.latest_gpu_queue_ms = queue_ms(frames.back()).value_or(0.0f);
    }
    telemetry.snapshot_age_ms = inputs.snapshot_age_ms;
    telemetry.reused_ui_polls = status.reused_ui_polls;
    telemetry.missed_deadlines = status.missed_deadlines;
    inputs.telemetry = std::move(telemetry);
    return inputs;
}

// Compares the telemetry before and after drawing and writes back just the fields the user
// changed. Exact float comparison fits, because an untouched margin is a plain copy. Changing both
// fields still sends one notification.
void store_scheduling(EditorApp& app, const TelemetryInputs& before, const TelemetryInputs& after) {
    RenderSettings& settings = app.render_settings;
    const bool scheduling = after.scheduling != before.scheduling;
    const bool slack = after.scheduling_margin_ms != before.scheduling_margin_ms;
    // The remainder keeps the index within the three names whatever the byte holds.
    if (scheduling) settings.scheduling = kSchedulingNames[after.scheduling % 3];
    if (slack) settings.slack_ms = after.scheduling_margin_ms;
    if (scheduling || slack) app.send_view_settings_changed();
}

// ---- Telemetry -----------------------------------------------------------------------------------

namespace {

// The size of the small de-emphasised notes, in points.
constexpr float kSmallLabelPoints = 11.0f;

// A section heading in the bold face.
void strong_label(std::string_view value) {
    ImGui::PushFont(text_face(TextFace::Bold));
    ImGui::TextUnformatted(text(value).c_str());
    ImGui::PopFont();
}

}  // namespace

void small_weak_label(std::string_view value) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    // Font size is the base size times the window scale, so dividing by the present size and
    // multiplying by the present scale yields the factor for 11 points. At a size of 32 with scale
    // 2, 11 / 32 * 2 is 0.6875, and the base of 16 times that is 11.
    ImGui::SetWindowFontScale(kSmallLabelPoints / ImGui::GetFontSize() *
                              ImGui::GetCurrentWindow()->FontWindowScale);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text(value).c_str());
    ImGui::PopTextWrapPos();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
}

// The three frame-scheduling values as one row of selectable values over one byte (0 near deadline,
// 1 immediately, 2 maximum throughput), each with the trade-off as its hover text.
void show_scheduling_choice(uint8_t& value) {
    struct Choice {
        const char* label;
        const char* hint;
    };
    // The position in this array is the value stored, so reordering the rows would change the
    // meaning of the byte.
    static constexpr Choice kChoices[] = {
        {"Near deadline", "Prepare as late as possible before the GPU handoff: lowest input latency."},
        {"Immediately", "Prepare as soon as the previous frame is accepted."},
        {"Maximum throughput", "Up to two viewport frames queued: highest frame rate, more latency."}};
    for (uint8_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        // The explicit size limits the row to its label; by default a selectable stretches over
        // the remaining width and would leave no room for the next one on the line.
        if (ImGui::Selectable(kChoices[i].label, value == i, 0, ImGui::CalcTextSize(kChoices[i].label)))
            value = i;
        note_item(kChoices[i].label);
        item_tooltip(kChoices[i].hint);
    }
}

// The parameter is not const because two fields, scheduling and scheduling_margin_ms, are edited
// in place; the rest is only read. The caller compares those two afterwards to learn what to
// store.
void show_engine_telemetry(TelemetryInputs& t) {
    strong_label("Render device");
    ImGui::TextUnformatted(
        text(fmt::format("{} · {} · {}", t.device.name, t.device.backend, t.device.device_type)).c_str());
    if (t.device.software)
        ImGui::TextColored(ImColor(kShellRed),
                           "Software rendering on the CPU. A hardware GPU adapter was not selected.");
    ImGui::TextUnformatted(text(fmt::format("Path tracing: compute shaders · hardware RT: {} · DLSS: {}",
                                            t.hardware_rt_status, t.dlss_status))
                               .c_str());
    // The particle section is left out altogether when the status carries no particle counts.
    if (t.particles) {
        const ParticleStats& p = *t.particles;
        ImGui::Separator();
        strong_label("GPU particles");
        ImGui::TextUnformatted(
            text(fmt::format("{} live / {} reserved slots · {} emitters", p.live, p.reserved, p.emitters))
                .c_str());
        ImGui::TextUnformatted(text(fmt::format("{} additive · {} alpha · {} secondary ({} omitted)",
                                                p.additive, p.alpha, p.secondary, p.secondary_omitted))
                                   .c_str());
        // Dividing by 1048576 turns bytes into MiB: 3145728 bytes read as 3.00.
        ImGui::TextUnformatted(
            text(fmt::format(
                     "{:.2f} MiB storage · {} rejected snapshots · {} dropped bursts · {} stale bursts",
                     static_cast<double>(p.gpu_storage_bytes) / 1048576.0, p.rejected_snapshots,
                     p.dropped_bursts, p.stale_bursts))
                .c_str());
        small_weak_label("Counts arrive asynchronously; simulation never waits for diagnostics.");
    }
    ImGui::Separator();
    strong_label("Parallel computation");
    ImGui::TextUnformatted(
        text(fmt::format("{} · {} submitted items · fixed simulation 60 Hz · {:.3f}s dropped catch-up time",
                         counted(t.workers, "work-stealing CPU worker"), t.submitted_items,
                         t.dropped_catch_up_seconds))
            .c_str());
    small_weak_label(
        "Set --workers N at launch. Rust: JobSystem map / map_reduce / join. C#: Jobs.For / Map / "
        "MapReduce.");
    // The line appears once at least one of the three dropped counts is not zero.
    if (t.game_ui_widgets || t.game_ui_text_bytes || t.game_ui_points)
        ImGui::TextUnformatted(
            text(fmt::format("Game UI over budget this session: {} widgets · {} text bytes · {} "
                             "points dropped",
                             t.game_ui_widgets, t.game_ui_text_bytes, t.game_ui_points))
                .c_str());
    ImGui::Separator();
    strong_label("Frame scheduling");
    show_scheduling_choice(t.scheduling);
    // Read after the choice row, so a click brings up or removes the note in the same drawing.
    if (t.scheduling == 2)
        small_weak_label(
            "Prepares close to the GPU handoff, with up to two viewport frames queued. A larger deadline "
            "margin adds headroom and input latency.");
    // A typed value is kept within the range, as the render settings command refuses one outside it.
    ImGui::SliderFloat("Deadline margin (ms)", &t.scheduling_margin_ms, 0.0f, 10.0f, "%.3f",
                       ImGuiSliderFlags_AlwaysClamp);
    item_tooltip(
        "Headroom kept before the presentation deadline. Larger values miss fewer deadlines but add input "
        "latency.");
    ImGui::TextUnformatted(text(fmt::format("Update {:.2f} ms · prepare {:.2f} ms · GPU queue {:.2f} ms",
                                            t.latest_update_ms, t.latest_prepare_ms, t.latest_gpu_queue_ms))
                               .c_str());
    ImGui::TextUnformatted(
        text(fmt::format(
                 "Snapshot age {:.2f} ms · {} prepared frames · {} reused UI frames · {} late packages",
                 t.snapshot_age_ms, t.prepared_frames, t.reused_ui_polls, t.missed_deadlines))
            .c_str());
    small_weak_label(
        "Preparation overlaps GPU work. Queue timing includes driver and callback delay; it is not pure GPU "
        "execution time.");
    ImGui::Separator();
    strong_label("UI frame intervals");
    // The width is kept at 1 or more, so a very narrow window cannot produce an empty or negative
    // plot.
    ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 65.0f);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    // The dummy item reserves the area in the layout; the lines are then painted over it at the
    // saved origin.
    ImGui::Dummy(size);
    size_t n = t.ui_frame_intervals.size();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Maps interval k to a point: 10 ms out of 40 gives 0.25, or 16.25 pixels above the bottom of
    // the 65 pixel plot, and longer intervals than 40 ms lie flat along the top. It divides by n -
    // 1, so it may be called only with two or more intervals.
    auto point = [&](size_t k) {
        float c = std::clamp(t.ui_frame_intervals[k] / 40.0f, 0.0f, 1.0f);
        return ImVec2(origin.x + static_cast<float>(k) / static_cast<float>(n - 1) * size.x,
                      origin.y + size.y - c * size.y);
    };
    // Starting at 1 means that zero or one interval draws nothing and never calls point.
    for (size_t i = 1; i < n; ++i) list->AddLine(point(i - 1), point(i), kBlue, 1.5f);
    small_weak_label("UI intervals including presentation waits, 0–40 ms. Not display scanout measurements.");
}

namespace {

// ---- Cost history --------------------------------------------------------------------------------

void frame_cost_history(const std::vector<FrameRecord>& frames, ProfilerViewState& view) {
    size_t n = frames.size();
    // Dear ImGui does not accept an invisible button without a size, hence the lower bound on the
    // width.
    ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 100.0f);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##cost_history", size);
    note_item("Frame cost history");
    // These queries refer to the item submitted last, so they are read before another one is
    // added.
    bool hovered = ImGui::IsItemHovered();
    bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    float left = origin.x, top = origin.y, right = origin.x + size.x, bottom = origin.y + size.y;
    // The scale starts at 33.34 ms so that both guide lines fit even when the frames are fast.
    // Slower frames raise it, with the largest of CPU, queue and GPU time deciding.
    float m = 33.34f;
    for (const FrameRecord& frame : frames) {
        m = std::max(m, duration_ms(frame.cpu_start, frame.ready));
        if (std::optional<float> q = queue_ms(frame)) m = std::max(m, *q);
        if (std::optional<float> g = gpu_ms(frame)) m = std::max(m, *g);
    }
    // The plot's top stands for 1.1 times the maximum, which leaves some headroom. With m at
    // 33.34, a cost of 16.67 ms lies about 45 pixels above the bottom of the 100 pixel plot.
    auto y = [&](float v) { return bottom - v / (1.1f * m) * size.y; };
    // A single record would make the divisor 0; with 1 instead it sits at the left edge.
    float d = n > 1 ? static_cast<float>(n - 1) : 1.0f;
    auto x = [&](size_t i) { return left + static_cast<float>(i) / d * size.x; };
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (float v : {16.67f, 33.33f}) {
        list->AddLine(ImVec2(left, y(v)), ImVec2(right, y(v)), kDarkGrey, 1.0f);
        std::string label = fmt::format("{:.1f} ms", v);
        ImVec2 extent = text_extent(10.0f, label);
        painted_text(list, 10.0f, ImVec2(right - extent.x, y(v) - extent.y), kMidGrey, label);
    }
    // Draws one curve from a function that may give no value for a frame. The same code serves the
    // CPU time, which is always there, and the GPU and queue times, which can be absent.
    auto series = [&](ImU32 colour, auto value_of) {
        std::optional<ImVec2> previous;
        for (size_t i = 0; i < n; ++i) {
            std::optional<float> value = value_of(frames[i]);
            if (!value) {
                // Forgetting the previous point breaks the curve, so missing data appears as a gap
                // and is neither bridged nor drawn as zero.
                previous.reset();
                continue;
            }
            ImVec2 point(x(i), y(*value));
            if (previous) list->AddLine(*previous, point, colour, 1.5f);
            previous = point;
        }
    };
    series(kBlue,
           [](const FrameRecord& f) { return std::optional<float>(duration_ms(f.cpu_start, f.ready)); });
    series(kProfilerGreen, gpu_ms);
    series(kOrange, queue_ms);
    // The empty case must leave here, because n - 1 would wrap and there is no record to read.
    // Without hover there is neither a tooltip nor a click to handle.
    if (!hovered || n == 0) return;
    // Turns the mouse position into the nearest record: with 5 records, 60 percent of the width
    // gives 2.4 and rounds to index 2. The clamp keeps positions at the rim within the list.
    float along = (ImGui::GetIO().MousePos.x - left) / size.x * static_cast<float>(n - 1);
    size_t index = static_cast<size_t>(std::clamp(std::round(along), 0.0f, static_cast<float>(n - 1)));
    list->AddLine(ImVec2(x(index), top), ImVec2(x(index), bottom), kWhite, 1.0f);
    const FrameRecord& frame = frames[index];
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::SetTooltip("%s", text(fmt::format("Frame #{}\nCPU {:.2f} ms\nQueue {}\nGPU {}", frame.id,
                                             duration_ms(frame.cpu_start, frame.ready),
                                             ms_or_pending(queue_ms(frame)), ms_or_pending(gpu_ms(frame))))
                                .c_str());
    // The id is stored, since the index would soon point at another frame. The window works out
    // the shown frame after this plot, so the click already counts in the same drawing.
    if (clicked) view.selected_frame = frame.id;
}

// ---- Timeline ------------------------------------------------------------------------------------

void timeline(const std::vector<FrameRecord>& frames, size_t shown, ProfilerViewState& view) {
    // The timeline covers up to two frames on either side of the shown one, with last exclusive.
    // For index 7 of 10 records it runs from 5 to 9; for index 0 it covers 0 to 2.
    size_t first = shown >= 2 ? shown - 2 : 0, last = std::min(shown + 3, frames.size());
    ProfilerInstant t0 = frames[first].cpu_start, t1 = frames[first].ready;
    // Finds the earliest and latest instant to be drawn. An input can be received before its
    // frame's CPU work starts, and completion can come long after the frame is ready, so looking
    // at cpu_start and ready alone would let bars run off the axis.
    for (size_t i = first; i < last; ++i) {
        const FrameRecord& f = frames[i];
        t0 = std::min(t0, f.cpu_start);
        for (const InputTiming& input : f.inputs) {
            t0 = std::min(t0, input.received);
            if (input.ui_completed) t1 = std::max(t1, *input.ui_completed);
        }
        t1 = std::max(t1, f.ready);
        for (const auto& at : {f.submit_end, f.completed, f.ui_completed})
            if (at) t1 = std::max(t1, *at);
    }
    // At least 1 ms, so that X never divides by zero.
    float span = std::max(duration_ms(t0, t1), 1.0f);
    ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 155.0f);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##timeline", size);
    bool hovered = ImGui::IsItemHovered();
    bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    float left = origin.x, top = origin.y, right = origin.x + size.x, bottom = origin.y + size.y;
    // The first 106 pixels hold the row names; the time axis gets the rest.
    float x0 = left + 106.0f, w = std::max(right - x0, 1.0f);
    // Maps t0 to the left end of the axis and t0 plus span to the right end. With a span of 20 ms
    // over 400 pixels, an instant 5 ms after t0 lies 100 pixels in.
    auto X = [&](ProfilerInstant t) { return x0 + duration_ms(t0, t) / span * w; };
    ImDrawList* list = ImGui::GetWindowDrawList();
    const char* kRows[] = {"CPU worker", "Ready wait", "CPU submit", "In flight", "Input ➡ UI GPU"};
    for (int k = 0; k < 5; ++k) {
        ImVec2 extent = text_extent(12.0f, kRows[k]);
        // Rows are 26 pixels apart and a name is centred at 25, the middle of the bar that reaches
        // from 17 to 33. The offsets in bar below have to change together with this one.
        painted_text(list, 12.0f, ImVec2(left, top + 25.0f + 26.0f * k - extent.y / 2.0f), kLightGrey,
                     kRows[k]);
    }
    for (int q = 0; q <= 4; ++q) {
        float fraction = q / 4.0f, gx = x0 + fraction * w;
        list->AddLine(ImVec2(gx, top), ImVec2(gx, bottom), kDarkerGrey, 1.0f);
        std::string label = fmt::format("{:.1f}", fraction * span);
        float width = text_extent(10.0f, label).x;
        // The first label starts at its line, the last ends at it and the others are centred,
        // which keeps the outer ones inside the plot.
        float anchor = q == 0 ? 0.0f : (q == 4 ? width : width / 2.0f);
        painted_text(list, 10.0f, ImVec2(gx - anchor, top), kMidGrey, label);
    }
    // Later bars overwrite both values, so where bars overlap the details are those of the one
    // painted last, on top.
    std::optional<std::string> tip;
    std::optional<uint64_t> picked;
    ImVec2 mouse = ImGui::GetIO().MousePos;
    // Paints the bar and also tells whether the mouse is on it, so it has to be called for its
    // drawing even where the answer hardly matters. The minimum width of 2 pixels keeps very short
    // spans visible, and the hit area reaches one pixel further on each side.
    auto bar = [&](int row, ProfilerInstant start, ProfilerInstant end, ImU32 colour, bool outline) {
        float a = X(start), b = std::max(X(end), a + 2.0f);
        ImVec2 min(a, top + 17.0f + 26.0f * row), max(b, top + 33.0f + 26.0f * row);
        list->AddRectFilled(min, max, colour, 2.0f);
        if (outline) list->AddRect(min, max, kWhite, 2.0f, 0, 1.0f);
        return hovered && ImRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1)).Contains(mouse);
    };
    for (size_t i = first; i < last; ++i) {
        const FrameRecord& f = frames[i];
        for (const InputTiming& input : f.inputs) {
            // An input whose UI drawing has not completed has no end and gets no bar. A finished
            // one offers a tooltip but does not select a frame.
            if (!input.ui_completed) continue;
            if (bar(4, input.received, *input.ui_completed, kProfilerAmber, false))
                tip = fmt::format(
                    "Input #{} ({}) ➡ first UI GPU draw of frame #{}\n{:.3f} ms · excludes physical "
                    "scanout",
                    input.id, input.source, input.response_frame_id.value_or(0),
                    duration_ms(input.received, *input.ui_completed));
        }
        for (const CpuSpan& s : f.cpu_spans) {
            // The remainder keeps the stage within the colour table.
            if (!bar(0, s.start, s.end, kStageColours[static_cast<size_t>(s.stage) % kCpuStageCount], false))
                continue;
            tip = fmt::format("Frame #{} · {}\n{:.3f} ms · starts +{:.3f} ms", f.id, cpu_stage_name(s.stage),
                              duration_ms(s.start, s.end), duration_ms(t0, s.start));
            picked = f.id;
        }
        struct QueueBar {
            int row;
            std::optional<ProfilerInstant> from, to;
            ImU32 colour;
            const char* label;
        };
        const QueueBar bars[] = {
            {1, f.ready, f.submitted, kPurple, "Prepared package waiting for submission"},
            {2, f.submitted, f.submit_end, kBlue, "CPU queue.submit"},
            {3, f.submitted, f.completed, kOrange, "Observed queue / callback latency"}};
        for (const QueueBar& q : bars) {
            // A frame that is not yet submitted or completed lacks an end point, and the bars
            // depending on it are left out.
            if (!q.from || !q.to) continue;
            // The white outline marks the shown frame in these three rows.
            if (!bar(q.row, *q.from, *q.to, q.colour, i == shown)) continue;
            tip = fmt::format("Frame #{} · {}\n{:.3f} ms", f.id, q.label, duration_ms(*q.from, *q.to));
            picked = f.id;
        }
    }
    if (tip) ImGui::SetTooltip("%s", text(*tip).c_str());
    // A click beside the bars leaves the selection as it was. The shown index was fixed before
    // this call, so the details change at the next drawing.
    if (clicked && picked) view.selected_frame = picked;
}

// ---- GPU passes ----------------------------------------------------------------------------------

void gpu_passes(const FrameRecord& frame) {
    // The three sections above the passes do not need GPU results, so a frame without them ends
    // just this part of the window.
    if (!frame.gpu) {
        ImGui::TextUnformatted(
            "No GPU timestamps for this frame (pending, unsupported, no render, or readback ring busy).");
        return;
    }
    small_label(
        "0 = first GPU timestamp. GPU and CPU clocks are not aligned; these bars do not establish when "
        "execution "
        "started after submission.");
    if (!frame.gpu->complete)
        ImGui::TextColored(ImColor(kOrange),
                           "Pass timestamps only; the measured span excludes work outside the "
                           "measured passes.");
    // A span of zero would make the positions below undefined, hence the small lower bound.
    float total = std::max(frame.gpu->total_ms, 0.001f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < frame.gpu->spans.size(); ++i) {
        const GpuPassSpan& span = frame.gpu->spans[i];
        // The buttons share the label "##pass", so the index is pushed to give each its own id; it
        // is popped at the end of the loop body.
        ImGui::PushID(static_cast<int>(i));
        ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 22.0f);
        ImVec2 origin = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##pass", size);
        float left = origin.x, right = origin.x + size.x, mid = origin.y + 11.0f;
        std::string name(gpu_pass_name(span.pass));
        painted_text(list, 12.0f, ImVec2(left, mid - text_extent(12.0f, name).y / 2.0f), kLightGrey, name);
        // Of the 260 pixels set aside, 180 on the left are for the name and 80 on the right for
        // the duration. At a width of 660 with a total of 8 ms, a pass from 2 to 4 ms reaches from
        // 280 to 380 pixels.
        float tw = std::max(right - left - 260.0f, 1.0f);
        float a = left + 180.0f + span.start_ms / total * tw;
        float b = std::max(left + 180.0f + span.end_ms / total * tw, a + 1.0f);
        // These two passes get a darker, translucent green that sets them apart from the rest.
        bool container = span.pass == GpuPass::ViewportTotal || span.pass == GpuPass::Raster;
        list->AddRectFilled(ImVec2(a, origin.y + 3.0f), ImVec2(b, origin.y + 19.0f),
                            container ? IM_COL32(64, 107, 58, 140) : kProfilerGreen, 2.0f);
        std::string duration = fmt::format("{:.3f} ms", span.end_ms - span.start_ms);
        ImVec2 extent = text_extent(11.0f, duration);
        painted_text(list, 11.0f, ImVec2(right - extent.x, mid - extent.y / 2.0f), kWhite, duration);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "%s",
                text(fmt::format("{}: +{:.3f} ➡ +{:.3f} ms", name, span.start_ms, span.end_ms)).c_str());
        ImGui::PopID();
    }
}

}  // namespace

// ---- The window ---------------------------------------------------------------------------------

void show_profiler_window(ProfilerWindowInputs& inputs) {
    // Both view and history in the inputs must point to live objects; neither is tested for null
    // here.
    ProfilerViewState& view = *inputs.view;
    frame_rate_strip(inputs.render_fps, inputs.render_frame_ms, inputs.ui_fps);
    small_label(
        "Render FPS counts new viewport submissions over the last second, including stalls; reused viewport "
        "images "
        "do not count.");
    if (inputs.telemetry) {
        const bool open = ImGui::CollapsingHeader("Engine telemetry and frame scheduling");
        // Called before the test of open, so the header is noted while collapsed as well.
        note_item("Engine telemetry and frame scheduling");
        if (open) show_engine_telemetry(*inputs.telemetry);
    }
    ImGui::Separator();

    if (ImGui::Button(view.frozen_frames ? "Resume capture" : "Freeze capture"))
        apply_capture_control(view, *inputs.history, CaptureControl::Freeze);
    note_item(view.frozen_frames ? "Resume capture" : "Freeze capture");
    ImGui::SameLine();
    if (ImGui::Button("Follow latest")) apply_capture_control(view, *inputs.history, CaptureControl::Follow);
    note_item("Follow latest");
    ImGui::SameLine();
    if (ImGui::Button("Clear history")) apply_capture_control(view, *inputs.history, CaptureControl::Clear);
    ImGui::SameLine();
    ImGui::TextUnformatted("Last 120 prepared frames · all times in ms");

    // Read after the three buttons, so that freezing or clearing already applies to this drawing.
    // The vector is a copy, and the plots and indices below rely on it staying unchanged until the
    // end.
    std::vector<FrameRecord> frames = view.frozen_frames ? *view.frozen_frames : inputs.history->snapshot();
    ImGui::TextUnformatted(
        text(fmt::format("UI build {:.2f} ms · UI device poll {:.2f} ms · snapshot age {:.2f} ms",
                         inputs.ui_build_ms, inputs.ui_device_poll_ms, inputs.snapshot_age_ms))
            .c_str());
    ImGui::TextUnformatted(
        text(fmt::format("{} reused the viewport · {} missed", counted(inputs.reused_ui_polls, "UI poll"),
                         counted(inputs.missed_deadlines, "preparation deadline")))
            .c_str());
    if (!inputs.gpu_timestamps_supported)
        ImGui::TextColored(
            ImColor(kOrange),
            "GPU timestamp queries unavailable on this device. Queue latency is still measured.");
    // Everything further down needs at least one record; leaving here is also what makes the
    // dereference of shown_frame_index valid.
    if (frames.empty()) {
        ImGui::TextUnformatted(text("Waiting for a prepared frame…").c_str());
        return;
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Frame cost history");
    ImGui::TextColored(ImColor(kBlue), "CPU worker");
    ImGui::SameLine();
    ImGui::TextColored(ImColor(kProfilerGreen), "GPU viewport");
    ImGui::SameLine();
    ImGui::TextColored(ImColor(kOrange), "Queue / callback");
    frame_cost_history(frames, view);

    // Worked out after the cost history, which may just have changed the selection.
    size_t shown = *shown_frame_index(frames, view.selected_frame, inputs.gpu_timestamps_supported);
    const FrameRecord& frame = frames[shown];
    ImGui::Separator();
    ImGui::TextUnformatted(
        text(fmt::format("Frame #{} · {} fixed ticks · {} draws · {} objects · {} × {}", frame.id,
                         frame.fixed_steps, frame.draws, frame.objects, frame.size[0], frame.size[1]))
            .c_str());
    ImGui::TextUnformatted(
        text("CPU / observed queue timeline · click a bar to select a frame; hover for details").c_str());
    timeline(frames, shown, view);
    // The stage legend wraps at the window's edge instead of running past it.
    const float legend_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (size_t k = 0; k < kCpuStageCount; ++k) {
        const std::string name = text(cpu_stage_name(static_cast<CpuStage>(k)));
        // The first name starts the line; the later ones join it as long as their width fits
        // before the right edge, given in screen coordinates.
        if (k > 0) same_line_if_room(ImGui::CalcTextSize(name.c_str()).x, legend_right);
        ImGui::TextColored(ImColor(kStageColours[k]), "%s", name.c_str());
        note_item(name);
    }
    small_label(
        "Blank worker gaps include deliberate scheduling and waiting for input or frame acceptance. Queue "
        "bars show "
        "submission ➡ completion callback; they can overlap CPU preparation for the next frame.");
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::TextUnformatted("GPU passes · relative GPU clock");
    gpu_passes(frame);
    small_label(
        "Input timings follow gameplay events through their first matching UI draw. UI GPU completion and "
        "host "
        "present calls do not measure monitor scanout. MCP starts at server receipt; mouse/keyboard starts "
        "at UI "
        "processing.");
    ImGui::Separator();
    ImGui::TextUnformatted("Rolling statistics");
    // EndTable may follow only when BeginTable returned true, so it stays inside the block.
    if (ImGui::BeginTable("##rolling_statistics", 6,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        // The columns must be set up before the first row is begun. A width of 0 lets the stage
        // column fit its text, while the five number columns get 62 pixels each.
        for (int column = 0; column < 6; ++column)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column == 0 ? 0.0f : 62.0f);
        show_stage_statistics(frames);
        ImGui::EndTable();
    }
    small_label(
        "Totals contain their child stages; do not add the rows. P95 exposes slower frames. Samples without "
        "GPU "
        "results are omitted, not counted as zero. UI build excludes backend rendering / presentation. GPU "
        "timestamps exclude Dear ImGui's own drawing, presentation and upload work before the viewport "
        "commands. "
        "Queue minus viewport GPU combines work ahead of the viewport, timestamp readback and callback "
        "delay; it "
        "does not isolate those costs.");
}

void show_profiler(EditorApp& app, EditorUi& ui) {
    if (!ui.profiler_open) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // One string serves the placement lookup and Begin, which keeps the two on the same window
    // name.
    const std::string title = text(kProfilerTitle);
    const ImGuiCond place = default_place_condition(title.c_str());
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2.0f, viewport->WorkPos.y + 70.0f), place,
        ImVec2(0.5f, 0.0f));
    // On a small screen the window starts within it (its contents scroll).
    ImGui::SetNextWindowSize(ImVec2(std::min(940.0f, viewport->WorkSize.x - 20.0f),
                                    std::min(730.0f, viewport->WorkSize.y - 80.0f)),
                             place);
    bool open = true;
    // The inputs are gathered inside the test, so a collapsed window copies no history.
    if (ImGui::Begin(title.c_str(), &open)) {
        ProfilerWindowInputs inputs = profiler_inputs(app, ui);
        // The copy must be taken before drawing, since the controls edit inputs.telemetry in
        // place. profiler_inputs always fills that field, which allows the dereference.
        TelemetryInputs before = *inputs.telemetry;
        show_profiler_window(inputs);
        store_scheduling(app, before, *inputs.telemetry);
    }
    ImGui::End();
    // The close button clears open, and the next call then returns at once.
    ui.profiler_open = open;
}

}  // namespace zerel::editor
