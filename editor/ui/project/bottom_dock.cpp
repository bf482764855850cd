// The bottom dock: the tab strip with its header controls and toolbar, and
// the Console, Scenes, Scripts and Script editor bodies (the Assets body is
// assets_tab.cpp's).
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/scene/project_paths.h"
#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/app/effect_files.h"
#include "editor/app/project_folder.h"
#include "editor/app/project_tree.h"
#include "editor/command/command_helpers.h"
#include "editor/command/play_gate.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/project/code_view.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/project/panel_actions.h"
#include "editor/ui/project/panel_rules.h"
#include "editor/ui/project/panel_style.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/row_flow.h"
#include "editor/ui/ui_state.h"
#include "script/new_script.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Frames a script jump is given to take the keyboard before it waits for input.
constexpr uint32_t kScriptJumpWaits = 8;

// The right edge of the dock's rows, in screen space.
float row_right() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// The controls of the tab row flow on to further rows in a narrow dock instead of being cut off.
void next_in_row(float width) { same_line_if_room(width, row_right()); }

// Measures just the visible part of the label: the third argument drops anything from "##" on, as
// a button does when it draws. Padding on both sides is added, so the result matches the button's
// real width and the row wraps at the right point.
float button_width(const std::string& label) {
    return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Draws one tab as a selectable exactly as wide as its text. Without the explicit size it would
// stretch to the right edge and leave no room for the next tab. The first tab skips the flow check
// because no item stands before it on the row. Returns true in the frame of the click; the caller
// stores the selection.
bool tab_label(const char* name, bool selected, bool first = false) {
    if (!first) next_in_row(ImGui::CalcTextSize(name).x);
    return ImGui::Selectable(name, selected, 0, ImGui::CalcTextSize(name));
}

// Before a control is drawn, its width goes to next_in_row, which decides between the same row and
// a new one. The width given there must equal the one the control then takes, so change the two
// together.
void assets_header(EditorApp& app) {
    AssetBrowserState& browser = app.asset_browser;
    next_in_row(170.0f);
    ImGui::SetNextItemWidth(170.0f);
    ImGui::InputTextWithHint("##asset_search", display_text("Search assets\u2026").c_str(),
                             &browser.search_text);
    // The clear button exists just while there is text to clear, so the controls after it shift
    // when the search starts or ends.
    if (!browser.search_text.empty()) {
        next_in_row(button_width(display_text("\u00D7")));
        if (ImGui::Button(display_text("\u00D7").c_str())) browser.search_text.clear();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear search");
    }
    next_in_row(110.0f);
    ImGui::SetNextItemWidth(110.0f);
    // Read once before the combo opens, so a choice made in the list shows in the preview from the
    // next frame on.
    const uint8_t current = static_cast<uint8_t>(browser.asset_filter);
    auto label = [](uint8_t filter) {
        return std::string(asset_filter_label(static_cast<AssetFilter>(filter)));
    };
    // The remainder keeps the preview within the six labels. A stored 7 would show label 1, while
    // no row of the list would be marked, since the loop compares with the unreduced value. A new
    // filter kind means changing both sixes.
    if (ImGui::BeginCombo("##kind_filter", label(current % 6).c_str())) {
        for (uint8_t i = 0; i < 6; ++i)
            if (ImGui::Selectable(label(i).c_str(), i == current))
                browser.asset_filter = static_cast<AssetFilter>(i);
        ImGui::EndCombo();
    }
    // A checkbox is a square of the frame height, then the inner spacing, then its label; the sum
    // is worked out by hand because the flow check comes before the drawing.
    next_in_row(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                ImGui::CalcTextSize("Other folders").x);
    ImGui::Checkbox("Other folders", &browser.show_other_folders);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Show folders the editor does not read (Python tools, design docs, other crates)");
    next_in_row(64.0f);
    ImGui::SetNextItemWidth(64.0f);
    // A typed size is kept within the range: an infinite tile lays out no asset at all.
    ImGui::SliderFloat("##tile_size", &app.project_panel.tile_size, 48.0f, 128.0f, "%.0f",
                       ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Tile size");
    next_in_row(button_width("New particle effect"));
    // The new effect is placed at the point the camera looks at. Pressing the button replaces
    // whatever app.effect_editor held; during play the button is greyed and cannot be pressed.
    ImGui::BeginDisabled(app.playing);
    const bool new_effect = ImGui::Button("New particle effect");
    note_item("New particle effect");
    if (new_effect)
        app.effect_editor =
            new_effect_editor({app.camera.target.x, app.camera.target.y, app.camera.target.z});
    ImGui::EndDisabled();
}

// Right-aligned: controls are measured, then drawn from the right edge.
void dock_toolbar(EditorApp& app, EditorUi& ui) {
    // Either an import under way or a job still pending counts as importing. It shows the
    // "Importing…" text and greys the Import button.
    const bool importing = app.asset_import || app.pending_import_job;
    // Label and action number: 0 imports, 1 rescans, 2 clears the console, 3 saves the script. The
    // loop below uses the number for both the greying rule and the action. Entries are listed from
    // right to left, because they are drawn in reverse.
    std::vector<std::pair<std::string, int>> buttons;
    // This tab value also covers the Scenes and Scripts bodies, so Refresh and Import are offered
    // there too.
    if (app.bottom_tab == kAssetsTab) {
        buttons.push_back({"Refresh", 1});
        buttons.push_back({display_text("Import\u2026"), 0});
    } else if (app.bottom_tab == kConsoleTab) {
        buttons.push_back({"Clear", 2});
    } else {
        buttons.push_back({"Save script", 3});
    }
    // The sum must cover exactly what is drawn below, one spacing per button included. A 40 wide
    // label with padding 4 and spacing 8 adds 56.
    float width = 0.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (const auto& [label, id] : buttons)
        width += ImGui::CalcTextSize(label.c_str()).x + style.FramePadding.x * 2 + style.ItemSpacing.x;
    if (importing)
        width += ImGui::CalcTextSize(display_text("Importing\u2026").c_str()).x + style.ItemSpacing.x;
    // At the right end of the last row, or of a row of its own when that one is full.
    const float start = ImGui::GetWindowContentRegionMax().x - width;
    // The item rectangle is in screen space and start is relative to the window, so the window
    // position is subtracted first. With start at 600 and spacing 8, a last item ending at 580
    // gives 588 and the buttons join its row; one ending at 595 gives 603 and they take a new row.
    // There, the maximum keeps them from starting left of the window's content in a very narrow
    // dock.
    if (ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + style.ItemSpacing.x <= start)
        ImGui::SameLine(start);
    else
        ImGui::SetCursorPosX(std::max(start, ImGui::GetCursorPosX()));
    if (importing) {
        ImGui::TextUnformatted(display_text("Importing\u2026").c_str());
        ImGui::SameLine();
    }
    // Drawn from the last entry to the first, so on the Assets tab Import stands left of Refresh,
    // which ends up at the right edge.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        const int id = it->second;
        const bool disabled =
            (id == 0 && (app.playing || importing)) || (id == 3 && (!app.script_modified || app.playing));
        // Refresh and Clear are never greyed. Import is greyed during play or an import, and Save
        // script during play or when nothing has changed. The disabled state is closed again at
        // once so that it does not reach the next button.
        ImGui::BeginDisabled(disabled);
        bool clicked = ImGui::Button(it->first.c_str());
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (!clicked) continue;
        if (id == 0) open_import_window(ui);
        if (id == 1) {
            // The thumbnails are dropped before the rescan, so none of the old ones is kept for a
            // file that changed on disk.
            app.project_panel.thumbnails.clear();
            scan_project_tree(app);
        }
        if (id == 2) app.console_log.clear();
        if (id == 3) save_open_script(app);
    }
    // The loop leaves a same-line request open after its last button; this ends the row, or the
    // separator that follows would land beside the buttons.
    ImGui::NewLine();
}

// The selection has two levels: bottom_tab picks the project tabs, the console or the script
// editor, and project_tab picks among the first three. A click on one of those three must
// therefore set both. The toolbar comes last because it places itself by the last item drawn and
// shows buttons for the tab chosen in this same frame.
void tab_strip(EditorApp& app, EditorUi& ui) {
    ProjectPanelState& panel = app.project_panel;
    const size_t assets = project_asset_count(app);
    // The order must follow the values of ProjectTab, since the loop turns the index straight into
    // the enum. The counts are part of the label and so of the widget's identity, which does no
    // harm to the selection because that is kept in app.
    const std::string labels[] = {fmt::format("Assets {}", assets),
                                  fmt::format("Scenes {}", app.project_tree.scene_files.size()),
                                  fmt::format("Scripts {}", app.project_tree.script_files.size())};
    for (int i = 0; i < 3; ++i) {
        const auto tab = static_cast<ProjectTab>(i);
        if (tab_label(labels[i].c_str(), app.bottom_tab == kAssetsTab && panel.project_tab == tab, i == 0)) {
            app.bottom_tab = kAssetsTab;
            panel.project_tab = tab;
        }
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    if (tab_label("Console", app.bottom_tab == kConsoleTab)) app.bottom_tab = kConsoleTab;
    if (tab_label("Script editor", app.bottom_tab == kScriptEditorTab)) app.bottom_tab = kScriptEditorTab;
    // Search, filter and tile size belong to the Assets body alone, so both levels of the
    // selection are checked.
    if (app.bottom_tab == kAssetsTab && panel.project_tab == ProjectTab::Assets) {
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        assets_header(app);
    }
    dock_toolbar(app, ui);
}

// Draws the log as a list in its own scroll area. A click is stored in clicked and acted on after
// the area has ended, so that opening a script cannot disturb the loop over the log.
void console_body(EditorApp& app) {
    std::optional<SourceLocation> clicked;
    ImGui::BeginChild("##console", ImVec2(0, 0), false);
    {
        const SmallText small;
        for (size_t i = 0; i < app.console_log.size(); ++i) {
            const ConsoleEntry& entry = app.console_log[i];
            ImGui::PushStyleColor(ImGuiCol_Text, entry.is_error ? kErrorColour : kMutedColour);
            // The index sets equal messages apart: two entries with the same text would otherwise
            // share one identity and react to the mouse together.
            ImGui::PushID(static_cast<int>(i));
            // An entry without a source location is plain wrapped text. One with a location
            // becomes a clickable line that opens the script there. The "%s" format keeps percent
            // signs in a message from being read as formatting.
            if (!entry.location) {
                ImGui::TextWrapped("%s", display_text(entry.message).c_str());
            } else {
                if (ImGui::Selectable(display_text(entry.message).c_str())) clicked = entry.location;
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open at this line");
            }
            note_item(entry.message);
            ImGui::PopID();
            ImGui::PopStyleColor();
        }
    }
    // Stays at the newest entry while the user has not scrolled away. The scroll reaches an entry added
    // in this frame in the next one, which nothing else asks for in an idle window.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) {
        // A value of 1 aligns the end of the list with the bottom of the area.
        ImGui::SetScrollHereY(1.0f);
        // The exchange stores the current sequence number and returns the one drawn before. With 4
        // stored and 5 current it asks for one more frame; in that frame both are 5 and the
        // requests stop. Without the stored number, an idle window would repaint endlessly while
        // scrolled to the end.
        if (std::exchange(app.project_panel.console_drawn, app.console_sequence) != app.console_sequence &&
            app.repaint)
            app.repaint();
    }
    ImGui::EndChild();
    if (clicked) open_script_path(app, clicked->file, clicked->line);
}

// Draws the row above the code: the IDE button, the path with its cursor line, the build messages
// and the line prompt. It runs before the code view, so the line number is the one the view left
// in the previous frame, while a jump requested here is already picked up in this one.
void script_header(EditorApp& app, EditorUi& ui, const fs::path& script) {
    ProjectPanelState& panel = app.project_panel;
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(58, 49, 88, 89));
    if (ImGui::Button("Open in IDE")) {
        // The command gets an empty argument object, and its answer is dropped because nothing
        // here depends on it.
        JsonMap arguments;
        (void)run_edit_command(app, "ide.open", JsonValue(std::move(arguments)));
    }
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Recommended: edit in your IDE for completion, refactoring and debugging. Uses "
            "$ZEREL_IDE, else VS Code (code), else the system default app.");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kMutedColour);
    ImGui::TextUnformatted(
        display_text(script_path_label(script.string(), app.script_modified, panel.script_cursor_line))
            .c_str());
    ImGui::PopStyleColor();
    // Button and popup both depend on there being messages. The popup is opened and begun at the
    // same level of the identity stack, which it needs in order to be found by its name.
    if (!app.build_messages.empty()) {
        auto [label, errors] = build_messages_label(app.build_messages);
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, errors ? kErrorColour : kAccentColour);
        if (ImGui::Button(display_text(label).c_str())) ImGui::OpenPopup("##build_messages");
        note_item("build messages");
        ImGui::PopStyleColor();
        // Holds a copy of the path and line, so the script is opened after the popup has ended and
        // no reference into build_messages is still in use.
        std::optional<std::pair<fs::path, uint64_t>> chosen;
        if (ImGui::BeginPopup("##build_messages")) {
            // 11-point lines; the list is as wide as its longest line and scrolls beyond 320 points.
            const float scale = 11.0f / ImGui::GetFontSize();
            const ImGuiStyle& style = ImGui::GetStyle();
            // Text is measured at the current font size and scaled to the 11 points it is drawn
            // at. With a 16-point font the scale is 0.6875, so a line measured at 320 counts as
            // 220.
            float widest = 0.0f;
            for (const BuildMessage& message : app.build_messages)
                widest =
                    std::max(widest, ImGui::CalcTextSize(format_build_message(message).c_str()).x * scale);
            // One row is 11 points plus the item spacing. With spacing 4 and padding 8, five
            // messages need 75 + 16 = 91 points; thirty would need 466, so the height stops at 320
            // and the list scrolls.
            const float rows = (11.0f + style.ItemSpacing.y) * static_cast<float>(app.build_messages.size());
            const ImVec2 size(std::max(64.0f, widest + 2.0f * style.WindowPadding.x + style.ScrollbarSize),
                              std::clamp(rows + 2.0f * style.WindowPadding.y, 64.0f, 320.0f));
            // A child without a border has no padding of its own unless this flag asks for it, and
            // the size above already counts it in.
            ImGui::BeginChild("##messages", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
            for (size_t i = 0; i < app.build_messages.size(); ++i) {
                const SmallText small;
                const BuildMessage& message = app.build_messages[i];
                const std::string line = format_build_message(message);
                ImGui::PushID(static_cast<int>(i));
                ImGui::PushStyleColor(ImGuiCol_Text, message.error ? kErrorColour : kMutedColour);
                if (ImGui::Selectable(line.c_str())) {
                    // A message without a resolved path falls back to the file name as the build
                    // reported it.
                    chosen = {message.path.empty() ? fs::path(message.file) : message.path, message.line};
                    // A selectable closes a popup by itself when it sits directly in the popup's
                    // window; these rows are in a child window, so it is done here.
                    ImGui::CloseCurrentPopup();
                }
                note_item(line);
                ImGui::PopStyleColor();
                ImGui::PopID();
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        if (chosen) open_script_path(app, chosen->first, chosen->second);
    }
    // The prompt is open for as long as the optional holds a text, and the field edits that text
    // in place.
    if (ui.goto_line_prompt) {
        ImGui::SameLine();
        ImGui::TextUnformatted("Go to line");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(56.0f);
        // Takes the keyboard from the code view too, so that the line is not typed into the script.
        if (ImGui::GetActiveID() != ImGui::GetID("##goto_line")) ImGui::SetKeyboardFocusHere();
        bool enter = ImGui::InputTextWithHint("##goto_line", "line", &*ui.goto_line_prompt,
                                              ImGuiInputTextFlags_EnterReturnsTrue);
        // Enter closes the prompt and jumps if the text parses as a line. Losing the keyboard in
        // another way, such as Escape or a click elsewhere, closes it without a jump.
        if (enter || ImGui::IsItemDeactivated()) {
            if (enter)
                if (std::optional<uint64_t> line = parse_goto_line(*ui.goto_line_prompt))
                    panel.script_jump_line = *line;
            // The reset comes last, since the field and the parser both use the text it destroys.
            ui.goto_line_prompt.reset();
        }
    }
}

// Header first, then the code view, then the decision whether another frame is needed. A jump
// travels through script_jump_line: the prompt sets it, the view is handed it and clears it when
// done, and an unfinished one is put back for the next frame.
void script_editor_body(EditorApp& app, EditorUi& ui) {
    // With no script open there is nothing to show but a hint and the way to the IDE.
    if (!app.script_path) {
        ImGui::PushStyleColor(ImGuiCol_Text, kMutedColour);
        ImGui::TextWrapped(
            "Edit gameplay scripts in your IDE; this tab is for quick fixes. Open a script from "
            "the Project tab, or:");
        ImGui::PopStyleColor();
        if (ImGui::Button("Open project scripts in IDE"))
            (void)run_edit_command(app, "ide.open", JsonValue(JsonMap()));
        return;
    }
    // A copy, because choosing a build message in the header can open another script while this
    // path is still in use.
    const fs::path script(*app.script_path);
    // Kept from before the view runs, to tell afterwards whether the header has shown an outdated
    // line.
    const uint64_t header_line = app.project_panel.script_cursor_line;
    script_header(app, ui, script);
    ImGui::PushStyleColor(ImGuiCol_Text, kMutedColour);
    ImGui::TextUnformatted(
        display_text("Quick edits \u00b7 Ctrl+S saves this script while this tab is open \u00b7 "
                     "Ctrl+G go to line \u00b7 use Open in IDE for real work")
            .c_str());
    ImGui::PopStyleColor();
    CodeViewInput view;
    view.language = highlight_language_of(script);
    view.message_lines = message_lines(app.build_messages, script);
    view.editable = !app.playing;
    // Takes the request out of the panel, so a finished jump is not repeated in the next frame.
    view.jump_line = std::exchange(app.project_panel.script_jump_line, std::nullopt);
    // The code view makes itself as large as the whole text and, on a jump, sets the scroll of the
    // window it is drawn in. That window has to be this child.
    ImGui::BeginChild("##script_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // An edit just raises the flag. A frame without edits must not lower it, or unsaved changes
    // would be forgotten.
    if (script_code_view(app.script_text, view, app.project_panel.script_cursor_line))
        app.script_modified = true;
    if (view.jump_line) app.project_panel.script_jump_line = view.jump_line;
    ui.script_text_area_id = view.text_area_id;
    ImGui::EndChild();
    // A jump waits for the frames in which the view takes the keyboard, and the header shows the line
    // the cursor reached one frame later: none of those frames has input of its own, so each is asked
    // for. A jump that keeps waiting (a modal window holds the keyboard) asks a few times only.
    ProjectPanelState& panel = app.project_panel;
    // The count goes up just while a jump is pending. Its values 0 to 7 ask for a frame, eight
    // requests in all. After that the jump stays pending, and frames caused by other input still
    // try it.
    const bool jump_waits = view.jump_line && panel.script_jump_waits++ < kScriptJumpWaits;
    if (!view.jump_line) panel.script_jump_waits = 0;
    // The second condition also covers a jump that has just finished: it moves the cursor line, so
    // one more frame brings the header up to date.
    if ((jump_waits || panel.script_cursor_line != header_line) && app.repaint) app.repaint();
}

// Lists the scene files as a table of marker, name and buttons. Opening, duplicating, renaming and
// deleting are off during play; choosing the start scene is not.
void scenes_body(EditorApp& app) {
    const bool free = !app.playing;
    const fs::path start = app.project_root / app.manifest.start_scene;
    ImGui::BeginDisabled(!free);
    if (ImGui::Button(display_text("New scene\u2026").c_str())) open_new_scene_dialog(app);
    ImGui::EndDisabled();
    ImGui::SameLine();
    {
        const SmallText small;
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(
            kMutedColour, "%s",
            display_text(
                "\u2605 marks the start scene: the scene a build starts with and the editor opens first.")
                .c_str());
        note_item("start scene hint");
    }
    ImGui::BeginChild("##scenes", ImVec2(0, 0), false);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 2.0f));
    // Columns as wide as their content: the marker stays beside the names.
    if (ImGui::BeginTable("##scene_grid", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        for (size_t i = 0; i < app.project_tree.scene_files.size(); ++i) {
            // The path is copied and the size read again on every pass, so a row stays usable even
            // if an action in it changes the list.
            const fs::path file = app.project_tree.scene_files[i];
            const bool is_start = same_path(file, start), is_open = same_path(file, app.scene_path);
            const std::string name = file.filename().string();
            // Rows repeat the same button and menu names, and the index keeps them apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Other rows get a blank, so the column has an item in every row.
            ImGui::TextColored(kAccentColour, "%s", display_text(is_start ? "\u2605" : " ").c_str());
            if (is_start) note_item("start scene marker");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Start scene");
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, is_open ? kAccentColour : kNameColour);
            std::string label = display_text("\U0001F3AC " + name + (is_open ? "  (open)" : ""));
            // A single click does nothing, so the result is ignored; the double click is read from
            // the mouse below.
            ImGui::Selectable(label.c_str(), is_open, ImGuiSelectableFlags_AllowDoubleClick);
            note_item(name);
            ImGui::PopStyleColor();
            // Shared by the double click, the menu and the button. Each of them checks that the
            // scene is not already open and that no play session runs. It captures by reference
            // and is used within this pass alone.
            auto open = [&] { request_document_action(app, {DocumentAction::Kind::OpenScene, file}); };
            if (ImGui::IsItemHovered()) {
                ImGui::SetTooltip("Double-click to open; unsaved changes are offered for saving first");
                if (ImGui::IsMouseDoubleClicked(0) && !is_open && free) open();
            }
            // The menu belongs to the last item, the scene's name, so no other widget may be drawn
            // between the two.
            if (ImGui::BeginPopupContextItem("##scene_menu")) {
                if (ImGui::MenuItem("Open", nullptr, false, free && !is_open)) open();
                if (ImGui::MenuItem("Set as start scene", nullptr, false, !is_start))
                    set_start_scene_from_panel(app, file);
                // Duplicate and Rename just fill in the dialog, with the scene's path and a
                // suggested name; no file is touched here.
                if (ImGui::MenuItem(display_text("Duplicate\u2026").c_str(), nullptr, false, free))
                    app.file_dialog = FileDialog{
                        FileDialogKind::DuplicateScene, file.string(),     "Name of the copy in Scenes/",
                        duplicate_scene_text(name),     "Duplicate scene", true};
                if (ImGui::MenuItem(display_text("Rename\u2026").c_str(), nullptr, false, free))
                    app.file_dialog = FileDialog{FileDialogKind::RenameScene, file.string(),
                                                 "New file name in Scenes/",  file_stem_text(name),
                                                 "Rename scene file",         true};
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("The open and start scene follow");
                // The open scene and the start scene cannot be deleted. Delete is given a path
                // relative to the project, and a file for which there is none is left alone,
                // whereas Reveal takes the path as listed.
                if (ImGui::MenuItem(display_text("Delete\u2026").c_str(), nullptr, false,
                                    free && !is_open && !is_start))
                    if (std::optional<std::string> relative = project_relative_path(app.project_root, file))
                        apply_project_panel_action(app, {ProjectPanelAction::Kind::Delete, *relative});
                if (ImGui::MenuItem("Reveal in file manager"))
                    apply_project_panel_action(app, {ProjectPanelAction::Kind::Reveal, file.string()});
                ImGui::EndPopup();
            }
            ImGui::TableNextColumn();
            ImGui::BeginDisabled(!free || is_open);
            if (ImGui::SmallButton("Open")) open();
            ImGui::EndDisabled();
            ImGui::SameLine();
            // The start scene shows a greyed button in place of the active one, so its row keeps
            // the same shape.
            if (is_start) {
                ImGui::BeginDisabled();
                ImGui::SmallButton("Start scene");
                ImGui::EndDisabled();
            } else if (ImGui::SmallButton("Set as start")) {
                set_start_scene_from_panel(app, file);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Pushed before the table began, so it is popped whether or not the table was drawn.
    ImGui::PopStyleVar();
    if (app.project_tree.scene_files.empty())
        ImGui::TextColored(kMutedColour, "No scenes in Scenes/. Save the current scene to create one.");
    ImGui::EndChild();
}

// Runs a create command and opens the file its answer names.
bool create_and_open(EditorApp& app, const char* command, JsonValue arguments) {
    // No answer means the command did not succeed, and the caller then keeps the typed name for
    // another try.
    std::optional<JsonValue> answer = run_edit_command(app, command, std::move(arguments));
    if (!answer) return false;
    // The answer's path is taken from the project root. An answer that is no object, or has no
    // text under "path", opens nothing but still counts as success, because the command itself
    // went through.
    if (const JsonValue* path =
            answer->kind() == JsonValue::Kind::kObject ? answer->as_object().find("path") : nullptr;
        path && path->kind() == JsonValue::Kind::kString)
        open_script_in_editor(app, app.project_root / path->as_string(), std::nullopt);
    return true;
}

// Two creation rows, then the script files grouped by language. The language choice lives in the
// panel and is resolved again in each frame against what the project offers.
void scripts_body(EditorApp& app) {
    ProjectPanelState& panel = app.project_panel;
    const std::vector<ScriptBackend> languages = project_script_backends(app);
    const ScriptBackend active = active_script_backend(app).value_or(ScriptBackend::Csharp);
    panel.scripts_tab_backend = resolve_script_language(panel.scripts_tab_backend, active, languages);
    const ScriptBackend chosen = *panel.scripts_tab_backend;
    // With no backend in the project the list is empty, this is false, and Create stays greyed
    // whatever the name is.
    const bool available = std::find(languages.begin(), languages.end(), chosen) != languages.end();
    auto label = [](ScriptBackend b) { return b == ScriptBackend::Csharp ? "C#" : "Rust"; };

    ImGui::TextUnformatted("New script");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f);
    bool enter = ImGui::InputTextWithHint("##new_script", "ClassName", &panel.new_script_name,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    if (ImGui::BeginCombo("##script_language", label(chosen))) {
        // A new choice is stored in the panel while chosen keeps its old value, so the rest of
        // this frame still works with one language.
        for (ScriptBackend language : languages)
            if (ImGui::Selectable(label(language), language == chosen)) panel.scripts_tab_backend = language;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    const bool valid = script_name_ok(panel.new_script_name) && available;
    ImGui::BeginDisabled(!valid || app.playing);
    // The part after "##" is not shown; it keeps this button apart from the generator's, which
    // also reads "Create".
    bool create = ImGui::Button("Create##script");
    ImGui::EndDisabled();
    // The flag lets the explanation appear over a greyed button too, when it is most needed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s",
                          chosen == ScriptBackend::Csharp
                              ? "Writes Scripts/<Name>.cs; C# updaters are found by namespace and class name"
                              : "Writes RustScripts/src/<name>.rs and registers \"Rust.<Name>\" in "
                                "Module::create_updater");
    // Enter in the field does not pass through the button, so the name is checked here again.
    if (create || (enter && valid)) {
        // Creating a script opens it in the editor in place of the current one, so unsaved edits
        // are written first. If the flag is still set afterwards, nothing is created and the name
        // stays in the field.
        if (app.script_modified) save_open_script(app);
        if (!app.script_modified) {
            JsonMap arguments;
            arguments.insert_or_assign("name", std::string(trim_spaces(panel.new_script_name)));
            arguments.insert_or_assign("language", chosen == ScriptBackend::Csharp ? "csharp" : "rust");
            if (create_and_open(app, "script.create", JsonValue(std::move(arguments))))
                panel.new_script_name.clear();
        }
    }
    ImGui::SameLine();
    // The formatted text is a temporary that lives until the call ends, so its pointer is good for
    // this call and must not be kept.
    ImGui::TextColored(kMutedColour, "%s",
                       languages.empty() ? "This project has no script backend"
                                         : fmt::format("Active backend: {}", label(active)).c_str());
    // The generator row needs Rust among the project's languages, not Rust as the active one.
    if (std::find(languages.begin(), languages.end(), ScriptBackend::Rust) != languages.end()) {
        ImGui::TextUnformatted("New generator");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160.0f);
        bool generator_enter = ImGui::InputTextWithHint(
            "##new_generator", "snake_name", &panel.new_generator_name, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        const bool generator_valid = generator_name_ok(panel.new_generator_name);
        ImGui::BeginDisabled(!generator_valid || app.playing);
        bool generator_create = ImGui::Button("Create##generator");
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip(
                "Writes RustScripts/src/<name>.rs from the generator template, registers it with "
                "export_generators! and adds zerel-procgen to Cargo.toml. Build the Rust scripts, "
                "then use Create, Generator, <Name>");
        if (generator_create || (generator_enter && generator_valid)) {
            JsonMap arguments;
            arguments.insert_or_assign("name", std::string(trim_spaces(panel.new_generator_name)));
            // The name is cleared on success alone, so a refused one can be corrected.
            if (create_and_open(app, "generator.new", JsonValue(std::move(arguments))))
                panel.new_generator_name.clear();
        }
    }
    ImGui::BeginChild("##scripts", ImVec2(0, 0), false);
    const std::pair<ScriptBackend, const char*> groups[] = {{ScriptBackend::Csharp, "Scripts"},
                                                            {ScriptBackend::Rust, "RustScripts/src"}};
    for (const auto& [language, folder] : groups) {
        // The heading waits for the first matching file, so a language without scripts leaves no
        // empty heading. That file starts the row below the heading, and the later ones continue
        // beside it.
        bool heading = false;
        for (const fs::path& file : app.project_tree.script_files) {
            // The file's name decides its group; a file that matches neither language is not
            // listed.
            if (script_group_of(file.filename().string()) != language) continue;
            if (!heading) {
                const SmallText small;
                const std::string title = fmt::format("{} \u00b7 {}/", label(language), folder);
                ImGui::TextColored(kMutedColour, "%s", display_text(title).c_str());
                note_item(title);
                heading = true;
            } else {
                ImGui::SameLine();
            }
            const bool open = app.script_path && same_path(fs::path(*app.script_path), file);
            std::string text =
                display_text("\U0001F4DC " + display_project_path(app.project_root / folder, file));
            ImGui::PushStyleColor(ImGuiCol_Text, kAccentColour);
            // Sized to its text, so that several files fit side by side.
            bool clicked = ImGui::Selectable(text.c_str(), open, 0, ImGui::CalcTextSize(text.c_str()));
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open in the script editor");
            if (clicked) open_script_in_editor(app, file, std::nullopt);
            // Without a name of its own, the menu takes the identity of the file's selectable,
            // which gives each file a separate menu.
            if (ImGui::BeginPopupContextItem()) {
                if (ImGui::MenuItem("Reveal in file manager"))
                    apply_project_panel_action(app, {ProjectPanelAction::Kind::Reveal, file.string()});
                ImGui::EndPopup();
            }
        }
    }
    ImGui::EndChild();
}

}  // namespace

// Draws the strip first and the body after it, so a tab clicked in this frame already shows its
// own body.
void bottom_dock(EditorApp& app, EditorUi& ui, FrameInput&) {
    // Copied before anything is drawn: a script opened further down in this frame appears here in
    // the next one.
    ui.open_script = app.script_path;
    tab_strip(app, ui);
    ImGui::Separator();
    if (app.bottom_tab == kConsoleTab) return console_body(app);
    if (app.bottom_tab == kScriptEditorTab) return script_editor_body(app, ui);
    // Reached when neither the console nor the script editor is selected; project_tab then picks
    // the body. A new project tab needs a case here as well as a label in the strip.
    switch (app.project_panel.project_tab) {
        case ProjectTab::Assets:
            return assets_tab(app, ui);
        case ProjectTab::Scenes:
            return scenes_body(app);
        case ProjectTab::Scripts:
            return scripts_body(app);
    }
}

}  // namespace zerel::editor
