// The handlers of the desktop table: editor windows, the gizmo, Create
// placement, framing, the script editor, and the desktop's programs (file
// manager, documentation viewer, IDE), which always get an argument vector.
#include "editor/command/desktop_handlers.h"

#include <tuple>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/scene/project_paths.h"
#include "editor/app/app_captures.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/command/answers.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/play_gate.h"
#include "editor/command/view_handlers.h"
#include "editor/edit/framing.h"
#include "script/engine_root.h"
#include "script/new_script.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Carries out the desktop commands and builds the menu and palette entries that lead to them. A
// handler reads JSON arguments, changes EditorApp or its CommandHosts, and answers with a JSON
// object or an error. A menu function appends CommandActions that hold a command name and the
// arguments its handler reads. The two sides share state: the gizmo axes and placement entries are
// worded from the hosts fields that the handlers set, so running one changes the next listing.
// Desktop programs are started through hosts.desktop, whose Status becomes either a report in the
// app or a returned error.
JsonValue empty_answer() { return JsonValue(JsonMap()); }

// A relative path without "..", "." or empty components: outside text never
// names a file outside the folder it is joined to.
Status check_plain_relative(std::string_view text) {
    // Must come first: front() below needs at least one character.
    if (text.empty()) return Error("Give a relative path");
    // fs::path's operator/ drops the left side when the right side is absolute, so a leading "/"
    // would lose the folder. A backslash separates components on Windows, but the loop below
    // splits only at "/". A NUL ends the text in C file calls, which would then see a shorter path
    // than the one checked here.
    if (text.front() == '/' || text.find('\\') != std::string_view::npos ||
        text.find('\0') != std::string_view::npos)
        return make_error("{} must be a relative path", text);
    // Walks the parts between slashes. "a/../b" gives "a", then ".." from index 2, and is refused.
    // "a..b" is a single part and passes, since only a whole ".." leads upwards.
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        std::string_view part =
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") return make_error("{} leads out of its folder", text);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

}  // namespace

// The pages have static storage, so the span and the views in it stay valid. A page added here
// shows up in the palette with no other change; its file must lie in the engine's docs folder,
// where docs_open_handler looks.
std::span<const DocumentationPage> documentation_pages() {
    static constexpr DocumentationPage kPages[] = {
        {"Features", "features.md"},
        {"Rust scripts", "rust-scripts.md"},
        {"Gameplay services", "gameplay-services.md"},
        {"Assets and import", "assets.md"},
        {"Animation", "animation.md"},
        {"Audio", "audio.md"},
        {"Particles", "particles.md"},
        {"Export", "export.md"},
        {"MCP editor access", "mcp.md"},
        {"Performance", "performance.md"},
        {"Effect files", "effects.md"},
        {"Viewport controls", "viewport.md"},
    };
    return kPages;
}

// ---- Editor state ---------------------------------------------------------------------------------

Result<JsonValue> window_show_handler(EditorApp& app, const JsonValue& arguments) {
    // Window flags are only set here, so repeating the command leaves a window open; the palette
    // alone toggles. An empty name matches no branch and ends in the error below.
    std::string window = argument_text_or_empty(arguments, "window");
    CommandHosts& hosts = command_hosts(app);
    if (window == "environment") {
        app.environment_open = true;
    } else if (window == "preferences") {
        app.preferences_open = true;
    } else if (window == "profiler") {
        hosts.profiler_open = true;
    } else if (window == "shortcuts") {
        app.shortcuts_open = true;
    } else if (window == "palette") {
        // The same toggle as Ctrl+P.
        app.palette_open = !app.palette_open;
        // Reset on opening only, so the palette starts with an empty query, the first row selected
        // and a request for focus.
        if (app.palette_open) {
            app.palette.query.clear();
            app.palette.selected = 0;
            app.palette.focus_request = true;
        }
    } else if (window == "console") {
        app.bottom_tab = editor::kConsoleTab;
    } else if (window == "assets") {
        app.bottom_tab = editor::kAssetsTab;
    } else if (window == "script") {
        app.bottom_tab = editor::kScriptEditorTab;
    } else {
        return make_error("Unknown window {}", window);
    }
    return empty_answer();
}

Result<JsonValue> gizmo_tool_handler(EditorApp& app, const JsonValue& arguments) {
    CommandHosts& hosts = command_hosts(app);
    // An absent member leaves its setting alone, while an unknown value falls back to a default:
    // "spin" is stored as "move", and a space other than "local" as "world".
    if (std::optional<std::string> tool = argument_text(arguments, "tool"))
        hosts.gizmo_tool = *tool == "rotate" || *tool == "scale" ? *tool : "move";
    if (std::optional<std::string> space = argument_text(arguments, "space"))
        hosts.gizmo_space = *space == "local" ? "local" : "world";
    return empty_answer();
}

Result<JsonValue> create_placement_handler(EditorApp& app, const JsonValue& arguments) {
    CommandHosts& hosts = command_hosts(app);
    // Only a JSON boolean counts. A missing member, or one of another kind such as 1 or "true",
    // keeps the flag rather than reading as false.
    if (const JsonValue* at = argument(arguments, "at_cursor"); at && at->kind() == JsonValue::Kind::kBool)
        hosts.create_at_cursor = at->as_bool();
    if (const JsonValue* child = argument(arguments, "as_child");
        child && child->kind() == JsonValue::Kind::kBool)
        hosts.create_as_child = child->as_bool();
    // Both flags are answered as they now stand, even when the call sent only one.
    JsonMap answer;
    answer.insert_or_assign("as_child", hosts.create_as_child);
    answer.insert_or_assign("at_cursor", hosts.create_at_cursor);
    return JsonValue(std::move(answer));
}

Result<JsonValue> view_frame_all_handler(EditorApp& app, const JsonValue&) {
    // The camera is framed first, so the answer describes it as it is after the move.
    editor::frame_all_entities(app.scene, app.camera);
    return camera_json(app.camera);
}

Result<JsonValue> mcp_access_handler(EditorApp& app, const JsonValue& arguments) {
    bool enabled = flag_set(arguments, "enabled");
    CommandHosts& hosts = command_hosts(app);
    // Asking for the state already held skips the whole switch, so it succeeds even while
    // hosts.mcp is null.
    if (enabled != hosts.mcp_enabled) {
        if (!hosts.mcp) return Error("MCP access is not available yet").context("MCP startup");
        if (!enabled) {
            // Answered while the session still runs: once it stops, the waiting clients give up
            // on their own and never learn why.
            cancel_app_captures(app);
            if (hosts.cancel_ui_input) hosts.cancel_ui_input("MCP access disabled");
        }
        Status switched = hosts.mcp->set_enabled(enabled);
        if (!switched.ok()) {
            // Only a failed start gets the "MCP startup" context; a failed stop passes its error
            // on as it came.
            if (enabled) return std::move(switched).error().context("MCP startup");
            return std::move(switched).error();
        }
        // Set only once the switch has succeeded. After a failure it keeps the old value, so the
        // same request gets past the comparison above and can be tried again.
        hosts.mcp_enabled = enabled;
        if (!enabled) hosts.gameplay_input->clear();
    }
    JsonMap answer;
    answer.insert_or_assign("enabled", hosts.mcp_enabled);
    return JsonValue(std::move(answer));
}

// ---- Menus ----------------------------------------------------------------------------------------

namespace {

// Builds the arguments object of an entry that sends a single member: one_member("tool", "move")
// gives {"tool":"move"}.
JsonValue one_member(std::string_view key, JsonValue value) {
    JsonMap map;
    map.insert_or_assign(std::string(key), std::move(value));
    return JsonValue(std::move(map));
}

// Builds one entry and places it by section and order. An empty `key` keeps the key that
// make_owned gave. Entries whose label changes with the state pass a fixed one, such as
// "gizmo.tool space", so that the key stays the same while the label flips.
CommandAction desktop_action(std::string_view command, std::string_view group, std::string label,
                             std::string_view shortcut, bool enabled, JsonValue arguments, uint8_t section,
                             uint8_t order, std::string key = {}) {
    CommandAction action =
        CommandAction::make_owned(command, group, std::move(label), shortcut, enabled, std::move(arguments));
    action.section = section;
    action.order = order;
    if (!key.empty()) action.key = std::move(key);
    return action;
}

}  // namespace

void window_show_menu_actions(EditorApp&, std::vector<CommandAction>& actions, bool) {
    // Each value must be one that window_show_handler compares against and that window_show_schema
    // lists, so a new window is added in all three places. The shortcut column is text for
    // display; no key is bound here.
    const struct {
        const char* value;
        const char* label;
        const char* shortcut;
    } kWindows[] = {{"environment", "Environment", ""},
                    {"preferences", "Preferences", ""},
                    {"profiler", "Profiler and engine telemetry", "F8"},
                    {"shortcuts", "Keyboard shortcuts", "F1 / ?"},
                    {"palette", "Command palette", "Ctrl+P"},
                    {"console", "Console", ""},
                    {"assets", "Project assets", ""},
                    {"script", "Script editor", ""}};
    // Counts up with the list, giving "environment" order 0 and "script" order 7, so the numbers
    // follow the array when a row is added.
    uint8_t order = 0;
    for (const auto& window : kWindows)
        actions.push_back(desktop_action("window.show", "Window", window.label, window.shortcut, true,
                                         one_member("window", window.value), 0, order++));
}

void gizmo_tool_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // During play the gizmo entries are still listed, but disabled.
    const bool live = !app.playing;
    for (auto [tool, label, shortcut] :
         {std::tuple{"move", "Move tool", "W"}, std::tuple{"rotate", "Rotate tool", "E"},
          std::tuple{"scale", "Scale tool", "R"}})
        actions.push_back(
            desktop_action("gizmo.tool", "Tools", label, shortcut, live, one_member("tool", tool), 0, 0));
    // The entry offers the opposite of the current space: with "local" stored, it reads "Gizmo
    // axes: switch to world" and sends {"space":"world"}. Label and argument are fixed when the
    // list is built, so a list kept after a run would offer the space already in use.
    const bool local = command_hosts(app).gizmo_space == "local";
    actions.push_back(desktop_action(
        "gizmo.tool", "Tools", local ? "Gizmo axes: switch to world" : "Gizmo axes: switch to local", "",
        live, one_member("space", local ? "world" : "local"), 0, 1, "gizmo.tool space"));
}

void create_placement_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Each entry sends the negated flag, and its label names the placement it leads to. With
    // create_at_cursor false, the first one reads "Placement: at the viewport cursor" and sends
    // {"at_cursor":true}. The two conditions must stay in step, or the label would promise the
    // opposite of what happens.
    const CommandHosts& hosts = command_hosts(app);
    actions.push_back(desktop_action(
        "create.placement", "Create",
        hosts.create_at_cursor ? "Placement: at the camera target" : "Placement: at the viewport cursor", "",
        true, one_member("at_cursor", !hosts.create_at_cursor), 5, 0, "create.placement at_cursor"));
    actions.push_back(desktop_action(
        "create.placement", "Create",
        hosts.create_as_child ? "Placement: at the scene root" : "Placement: as child of the selection", "",
        true, one_member("as_child", !hosts.create_as_child), 5, 1, "create.placement as_child"));
}

void view_frame_all_menu_actions(EditorApp&, std::vector<CommandAction>& actions, bool) {
    actions.push_back(
        desktop_action("view.frame_all", "View", "Frame all", "Home", true, JsonValue(JsonMap()), 0, 1));
}

void script_backend_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Uses the same list that script_backend_handler checks, so a backend the handler would refuse
    // is not offered. A project with no backend adds no entry.
    for (ScriptBackend backend : editor::project_script_backends(app)) {
        const bool rust = backend == ScriptBackend::Rust;
        actions.push_back(desktop_action(
            "script.backend", "Scripts", fmt::format("Use {} gameplay backend", rust ? "Rust" : "C#"), "",
            !app.playing, one_member("language", rust ? "rust" : "csharp"), 0, 1));
    }
}

void script_save_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Both entries run script.save, and the goto_line argument tells them apart. Saving needs an
    // open script with changes; going to a line needs only the open script.
    const bool open = app.script_path.has_value();
    actions.push_back(desktop_action("script.save", "Scripts", "Save script", "Ctrl+S in Script tab",
                                     open && app.script_modified, JsonValue(JsonMap()), 0, 2));
    actions.push_back(desktop_action("script.save", "Scripts", "Go to line", "Ctrl+G in Script tab", open,
                                     one_member("goto_line", true), 0, 3));
}

void ide_open_menu_actions(EditorApp&, std::vector<CommandAction>& actions, bool) {
    actions.push_back(
        desktop_action("ide.open", "Scripts", "Open in IDE", "", true, JsonValue(JsonMap()), 0, 4));
}

void script_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette) {
    // One entry is made for each script in the project tree, and only for the palette; a menu that
    // asks gets nothing.
    if (!palette) return;
    for (const fs::path& file : app.project_tree.script_files) {
        // script_open_handler resolves its argument against the project root, so the entry must
        // carry a relative path. A file without one is left out.
        std::optional<std::string> relative = editor::project_relative_path(app.project_root, file);
        if (!relative) continue;
        actions.push_back(desktop_action("script.open", "Open script", file.filename().string(), "", true,
                                         one_member("path", *relative), 0, 0));
    }
}

void docs_open_menu_actions(EditorApp&, std::vector<CommandAction>& actions, bool palette) {
    if (!palette) return;
    // The label is only for show. The argument is the bare file name, and docs_open_handler finds
    // the docs folder itself.
    for (const DocumentationPage& page : documentation_pages())
        actions.push_back(desktop_action("docs.open", "Help", fmt::format("Docs: {}", page.label), "", true,
                                         one_member("file", page.file), 0, 0));
}

// ---- Scripts ----------------------------------------------------------------------------------------------

Result<JsonValue> script_backend_handler(EditorApp& app, const JsonValue& arguments) {
    // Anything but "rust", empty text included, means C#. The search below then keeps a project
    // without C# scripts from ending up with that choice, and the old selection stays when the
    // command is refused.
    ScriptBackend chosen =
        argument_text_or_empty(arguments, "language") == "rust" ? ScriptBackend::Rust : ScriptBackend::Csharp;
    std::vector<ScriptBackend> available = editor::project_script_backends(app);
    if (std::find(available.begin(), available.end(), chosen) == available.end())
        return make_error("This project has no {} scripts", chosen == ScriptBackend::Rust ? "Rust" : "C#");
    app.selected_script_backend = chosen;
    return empty_answer();
}

Result<JsonValue> script_save_handler(EditorApp& app, const JsonValue& arguments) {
    // Tested before the save, because this form of the command must not write the file. Without an
    // open script it does nothing and still answers with an empty object.
    if (flag_set(arguments, "goto_line")) {
        if (app.script_path) {
            // The dialog is not opened here: its name is left in hosts.dialog_request, and the
            // Script tab is brought forward to go with it.
            app.bottom_tab = editor::kScriptEditorTab;
            command_hosts(app).dialog_request = "goto_line";
        }
        return empty_answer();
    }
    editor::save_open_script(app);
    return empty_answer();
}

Result<JsonValue> script_open_handler(EditorApp& app, const JsonValue& arguments) {
    // ZEREL_TRY leaves with the error when the path cannot be resolved, so the editor is not
    // touched in that case.
    fs::path path =
        ZEREL_TRY(resolve_project_path(app.project_root, argument_text_or_empty(arguments, "path")));
    editor::open_script_in_editor(app, path, std::nullopt);
    return empty_answer();
}

// ---- Desktop programs --------------------------------------------------------------------------------

Result<JsonValue> ide_open_handler(EditorApp& app, const JsonValue&) {
    std::optional<fs::path> file;
    // With no script open, the IDE gets the project root and no file. An open "Player.cs" changes
    // the folder to Scripts and a ".rs" file to RustScripts; another extension keeps the root.
    fs::path folder = app.project_root;
    if (app.script_path) {
        file = fs::path(*app.script_path);
        if (path_extension_is(*file, "cs")) folder = app.project_root / "Scripts";
        if (path_extension_is(*file, "rs")) folder = app.project_root / "RustScripts";
    }
    std::optional<uint32_t> line;
    // The cursor line belongs to the open script, so it is passed only together with a file.
    if (file) line = static_cast<uint32_t>(app.project_panel.script_cursor_line);
    Status opened = command_hosts(app).desktop->open_ide(folder, file, line);
    // A failed start is reported in the app and the command still answers normally, unlike
    // file_reveal_handler, which returns the error to its caller.
    if (!opened.ok()) {
        app.report_error_owned(fmt::format("Open in IDE: {}. Set ZEREL_IDE to your editor's command.",
                                           opened.error().one_line()));
        return empty_answer();
    }
    // The message names the open script if there is one, else the folder: "Opened Player.cs in the
    // IDE".
    const fs::path target = file.value_or(folder);
    app.set_status_message_owned(editor::ToastKind::Information,
                                 fmt::format("Opened {} in the IDE", target.filename().string()));
    return empty_answer();
}

Result<JsonValue> docs_open_handler(EditorApp& app, const JsonValue& arguments) {
    std::string file = argument_text_or_empty(arguments, "file");
    // Checked before the join, so "../notes.md" ends the command here and no path outside docs is
    // built from it.
    ZEREL_TRY(check_plain_relative(file));
    fs::path page = find_engine_root() / "docs" / file;
    // Set before open(), so the repaint callback is already in place when the program is started.
    command_hosts(app).desktop->set_waker(app.repaint);
    Status opened = command_hosts(app).desktop->open(page.string());
    if (!opened.ok())
        app.report_error_owned(fmt::format("Opening {}: {}", page.string(), opened.error().one_line()));
    return empty_answer();
}

Result<JsonValue> file_reveal_handler(EditorApp& app, const JsonValue& arguments) {
    std::string text = argument_text_or_empty(arguments, "path");
    // Empty text is refused here too, so the project root itself cannot be revealed by leaving the
    // path out.
    ZEREL_TRY(check_plain_relative(text));
    fs::path joined = app.project_root / text;
    // The file manager shows folders: a file is revealed in its folder.
    std::error_code error;
    // The overload with an error_code does not throw: a path that is missing or cannot be examined
    // counts as no directory, and its parent is shown. "Scripts/Player.cs" opens Scripts, and so
    // does "Scripts" when it is a folder.
    fs::path shown = fs::is_directory(joined, error) ? joined : joined.parent_path();
    command_hosts(app).desktop->set_waker(app.repaint);
    Status opened = command_hosts(app).desktop->open(shown.string());
    // The context names the joined path rather than the folder shown, so the message speaks of the
    // item that was asked for.
    if (!opened.ok()) return std::move(opened).error().context("Reveal " + joined.string());
    return empty_answer();
}

}  // namespace zerel
