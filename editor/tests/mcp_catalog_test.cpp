// The agent catalog over a small project: model and effect filters, scripts,
// the prefab folder, the start scene and the command list.
#include <gtest/gtest.h>

#include "core/json/json_writer.h"
#include "editor/command/agent_catalog.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

// Writes a small project to disk, opens it in an editor application and compares the catalog built
// from it, field by field, as compact JSON text. The files must exist before the application is
// made and the catalog is built last. The totals are exact, so adding a command, component tag or
// entity kind means updating them here.
class CatalogTest : public AppFixture {};

TEST_F(CatalogTest, FiltersAssetsAndListsEveryCommand) {
    save_scene(project / "Scenes" / "main.zerel", empty_scene());
    write_text(
        project / "zerel-project.json",
        R"({"version":1,"name":"Cat","start_scene":"Scenes/main.zerel","asset_folders":["Models","Effects","Generated"]})");
    // Two of these files must stay out of the lists: the model under Generated, although that is
    // an asset folder, and the effect whose extension is in capitals.
    for (const char* file : {"Models/tree/model.zerelasset", "Generated/level/rock.zerelasset",
                             "Effects/smoke.zerelfx", "Effects/Smoke.ZERELFX"})
        write_text(project / file, "{}");
    std::unique_ptr<EditorApp> app = make_app(project / "Scenes" / "main.zerel");
    ASSERT_TRUE(app);
    JsonValue catalog = build_catalog(*app);
    const JsonMap& fields = catalog.as_object();
    auto text = [&](std::string_view key) { return json_to_compact_text(*fields.find(key)); };
    EXPECT_EQ(text("models"), R"(["Models/tree/model.zerelasset"])");
    EXPECT_EQ(text("effects"), R"(["Effects/smoke.zerelfx"])");
    EXPECT_EQ(text("scripts"), R"({"backend":null,"backends":[],"names":[]})");
    EXPECT_EQ(text("prefab_folder"), R"("Models/Prefabs")");
    EXPECT_EQ(text("start_scene"), R"("Scenes/main.zerel")");
    EXPECT_EQ(text("open_scene"), R"("Scenes/main.zerel")");
    EXPECT_EQ(text("primitives"), R"(["Cube","Sphere","Empty"])");
    EXPECT_EQ(fields.find("component_tags")->as_array().size(), 20u);
    EXPECT_EQ(fields.find("entity_kinds")->as_array().size(), 9u);
    const JsonArray& commands = fields.find("commands")->as_array();
    EXPECT_EQ(commands.size(), 77u);
    // Counts the commands whose tool is null, which agents cannot call: 77 - 11 leaves the 66
    // tools checked below.
    size_t desktop_only = 0;
    for (const JsonValue& command : commands) desktop_only += command.as_object().find("tool")->is_null();
    EXPECT_EQ(desktop_only, 11u);
    EXPECT_EQ(text("tools"), "66");
}

}  // namespace
}  // namespace zerel::editor
