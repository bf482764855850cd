// The UI pass: frame detection and timing, shortcuts, the panels and windows
// in their fixed order, and the next frame's schedule.
#include "editor/ui/ui_pass.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/play/frame_jobs.h"
#include "editor/play/play_gate.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/hierarchy/name_dialogs.h"
#include "editor/ui/palette_window.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/shortcut_overlay.h"
#include "editor/ui/toasts.h"

namespace zerel::editor {

namespace {

constexpr float kSidePanelWidth = 235.0f;
constexpr ImGuiWindowFlags kPanel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

float snap_32(float value) { return std::round(value * 32.0f) / 32.0f; }

ShortcutContext shortcut_context(const EditorApp& app, const EditorUi& ui) {
    const ImGuiIO& io = ImGui::GetIO();
    ShortcutContext context;
    context.keyboard_free = !io.WantCaptureKeyboard;
    context.modal_dialog_open = ImGui::GetTopMostPopupModal() != nullptr || modal_dialog_open(app);
    bool pointer_in_viewport = ui.viewport_rect && io.MousePos.x >= ui.viewport_rect->min_x &&
                               io.MousePos.x <= ui.viewport_rect->max_x &&
                               io.MousePos.y >= ui.viewport_rect->min_y &&
                               io.MousePos.y <= ui.viewport_rect->max_y;
    context.viewport_accepts_game_input = ui.mouse_captured || (context.keyboard_free && pointer_in_viewport);
    (void)app;
    return context;
}

void show_bars(EditorApp& app, EditorUi& ui, float& top, float& bottom) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    float height = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2.0f;
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, height));
    if (ImGui::Begin("##top_bar", nullptr, kPanel)) {
        if (ImGui::Button(app.playing ? "Stop" : "Play")) ui.play_toggle_requested = true;
        ImGui::SameLine();
        if (ImGui::Button("Commands")) app.palette_open = true;
        ImGui::SameLine();
        ImGui::TextDisabled("%s", app.scene_path.filename().string().c_str());
    }
    ImGui::End();
    top += height;
    float status_height = ImGui::GetTextLineHeight() + ImGui::GetStyle().WindowPadding.y * 2.0f;
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y - status_height));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, status_height));
    if (ImGui::Begin("##status_bar", nullptr, kPanel)) {
        ImGui::TextUnformatted(app.status_line ? display_text(app.status_line->message).c_str() : "");
    }
    ImGui::End();
    bottom += status_height;
}

void show_hierarchy(EditorApp& app, EditorUi& ui, FrameInput& input, float top, float bottom) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + top));
    ImGui::SetNextWindowSize(ImVec2(kSidePanelWidth, viewport->WorkSize.y - top - bottom), ImGuiCond_Once);
    ImGui::SetNextWindowSizeConstraints(ImVec2(190.0f, viewport->WorkSize.y - top - bottom),
                                        ImVec2(400.0f, viewport->WorkSize.y - top - bottom));
    constexpr ImGuiWindowFlags kSide = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("Hierarchy", nullptr, kSide)) hierarchy_panel(app, ui, input, ui.hierarchy_rows);
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ui.hierarchy_rect = ScreenRect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    ImGui::End();
}

void show_viewport(EditorUi& ui, const UiPassHooks& hooks, ImVec2 min, ImVec2 max) {
    ImVec2 snapped_min(snap_32(min.x), snap_32(min.y)), snapped_max(snap_32(max.x), snap_32(max.y));
    ImGui::SetNextWindowPos(snapped_min);
    ImGui::SetNextWindowSize(ImVec2(snapped_max.x - snapped_min.x, snapped_max.y - snapped_min.y));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(17, 19, 25, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::Begin("##viewport", nullptr, kPanel)) {
        uint32_t width = 0, height = 0;
        void* texture = hooks.viewport_texture ? hooks.viewport_texture(width, height) : nullptr;
        if (texture) ImGui::Image(texture, ImGui::GetContentRegionAvail());
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ui.viewport_rect = ScreenRect{snapped_min.x, snapped_min.y, snapped_max.x, snapped_max.y};
}

// A window placed centred `down` points below the top, the first time.
bool begin_centred(const char* title, bool* open, float width, float down) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2.0f, viewport->WorkPos.y + down),
        ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_FirstUseEver);
    return ImGui::Begin(title, open);
}

double frames_per_second(const FrameTiming& timing, MonotonicInstant now) {
    return timing.frames_per_second(now);
}

}  // namespace

void record_frame_interval(EditorUi& ui, std::optional<MonotonicInstant> previous, MonotonicInstant now) {
    if (!previous || now <= *previous) return;
    float ms = std::chrono::duration<float, std::milli>(now - *previous).count();
    ui.smoothed_frame_ms = 0.9f * ui.smoothed_frame_ms + 0.1f * ms;
    ui.frame_ms_history.push_back(ms);
    while (ui.frame_ms_history.size() > kFrameHistory) ui.frame_ms_history.pop_front();
}

void logic_pass(EditorApp& app, EditorUi& ui, const UiPassHooks& hooks) {
    app.poll_worker_events();
    if (hooks.process_remote_requests) hooks.process_remote_requests(app, ui);
    poll_frame_jobs(app);
}

UiPassResult ui_pass(EditorApp& app, EditorUi& ui, FrameInput& input, const UiPassHooks& hooks) {
    UiPassResult result;
    MonotonicInstant pass_start = app.clock();
    app.injected_input = ui.injected_pass;
    ImGuiIO& io = ImGui::GetIO();
    uint64_t pass_number = static_cast<uint64_t>(ImGui::GetFrameCount());
    ui.new_frame = ui.last_ui_pass != pass_number;
    if (ui.new_frame) {
        ui.last_ui_pass = pass_number;
        std::optional<MonotonicInstant> previous = ui.last_frame_instant;
        ui.last_frame_instant = pass_start;
        app.ui_frame_timing.record_frame(pass_start);
        record_frame_interval(ui, previous, pass_start);
        app.poll_worker_events();
        ShortcutContext context = shortcut_context(app, ui);
        frame_shortcuts(app, ui, input, &io, context, result.shortcuts);
        escape_shortcut(app, ui, input, &io, context, false, result.shortcuts);
        if (hooks.process_remote_requests) hooks.process_remote_requests(app, ui);
        poll_frame_jobs(app);
        profiler_shortcut(ui, input, &io, result.shortcuts);
        run_shortcut_actions(app, ui, result.shortcuts);
    }
    if (ui.play_toggle_requested) {
        ui.play_toggle_requested = false;
        // An exported game has no script sources to build; the editor's
        // Play goes through the same gate as play.control.
        if (ui.exported_game && !app.playing)
            app.start_play();
        else
            toggle_play(app);
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    float top = 0, bottom = 0, left = 0;
    if (!app.fullscreen) {
        if (!ui.player_view || (!ui.exported_game && !(app.playing && !app.paused)))
            show_bars(app, ui, top, bottom);
        if (!ui.player_view) {
            if (!ui.hierarchy_rect ||
                input.has_pointer_press_outside(ui.hierarchy_rect->min_x, ui.hierarchy_rect->min_y,
                                                ui.hierarchy_rect->max_x, ui.hierarchy_rect->max_y))
                ui.hierarchy_focused = false;
            show_hierarchy(app, ui, input, top, bottom);
            left = ui.hierarchy_rect->max_x - ui.hierarchy_rect->min_x;
            bottom += project_panel_frame(app, ui, input, left, bottom);
        }
    }
    show_viewport(ui, hooks, ImVec2(viewport->WorkPos.x + left, viewport->WorkPos.y + top),
                  ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                         viewport->WorkPos.y + viewport->WorkSize.y - bottom));

    if (!app.fullscreen) {
        if (ui.export_window_open) {
            if (begin_centred("Export game", &ui.export_window_open, 560.0f, 90.0f))
                ImGui::TextDisabled("Export");
            ImGui::End();
        }
        if (app.preferences_open) {
            if (begin_centred("Preferences", &app.preferences_open, 440.0f, 90.0f))
                ImGui::TextDisabled("Preferences");
            ImGui::End();
        }
        show_file_dialogs(app);
        if (!ui.exported_game) project_windows(app, ui, input, false);
        if (app.palette_open) show_command_palette(app);
        if (app.shortcuts_open) result.rerun = show_shortcut_overlay(app, ui);
        if (!ui.exported_game) show_toasts(app.toasts, app.clock());
    }
    if (ui.profiler_open) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2.0f, vp->WorkPos.y + 70.0f),
                                ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(940.0f, 730.0f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(display_text("Performance profiler · F8").c_str(), &ui.profiler_open)) {
            MonotonicInstant now = app.clock();
            ImGui::Text("UI %.0f fps · render %.0f fps · UI pass %.2f ms",
                        frames_per_second(app.ui_frame_timing, now),
                        frames_per_second(app.render_frame_timing, now), ui.ui_pass_ms);
        }
        ImGui::End();
    }

    float ms = std::chrono::duration<float, std::milli>(app.clock() - pass_start).count();
    if (ui.new_frame) {
        ui.ui_pass_ms = ms;
        status_snapshot(app);
    } else {
        ui.ui_pass_ms += ms;
    }
    app.injected_input = false;
    if (hooks.request_repaint) {
        float predicted = hooks.predicted_frame_ms > 0 ? hooks.predicted_frame_ms : 0.0f;
        hooks.request_repaint(std::chrono::milliseconds(static_cast<int64_t>(predicted) + 16));
    }
    return result;
}

}  // namespace zerel::editor
