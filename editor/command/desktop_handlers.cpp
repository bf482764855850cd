// The handlers of the desktop table: editor windows, the gizmo, Create
// placement, framing, the script editor, and the desktop's programs (file
// manager, documentation viewer, IDE), which always get an argument vector.
#include "editor/command/desktop_handlers.h"

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/scene/project_paths.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/view_handlers.h"
#include "script/engine_root.h"
#include "script/new_script.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kScriptReadLimit = 4u << 20;

JsonValue empty_answer() { return JsonValue(JsonMap()); }

// A relative path without "..", "." or empty components: outside text never
// names a file outside the folder it is joined to.
Status check_plain_relative(std::string_view text) {
    if (text.empty()) return Error("Give a relative path");
    if (text.front() == '/' || text.find('\\') != std::string_view::npos ||
        text.find('\0') != std::string_view::npos)
        return make_error("{} must be a relative path", text);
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

// ---- Editor state ---------------------------------------------------------------------------------

Result<JsonValue> window_show_handler(EditorApp& app, const JsonValue& arguments) {
    std::string window = argument_text_or_empty(arguments, "window");
    if (window == "environment")
        app.environment_open = true;
    else if (window == "preferences")
        app.preferences_open = true;
    else if (window == "shortcuts")
        app.shortcuts_open = true;
    else if (window == "palette") {
        app.palette_open = true;
        app.palette.focus_request = true;
    } else if (window == "console")
        app.bottom_tab = editor::kConsoleTab;
    else if (window == "assets")
        app.bottom_tab = editor::kAssetsTab;
    else if (window == "script")
        app.bottom_tab = editor::kScriptEditorTab;
    command_hosts(app).shown_window = window;
    return empty_answer();
}

Result<JsonValue> gizmo_tool_handler(EditorApp& app, const JsonValue& arguments) {
    CommandHosts& hosts = command_hosts(app);
    if (std::optional<std::string> tool = argument_text(arguments, "tool")) hosts.gizmo_tool = *tool;
    if (std::optional<std::string> space = argument_text(arguments, "space")) hosts.gizmo_space = *space;
    return empty_answer();
}

Result<JsonValue> create_placement_handler(EditorApp& app, const JsonValue& arguments) {
    CommandHosts& hosts = command_hosts(app);
    if (const JsonValue* at = argument(arguments, "at_cursor"); at && at->kind() == JsonValue::Kind::kBool)
        hosts.create_at_cursor = at->as_bool();
    if (const JsonValue* child = argument(arguments, "as_child");
        child && child->kind() == JsonValue::Kind::kBool)
        hosts.create_as_child = child->as_bool();
    return empty_answer();
}

Result<JsonValue> view_frame_all_handler(EditorApp& app, const JsonValue&) {
    std::vector<uint32_t> ids;
    for (const Object& object : app.scene.objects)
        if (object.visible) ids.push_back(object.id);
    frame_entities(app, ids);
    return empty_answer();
}

Result<JsonValue> mcp_access_handler(EditorApp& app, const JsonValue& arguments) {
    bool enabled = argument_true(arguments, "enabled");
    CommandHosts& hosts = command_hosts(app);
    if (hosts.mcp) ZEREL_TRY(hosts.mcp->set_enabled(enabled));
    hosts.mcp_enabled = enabled;
    return empty_answer();
}

// ---- Scripts ----------------------------------------------------------------------------------------------

Result<JsonValue> script_backend_handler(EditorApp& app, const JsonValue& arguments) {
    ScriptBackend chosen =
        argument_text_or_empty(arguments, "language") == "rust" ? ScriptBackend::Rust : ScriptBackend::Csharp;
    std::vector<ScriptBackend> available = script_backends_at(app.project_root);
    if (std::find(available.begin(), available.end(), chosen) == available.end())
        return make_error("This project has no {} scripts", chosen == ScriptBackend::Rust ? "Rust" : "C#");
    command_hosts(app).build_backend = chosen;
    return empty_answer();
}

Result<JsonValue> script_save_handler(EditorApp& app, const JsonValue& arguments) {
    if (argument_true(arguments, "goto_line")) {
        if (app.script_path) {
            app.bottom_tab = editor::kScriptEditorTab;
            command_hosts(app).goto_line = 0;
        }
        return empty_answer();
    }
    if (!app.script_path) return empty_answer();
    fs::path path = *app.script_path;
    Status written = write_file_atomically(path, app.script_text, kSharedTempName);
    if (!written.ok()) {
        app.report_error_owned("Saving script: " + written.error().one_line());
        return empty_answer();
    }
    app.script_modified = false;
    app.push_notification("Script source saved.", false);
    app.set_status_message_owned(editor::ToastKind::Success, "Saved script " + path.filename().string());
    return empty_answer();
}

Result<JsonValue> script_open_handler(EditorApp& app, const JsonValue& arguments) {
    fs::path path =
        ZEREL_TRY(resolve_project_path(app.project_root, argument_text_or_empty(arguments, "path")));
    if (app.script_modified) {
        app.report_error("Save or discard the open script's edits first");
        return empty_answer();
    }
    Result<std::string> text = read_file_limited(path, kScriptReadLimit);
    if (!text.ok()) {
        app.report_error_owned("Opening script: " + text.error().one_line());
        return empty_answer();
    }
    app.script_text = std::move(text).value();
    app.script_path = path.string();
    app.script_modified = false;
    app.bottom_tab = editor::kScriptEditorTab;
    return empty_answer();
}

// ---- Desktop programs --------------------------------------------------------------------------------

Result<JsonValue> ide_open_handler(EditorApp& app, const JsonValue&) {
    std::optional<fs::path> file;
    fs::path folder = app.project_root;
    if (app.script_path) {
        file = fs::path(*app.script_path);
        if (path_extension_is(*file, "cs")) folder = app.project_root / "Scripts";
        if (path_extension_is(*file, "rs")) folder = app.project_root / "RustScripts";
    }
    std::optional<uint32_t> line;
    if (file) line = command_hosts(app).goto_line.value_or(1);
    Status opened = command_hosts(app).desktop->open_ide(folder, file, line);
    if (!opened.ok())
        app.report_error_owned(fmt::format("Open in IDE: {}. Set ZEREL_IDE to your editor's command.",
                                           opened.error().one_line()));
    return empty_answer();
}

Result<JsonValue> docs_open_handler(EditorApp& app, const JsonValue& arguments) {
    std::string file = argument_text_or_empty(arguments, "file");
    ZEREL_TRY(check_plain_relative(file));
    fs::path page = find_engine_root() / "docs" / file;
    Status opened = command_hosts(app).desktop->open(page.string());
    if (!opened.ok())
        app.report_error_owned(fmt::format("Opening {}: {}", page.string(), opened.error().one_line()));
    return empty_answer();
}

Result<JsonValue> file_reveal_handler(EditorApp& app, const JsonValue& arguments) {
    std::string text = argument_text_or_empty(arguments, "path");
    ZEREL_TRY(check_plain_relative(text));
    fs::path joined = app.project_root / text;
    // The file manager shows folders: a file is revealed in its folder.
    std::error_code error;
    fs::path shown = fs::is_directory(joined, error) ? joined : joined.parent_path();
    Status opened = command_hosts(app).desktop->open(shown.string());
    if (!opened.ok()) return std::move(opened).error().context("Reveal " + joined.string());
    return empty_answer();
}

}  // namespace zerel
