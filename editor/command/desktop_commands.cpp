// The desktop table: editor layout and desktop programs, never offered to agents. Records in table order;
// the description of each command is its contract with agents.
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/desktop_handlers.h"
#include "editor/command/schema_builders.h"

namespace zerel {

namespace {

// Holds the constant table that ties each desktop command name to its menu hook, handler, argument
// schema and effect, and hands it out as a span. Schemas are stored as function pointers, so a
// JsonValue tree is built only when one is called and the table itself can be constexpr. Every
// record is UiState and desktop-only: find_command finds it by name, while find_command_by_tool
// skips it.
JsonValue window_show_schema() {
    return object_schema(
        schema_properties({{"window", enum_schema({"environment", "preferences", "profiler", "shortcuts",
                                                   "palette", "console", "assets", "script"})}}),
        {"window"});
}

// The two members are independent. gizmo_tool_handler leaves an absent one alone, so {"space":
// "local"} changes the axes and keeps the tool.
JsonValue gizmo_tool_schema() {
    return object_schema(schema_properties({{"tool", enum_schema({"move", "rotate", "scale"})},
                                            {"space", enum_schema({"world", "local"})}}),
                         {});
}

// A menu entry sends just the flag it flips; create_placement_handler keeps the other one as it
// stands.
JsonValue create_placement_schema() {
    return object_schema(schema_properties({{"at_cursor", boolean_schema()}, {"as_child", boolean_schema()}}),
                         {});
}

// script_backend_handler takes any text but "rust" as C#, so a third language here needs a branch
// there too.
JsonValue script_backend_schema() {
    return object_schema(schema_properties({{"language", enum_schema({"csharp", "rust"})}}), {"language"});
}

// With goto_line true the handler asks for the go-to-line dialog and does not save. The empty
// object, which the "Save script" entry sends, saves.
JsonValue script_save_schema() {
    return object_schema(schema_properties({{"goto_line", boolean_schema()}}), {});
}

// The path is resolved against the project root; script_open_menu_actions sends it in
// project-relative form.
JsonValue script_open_schema() {
    return object_schema(schema_properties({{"path", text_schema()}}), {"path"});
}

// `file` is joined to the engine's docs folder, so it is a name such as "audio.md", not the label
// shown in the palette.
JsonValue docs_open_schema() { return object_schema(schema_properties({{"file", text_schema()}}), {"file"}); }

JsonValue file_reveal_schema() {
    return object_schema(schema_properties({{"path", text_schema()}}), {"path"});
}

// `enabled` is the wanted state, not a toggle: sending the state already held changes nothing.
JsonValue mcp_access_schema() {
    return object_schema(schema_properties({{"enabled", boolean_schema()}}), {"enabled"});
}

// The initializers are positional, so they must follow the field order of EditorCommand. Each name
// must equal the string that the menu functions pass to desktop_action, or an entry would carry a
// name that find_command does not know. file.reveal and mcp.access have no menu function and use
// with_text to say where the user finds them. A handler goes in the `app` slot, because none of
// these commands is a scene edit.
constexpr EditorCommand kDesktopCommands[] = {
    {CommandUiHook::with_menu(window_show_menu_actions),
     CommandSurface::desktop_only("editor window layout"),
     CommandClass::UiState,
     {.app = window_show_handler},
     "window.show",
     "Show an editor window or bottom tab: environment, preferences, profiler, shortcuts, palette, console, "
     "assets or script.",
     window_show_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_menu(gizmo_tool_menu_actions),
     CommandSurface::desktop_only("gizmo state; agents set transforms numerically"),
     CommandClass::UiState,
     {.app = gizmo_tool_handler},
     "gizmo.tool",
     "Choose the viewport gizmo (move, rotate, scale), or switch its axes between world and local (space).",
     gizmo_tool_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(create_placement_menu_actions),
     CommandSurface::desktop_only("Create menu placement; agents give positions and parents"),
     CommandClass::UiState,
     {.app = create_placement_handler},
     "create.placement",
     "Where Create places new entities: at the viewport cursor instead of the camera target, and as child of "
     "the selection.",
     create_placement_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(view_frame_all_menu_actions),
     CommandSurface::desktop_only(
         "agents frame entities with zerel_camera_focus or pose the camera with zerel_camera_set"),
     CommandClass::UiState,
     {.app = view_frame_all_handler},
     "view.frame_all",
     "Fit every visible entity in view.",
     empty_arguments_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(script_backend_menu_actions),
     CommandSurface::desktop_only(
         "the Build button's backend; agents name the language in zerel_script_build"),
     CommandClass::UiState,
     {.app = script_backend_handler},
     "script.backend",
     "Choose the gameplay backend the Build and Play buttons use.",
     script_backend_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(script_save_menu_actions),
     CommandSurface::desktop_only(
         "the script editor's buffer; agents write files with zerel_project_write_file"),
     CommandClass::UiState,
     {.app = script_save_handler},
     "script.save",
     "Save the script editor's open file (Ctrl+S in the Script tab), or go to a line (goto_line).",
     script_save_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(script_open_menu_actions),
     CommandSurface::desktop_only("the script editor; agents read files with zerel_project_read_file"),
     CommandClass::UiState,
     {.app = script_open_handler},
     "script.open",
     "Open a script in the script editor.",
     script_open_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_menu(ide_open_menu_actions),
     CommandSurface::desktop_only("starts a desktop application"),
     CommandClass::UiState,
     {.app = ide_open_handler},
     "ide.open",
     "Open the project (and the open script at its cursor line) in the IDE.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_menu(docs_open_menu_actions),
     CommandSurface::desktop_only("opens a document in the desktop's viewer"),
     CommandClass::UiState,
     {.app = docs_open_handler},
     "docs.open",
     "Open an engine documentation page.",
     docs_open_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_text("Project panel ▸ Reveal in file manager"),
     CommandSurface::desktop_only("opens the desktop file manager"),
     CommandClass::UiState,
     {.app = file_reveal_handler},
     "file.reveal",
     "Show a project file or folder in the file manager.",
     file_reveal_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_text("Preferences ▸ MCP editor access"),
     CommandSurface::desktop_only("an agent must not switch its own access"),
     CommandClass::UiState,
     {.app = mcp_access_handler},
     "mcp.access",
     "Turn local MCP editor access on or off.",
     mcp_access_schema,
     CommandEffect::Change},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run, as the pointers kept by
// all_commands() require.
std::span<const EditorCommand> desktop_commands() { return kDesktopCommands; }

}  // namespace zerel
