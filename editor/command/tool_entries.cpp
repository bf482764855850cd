// Catalog and MCP tool entries, both pure functions of the command table.
#include "editor/command/tool_entries.h"

#include <cstdlib>

#include "editor/command/schema_builders.h"

namespace zerel {

// Turns command table records into the JSON that agents read: catalog entries for every command
// and MCP tool entries for those that are not desktop-only. Both list builders walk all_commands()
// in table order, so the two lists keep the same relative order. A tool entry is made by building
// the command's schema, expanding the shared definitions in it and then writing the implicit
// limits into the result. The single-entry builder hands a failed expansion back to its caller,
// while the list builder ends the program.
JsonValue command_catalog_entry(const EditorCommand& command) {
    JsonMap entry;
    entry.insert_or_assign("id", command.name);
    switch (command.ui.kind) {
        case CommandUiHook::Kind::None:
            entry.insert_or_assign("ui", nullptr);
            break;
        case CommandUiHook::Kind::Menu:
            entry.insert_or_assign("ui", "palette");
            break;
        case CommandUiHook::Kind::Text:
            entry.insert_or_assign("ui", command.ui.text);
            break;
    }
    // Keeps its default value for a command offered on both surfaces. Otherwise it becomes an
    // object with one member, whose key names the surface and whose value gives the reason.
    JsonValue only;
    JsonValue tool(mcp_tool_name(command.name));
    if (command.surface.kind == CommandSurface::Kind::AgentOnly) {
        JsonMap reason;
        reason.insert_or_assign("agent_only", command.surface.reason);
        only = std::move(reason);
    } else if (command.surface.kind == CommandSurface::Kind::DesktopOnly) {
        JsonMap reason;
        reason.insert_or_assign("desktop_only", command.surface.reason);
        only = std::move(reason);
        tool = nullptr;
    }
    entry.insert_or_assign("only", std::move(only));
    entry.insert_or_assign("tool", std::move(tool));
    return entry;
}

JsonArray command_catalog_entries() {
    JsonArray entries;
    for (const EditorCommand* command : all_commands()) entries.push_back(command_catalog_entry(*command));
    return entries;
}

void publish_implicit_limits(JsonValue& schema) {
    if (schema.kind() == JsonValue::Kind::kArray) {
        // This is how the alternatives of an "anyOf" are reached, since they arrive here as an
        // array of schemas.
        for (JsonValue& element : schema.as_array()) publish_implicit_limits(element);
        return;
    }
    if (schema.kind() != JsonValue::Kind::kObject) return;
    JsonMap& node = schema.as_object();
    if (JsonValue* any_of = node.find("anyOf")) {
        publish_implicit_limits(*any_of);
        return;  // the validator looks at nothing else beside "anyOf"
    }
    if (JsonValue* items = node.find("items")) publish_implicit_limits(*items);
    if (JsonValue* properties = node.find("properties");
        properties && properties->kind() == JsonValue::Kind::kObject) {
        // Recurses into the member values rather than the map itself, so a property that happens
        // to be called "type" or "items" is not mistaken for a schema keyword.
        for (JsonMember& property : properties->as_object()) publish_implicit_limits(property.value);
    }
    const JsonValue* type = node.find("type");
    if (type == nullptr || type->kind() != JsonValue::Kind::kString) return;
    const std::string& name = type->as_string();
    if (name == "string" && !node.contains("maxLength")) node.insert_or_assign("maxLength", uint64_t{4096});
    if (name == "array" && !node.contains("maxItems")) node.insert_or_assign("maxItems", uint64_t{1024});
    if (name == "object") {
        const JsonValue* additional = node.find("additionalProperties");
        // Only an explicit true or false survives. A missing value, or one of another kind such as
        // a schema object, is replaced with false.
        if (additional == nullptr || additional->kind() != JsonValue::Kind::kBool) {
            node.insert_or_assign("additionalProperties", false);
        }
    }
}

Result<JsonValue> mcp_tool_entry(const EditorCommand& command, const JsonMap& definitions) {
    // Expansion has to come first, so that strings, arrays and objects brought in from the shared
    // definitions receive their limits too.
    JsonValue schema = ZEREL_TRY(expand_shared_schemas(command.schema(), definitions));
    publish_implicit_limits(schema);
    JsonMap annotations;
    // Each hint tests for a different effect, so at most one is true. A command marked
    // CommandEffect::Change gets false for all three.
    annotations.insert_or_assign("destructiveHint", command.effect == CommandEffect::Destructive);
    annotations.insert_or_assign("openWorldHint", command.effect == CommandEffect::OutsideWorld);
    annotations.insert_or_assign("readOnlyHint", command.effect == CommandEffect::ReadOnly);
    JsonMap entry;
    entry.insert_or_assign("annotations", std::move(annotations));
    entry.insert_or_assign("description", command.description);
    entry.insert_or_assign("inputSchema", std::move(schema));
    entry.insert_or_assign("name", mcp_tool_name(command.name));
    return JsonValue(std::move(entry));
}

JsonArray mcp_tool_entries(const JsonMap& definitions) {
    JsonArray entries;
    for (const EditorCommand* command : all_commands()) {
        if (command->surface.kind == CommandSurface::Kind::DesktopOnly) continue;
        Result<JsonValue> entry = mcp_tool_entry(*command, definitions);
        if (!entry) {
            // The table and the definitions are part of the program.
            fmt::print(stderr, "Building the MCP tool list: {}\n", entry.error().one_line());
            std::abort();
        }
        entries.push_back(std::move(entry).value());
    }
    return entries;
}

}  // namespace zerel
