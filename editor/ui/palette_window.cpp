// The palette window and its recent list.
#include "editor/ui/palette_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/shell/palette_order.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/theme_style.h"
#include "editor/ui/ui_input.h"

#include <SDL2/SDL_scancode.h>

namespace zerel::editor {

namespace {

// The rows of the visible order; the index of the clicked action.
std::optional<size_t> palette_rows(const PaletteOrder& order, const std::vector<CommandAction>& actions,
                                   size_t selected, bool moved) {
    // An empty order ends the function before any style colour is pushed, so the early return
    // leaves nothing to pop.
    if (order.order.empty()) {
        ImGui::TextColored(ImColor(kShellGrey), "No matching action");
        return std::nullopt;
    }
    std::optional<size_t> chosen;
    // The rows' highlights in the theme's dark fills, on which the secondary text in hint grey stays
    // readable.
    const EditorTheme theme;
    // The three colours stay pushed across all rows and are popped together by the count of 3
    // after the loop.
    ImGui::PushStyleColor(ImGuiCol_Header, theme_colour(theme.selection_fill));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme_colour(theme.hovered_fill));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, theme_colour(theme.active_fill));
    size_t drawn = std::min(order.order.size(), kPaletteDrawnRows);
    for (size_t row = 0; row < drawn; ++row) {
        // `order.order` maps a row to an index into `actions`: with {4, 0, 2}, row 1 shows
        // `actions[0]` and a click on it returns 0, not 1.
        const CommandAction& action = actions[order.order[row]];
        // Every row's selectable has the same label, "##row", so the pushed row number is what
        // keeps their ids apart.
        ImGui::PushID(static_cast<int>(row));
        ImGui::BeginDisabled(!action.enabled);
        // The selectable has no visible text. Its start position is kept so the label can be drawn
        // over it afterwards, on the same line.
        ImVec2 start = ImGui::GetCursorPos();
        if (ImGui::Selectable("##row", row == selected, 0, ImVec2(0.0f, 0.0f)) && action.enabled)
            chosen = order.order[row];
        // Scrolling only on a frame where an arrow key was pressed leaves the mouse wheel free to
        // move the list away from the selected row.
        if (row == selected && moved) ImGui::SetScrollHereY();
        std::string hint = display_text(palette_row_hint(action, row < order.recent_count));
        ImGui::SetCursorPos(start);
        ImGui::TextUnformatted(display_text(action.label).c_str());
        float hint_width = ImGui::CalcTextSize(hint.c_str()).x;
        // Right-aligns the hint: a content edge at 500 and a hint 80 wide put it at 420. The
        // cursor is already on the next line, so its x is the row's left edge, which bounds a hint
        // wider than the list.
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - hint_width, ImGui::GetCursorPosX()));
        ImGui::TextColored(ImColor(kShellGrey), "%s", hint.c_str());
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::PopStyleColor(3);
    return chosen;
}

// The query field and the ranked list; the index of the chosen action.
std::optional<size_t> palette_contents(EditorApp& app, const std::vector<CommandAction>& actions,
                                       FrameInput& input) {
    PaletteState& state = app.palette;
    // The list's keys never reach the query field.
    ImGuiIO* io = &ImGui::GetIO();
    bool up = input.consume(io, SDL_SCANCODE_UP, {});
    bool down = input.consume(io, SDL_SCANCODE_DOWN, {});
    bool enter = input.consume(io, SDL_SCANCODE_RETURN, {});
    ImGui::SetNextItemWidth(-1.0f);
    // The exchange clears the request, so the field takes the focus once; it must come directly
    // before the field, the widget the focus call refers to.
    if (std::exchange(state.focus_request, false)) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputTextWithHint("##palette_query",
                                 display_text("Search actions, scenes, scripts, entities…").c_str(),
                                 &state.query))
        state.selected = 0;
    // Ranked after the field is drawn, so text typed in this frame already counts; the selection
    // is then moved within the size of this new order.
    PaletteOrder order = palette_order(actions, state.query, state.recent);
    state.selected = move_palette_selection(state.selected, order.order.size(), up, down);
    ImGui::BeginChild("##palette_rows", ImVec2(0.0f, 380.0f), false);
    std::optional<size_t> chosen = palette_rows(order, actions, state.selected, up || down);
    ImGui::EndChild();
    // Enter wins over a click in the same frame. The size check covers an empty list, and a
    // disabled action stays unchosen.
    if (enter && state.selected < order.order.size() && actions[order.order[state.selected]].enabled)
        chosen = order.order[state.selected];
    ImGui::TextColored(
        ImColor(kShellGrey), "%s",
        display_text("⬆ ⬇ select · Enter run · Esc close · type to find scenes, scripts and entities")
            .c_str());
    return chosen;
}

}  // namespace

// The chosen index refers to the `actions` list collected in this call, so it is resolved before
// returning and not kept for a later frame.
void show_command_palette(EditorApp& app, FrameInput& input) {
    std::vector<CommandAction> actions = collect_palette_actions(app, true);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window on the given x: in a work area 1600 wide starting at 0,
    // the 540 wide window spans 530 to 1070.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2.0f, viewport->WorkPos.y + 90.0f),
        ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(540.0f, 0.0f));
    bool open = true;
    std::optional<size_t> chosen;
    if (ImGui::Begin(display_text("Command palette · Ctrl+P").c_str(), &open, ImGuiWindowFlags_NoCollapse))
        chosen = palette_contents(app, actions, input);
    ImGui::End();
    // The close button clears `open`; combining both flags means this line can close the palette
    // but cannot open it again.
    app.palette_open = app.palette_open && open;
    if (!chosen || *chosen >= actions.size()) return;
    CommandAction action = std::move(actions[*chosen]);
    // Cleared before the runner is called, so a value the runner itself gives the flag stands.
    app.palette_open = false;
    // Stored before the action runs: it may open another project or close the editor.
    remember_palette_key(app.palette.recent, action.key);
    if (action.runner) action.runner(app);
}

}  // namespace zerel::editor
