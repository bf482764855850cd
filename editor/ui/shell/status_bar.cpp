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
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

std::string entity_name(const EditorApp& app, uint32_t id) {
    if (id == kSpawnSelectionMarker) return "Player spawn";
    for (const Object& object : app.scene.objects)
        if (object.id == id) return object.name.empty() ? fmt::format("Entity {}", id) : object.name;
    return fmt::format("Entity {}", id);
}

double rate(const FrameTiming& timing, MonotonicInstant now) { return timing.frames_per_second(now); }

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

// The right-hand segments, placed from the right edge leftwards.
void status_bar_right(EditorApp& app, const EditorUi& ui, MonotonicInstant now) {
    WorkerStatusReport status;
    if (app.pipeline.worker) status = app.pipeline.worker->status();
    std::string summary = status.adapter.name.empty() ? std::string("No GPU renderer") : status.adapter.name;
    std::vector<FrameRecord> frames = app.frame_history->snapshot();
    uint32_t draws = frames.empty() ? 0 : frames.back().draws;
    uint64_t objects = frames.empty() ? 0 : frames.back().objects;
    float prepare_ms = frames.empty() ? 0.0f : frames.back().prepare_ms;
    std::string fps = frame_rate_text(app, now);
    std::string fps_tip = fmt::format(
        "{:.0f} render FPS · {:.0f} UI FPS · {:.2f} ms UI · {:.2f} ms prepare · {} draws · {} objects",
        rate(app.render_frame_timing, now), rate(app.ui_frame_timing, now), ui.ui_pass_ms, prepare_ms, draws,
        objects);
    std::string renderer_tip =
        fmt::format("{} · {} · {} CPU workers. Telemetry: Profiler (F8).", status.adapter.backend,
                    status.adapter.device_type, status.workers);
    // Right to left: measure first, then lay out from the computed start.
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float width_summary = ImGui::CalcTextSize(display_text(summary).c_str()).x * 11.0f / ImGui::GetFontSize();
    float width_fps = ImGui::CalcTextSize(display_text(fps).c_str()).x * 11.0f / ImGui::GetFontSize();
    float total = width_fps + width_summary + spacing * 4.0f + 1.0f;
    float start = ImGui::GetWindowContentRegionMax().x - total;
    ImGui::SameLine(std::max(start, ImGui::GetCursorPosX()));
    shell_label(fps, 11.0f, kShellGrey);
    item_tooltip(fps_tip);
    separator();
    shell_label(summary, 11.0f, status.adapter.software ? kShellRed : kShellGrey);
    item_tooltip(renderer_tip);
}

}  // namespace

std::string activity_age_text(std::chrono::seconds age) {
    long long seconds = std::max<long long>(age.count(), 0);
    if (seconds <= 59) return fmt::format("{}s ago", seconds);
    return fmt::format("{}m ago", seconds / 60);
}

std::string cut_activity_text(std::string_view text) {
    size_t cut = utf8_prefix(text, kActivityCharacters);
    if (cut >= text.size()) return std::string(text);
    return std::string(text.substr(0, cut)) + "…";
}

std::string selection_summary(const EditorApp& app) {
    if (app.selection.empty()) return "Nothing selected";
    std::string name = entity_name(app, app.selection.back());
    if (app.selection.size() == 1) return "1 selected · " + name;
    return fmt::format("{} selected · {} primary", app.selection.size(), name);
}

std::string save_state_text(const EditorApp& app) {
    if (app.scene_load_failed) return "Save disabled · scene failed to load";
    return app.scene_dirty() ? "⏺  Unsaved changes" : "Saved";
}

std::string frame_rate_text(const EditorApp& app, MonotonicInstant now) {
    return fmt::format("{:.0f} FPS · {:.1f} ms", rate(app.render_frame_timing, now),
                       app.render_frame_timing.mean_frame_ms(now));
}

float show_status_bar(EditorApp& app, const EditorUi& ui) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y - kStatusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, kStatusBarHeight));
    constexpr ImGuiWindowFlags kBar =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(8.0f, (kStatusBarHeight - ImGui::GetTextLineHeight()) / 2.0f));
    if (ImGui::Begin("##status_bar", nullptr, kBar)) {
        MonotonicInstant now = app.clock();
        if (app.paused)
            shell_label("⏺  PAUSED", 10.0f, kShellViolet);
        else
            shell_label(app.playing ? "⏺  SIMULATING" : "⏺  READY", 10.0f, kShellGreen);
        separator();
        if (!app.last_activity) {
            shell_label("No actions yet", 11.0f, kShellGrey);
        } else {
            const LastActivity& activity = *app.last_activity;
            auto age = std::chrono::duration_cast<std::chrono::seconds>(now - activity.at);
            shell_label(cut_activity_text(activity.text) + "  ·  " + activity_age_text(age), 11.0f,
                        kind_colour(activity.kind));
            item_tooltip(activity.text);
        }
        separator();
        shell_label(selection_summary(app), 11.0f, kShellGrey);
        separator();
        bool failed = app.scene_load_failed;
        shell_label(save_state_text(app), 11.0f,
                    failed ? kShellRed : (app.scene_dirty() ? kShellViolet : kShellGrey));
        item_tooltip(save_shortcut_hint(app));
        if (app.script_modified) {
            ImGui::SameLine();
            shell_label("· script •", 11.0f, kShellViolet);
            item_tooltip("The open script has unsaved edits");
        }
        status_bar_right(app, ui, now);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    return kStatusBarHeight;
}

void toast_row(const Toast& toast) {
    const ToastStyle& style = toast_style(toast.kind);
    ImGui::TextColored(ImColor(IM_COL32(style.r, style.g, style.b, 255)), "%s",
                       display_text(style.icon).c_str());
    ImGui::SameLine();
    std::string text = display_text(toast.message);
    if (toast.count >= 2) text += "  ×" + std::to_string(toast.count);
    ImGui::TextUnformatted(text.c_str());
}

}  // namespace zerel::editor
