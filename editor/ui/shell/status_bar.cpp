// The status bar's segments and the toast row.
#include "editor/ui/shell/status_bar.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/command/command_helpers.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/shell/menus.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/toasts.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

namespace {

// Bytes of the first `count` UTF-8 characters of `text`.
size_t utf8_prefix(std::string_view text, size_t count) {
    size_t at = 0;
    // Each step takes one byte and then its continuation bytes (10xxxxxx), so a character is never
    // split. For "é!" (C3 A9 21) and a count of 1 the result is 2; a count beyond the text gives
    // its full size.
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

std::string entity_name(const EditorApp& app, uint32_t id) {
    // The marker is tested before the objects are searched, so it gets its name without being
    // listed there. An unnamed object and an id that is not found both read like "Entity 7".
    if (id == kPlayerSpawnMarker) return "Player spawn";
    for (const Object& object : app.scene.objects)
        if (object.id == id) return object.name.empty() ? fmt::format("Entity {}", id) : object.name;
    return fmt::format("Entity {}", id);
}

double rate(const FrameTiming& timing, MonotonicInstant now) { return timing.frames_per_second(now); }

// Adds one upright line with item spacing on either side. separator_width() must describe the same
// layout, since the bar's room is calculated from it.
void separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

ImU32 kind_colour(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return kShellGreen;
        case ToastKind::Error:
            return kShellRed;
        default:
            return kShellGrey;
    }
}

// Uses the same text conversion and font as shell_label in its regular face, so the width is the
// one that will be drawn.
float label_width(std::string_view text, float size) {
    const std::string shown = display_text(text);
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str()).x;
}

// The width of a separator with the spacing on both sides.
float separator_width() { return 1.0f + 2.0f * ImGui::GetStyle().ItemSpacing.x; }

// Built before anything on the left is laid out, because its width decides how much room the left
// segments get.
struct RightSegments {
    std::string fps, fps_tip, summary, renderer_tip;
    bool software = false;
    float width = 0.0f;
};

RightSegments right_segments(EditorApp& app, const EditorUi& ui, MonotonicInstant now) {
    WorkerStatusReport status;
    // Without a worker the report keeps its defaults, and an empty adapter name is shown as "No
    // GPU renderer".
    if (app.pipeline.worker) status = app.pipeline.worker->status();
    RightSegments right;
    right.summary = status.adapter.name.empty() ? std::string("No GPU renderer") : status.adapter.name;
    right.software = status.adapter.software;
    // The figures below come from the last record of this one copy, and are zero while the history
    // is empty.
    std::vector<FrameRecord> frames = app.frame_history->snapshot();
    uint32_t draws = frames.empty() ? 0 : frames.back().draws;
    uint64_t objects = frames.empty() ? 0 : frames.back().objects;
    float prepare_ms = frames.empty() ? 0.0f : frames.back().prepare_ms;
    right.fps = frame_rate_text(app, now);
    right.fps_tip = fmt::format(
        "{:.0f} render FPS · {:.0f} UI FPS · {:.2f} ms UI · {:.2f} ms prepare · {} draws · {} objects",
        rate(app.render_frame_timing, now), rate(app.ui_frame_timing, now), ui.ui_pass_ms, prepare_ms, draws,
        objects);
    right.renderer_tip = fmt::format("{} · {} · {}. Telemetry: Profiler (F8).", status.adapter.backend,
                                     status.adapter.device_type, counted(status.workers, "CPU worker"));
    // Has to match what status_bar_right draws: two labels at size 11 and one separator. A segment
    // added there must be added here too, or the group no longer ends at the right edge.
    right.width = label_width(right.fps, 11.0f) + separator_width() + label_width(right.summary, 11.0f);
    return right;
}

// The right-hand segments, placed so that the last one ends at the right edge.
void status_bar_right(const RightSegments& right, float start) {
    ImGui::SameLine(start);
    shell_label(right.fps, 11.0f, kShellGrey);
    note_item("status fps");
    item_tooltip(right.fps_tip);
    separator();
    shell_label(right.summary, 11.0f, right.software ? kShellRed : kShellGrey);
    note_item("status renderer");
    item_tooltip(right.renderer_tip);
}

}  // namespace

std::string activity_age_text(std::chrono::seconds age) {
    // A negative age counts as 0. Then 59 gives "59s ago", 60 and 119 both give "1m ago", and two
    // hours read "120m ago", as there is no larger unit.
    long long seconds = std::max<long long>(age.count(), 0);
    if (seconds <= 59) return fmt::format("{}s ago", seconds);
    return fmt::format("{}m ago", seconds / 60);
}

std::string cut_activity_text(std::string_view text) {
    size_t cut = utf8_prefix(text, kActivityCharacters);
    // The ellipsis is added only when something was cut; text of exactly the permitted length
    // comes back whole.
    if (cut >= text.size()) return std::string(text);
    return std::string(text.substr(0, cut)) + "…";
}

std::string selection_summary(const EditorApp& app) {
    if (app.selection.empty()) return "Nothing selected";
    // The last id in the selection is the primary one. Calling back() relies on the empty case
    // having returned above.
    std::string name = entity_name(app, app.selection.back());
    if (app.selection.size() == 1) return "1 selected · " + name;
    return fmt::format("{} selected · {} primary", app.selection.size(), name);
}

std::string save_state_text(const EditorApp& app) {
    // A failed load outranks unsaved changes, and the colour chosen for this segment in
    // status_bar_contents follows the same order.
    if (app.scene_load_failed) return "Save disabled · scene failed to load";
    return app.scene_dirty() ? "⏺  Unsaved changes" : "Saved";
}

std::string frame_rate_text(const EditorApp& app, MonotonicInstant now) {
    return fmt::format("{:.0f} FPS · {:.1f} ms", rate(app.render_frame_timing, now),
                       app.render_frame_timing.mean_frame_ms(now));
}

// The segments, left to right: play state, last activity, selection, save state, script mark,
// then the right-hand segments.
void status_bar_contents(EditorApp& app, const EditorUi& ui) {
    MonotonicInstant now = app.clock();
    // Paused is tested first, so it is shown whether or not playing is also set.
    if (app.paused)
        shell_label("⏺  PAUSED", 10.0f, kShellViolet);
    else
        shell_label(app.playing ? "⏺  SIMULATING" : "⏺  READY", 10.0f, kShellGreen);
    // The right-hand segments keep their place at the right edge. In a narrow window the
    // activity and the selection share what room is left, the selection taking at most half.
    const RightSegments right = right_segments(app, ui, now);
    const float right_start = std::max(ImGui::GetWindowContentRegionMax().x - right.width, 0.0f);
    const std::string selection = display_text(selection_summary(app));
    const std::string save = save_state_text(app);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    std::string activity_text = "No actions yet";
    if (app.last_activity) {
        auto age = std::chrono::duration_cast<std::chrono::seconds>(now - app.last_activity->at);
        activity_text = cut_activity_text(app.last_activity->text) + "  ·  " + activity_age_text(age);
    }
    activity_text = display_text(activity_text);
    separator();
    // The room that cannot shrink: the separators before the selection and before the save state,
    // the save text, and the script mark with its spacing. The separator just drawn is not
    // counted, since the cursor has already moved past it.
    const float fixed = separator_width() * 2.0f + label_width(save, 11.0f) +
                        (app.script_modified ? spacing + label_width("· script •", 11.0f) : 0.0f);
    const float shared = right_start - spacing - ImGui::GetCursorPosX() - fixed;
    const float activity_width = label_width(activity_text, 11.0f);
    // With 300 shared, an activity of 100 and a selection of 250, the selection gets max(150, 200)
    // = 200 and the activity its full 100. If the activity wants 400, the selection is held to
    // 150. So half is the limit only when the activity needs the rest, and a short selection
    // leaves its surplus to the activity.
    const float selection_width =
        std::min(label_width(selection, 11.0f), std::max(shared / 2.0f, shared - activity_width));
    shell_label(fitted_text(activity_text, 11.0f, shared - selection_width), 11.0f,
                app.last_activity ? kind_colour(app.last_activity->kind) : kShellGrey);
    note_item("status activity");
    // The label may have been shortened twice, by character count and by width; the tooltip has
    // the whole text.
    if (app.last_activity) item_tooltip(app.last_activity->text);
    separator();
    shell_label(fitted_text(selection, 11.0f, selection_width), 11.0f, kShellGrey);
    note_item("status selection");
    separator();
    bool failed = app.scene_load_failed;
    shell_label(save, 11.0f, failed ? kShellRed : (app.scene_dirty() ? kShellViolet : kShellGrey));
    note_item("status save");
    item_tooltip(save_shortcut_hint(app));
    if (app.script_modified) {
        ImGui::SameLine();
        shell_label("· script •", 11.0f, kShellViolet);
        item_tooltip("The open script has unsaved edits");
    }
    // If the left segments reach past the planned start, the right group begins one spacing after
    // the last of them instead of overlapping. The item's edge is in screen coordinates and
    // SameLine takes a window offset, hence the subtraction; an explicit offset also gets no
    // automatic spacing, so it is added here.
    status_bar_right(right,
                     std::max(right_start, ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + spacing));
}

float show_status_bar(EditorApp& app, const EditorUi& ui) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Position and size are set every frame, which keeps the bar on the bottom edge of the work
    // area when the window is resized.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y - kStatusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, kStatusBarHeight));
    constexpr ImGuiWindowFlags kBar =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    // Centres one text line: a bar 24 high with a 14 point line gets 5 above and below. Begin
    // reads the padding and minimum size, so both pushes must precede it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(8.0f, (kStatusBarHeight - ImGui::GetTextLineHeight()) / 2.0f));
    // The toolkit's smallest window (32 points) would make the bar taller than its row and run it off
    // the bottom of the screen.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, kStatusBarHeight));
    if (ImGui::Begin("##status_bar", nullptr, kBar)) status_bar_contents(app, ui);
    // End is required even when Begin returns false, and the pop count must equal the pushes
    // above.
    ImGui::End();
    ImGui::PopStyleVar(2);
    return kStatusBarHeight;
}

void toast_row(const Toast& toast) {
    const ToastStyle& style = toast_style(toast.kind);
    ImGui::TextColored(ImColor(IM_COL32(style.r, style.g, style.b, 255)), "%s",
                       display_text(style.icon).c_str());
    ImGui::SameLine();
    std::string text = display_text(toast.message);
    // A count of 1 adds nothing; 3 appends "  ×3".
    if (toast.count >= 2) text += "  ×" + std::to_string(toast.count);
    ImGui::TextUnformatted(text.c_str());
}

}  // namespace zerel::editor
