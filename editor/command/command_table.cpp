// Walking and searching the command table.
#include "editor/command/command_table.h"

#include <algorithm>

namespace zerel {

// Flattens the six tables into one list of pointers on first use, then answers name and tool-name
// lookups by scanning that list from the front. Table order therefore decides between equal names.
// The pointers refer into the tables themselves, so a table must have static storage.
const std::vector<const EditorCommand*>& all_commands() {
    static const std::vector<const EditorCommand*> commands = [] {
        std::vector<const EditorCommand*> list;
        for (std::span<const EditorCommand> table :
             {inspect_commands(), scene_commands(), object_commands(), project_commands(), view_commands(),
              desktop_commands()}) {
            for (const EditorCommand& command : table) list.push_back(&command);
        }
        return list;
    }();
    return commands;
}

const EditorCommand* find_command(std::string_view name) {
    for (const EditorCommand* command : all_commands()) {
        if (command->name == name) return command;
    }
    return nullptr;
}

std::string mcp_tool_name(std::string_view name) {
    std::string tool = "zerel_";
    tool += name;
    // Names that differ only in "." and "_" end up as the same tool name: "view.frame_all" and
    // "view.frame.all" both give "zerel_view_frame_all".
    std::replace(tool.begin(), tool.end(), '.', '_');
    return tool;
}

const EditorCommand* find_command_by_tool(std::string_view tool) {
    for (const EditorCommand* command : all_commands()) {
        if (command->surface.kind == CommandSurface::Kind::DesktopOnly) continue;
        if (mcp_tool_name(command->name) == tool) return command;
    }
    return nullptr;
}

}  // namespace zerel
