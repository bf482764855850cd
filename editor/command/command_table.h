// The one command table: every editor action that menus, shortcuts, the
// palette, dialogs and MCP tools run by name is one EditorCommand record.
// Six tables, always walked in this order: inspect, scene, object, project,
// view, desktop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct Scene;
struct CommandAction;

enum class CommandClass : uint8_t {
    Query = 0,
    SceneEdit = 1,
    Lifecycle = 2,
    Job = 3,
    UiState = 4,
    FrameLoop = 5
};

enum class CommandEffect : uint8_t { ReadOnly = 0, Change = 1, Destructive = 2, OutsideWorld = 3 };

struct CommandSurface {
    enum class Kind : uint8_t { Both = 0, DesktopOnly = 1, AgentOnly = 2 };
    Kind kind = Kind::Both;
    std::string_view reason;  // for the one-sided kinds

    static constexpr CommandSurface both() { return {Kind::Both, {}}; }
    static constexpr CommandSurface desktop_only(std::string_view reason) {
        return {Kind::DesktopOnly, reason};
    }
    static constexpr CommandSurface agent_only(std::string_view reason) { return {Kind::AgentOnly, reason}; }
};

// Appends the command's menu and palette entries; `palette` is true when
// the command palette (not a menu) asks.
using CommandMenuFunction = void (*)(EditorApp& app, std::vector<CommandAction>& actions, bool palette);

struct CommandUiHook {
    enum class Kind : uint8_t { None, Menu, Text };
    Kind kind = Kind::None;
    CommandMenuFunction menu = nullptr;
    std::string_view text;

    static constexpr CommandUiHook none() { return {}; }
    static constexpr CommandUiHook with_menu(CommandMenuFunction menu) { return {Kind::Menu, menu, {}}; }
    static constexpr CommandUiHook with_text(std::string_view text) { return {Kind::Text, nullptr, text}; }
};

using AppCommandHandler = Result<JsonValue> (*)(EditorApp& app, const JsonValue& arguments);
using SceneEditHandler = Result<JsonValue> (*)(EditorApp& app, Scene& scene, const JsonValue& arguments);

// A scene-edit command has `scene_edit`; every other command with a body has
// `app`; the two frame-loop commands have neither.
struct CommandHandler {
    AppCommandHandler app = nullptr;
    SceneEditHandler scene_edit = nullptr;

    bool present() const { return app != nullptr || scene_edit != nullptr; }
};

struct EditorCommand {
    CommandUiHook ui;
    CommandSurface surface;
    CommandClass command_class;
    CommandHandler handler;
    std::string_view name;
    std::string_view description;
    JsonValue (*schema)();  // the raw schema, which may hold "$use"
    CommandEffect effect;
};

std::span<const EditorCommand> inspect_commands();
std::span<const EditorCommand> scene_commands();
std::span<const EditorCommand> object_commands();
std::span<const EditorCommand> project_commands();
std::span<const EditorCommand> view_commands();
std::span<const EditorCommand> desktop_commands();

// All 77 records in table order.
const std::vector<const EditorCommand*>& all_commands();
// Exact, case-sensitive lookup.
const EditorCommand* find_command(std::string_view name);
// "zerel_" and the name with every "." as "_".
std::string mcp_tool_name(std::string_view name);
// The first command in table order whose tool name is `tool`; desktop-only
// commands are never found.
const EditorCommand* find_command_by_tool(std::string_view tool);

}  // namespace zerel
