// Building and showing the overlay's rows.
#include "editor/ui/shortcut_overlay.h"

#include <imgui.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

namespace {

// Collects the keyboard shortcuts into rows and shows them in a centred window. shortcut_rows
// takes the actions that have a shortcut text, appends the fixed table and groups the lot by
// section; the drawing functions rely on that grouping to write each heading once.
// show_shortcut_overlay rebuilds the rows on each call, so the list follows the actions it is
// given.
struct FixedRow {
    const char* section;
    const char* keys;
    const char* description;
};

// These rows skip the duplicate check. A section text must equal an action's group exactly to join
// its rows; otherwise it forms a section of its own, placed by its first appearance in this table.
const FixedRow kFixedRows[] = {
    {"General", "Esc",
     "Close palette / overlay · release mouse · leave fullscreen · stop play · clear the selection"},
    {"Hierarchy", "Click  /  Ctrl+Click  /  Shift+Click",
     "Select · toggle · select the range from the last selected row"},
    {"Hierarchy", "Double-click a row", "Rename inline (Enter or click away commits, Esc cancels)"},
    {"Hierarchy", "Drag rows",
     "Reparent onto a row's middle, reorder on its top or bottom edge, unparent below the rows"},
    {"Hierarchy", "Search box: t:light, t:script, …",
     "Filter by component or kind (t:!tag negates), plus a name"},
    {"Viewport", "Ctrl (while dragging a handle)",
     "Snap to the grid / angle / scale step (steps in the Snap menu)"},
    {"Viewport", "Ctrl+Click  /  Shift+Click", "Toggle in / add to the selection"},
    {"Viewport", "Left-drag on empty space", "Box select (Shift adds, Ctrl toggles)"},
    {"Viewport", "Right-drag", "Look around"},
    {"Viewport", "Right-drag + W A S D  /  Q E", "Fly · down / up (Shift faster, scroll sets speed)"},
    {"Viewport", "Alt+left-drag · middle-drag · scroll", "Orbit · pan · zoom"},
    {"Viewport", "Drag an asset in",
     "Models land on the surface under the pointer; textures and sounds go to the entity under it"},
    {"Script editor", "Ctrl+S  ·  Ctrl+G",
     "Save the open script · go to line (while the Script editor tab is open)"},
    {"Script editor", "Click a console error", "Jump to its file and line"},
    {"Play", "Alt+Enter", "Toggle fullscreen preview"},
    {"Play", "Click viewport", "Capture the mouse for gameplay"},
};

// Per row: a section line when the section changes, then the keys and the description.
void shortcuts_grid_rows(const std::vector<ShortcutRow>& rows) {
    // Starts empty, so the first named section gets a heading. The rows must already be grouped,
    // or a section that comes back would get a second heading.
    std::string section;
    for (const ShortcutRow& row : rows) {
        if (row.section != section) {
            section = row.section;
            // The heading fills only the first cell of its row; the TableNextRow below leaves the
            // second one blank.
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            shell_label(section, 11.0f, kShellGrey, TextFace::Bold);
        }
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushFont(text_face(TextFace::Monospace));
        ImGui::TextColored(ImColor(kShellViolet), "%s", display_text(row.keys).c_str());
        ImGui::PopFont();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(display_text(row.description).c_str());
    }
}

// Two columns, 24 points apart, rows 5 points apart.
void shortcuts_grid(const std::vector<ShortcutRow>& rows) {
    // Padding applies on both sides of a cell, so 12 + 12 gives the 24 points between columns and
    // 2.5 + 2.5 the 5 between rows. It stays pushed until the table has ended.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(12.0f, 2.5f));
    if (ImGui::BeginTable("##shortcut_rows", 2, ImGuiTableFlags_SizingFixedFit)) {
        shortcuts_grid_rows(rows);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The list, scrolling inside `cap` points (taller lists keep at least 20 points per row in view),
// then the hint line.
void shortcuts_overlay_contents(float cap, const std::vector<ShortcutRow>& rows) {
    float rows_height = static_cast<float>(rows.size()) * (ImGui::GetTextLineHeight() + 5.0f) +
                        static_cast<float>(rows.size()) * 2.0f;
    // Ten rows of 13 point text need 10 * 18 + 20 = 200 points and get them under a cap of 600;
    // fifty rows need 1000 and are cut to 600, with the rest scrolled. Section headings are not
    // counted. The fixed rows keep the list from being empty, which would give a height of zero,
    // and BeginChild takes zero as "fill what is left".
    float height = std::min(cap, std::max(rows_height, std::min(cap, 20.0f * rows.size())));
    ImGui::BeginChild("##shortcut_rows_area", ImVec2(0.0f, height), false);
    shortcuts_grid(rows);
    ImGui::EndChild();
    ImGui::TextColored(
        ImColor(kShellGrey), "%s",
        display_text(
            "F1 or ? toggles this list · Esc closes it · every command is also in the palette (Ctrl+P)")
            .c_str());
}

}  // namespace

std::vector<ShortcutRow> shortcut_rows(const std::vector<CommandAction>& menu_actions) {
    std::vector<ShortcutRow> rows;
    for (const CommandAction& action : menu_actions) {
        if (action.shortcut.empty()) continue;
        ShortcutRow row{std::string(action.group), std::string(action.shortcut), action.label};
        // The section is not compared: an action listed in two groups keeps the first one, while
        // equal keys with different descriptions both stay.
        bool seen = std::any_of(rows.begin(), rows.end(), [&](const ShortcutRow& other) {
            return other.keys == row.keys && other.description == row.description;
        });
        if (!seen) rows.push_back(std::move(row));
    }
    for (const FixedRow& fixed : kFixedRows) rows.push_back({fixed.section, fixed.keys, fixed.description});
    // Holds each section once, in order of first appearance; a section's index is its sort key.
    std::vector<std::string> sections;
    for (const ShortcutRow& row : rows)
        if (std::find(sections.begin(), sections.end(), row.section) == sections.end())
            sections.push_back(row.section);
    auto position = [&](const ShortcutRow& row) {
        return std::find(sections.begin(), sections.end(), row.section) - sections.begin();
    };
    // The sort has to be stable to keep the rows of a section in their collected order. Sections
    // Scene, Edit, Scene have keys 0, 1, 0 and come out as Scene, Scene, Edit.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const ShortcutRow& a, const ShortcutRow& b) { return position(a) < position(b); });
    return rows;
}

bool show_shortcut_overlay(EditorApp& app, EditorUi& ui) {
    std::vector<ShortcutRow> rows = shortcut_rows(collect_palette_actions(app, false));
    // The first showing lays the rows out twice so the columns fit.
    bool rerun = !ui.overlay_measured;
    // Set before drawing and not cleared here, so only the first showing asks for a second run.
    ui.overlay_measured = true;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Placed by its own centre on each call, so the window stays in the middle when its size
    // changes.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, viewport->WorkSize.y * 0.8f));
    bool open = true;
    if (ImGui::Begin("Keyboard shortcuts", &open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        // Leaves three framed lines of the 80 percent limit for what surrounds the list, such as
        // the hint line: with a work area of 1000 and 24 point lines, the list gets 800 - 72 =
        // 728.
        shortcuts_overlay_contents(viewport->WorkSize.y * 0.8f - ImGui::GetFrameHeightWithSpacing() * 3.0f,
                                   rows);
    }
    ImGui::End();
    // The title bar's close button clears `open`; a flag that is already false stays false.
    app.shortcuts_open = app.shortcuts_open && open;
    return rerun;
}

}  // namespace zerel::editor
