// The command table: its records, counts, order, tool names and the two
// documents generated from it (catalog entries and MCP tool entries).
#include <gtest/gtest.h>

#include <map>
#include <ranges>
#include <set>

#include "editor/command/argument_validation.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/schema_builders.h"
#include "editor/command/tool_entries.h"
#include "editor/tests/command_test_support.h"
#include "gameplay/game_api.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::parse;

TEST(CommandTableTest, SixTablesOfSeventySevenUniquelyNamedRecords) {
    // The six sizes add up to the total below: 22 + 11 + 16 + 10 + 7 + 11 = 77. A new command
    // changes the size of its own table and the total.
    EXPECT_EQ(inspect_commands().size(), 22u);
    EXPECT_EQ(scene_commands().size(), 11u);
    EXPECT_EQ(object_commands().size(), 16u);
    EXPECT_EQ(project_commands().size(), 10u);
    EXPECT_EQ(view_commands().size(), 7u);
    EXPECT_EQ(desktop_commands().size(), 11u);
    // ASSERT is needed because the indexes below are read directly and would run past the end of a
    // shorter list.
    ASSERT_EQ(all_commands().size(), 77u);
    EXPECT_EQ(all_commands().front()->name, "get_status");
    // Each index is the running sum of the table sizes before it: 22, then 22 + 11 = 33, then 33 +
    // 16 = 49, then 49 + 10 = 59. Together they prove that the tables are joined in this order, so
    // adding a command to an early table moves the later indexes.
    EXPECT_EQ(all_commands()[22]->name, "scene.new");
    EXPECT_EQ(all_commands()[33]->name, "object.create");
    EXPECT_EQ(all_commands()[49]->name, "asset.import");
    EXPECT_EQ(all_commands()[59]->name, "camera.set");
    EXPECT_EQ(all_commands().back()->name, "mcp.access");

    // Names and tool names need separate sets, because a dot in a command name becomes an
    // underscore in the tool name. Two different names such as "a.b" and "a_b" would end up as the
    // same tool.
    std::set<std::string_view> names;
    std::set<std::string> tools;
    for (const EditorCommand* command : all_commands()) {
        EXPECT_TRUE(names.insert(command->name).second) << command->name;
        EXPECT_TRUE(tools.insert(mcp_tool_name(command->name)).second) << command->name;
        EXPECT_FALSE(command->description.empty()) << command->name;
        // Pointers are compared, so lookup must return the record in the table itself and not a
        // copy or another record with the same name.
        EXPECT_EQ(find_command(command->name), command);
    }
    // Lookup is case-sensitive and matches whole names: a different capital or a missing last
    // letter finds nothing.
    EXPECT_EQ(find_command("Object.Create"), nullptr);
    EXPECT_EQ(find_command("object.creat"), nullptr);
}

TEST(CommandTableTest, CountsThatFollowFromTheTable) {
    std::map<CommandSurface::Kind, int> surfaces;
    std::map<CommandEffect, int> effects;
    int empty_schemas = 0;
    for (const EditorCommand* command : all_commands()) {
        ++surfaces[command->surface.kind];
        ++effects[command->effect];
        // Schemas are compared as whole JSON values, so a command counts as taking no arguments
        // only if its schema equals the empty one exactly.
        if (command->schema() == empty_arguments_schema()) ++empty_schemas;
        if (command->surface.kind == CommandSurface::Kind::DesktopOnly) {
            EXPECT_EQ(command->command_class, CommandClass::UiState) << command->name;
        }
        // The equality checks both directions: a FrameLoop record must have no handler, and a
        // record of any other class must have one.
        bool frame_loop = command->command_class == CommandClass::FrameLoop;
        EXPECT_EQ(command->handler.present(), !frame_loop) << command->name;
        // The scene_edit slot is filled for exactly the commands of class SceneEdit. Changing the
        // class of a command without moving its handler, or the reverse, fails here.
        EXPECT_EQ(command->handler.scene_edit != nullptr, command->command_class == CommandClass::SceneEdit)
            << command->name;
        // A command that is offered on one surface only must say why. The catalog publishes that
        // reason under "only".
        if (command->surface.kind != CommandSurface::Kind::Both) {
            EXPECT_FALSE(command->surface.reason.empty()) << command->name;
        }
    }
    // 41 + 25 + 11 = 77 covers the whole table, and the first two, 41 + 25 = 66, are the commands
    // published as MCP tools.
    EXPECT_EQ(surfaces[CommandSurface::Kind::Both], 41);
    EXPECT_EQ(surfaces[CommandSurface::Kind::AgentOnly], 25);
    EXPECT_EQ(surfaces[CommandSurface::Kind::DesktopOnly], 11);
    EXPECT_EQ(effects[CommandEffect::ReadOnly], 27);  // 22 tools plus five desktop-only commands
    // The tool list test finds the same 10 destructive and 2 outside-world commands among the
    // tools alone, so none of the desktop-only commands has either effect.
    EXPECT_EQ(effects[CommandEffect::Destructive], 10);
    EXPECT_EQ(effects[CommandEffect::OutsideWorld], 2);
    EXPECT_EQ(empty_schemas, 14);
    // This table holds records while all_commands() holds pointers. The lambda takes its argument
    // by reference, so the address is that of the table's record and not of a temporary copy.
    for (const EditorCommand* command :
         desktop_commands() | std::views::transform([](auto& c) { return &c; })) {
        EXPECT_EQ(command->surface.kind, CommandSurface::Kind::DesktopOnly) << command->name;
    }
}

TEST(CommandTableTest, EverySceneEditDeclaresTheRevisionGuard) {
    // The count keeps the test from passing emptily: if no command had this class, the loop would
    // check nothing and still succeed.
    int scene_edits = 0;
    for (const EditorCommand* command : all_commands()) {
        if (command->command_class != CommandClass::SceneEdit) continue;
        ++scene_edits;
        // The schema is built by the call, and guard points into it. The named variable keeps it
        // alive; a pointer taken from the temporary would dangle on the next line.
        const JsonValue schema = command->schema();
        const JsonValue* guard = schema.as_object().find("properties")->as_object().find("expected_revision");
        ASSERT_NE(guard, nullptr) << command->name;
        // The guard must equal the plain uint schema, 0 to 4294967295, with no extra keys such as
        // a description.
        EXPECT_EQ(*guard, uint_schema()) << command->name;
    }
    EXPECT_EQ(scene_edits, 11);
}

TEST(CommandTableTest, ToolNamesAndLookupByTool) {
    // The tool name is the prefix "zerel_" plus the command name with dots turned into
    // underscores. Underscores already there stay, as in "project.set_start_scene", so the command
    // name cannot be recovered from the tool name by swapping characters back.
    EXPECT_EQ(mcp_tool_name("object.batch"), "zerel_object_batch");
    EXPECT_EQ(mcp_tool_name("get_status"), "zerel_get_status");
    EXPECT_EQ(mcp_tool_name("project.set_start_scene"), "zerel_project_set_start_scene");
    ASSERT_NE(find_command_by_tool("zerel_object_batch"), nullptr);
    EXPECT_EQ(find_command_by_tool("zerel_object_batch")->name, "object.batch");
    EXPECT_EQ(find_command_by_tool("zerel_view_frame_all"), nullptr);  // desktop-only
    // Lookup takes only the published form. The prefix with a dotted name and the bare command
    // name both find nothing.
    EXPECT_EQ(find_command_by_tool("zerel_object.batch"), nullptr);
    EXPECT_EQ(find_command_by_tool("object.batch"), nullptr);
}

TEST(CommandTableTest, ToolListHoldsSixtySixToolsInTableOrderWithTheirHints) {
    const JsonArray& tools = mcp_tool_list().as_object().find("tools")->as_array();
    ASSERT_EQ(tools.size(), 66u);
    // The index moves on only for published commands, so the tools are matched one by one against
    // the table with its desktop-only records left out. A missing or misplaced tool shows up as a
    // name mismatch.
    size_t next = 0;
    int read_only = 0, destructive = 0, open_world = 0;
    for (const EditorCommand* command : all_commands()) {
        if (command->surface.kind == CommandSurface::Kind::DesktopOnly) continue;
        const JsonMap& tool = tools[next++].as_object();
        EXPECT_EQ(tool.find("name")->as_string(), mcp_tool_name(command->name));
        EXPECT_EQ(tool.find("description")->as_string(), command->description);
        const JsonMap& hints = tool.find("annotations")->as_object();
        // Each hint is a bool and adds 0 or 1 to its total.
        read_only += hints.find("readOnlyHint")->as_bool();
        destructive += hints.find("destructiveHint")->as_bool();
        open_world += hints.find("openWorldHint")->as_bool();
        // Agents see only this document and not the shared definitions, so a "$use" left in a
        // schema would mean nothing to them.
        EXPECT_EQ(compact(*tool.find("inputSchema")).find("$use"), std::string::npos) << command->name;
    }
    // The table has 27 read-only commands; five of them are desktop-only and not published, which
    // leaves 22 here.
    EXPECT_EQ(read_only, 22);
    EXPECT_EQ(destructive, 10);
    EXPECT_EQ(open_world, 2);

    struct Case {
        std::string_view name;
        std::string_view annotations;
    };
    // One command for each kind of effect. At most one hint is true at a time, and object.create,
    // which is neither read-only, destructive nor open-world, has all three false.
    for (const Case& c : std::initializer_list<Case>{
             {"object.batch", R"({"destructiveHint":true,"openWorldHint":false,"readOnlyHint":false})"},
             {"asset.import", R"({"destructiveHint":false,"openWorldHint":true,"readOnlyHint":false})"},
             {"object.create", R"({"destructiveHint":false,"openWorldHint":false,"readOnlyHint":false})"},
             {"object.list", R"({"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true})"},
         }) {
        JsonValue entry = mcp_tool_entry(*find_command(c.name), shared_schema_definitions()).value();
        EXPECT_EQ(compact(*entry.as_object().find("annotations")), c.annotations) << c.name;
    }
}

TEST(CommandTableTest, CatalogEntries) {
    JsonArray entries = command_catalog_entries();
    // The catalog covers all 77 commands, the desktop-only ones included, unlike the tool list
    // with its 66.
    ASSERT_EQ(entries.size(), 77u);
    // An agent-only command has a tool name, a null "ui" and its reason under the "agent_only"
    // key.
    EXPECT_EQ(
        compact(entries.front()),
        R"({"id":"get_status","only":{"agent_only":"the toolbar, status bar and Console show this state"},)"
        R"("tool":"zerel_get_status","ui":null})");
    struct Case {
        std::string_view name;
        std::string_view entry;
    };
    // The remaining combinations: a desktop-only command has a null tool and its reason under
    // "desktop_only", while a command on both surfaces has a null "only". In either case "ui" may
    // be "palette" or a place in the editor.
    for (
        const Case& c : std::initializer_list<Case>{
            {"window.show",
             R"({"id":"window.show","only":{"desktop_only":"editor window layout"},"tool":null,"ui":"palette"})"},
            {"clear_profile",
             R"({"id":"clear_profile","only":null,"tool":"zerel_clear_profile","ui":"Profiler ▸ Clear history"})"},
            {"object.batch",
             R"({"id":"object.batch","only":null,"tool":"zerel_object_batch","ui":"palette"})"},
            {"file.reveal",
             R"({"id":"file.reveal","only":{"desktop_only":"opens the desktop file manager"},"tool":null,)"
             R"("ui":"Project panel ▸ Reveal in file manager"})"},
        }) {
        EXPECT_EQ(compact(command_catalog_entry(*find_command(c.name))), c.entry);
    }
}

// The game input keys are the gameplay key set plus three legacy names.
TEST(CommandTableTest, GameInputKeysAreTheGameplayKeysAndThreeLegacyNames) {
    // The variable owns the document that names refers into, so it has to outlive the loops below.
    JsonValue schema = game_input_schema();
    const JsonArray& names = schema.as_object()
                                 .find("properties")
                                 ->as_object()
                                 .find("keys")
                                 ->as_object()
                                 .find("items")
                                 ->as_object()
                                 .find("enum")
                                 ->as_array();
    // Sets make the comparison independent of the order in which the schema lists the keys. They
    // would also hide a duplicate, so the sizes are compared separately.
    std::set<std::string> listed;
    for (const JsonValue& name : names) listed.insert(name.as_string());
    std::set<std::string> expected = {"Shift", "Ctrl", "Alt"};
    // The expected names are taken from the gameplay list itself, so a key added there but not
    // offered in the schema fails this test.
    for (std::string_view name : kKeyNames) expected.insert(std::string(name));
    EXPECT_EQ(names.size(), listed.size());  // no name twice
    EXPECT_EQ(listed, expected);
}

TEST(CommandTableTest, PublishedSchemasStateTheValidatorsImplicitLimits) {
    // The sample has one of each case: a string without a length, an array without a size that
    // holds an object, alternatives under anyOf, and an object that openly allows extra fields.
    JsonValue schema = parse(R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"array",)"
                             R"("items":{"type":"object","properties":{}}},"c":{"anyOf":[{"type":"string"},)"
                             R"({"type":"null"}]},"d":{"type":"object","additionalProperties":true}}})");
    publish_implicit_limits(schema);
    // The added limits, 4096 characters and 1024 items, are the defaults the validator applies
    // when a schema states none, so an agent can read them instead of meeting them as errors. They
    // are filled in at each depth, including array items and anyOf alternatives. "d" keeps its
    // explicit true, and the null alternative has nothing to add.
    EXPECT_EQ(
        compact(schema),
        R"({"additionalProperties":false,"properties":{"a":{"maxLength":4096,"type":"string"},)"
        R"("b":{"items":{"additionalProperties":false,"properties":{},"type":"object"},"maxItems":1024,)"
        R"("type":"array"},"c":{"anyOf":[{"maxLength":4096,"type":"string"},{"type":"null"}]},)"
        R"("d":{"additionalProperties":true,"type":"object"}},"type":"object"})");
}

}  // namespace
}  // namespace zerel
