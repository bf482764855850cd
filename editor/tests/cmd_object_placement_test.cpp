// Prefabs, models and generators through the command layer: prefab.save's
// paths, pivot and overwrite; prefab.instantiate and asset.instantiate with
// grouping and parents; generator.set/run/bake/restore and dry runs on a
// built-in op.
#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "core/model/model_files.h"
#include "core/tests/model_fixture_models.h"
#include "editor/tests/cmd_object_support.h"

namespace zerel::editor {
namespace {

using command_testing::compact;
using command_testing::message_of;

// Sends prefab, model and generator commands through the dispatcher and checks the reply together
// with the scene, selection or files it leaves behind. Exact replies and refusals are compared as
// text from run(), while answer() gives parsed JSON whose ids lead to the placed objects. Steps
// inside a test build on each other: files saved early are placed later, and the expected
// revisions and ids depend on the order of the commands.
class PlacementTest : public CommandFixture {
protected:
    void expect_near(Vec3 a, Vec3 b) {
        // World positions pass through parent transforms, so rounding is allowed for; the printed
        // number tells which axis is off.
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(a[axis], b[axis], 1e-4f) << axis;
    }
};

TEST_F(PlacementTest, PrefabSavePathsAndOverwrite) {
    const uint32_t cube = add(PrimitiveKind::Cube, "Crate", {3.0f, 2.5f, -1.0f});  // box y 2..3
    struct Case {
        std::string arguments, expected;
    };
    // Only the field, without braces, such as "id":1, so each case can append more fields before
    // closing the object.
    const std::string id = fmt::format(R"("id":{})", cube);
    // The order of the last three cases matters, as they share one project folder: the first save
    // creates the file, the second is refused because it exists, and the third replaces it. The
    // name "My Chair!" becomes My_Chair, with the space turned into an underscore and the
    // exclamation mark dropped.
    const Case cases[] = {
        {R"({"name":"x"})", "error: Give id or ids"},
        {R"({"id":44,"name":"x"})", "error: Entity 44 not found; zerel_object_list lists entity ids"},
        {"{" + id + "}", "error: Give path or name"},
        {"{" + id + R"(,"path":"Assets/a.json","name":"b"})", "error: Prefab paths end in .zerelprefab"},
        {"{" + id + R"(,"path":"Assets/a.ZERELPREFAB"})", "error: Prefab paths end in .zerelprefab"},
        {"{" + id + R"(,"path":"../a.zerelprefab"})",
         "error: Path must be relative to the project without traversal"},
        {"{" + id + R"(,"name":"My Chair!"})",
         R"({"objects":1,"path":"Assets/Prefabs/My_Chair.zerelprefab"})"},
        {"{" + id + R"(,"name":"My Chair!"})",
         "error: Assets/Prefabs/My_Chair.zerelprefab exists; choose another name"},
        {"{" + id + R"(,"name":"My Chair!","overwrite":true})",
         R"({"objects":1,"path":"Assets/Prefabs/My_Chair.zerelprefab"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run("prefab.save", c.arguments), c.expected) << c.arguments;
    EXPECT_EQ(last_console(), "Saved prefab Assets/Prefabs/My_Chair.zerelprefab (1 entities)");
    // The overwrite went through a temporary file: nothing else is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(project / "Assets" / "Prefabs"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
    const std::string text =
        read_file_limited(project / "Assets" / "Prefabs" / "My_Chair.zerelprefab", kMiB).value();
    // The name inside the file is the cleaned one too, not the text that was passed in.
    EXPECT_NE(text.find(R"("name": "My_Chair")"), std::string::npos);
    // Saving is no scene edit: no revision, also during play.
    EXPECT_EQ(app->revision, 0u);

    // The pivot is the bottom centre: placed at the origin, the box spans y 0..1.
    const JsonValue placed =
        answer("prefab.instantiate", R"({"path":"Assets/Prefabs/My_Chair.zerelprefab","position":[0,0,0]})");
    const uint32_t copy = static_cast<uint32_t>(at(placed, "id").as_unsigned());
    // The crate stood at (3, 2.5, -1) with its bottom at y 2, so the pivot is (3, 2, -1) and the
    // cube keeps an offset of (0, 0.5, 0) from it.
    expect_near(app->scene.world_transform(copy)->position, {0.0f, 0.5f, 0.0f});
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{copy}));
}

TEST_F(PlacementTest, PrefabWithSeveralRootsIsGroupedAndKeepsItsWorldPoseUnderAParent) {
    const uint32_t a = add(PrimitiveKind::Cube, "A", {-1.0f, 0.5f, 0.0f});
    const uint32_t b = add(PrimitiveKind::Cube, "B", {1.0f, 0.5f, 0.0f});
    add(PrimitiveKind::Sphere, "B child", {0.0f, 1.0f, 0.0f}, b);
    // Two ids are given but three objects saved, because the child of B comes along with its
    // parent.
    EXPECT_EQ(run("prefab.save", fmt::format(R"({{"ids":[{},{}],"path":"Assets/Pair.zerelprefab"}})", a, b)),
              R"({"objects":3,"path":"Assets/Pair.zerelprefab"})");
    const JsonValue grouped =
        answer("prefab.instantiate", R"({"path":"Assets/Pair.zerelprefab","position":[10,0,0]})");
    const uint32_t root = static_cast<uint32_t>(at(grouped, "id").as_unsigned());
    // The reply's id is that of an added Empty, named after the file without its extension. It
    // counts in ids as well: the group, A, B and the child of B make four.
    EXPECT_EQ(object(root).name, "Pair");
    EXPECT_EQ(object(root).primitive, PrimitiveKind::Empty);
    EXPECT_EQ(at(grouped, "ids").as_array().size(), 4u);

    const uint32_t holder = add(PrimitiveKind::Empty, "Holder", {0.0f, 5.0f, 0.0f});
    // back() is the holder only because add() has just appended it; another add() in between would
    // turn the wrong object.
    app->scene.objects.back().transform.rotation = {0.0f, 45.0f, 0.0f};
    const JsonValue parented = answer(
        "prefab.instantiate",
        fmt::format(R"({{"path":"Assets/Pair.zerelprefab","position":[10,0,0],"parent":{}}})", holder));
    const uint32_t under = static_cast<uint32_t>(at(parented, "id").as_unsigned());
    EXPECT_EQ(object(under).parent, holder);
    // The requested position is in world space. Taken as local to the holder, the same numbers
    // would end up at height 5 instead of matching the copy placed without a parent.
    expect_near(app->scene.world_transform(under)->position, app->scene.world_transform(root)->position);

    EXPECT_NE(run("prefab.instantiate", R"({"path":"Assets/None.zerelprefab"})").find("None.zerelprefab: "),
              std::string::npos);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // command reads it. It is valid JSON, but an array, so the refusal comes from its shape and
    // not from parsing.
    std::ofstream(project / "Assets" / "Bad.zerelprefab") << "[1,2]";
    EXPECT_NE(run("prefab.instantiate", R"({"path":"Assets/Bad.zerelprefab"})")
                  .find("Bad.zerelprefab is not a ZEREL prefab"),
              std::string::npos);
    // A pipe is never opened for reading.
    ASSERT_EQ(::mkfifo((project / "Assets" / "Pipe.zerelprefab").c_str(), 0600), 0);
    // Opening a pipe with no writer for reading normally blocks, so a mistake here would hang the
    // test and not just fail it. A result of 0 from rfind means that the reply starts with "error:
    // ".
    EXPECT_EQ(run("prefab.instantiate", R"({"path":"Assets/Pipe.zerelprefab"})").rfind("error: ", 0), 0u);
}

TEST_F(PlacementTest, ModelsGoUnderAnEmptyUnlessTheyHaveOnePart) {
    std::filesystem::create_directories(project / "Assets" / "Models");
    // Parts are named part0, part1 and so on, which keeps their names distinct from the file names
    // used below.
    auto model_of_parts = [](int count) {
        ModelAsset asset;
        asset.name = "parts";
        for (int i = 0; i < count; ++i)
            asset.parts.push_back(test::fixture_part(fmt::format("part{}", i), i, 3, {0, 1, 2}));
        return asset;
    };
    const ModelAsset one = model_of_parts(1);
    Status saved = save_model_asset(one, project / "Assets" / "Models" / "one.zerelasset", false);
    ASSERT_TRUE(saved.ok()) << message_of(saved);
    const ModelAsset four = model_of_parts(4);
    ASSERT_TRUE(save_model_asset(four, project / "Assets" / "Models" / "four.zerelasset", false).ok());

    const JsonValue single =
        answer("asset.instantiate", R"({"path":"Assets/Models/one.zerelasset","position":[1,2,3]})");
    const uint32_t part = static_cast<uint32_t>(at(single, "id").as_unsigned());
    EXPECT_EQ(object(part).primitive, PrimitiveKind::Mesh);
    // A model with one part is placed as the mesh itself, named after the part and not after the
    // file, with no group around it.
    EXPECT_EQ(object(part).name, one.parts[0].name);
    EXPECT_EQ(at(single, "ids").as_array().size(), 1u);

    // The next command gives no position, so the model lands on the camera target.
    app->camera.target = {5.0f, 0.0f, 0.0f};
    const JsonValue grouped = answer("asset.instantiate", R"({"path":"Assets/Models/four.zerelasset"})");
    const uint32_t root = static_cast<uint32_t>(at(grouped, "id").as_unsigned());
    EXPECT_EQ(object(root).name, "four");
    EXPECT_EQ(object(root).transform.position, (Vec3{5.0f, 0.0f, 0.0f}));
    // Four parts and the Empty that groups them; only that Empty ends up selected.
    EXPECT_EQ(at(grouped, "ids").as_array().size(), 5u);
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{root}));
    // Under a turned parent the model keeps the pose it would have without one.
    const uint32_t holder = add(PrimitiveKind::Empty, "Holder", {0.0f, 4.0f, 0.0f});
    app->scene.objects.back().transform.rotation = {0.0f, 30.0f, 0.0f};
    const JsonValue under =
        answer("asset.instantiate",
               fmt::format(R"({{"path":"Assets/Models/four.zerelasset","parent":{}}})", holder));
    const uint32_t placed = static_cast<uint32_t>(at(under, "id").as_unsigned());
    EXPECT_EQ(object(placed).parent, holder);
    // The camera target still decides the place, in world space: used as a local position it would
    // give height 4 under the holder.
    expect_near(app->scene.world_transform(placed)->position, {5.0f, 0.0f, 0.0f});
    EXPECT_EQ(run("asset.instantiate", R"({"path":"/etc/passwd"})"),
              "error: Path must be relative to the project without traversal");
}

TEST_F(PlacementTest, GeneratorSetRunBakeRestoreAndDryRun) {
    const uint32_t source = add(PrimitiveKind::Cube, "Post");
    struct Case {
        std::string_view arguments, expected;
    };
    // The scene holds only Post, so id 3 does not exist, yet the reply is about the arguments:
    // their combination is checked before the entity is looked up.
    const Case refusals[] = {
        {"{}", "error: Give op (and its inputs) to create a generator, or id to change one"},
        {R"({"op":"grid","frozen":false})", "error: frozen applies to an existing generator (id)"},
        {R"({"id":3,"source":1})",
         "error: op and source only create a generator; change inputs.source instead"},
        {R"({"id":3,"op":"grid"})",
         "error: op and source only create a generator; change inputs.source instead"},
    };
    for (const Case& c : refusals) EXPECT_EQ(run("generator.set", c.arguments), c.expected) << c.arguments;

    // A dry run reports and changes nothing.
    const Scene before = app->scene;
    const JsonValue dry = answer(
        "generator.set", fmt::format(R"({{"op":"array","inputs":{{"source":{}}},"dry_run":true}})", source));
    EXPECT_TRUE(at(dry, "dry_run").as_bool());
    EXPECT_EQ(at(dry, "revision").as_unsigned(), 0u);
    // The whole scene is compared with a copy taken beforehand, so even a stray output or a
    // changed field would show.
    EXPECT_TRUE(app->scene == before);
    EXPECT_TRUE(app->history.undo.empty());

    const JsonValue made =
        answer("generator.set", fmt::format(R"({{"op":"array","inputs":{{"source":{}}}}})", source));
    // This is the first edit that counts: add(), the refusals and the dry run all left the
    // revision at 0.
    EXPECT_EQ(at(made, "revision").as_unsigned(), 1u);
    // node_json refers into made, so made must stay alive for as long as it is read.
    const JsonValue& node_json = at(at(made, "result"), "generator");
    const uint32_t node = static_cast<uint32_t>(at(node_json, "id").as_unsigned());
    // The command named no seed; 1 is the default written to the recipe.
    EXPECT_EQ(at(at(node_json, "recipe"), "seed").as_unsigned(), 1u);
    const uint64_t outputs = at(node_json, "output_count").as_unsigned();
    // An assertion that stops the test, because the first output is read by index next. The count
    // is also the yardstick for bake, restore and list below.
    ASSERT_GT(outputs, 0u);

    // A hand-moved output survives a run as an override.
    const uint32_t output =
        static_cast<uint32_t>(at(node_json, "outputs").as_array()[0].as_object().find("id")->as_unsigned());
    // object() returns a const reference, so the move is written straight into the scene's own
    // list, without a command.
    for (Object& entity : app->scene.objects)
        if (entity.id == output) entity.transform.position.y += 3.0f;
    const float moved_y = object(output).transform.position.y;
    const JsonValue ran = answer("generator.run", fmt::format(R"({{"id":{}}})", node));
    EXPECT_TRUE(
        at(at(at(at(ran, "result"), "generator"), "recipe"), "overrides").as_object().contains("main"));
    // Compared exactly, since the height must be kept and not worked out anew. The lookup also
    // shows that the output kept its id through the run, as object() throws on an unknown one.
    EXPECT_EQ(object(output).transform.position.y, moved_y);

    // Frozen nodes refuse to run.
    EXPECT_NE(run("generator.set", fmt::format(R"({{"id":{},"frozen":true}})", node)).find("revision"),
              std::string::npos);
    EXPECT_EQ(run("generator.run", fmt::format(R"({{"id":{}}})", node)),
              fmt::format("error: Generator {} is frozen; unfreeze it to regenerate", node));
    // Changing the flag must work on a frozen node, or it could not be released again.
    EXPECT_NE(run("generator.set", fmt::format(R"({{"id":{},"frozen":false}})", node)).find("revision"),
              std::string::npos);

    const JsonValue baked = answer("generator.bake", fmt::format(R"({{"id":{}}})", node));
    EXPECT_EQ(compact(at(baked, "result")), fmt::format(R"({{"baked":{},"id":{}}})", outputs, node));
    // Baking takes the generator off the node but leaves the object, so the same id can be
    // restored next.
    EXPECT_FALSE(object(node).generator);
    const JsonValue restored = answer("generator.bake", fmt::format(R"({{"id":{},"restore":true}})", node));
    EXPECT_EQ(at(at(restored, "result"), "outputs").as_unsigned(), outputs);
    EXPECT_TRUE(object(node).generator);
    // Post is a plain cube that was never baked, so there is nothing to restore; the message uses
    // its name, not its id.
    EXPECT_EQ(run("generator.bake", fmt::format(R"({{"id":{},"restore":true}})", source)),
              "error: Post is not a baked generator");
    const JsonValue listed = answer("generator.list", "{}");
    // Restoring revived the old node and did not add a second one.
    ASSERT_EQ(at(listed, "nodes").as_array().size(), 1u);
    const JsonValue& entry = at(listed, "nodes").as_array()[0];
    EXPECT_EQ(at(entry, "id").as_unsigned(), node);
    EXPECT_EQ(at(entry, "outputs").as_unsigned(), outputs);
    // The key has to be present and hold null, since at() throws when it is missing.
    EXPECT_TRUE(at(entry, "stale").is_null());
    EXPECT_EQ(
        at(at(answer("generator.get", fmt::format(R"({{"id":{}}})", node)), "generator"), "id").as_unsigned(),
        node);
    EXPECT_EQ(run("generator.get", R"({"id":999})"), "error: Entity 999 not found");
    // An existing entity without a generator gets a different message from an unknown id.
    EXPECT_EQ(run("generator.get", fmt::format(R"({{"id":{}}})", source)),
              fmt::format("error: Entity {} is not a generator", source));
}

}  // namespace
}  // namespace zerel::editor
