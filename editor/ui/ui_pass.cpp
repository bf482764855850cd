// The UI pass: frame detection and timing, shortcuts, the panels and windows
// in their fixed order, and the next frame's schedule.
#include "editor/ui/ui_pass.h"
#include "editor/ui/window_titles.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/command/frame_jobs.h"
#include "editor/command/generator_results.h"
#include "editor/command/play_gate.h"
#include "editor/edit/framing.h"
#include "editor/export/export_task.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/effect_editor/effect_editor.h"
#include "editor/ui/export/export_dialog.h"
#include "editor/ui/game_requests_pass.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/hierarchy/name_dialogs.h"
#include "editor/ui/inspector/inspector_panel.h"
#include "editor/ui/palette_window.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/project/import_worker.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/shell/preferences.h"
#include "editor/ui/shell/profiler_window.h"
#include "editor/ui/shell/status_bar.h"
#include "editor/ui/shell/top_bar.h"
#include "editor/ui/shortcut_overlay.h"
#include "editor/ui/toasts.h"
#include "editor/ui/viewport/keyboard_gate.h"
#include "editor/ui/viewport/viewport_panel.h"
#include "editor/ui/window_places.h"

namespace zerel::editor {

namespace {

constexpr ImGuiWindowFlags kPanel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Escape closes the innermost open menu or popup and does nothing else in the frame: taken from the
// input, it reaches neither the other shortcuts (which would empty the selection) nor a widget. A
// modal dialog handles its own Escape.
void close_innermost_popup(FrameInput& input, ImGuiIO& io) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.OpenPopupStack.empty()) return;
    const ImGuiWindow* popup = context.OpenPopupStack.back().Window;
    if (popup && (popup->Flags & ImGuiWindowFlags_Modal)) return;
    if (input.consume(&io, SDL_SCANCODE_ESCAPE, {}))
        ImGui::ClosePopupToLevel(context.OpenPopupStack.Size - 1, true);
}

ShortcutContext shortcut_context(const EditorApp& app, const EditorUi& ui) {
    const ImGuiIO& io = ImGui::GetIO();
    const KeyboardFocus focus = keyboard_focus(ui.viewport_area_id);
    ShortcutContext context;
    context.keyboard_free = keyboard_free_for_shortcuts(focus);
    // The text area keeps the keyboard into the frame after the dock left its tab late in a pass.
    context.script_editor_focused =
        ui.script_text_area_id != 0 && ImGui::GetActiveID() == ui.script_text_area_id;
    context.modal_dialog_open = ImGui::GetTopMostPopupModal() != nullptr || modal_dialog_open(app);
    std::optional<Vec2> pointer;
    if (ImGui::IsMousePosValid(&io.MousePos)) pointer = Vec2{io.MousePos.x, io.MousePos.y};
    context.viewport_accepts_game_input =
        viewport_has_keyboard(focus, ui.mouse_captured, pointer, ui.viewport_rect);
    return context;
}

// Windows that the command table's entries ask for.
void take_window_requests(EditorApp& app, EditorUi& ui) {
    CommandHosts& hosts = command_hosts(app);
    if (hosts.profiler_open) ui.profiler_open = true;
    hosts.profiler_open = false;
    if (hosts.dialog_request == "import") open_import_window(ui);
    if (hosts.dialog_request == "export") open_export_dialog(app);
    if (hosts.dialog_request == "goto_line" && ui.open_script) ui.goto_line_prompt = std::string();
    if (hosts.dialog_request == "import" || hosts.dialog_request == "export" ||
        hosts.dialog_request == "goto_line")
        hosts.dialog_request.reset();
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

// A window placed centred `down` points below the top, the first time.
bool begin_centred(const char* title, bool* open, float width, float down) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiCond place = default_place_condition(title);
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2.0f, viewport->WorkPos.y + down), place,
        ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), place);
    return ImGui::Begin(title, open);
}

// A window the toolkit shows for the first time is measured in one frame and shown in the next;
// a modal's backdrop fades in over a few.
bool toolkit_settling() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* window : context.Windows)
        if (window->Active &&
            (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0 ||
             window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0))
            return true;
    return ImGui::GetTopMostPopupModal() != nullptr && context.DimBgRatio < 1.0f;
}

bool background_work(const EditorApp& app) {
    return app.script_build || app.asset_import || app.export_job || generator_work_pending(app);
}

// The next pass comes only for a cause: input still settling, play, background work to poll, a
// toast to take down, the effect editor's look at its file. Frames of the worker, agents' requests and
// captures ask for their own.
void schedule_next_pass(const EditorApp& app, const EditorUi& ui, bool had_input, const UiPassHooks& hooks) {
    if (!hooks.request_repaint) return;
    const float predicted = hooks.predicted_frame_ms > 0 ? hooks.predicted_frame_ms : 0.0f;
    const auto next_frame = std::chrono::milliseconds(static_cast<int64_t>(predicted) + 16);
    if (had_input || toolkit_settling() || (app.playing && !app.paused) || background_work(app))
        return hooks.request_repaint(next_frame);
    if (ui.exported_game) return;
    const auto at = [&](MonotonicInstant due) {
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(due - app.clock());
        hooks.request_repaint(std::max(until, std::chrono::milliseconds(0)));
    };
    if (std::optional<MonotonicInstant> expiry = next_toast_expiry(app.toasts)) at(*expiry);
    if (!app.fullscreen)
        if (std::optional<MonotonicInstant> check = next_hot_reload_check(app.effect_editor)) at(*check);
}

// What the logic pass may change of what the window shows: a job's end, a Console line, a toast, an
// edit, the play state, a game's settings.
struct ShownState {
    uint64_t console = 0;
    size_t toasts = 0;
    uint32_t newest_toast_count = 0;
    uint64_t revision = 0;
    bool playing = false, paused = false, background = false, vsync = false, fullscreen = false;
    RenderSettings render;
    bool operator==(const ShownState&) const = default;

    static ShownState of(const EditorApp& app) {
        return {app.console_sequence, app.toasts.size(),   app.toasts.empty() ? 0 : app.toasts.back().count,
                app.revision,         app.playing,         app.paused,
                background_work(app), app.vsync_requested, app.fullscreen,
                app.render_settings};
    }
};

}  // namespace

std::optional<float> record_frame_interval(EditorUi& ui, std::optional<MonotonicInstant> previous,
                                           MonotonicInstant now) {
    if (!previous || now <= *previous) return std::nullopt;
    float ms = std::chrono::duration<float, std::milli>(now - *previous).count();
    ui.frame_ms_history.push_back(ms);
    while (ui.frame_ms_history.size() > kFrameHistory) ui.frame_ms_history.pop_front();
    return ms;
}

void logic_pass(EditorApp& app, EditorUi& ui, const UiPassHooks& hooks) {
    const ShownState before = ShownState::of(app);
    // Jobs that ended are settled before the requests, which then read them as ended.
    poll_frame_jobs(app);
    app.poll_worker_events();
    if (hooks.process_remote_requests) hooks.process_remote_requests(app, ui);
    run_project_switch(app);
    apply_game_graphics_request(app);
    apply_game_quit_request(app, ui);
    // The logic pass paints nothing: an idle window would show its changes only at its next input.
    if (!(ShownState::of(app) == before) && app.repaint) app.repaint();
}

void set_launch_view(EditorUi& ui, bool player, bool exported_game) {
    ui.player_view = player || exported_game;
    ui.exported_game = exported_game;
    ui.play_toggle_requested = ui.player_view;
}

UiPassResult ui_pass(EditorApp& app, EditorUi& ui, FrameInput& input, const UiPassHooks& hooks) {
    UiPassResult result;
    MonotonicInstant pass_start = app.clock();
    // The shortcuts take what they handle out of the frame's input.
    const bool had_input = !input.events.empty() || ui.injected_pass || !ui.last_frame_instant;
    // Input may edit the scene in place.
    const SceneChangeScope scene_touched(app, had_input);
    app.injected_input = ui.injected_pass;
    // MCP access switched off in this pass answers the agent input still queued here.
    command_hosts(app).cancel_ui_input = [&queue = ui.input](std::string_view message) {
        cancel_ui_input(queue, message);
    };
    app.answer_waiting_ui_input = [&queue = ui.input] { answer_waiting_ui_input(queue); };
    ImGuiIO& io = ImGui::GetIO();
    uint64_t pass_number = static_cast<uint64_t>(ImGui::GetFrameCount());
    ui.new_frame = ui.last_ui_pass != pass_number;
    if (ui.new_frame) {
        ui.last_ui_pass = pass_number;
        std::optional<MonotonicInstant> previous = ui.last_frame_instant;
        ui.last_frame_instant = pass_start;
        app.ui_frame_timing.record_frame(pass_start);
        // The viewport's frame requests follow the frames as they come: the display's refresh, the
        // frame-rate cap or a slow pass.
        if (std::optional<float> ms = record_frame_interval(ui, previous, pass_start))
            app.frame_interval_ms = 0.9f * app.frame_interval_ms + 0.1f * *ms;
        poll_frame_jobs(app);
        app.poll_worker_events();
        close_innermost_popup(input, io);
        ShortcutContext context = shortcut_context(app, ui);
        frame_shortcuts(app, ui, input, &io, context, result.shortcuts);
        escape_shortcut(app, ui, input, &io, context, false, result.shortcuts);
        if (hooks.process_remote_requests) hooks.process_remote_requests(app, ui);
        run_project_switch(app);
        profiler_shortcut(ui, input, &io, result.shortcuts);
        run_shortcut_actions(app, ui, result.shortcuts);
        for (ShortcutAction action : result.shortcuts.actions)
            if (action == ShortcutAction::FrameSelected)
                frame_selected_entities(app.scene, app.selection, app.camera);
    }
    apply_game_graphics_request(app);
    apply_game_quit_request(app, ui);
    // Files dropped onto the window are imported, once per frame.
    if (ui.new_frame && !input.dropped_paths.empty())
        import_assets(app, {input.dropped_paths.begin(), input.dropped_paths.end()});
    if (ui.play_toggle_requested) {
        ui.play_toggle_requested = false;
        // An exported game has no script sources to build; the editor's
        // Play goes through the same gate as play.control.
        if (ui.exported_game && !app.playing)
            app.start_play();
        else
            toggle_play(app);
    }

    take_window_requests(app, ui);
    poll_export(app);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    float top = 0, bottom = 0, left = 0, right = 0;
    if (!app.fullscreen) {
        // A player run keeps its status bar while the game runs and shows its top bar only while play is
        // stopped or paused; an exported game shows neither.
        if (!ui.player_view || !ui.exported_game) {
            if (!ui.player_view || !app.playing || app.paused) top += show_top_bar(app, ui);
            bottom += show_status_bar(app, ui);
        }
        if (!ui.player_view) {
            if (!ui.hierarchy_rect ||
                input.has_pointer_press_outside(ui.hierarchy_rect->min_x, ui.hierarchy_rect->min_y,
                                                ui.hierarchy_rect->max_x, ui.hierarchy_rect->max_y))
                app.hierarchy_focused = false;
            show_hierarchy(app, ui, input, top, bottom);
            left = ui.hierarchy_rect->max_x - ui.hierarchy_rect->min_x;
            right = apply_inspector_edits(app, top, bottom, !ui.exported_game);
            bottom += project_panel_frame(app, ui, input, left, bottom, right);
        }
    }
    viewport_panel(app, ui, hooks, input, ImVec2(viewport->WorkPos.x + left, viewport->WorkPos.y + top),
                   ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - right,
                          viewport->WorkPos.y + viewport->WorkSize.y - bottom));

    // Windows opened in the same frame stack in this order, the last on top.
    if (!app.fullscreen) {
        effect_editor_frame(app);
        if (!ui.exported_game) import_window(app, ui);
        if (app.export_dialog_open) {
            bool open = true;
            ExportDialogFrame frame;
            if (begin_centred(kExportGameTitle, &open, 560.0f, 90.0f)) export_dialog_ui(app, frame);
            ImGui::End();
            finish_export_dialog_frame(app, open, frame);
        }
        show_preferences(app, ui);
        if (app.palette_open) show_command_palette(app, input);
        if (app.shortcuts_open) result.rerun = show_shortcut_overlay(app, ui);
        if (!ui.exported_game) show_toasts(app.toasts, app.clock());
    }
    // In fullscreen too: a window close held for the unsaved-changes prompt waits for an answer.
    if (!ui.exported_game) {
        show_file_dialogs(app);
        if (project_windows(app, ui, input)) result.rerun = true;
    }
    show_profiler(app, ui);

    float ms = std::chrono::duration<float, std::milli>(app.clock() - pass_start).count();
    if (ui.new_frame)
        ui.ui_pass_ms = ms;
    else
        ui.ui_pass_ms += ms;
    app.ui_build_ms = ui.ui_pass_ms;  // what the status answers report
    if (ui.new_frame) status_snapshot(app);
    app.injected_input = false;
    schedule_next_pass(app, ui, had_input, hooks);
    return result;
}

}  // namespace zerel::editor
