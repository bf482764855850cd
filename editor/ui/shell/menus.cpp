// The four menus of the top bar and their submenus.
#include "editor/ui/shell/menus.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "core/utf8.h"
#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"
#include "editor/command/command_helpers.h"
#include "editor/command/desktop_handlers.h"
#include "editor/command/dispatch.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/shell/shell_style.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Rows of remembered paths, each labelled with its last component and showing the whole path as its
// hover text; a click hands the document action on.
void recent_rows(EditorApp& app, const std::vector<fs::path>& paths, DocumentAction::Kind kind) {
    // Both lists get one entry per path, in the order of paths, so the row index that scroll_list
    // returns can index paths directly. Skipping or sorting rows here would make a click open a
    // different path.
    std::vector<std::string> labels, tooltips;
    for (const fs::path& path : paths) {
        labels.push_back(display_text(recent_row_label(path)));
        tooltips.push_back(display_text(decode_utf8_lossy(path.string())));
    }
    const std::optional<size_t> chosen = scroll_list("##recent", labels, tooltips);
    // With no row chosen the menu stays open and nothing is requested.
    if (!chosen) return;
    close_whole_menu();
    request_document_action(app, DocumentAction{kind, paths[*chosen], {}, 0});
}

// The nested menus' rows: a click opens that scene or project.
void recent_scenes_menu(EditorApp& app, const std::vector<fs::path>& paths) {
    recent_rows(app, paths, DocumentAction::Kind::OpenScene);
}
void recent_projects_menu(EditorApp& app, const std::vector<fs::path>& paths) {
    recent_rows(app, paths, DocumentAction::Kind::OpenProject);
}

// The Scene and Project menus' entries that open the recent lists.
void recent_scenes_submenu(EditorApp& app, bool enabled, const std::vector<fs::path>& paths) {
    // EndMenu belongs to a submenu that did open, so a closed one has to return before reaching
    // it.
    if (!begin_submenu("Recent scenes", enabled)) return;
    recent_scenes_menu(app, paths);
    ImGui::EndMenu();
}
void recent_projects_submenu(EditorApp& app, bool enabled, const std::vector<fs::path>& paths) {
    if (!begin_submenu("Recent projects", enabled)) return;
    recent_projects_menu(app, paths);
    ImGui::EndMenu();
}

}  // namespace

std::string save_shortcut_hint(const EditorApp& app) {
    // Both conditions are needed: with the tab open but no script loaded, the scene hint is
    // returned. With the tab open and a script path ending in "ai/door.cs", the text names just
    // "door.cs".
    if (app.bottom_tab == kScriptEditorTab && app.script_path)
        return "Ctrl+S saves the script " + fs::path(*app.script_path).filename().string() +
               " (Script editor tab is open)";
    return "Ctrl+S saves the scene. While the Script editor tab is open it saves the script instead.";
}

std::vector<fs::path> recent_scene_entries(const EditorApp& app) {
    // The result keeps the order of app.recent_scenes and is a fresh copy on each call, so the
    // caller owns it and it follows a change of project or open scene.
    std::vector<fs::path> entries;
    for (const fs::path& path : app.recent_scenes)
        if (path_starts_with(path, app.project_root) && !same_path(path, app.scene_path))
            entries.push_back(path);
    return entries;
}

std::string recent_row_label(const fs::path& path) {
    fs::path last = path.filename();
    // A root such as "/" and a path with a trailing slash both have an empty filename, and so give
    // an empty label.
    if (last.empty() || last == "..") return "";
    return decode_utf8_lossy(last.string());
}

void help_menu(EditorApp& app) {
    if (ImGui::MenuItem(display_text("Keyboard shortcuts  ·  F1 / ?").c_str())) {
        app.shortcuts_open = true;
        close_whole_menu();
    }
    if (ImGui::MenuItem(display_text("Command palette  ·  Ctrl+P").c_str())) {
        run_shell_command(app, "window.show", json_object({{"window", "palette"}}));
        close_whole_menu();
    }
    ImGui::Separator();
    shell_label("DOCUMENTATION", 10.0f, kShellGrey);
    for (const DocumentationPage& page : documentation_pages()) {
        // The click is kept in a local so that note_item runs for the row whether or not it was
        // clicked; the command runs after both.
        bool clicked = ImGui::MenuItem(display_text(page.label).c_str());
        note_item(page.label);
        if (!clicked) continue;
        close_whole_menu();
        run_shell_command(app, "docs.open", json_object({{"file", page.file}}));
    }
}

void project_menu(EditorApp& app) {
    ImGui::PushStyleColor(ImGuiCol_Text, kShellGrey);
    // The temporary string lives until the end of this statement, which is long enough for its
    // c_str().
    ImGui::TextUnformatted(
        display_text(app.manifest.name + " · " + decode_utf8_lossy(app.project_root.string())).c_str());
    ImGui::PopStyleColor();
    // New and Open project come from the command table; quitting belongs to
    // the window, not to this menu.
    std::vector<CommandAction> actions = collect_palette_actions(app, false);
    // The loop just remembers the clicked index, and the runner is called once the rows are drawn.
    // A runner receives the app itself and may change it, so it should not run between two rows.
    std::optional<size_t> chosen;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].group != "Project" || actions[i].key == "editor.close") continue;
        if (ImGui::MenuItem(display_text(actions[i].label).c_str(), nullptr, false, actions[i].enabled))
            chosen = i;
        note_item(actions[i].label);
    }
    // An action without a runner is passed over here: neither the close nor the run happens.
    if (chosen && actions[*chosen].runner) {
        close_whole_menu();
        actions[*chosen].runner(app);
    }
    std::vector<fs::path> recent = recent_project_entries(app.recent_projects, app.project_root);
    // An empty list passes false for enabled, so the submenu is offered as disabled.
    recent_projects_submenu(app, !recent.empty(), recent);
}

void edit_menu(EditorApp& app) {
    action_menu_items(app, "Edit");
    ImGui::Separator();
    // Arrange needs at least one selected entity id.
    arrange_submenu(app, !selection_entity_ids(app.selection).empty());
}

void scene_menu(EditorApp& app) {
    ImGui::PushStyleColor(ImGuiCol_Text, kShellGrey);
    ImGui::TextUnformatted(save_shortcut_hint(app).c_str());
    ImGui::PopStyleColor();
    action_menu_items(app, "Scene");
    std::vector<fs::path> recent = recent_scene_entries(app);
    // Recent scenes are disabled during play as well as when the list is empty.
    recent_scenes_submenu(app, !recent.empty() && !app.playing, recent);
}

}  // namespace zerel::editor
