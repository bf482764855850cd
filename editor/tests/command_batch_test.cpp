// The object batch executor: operation table, palette presets and naming,
// id handling across operations, hierarchy operations, generator operations,
// and atomicity through object.batch (one undo step, nothing left of a failed
// batch).
#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "editor/app/editor_app.h"
#include "editor/command/dispatch.h"
#include "editor/command/object_batch.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"
#include "procgen/ops/op_request.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::message_of;
using command_testing::parse;

// Calls the executor directly on a scene in memory, without an app or undo history. A run reads
// scene and writes after, so successive runs in one test start from the same entities, with ids 1
// to 3, unless the test copies after back into scene.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names matter as well as the ids: two numbered cubes decide which name a new cube
        // gets, and "Ball" follows no numbering.
        scene = empty_scene();
        for (const char* name : {"Cube 1", "Cube 2", "Ball"}) {
            (void)scene.add_object(PrimitiveKind::Cube);
            scene.objects.back().name = name;
        }
    }
    // The results as compact JSON, or the error.
    std::string run(std::string_view operations) {
        // The parsed value needs a name of its own because as_array refers into it during the
        // call.
        JsonValue list = parse(operations);
        Result<ObjectBatchResult> done = run_object_batch(scene, list.as_array(), context);
        // An error returns before after is written, so find still sees the last successful run.
        if (!done) return "error: " + done.error().one_line();
        after = std::move(done->scene);
        return compact(JsonValue(std::move(done->results)));
    }
    // Searches the result of the last successful run, not the input. The pointer refers into
    // after.objects and must not be used once another run has replaced that scene.
    const Object* find(uint32_t id) const {
        for (const Object& object : after.objects) {
            if (object.id == id) return &object;
        }
        return nullptr;
    }

    Scene scene;
    Scene after;
    GenerationContext context{"Generated/test", std::nullopt};
};

// The texts are compared word for word, so they also fix which check comes first. A move that
// names both before and after is refused for that, even though entity 999 does not exist; with one
// of them given, the lookup of 999 fails instead.
TEST_F(BatchTest, OperationMessages) {
    struct Case {
        std::string operations;
        std::string expected;
    };
    // Operation and primitive names are case-sensitive, so "Create" and "cube" are refused. A
    // value of the wrong type is treated in its own way by each field: a numeric op counts as
    // absent, a numeric kind as unknown, and the id "1" given as text is read as 0. Later
    // operations see earlier ones, which is why updating entity 1 after its deletion finds
    // nothing.
    const std::vector<Case> cases = {
        {"[]", "[]"},
        {R"([{"op":"Create","object":{"primitive":"Cube"}}])", "error: Unknown entity operation"},
        {R"([{"op":7}])", "error: Missing operation"},
        {R"([{"id":1}])", "error: Missing operation"},
        {R"([{"op":"create"}])", "error: Missing object fields"},
        {R"([{"op":"create","object":{"kind":"Cube"}}])", "error: Unknown entity kind"},
        {R"([{"op":"create","object":{"kind":7}}])", "error: Unknown entity kind"},
        {R"([{"op":"create","object":{"primitive":"cube"}}])",
         "error: Only cubes, spheres and empties can be created directly; instantiate mesh assets instead"},
        {R"([{"op":"create","object":{"primitive":"Mesh"}}])",
         "error: Only cubes, spheres and empties can be created directly; instantiate mesh assets instead"},
        {R"([{"op":"create","object":{"primitive":"Cube","kind":"cube"}}])",
         "error: Give exactly one of primitive or kind"},
        {R"([{"op":"create","object":{}}])", "error: Give exactly one of primitive or kind"},
        {R"([{"op":"create","object":{"primitive":"Cube","mesh":{}}}])",
         "error: Entity identity and mesh topology must not be patched"},
        {R"([{"op":"create","object":{"kind":"effect"}}])",
         "error: Register an effect template before placing an effect"},
        {R"([{"op":"create","object":{"primitive":"Cube","transform":{"position":[1,2]}}}])",
         "error: invalid length 2, expected 3 numbers"},
        {R"([{"op":"create","object":{"primitive":"Cube"},"parent":99}])", "error: Parent 99 not found"},
        {R"([{"op":"update","id":999}])", "error: Entity 999 not found"},
        {R"([{"op":"update","id":"1","patch":{}}])", "error: Entity 0 not found"},
        {R"([{"op":"delete","id":1},{"op":"update","id":1,"patch":{}}])", "error: Entity 1 not found"},
        {R"([{"op":"move","id":999,"before":1,"after":2}])",
         "error: move needs exactly one of before or after"},
        {R"([{"op":"move","id":999}])", "error: move needs exactly one of before or after"},
        {R"([{"op":"move","id":999,"before":1}])", "error: Entity 999 not found"},
        {R"([{"op":"move","id":1,"before":999}])", "error: Entity 999 not found"},
        {R"([{"op":"group","ids":"1,2"}])", "error: group needs ids"},
        {R"([{"op":"group","ids":[1,77]}])", "error: Entity 77 not found"},
        {R"([{"op":"group","ids":["a"]}])", "error: Nothing to group"},
        {R"([{"op":"group_by_prefix","separator":""}])", "error: Separator must not be empty"},
        {R"([{"op":"reparent","id":1,"parent":1}])",
         "error: Cannot parent entity 1 under itself or its descendant 1"},
        {R"([{"op":"generator_create"}])", "error: generator_create needs generator (the op kind)"},
        {R"([{"op":"generator_create","generator":"array","params":[]}])", "error: params must be an object"},
        {R"([{"op":"generator_create","generator":"array","inputs":{"source":-1}}])",
         "error: inputs must map names to entity ids: invalid value: integer `-1`, expected u32"},
        {R"([{"op":"regenerate","id":1}])", "error: Entity 1 is not a generator"},
    };
    // Each case starts again from the three entities of SetUp. The two updates after the loop make
    // 1 and 3 each other's parent, a loop that neither patch shows by itself; only the prefix of
    // that error is compared.
    for (const Case& c : cases) EXPECT_EQ(run(c.operations), c.expected) << c.operations;
    // Operations that each succeed can still leave a scene validation refuses.
    EXPECT_EQ(
        run(R"([{"op":"update","id":1,"patch":{"parent":3}},{"op":"update","id":3,"patch":{"parent":1}}])")
            .substr(0, 7),
        "error: ");
}

// The largest u32 names the player spawn in the selection: no operation gives it to a new entity.
TEST_F(BatchTest, NoNewEntityTakesTheSpawnMarker) {
    // A new entity gets the highest id in the scene plus one. With 4294967294 in use, the next
    // would be 4294967295, the marker itself, so the operation must fail.
    scene.objects[2].id = 4294967294u;
    // Besides create, a copy, a group's parent and a generator's node each need a new id, so all
    // four paths have to hit the same limit.
    for (const char* operations : {
             R"([{"op":"create","object":{"primitive":"Cube"}}])",
             R"([{"op":"duplicate","id":1}])",
             R"([{"op":"group","ids":[1,2]}])",
             R"([{"op":"generator_create","generator":"array","source":1,"params":{"count":2}}])",
         })
        EXPECT_EQ(run(operations), "error: Entity IDs exhausted") << operations;
}

TEST_F(BatchTest, PresetsAndNames) {
    // Numbers 1 and 3 are taken, by a renamed cube and by an empty. The new light must therefore
    // fill the gap with 2 instead of counting on to 4, whatever kind of entity holds the other
    // names.
    scene.objects[2].name = "Point light 1";
    (void)scene.add_object(PrimitiveKind::Empty);
    scene.objects.back().name = "Point light 3";
    EXPECT_EQ(
        run(R"([{"op":"create","object":{"kind":"point_light"}},{"op":"create","object":{"primitive":"Cube"}},)"
            R"({"op":"create","object":{"kind":"sphere","name":"Moon"}}])"),
        R"([{"id":5},{"id":6},{"id":7}])");
    // A light is an Empty that carries a light component, so the primitive alone does not tell
    // what was created.
    const Object* light = find(5);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->name, "Point light 2");
    EXPECT_EQ(light->primitive, PrimitiveKind::Empty);
    ASSERT_TRUE(light->light);
    EXPECT_EQ(light->light->kind, LightKind::Point);
    EXPECT_EQ(light->light->intensity, 8.0f);
    EXPECT_EQ(light->transform.position, (Vec3{0.0f, 1.0f, 0.0f}));  // no position given, no caller default
    EXPECT_EQ(find(6)->name, "Cube 3");                              // smallest number no other entity uses
    // A name given in the operation is used as it stands, without a number.
    EXPECT_EQ(find(7)->name, "Moon");
    EXPECT_EQ(find(7)->primitive, PrimitiveKind::Sphere);

    // An effect that names no template takes the first registered one, here 5; the second
    // operation asks for 9. With no template at all the same create is refused, as
    // OperationMessages shows. The ids start at 5 again because the previous run did not change
    // scene.
    scene.effects = {{5, "Effects/a.zerelfx"}, {9, "Effects/b.zerelfx"}};
    EXPECT_EQ(run(R"([{"op":"create","object":{"kind":"effect"}},)"
                  R"({"op":"create","object":{"kind":"effect","effect":{"template":9}}},)"
                  R"({"op":"create","object":{"kind":"audio_emitter","transform":{"position":[1,2,3]}}}])"),
              R"([{"id":5},{"id":6},{"id":7}])");
    // Template ids and entity ids are counted separately; that both are 5 here is chance.
    EXPECT_EQ(find(5)->effect->template_id, 5u);
    EXPECT_EQ(find(6)->effect->template_id, 9u);
    EXPECT_EQ(find(5)->name, "Effect 1");
    ASSERT_TRUE(find(7)->audio);
    // The emitter gets its audio component at once, but no clip until one is set.
    EXPECT_FALSE(find(7)->audio->clip);
    // A position in the operation replaces the default that the light above received.
    EXPECT_EQ(find(7)->transform.position, (Vec3{1.0f, 2.0f, 3.0f}));
}

// Ids can be foreseen: the create takes 4, the highest id plus one, so the same list can already
// use 4 to rename, to parent and to delete. Deleting 4 takes along entity 1, which was put under
// it two operations before, so removed lists the node first and then its child.
TEST_F(BatchTest, IdsAcrossOperationsAndHierarchy) {
    // A create followed by an update of the id it will receive.
    EXPECT_EQ(
        run(R"([{"op":"create","object":{"primitive":"Empty"}},{"op":"update","id":4,"patch":{"name":"Hub"}},)"
            R"({"op":"reparent","id":1,"parent":4},{"op":"reparent","id":2,"parent":null},)"
            R"({"op":"delete","id":4}])"),
        R"([{"id":4},{"id":4},{"id":1,"parent":4},{"id":2,"parent":null},)"
        R"({"deleted":true,"id":4,"removed":[4,1]}])");
    // Four entities less 4 and 1 leave 2 and 3.
    EXPECT_EQ(after.objects.size(), 2u);

    // Entries that are not whole numbers are skipped, so "x" and 4.5 drop out and only 3 is
    // grouped. The result is an error only when no id remains, as for ["a"] in OperationMessages.
    EXPECT_EQ(run(R"([{"op":"group","ids":["x",3,4.5],"name":"Pile"}])"), R"([{"id":4}])");
    EXPECT_EQ(find(4)->name, "Pile");
    EXPECT_EQ(find(3)->parent, 4u);
    // Entity 1 has no parent because this run started from scene, not from the result of the run
    // before, where it was put under 4.
    EXPECT_EQ(find(1)->parent, std::nullopt);

    EXPECT_EQ(run(R"([{"op":"duplicate","id":1},{"op":"move","id":3,"before":1}])"),
              R"([{"id":4},{"id":3,"parent":null}])");
    std::vector<uint32_t> order;
    for (const Object& object : after.objects) order.push_back(object.id);
    // The copy goes right behind its source, giving 1, 4, 2, 3; moving 3 in front of 1 then gives
    // 3, 1, 4, 2.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 4, 2}));

    // The default separator splits both names so that "Rock" remains. The pair gets one new
    // parent, and "Ball", which has no separator, stays outside.
    scene.objects[0].name = "Rock / a";
    scene.objects[1].name = "Rock / b";
    EXPECT_EQ(run(R"([{"op":"group_by_prefix"}])"), R"([{"groups":[{"id":4,"members":2,"name":"Rock"}]}])");
    EXPECT_EQ(run(R"([{"op":"update","id":1,"relative":{"position":[1,0,0],"scale":[2,2,2]}}])"),
              R"([{"id":1}])");
    // A relative scale multiplies: the default 1 times 2 is 2, where adding would give 3.
    EXPECT_EQ(find(1)->transform.scale, (Vec3{2.0f, 2.0f, 2.0f}));
}

// The source is given twice with different ids, and the direct field wins over the one in inputs:
// 1, not 2. A seed that is not given starts at 1. A count of 3 still makes a single output entity,
// so the node is 4 and its output 5.
TEST_F(BatchTest, GeneratorOperations) {
    EXPECT_EQ(run(R"([{"op":"generator_create","generator":"array","source":1,"inputs":{"source":2},)"
                  R"("params":{"count":3},"name":"Row"}])"),
              R"([{"id":4,"outputs":1}])");
    const Object* node = find(4);
    ASSERT_TRUE(node && node->generator);
    EXPECT_EQ(node->generator->seed, 1u);
    EXPECT_EQ(node->generator->inputs.at("source"), 1u);
    EXPECT_EQ(node->name, "Row");

    // The following operations need node 4, which exists only in after. All three start from this
    // same scene, so the regenerate does not affect the bake.
    scene = after;
    EXPECT_EQ(run(R"([{"op":"regenerate","id":4}])"), R"([{"id":4,"outputs":1,"overrides":0,"pinned":[]}])");
    // Nothing was overridden, so the reset succeeds and removes 0.
    EXPECT_EQ(run(R"([{"op":"reset_override","id":4}])"), R"([{"id":4,"removed":0}])");
    EXPECT_EQ(run(R"([{"op":"bake","id":4}])"), R"([{"baked":1,"id":4}])");
    // Restore works on a baked node, so the result of the bake, the last run, has to become the
    // input first.
    scene = after;
    EXPECT_EQ(run(R"([{"op":"restore","id":4}])"), R"([{"id":4,"outputs":1,"overrides":0,"pinned":[]}])");
}

// Output 5 of node 4 stays under its node: grouping it together with its source (which makes the node
// regenerate and take the output back) is refused like grouping it alone; grouping the node takes it along.
TEST_F(BatchTest, OutputsStayUnderTheirNode) {
    // The cases below count on node 4 and output 5, so the test stops here if the ids differ.
    ASSERT_EQ(run(R"([{"op":"generator_create","generator":"array","source":1,"params":{"count":3}}])"),
              R"([{"id":4,"outputs":1}])");
    scene = after;
    ASSERT_TRUE(find(5) && find(5)->generated);
    const std::string stay =
        "error: Generated outputs stay under their generator; Detach them first (inspector)";
    struct Case {
        std::string operations;
        std::string expected;
    };
    // An output cannot be moved out, whether alone, with its source 1 or with the unrelated entity
    // 2. Naming its own node as the parent is accepted, as it stays where it is. In the last case
    // node 4 is in the list too, so 5 travels with it, and the new group takes id 6.
    const std::vector<Case> cases = {
        {R"([{"op":"group","ids":[5]}])", stay},
        {R"([{"op":"group","ids":[1,5]}])", stay},
        {R"([{"op":"group","ids":[2,5]}])", stay},
        {R"([{"op":"reparent","id":5,"parent":null}])", stay},
        {R"([{"op":"reparent","id":5,"parent":2}])", stay},
        {R"([{"op":"reparent","id":5,"parent":4}])", R"([{"id":5,"parent":4}])"},
        {R"([{"op":"group","ids":[4,5]}])", R"([{"id":6}])"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.operations), c.expected) << c.operations;
    // Reads the scene of the last case, so that case has to stay last and succeed: the output
    // still hangs under node 4, not directly under group 6.
    EXPECT_EQ(find(5)->parent, std::optional<uint32_t>(4));
}

class BatchCommandTest : public editor::AppFixture {};

TEST_F(BatchCommandTest, OneUndoStepAndNothingLeftOfAFailedBatch) {
    Scene start = empty_scene();
    save_scene(project / "Scenes" / "main.zerel", start);
    std::unique_ptr<editor::EditorApp> app = make_app(project / "Scenes" / "main.zerel");
    ASSERT_TRUE(app);
    // A target away from the origin shows whether new entities take the camera's target or the
    // fixed default that BatchTest sees.
    app->camera.target = {4.0f, 5.0f, 6.0f};
    const uint64_t revision = app->revision;
    // A full copy, so that the comparison after the failure covers the whole scene and not just
    // the object count.
    const Scene before = app->scene;
    // Two creates come before the update that fails, so there is work to throw away; the
    // operations after it must not run either.
    Result<JsonValue> failed = dispatch_command(
        *app, "object.batch",
        parse(R"({"operations":[{"op":"create","object":{"primitive":"Cube"}},)"
              R"({"op":"create","object":{"primitive":"Cube"}},{"op":"update","id":99,"patch":{}},)"
              R"({"op":"create","object":{"primitive":"Cube"}},{"op":"delete","id":1}]})"));
    EXPECT_EQ(message_of(failed), "Entity 99 not found");
    EXPECT_EQ(app->scene, before);
    EXPECT_EQ(app->revision, revision);
    // An undo entry for a refused batch would give the user a step that changes nothing.
    EXPECT_TRUE(app->history.undo.empty());

    // The ids start at 1, so the failed batch used none up. The light's transform is an empty
    // object, which counts as no position and so still gets the camera's target. Entity 3 is
    // created and deleted within the same batch.
    Result<JsonValue> done = dispatch_command(
        *app, "object.batch",
        parse(
            R"({"operations":[{"op":"create","object":{"primitive":"Cube"}},)"
            R"({"op":"create","object":{"kind":"point_light","transform":{}}},{"op":"update","id":1,"patch":{"name":"A"}},)"
            R"({"op":"create","object":{"primitive":"Cube","transform":{"position":[0,0,0]}}},{"op":"delete","id":3}]})"));
    ASSERT_TRUE(done.ok()) << message_of(done);
    // The answer holds one result per operation, in order, and the revision after the commit: five
    // operations raise it by 1. Doubled braces are how fmt writes a single one.
    EXPECT_EQ(compact(*done), fmt::format(R"({{"results":[{{"id":1}},{{"id":2}},{{"id":1}},{{"id":3}},)"
                                          R"({{"deleted":true,"id":3,"removed":[3]}}],"revision":{}}})",
                                          revision + 1));
    EXPECT_EQ(app->history.undo.size(), 1u);
    ASSERT_EQ(app->scene.objects.size(), 2u);
    EXPECT_EQ(app->scene.objects[0].transform.position, (Vec3{4.0f, 5.0f, 6.0f}));  // the camera target
    EXPECT_EQ(app->scene.objects[1].transform.position, (Vec3{4.0f, 5.0f, 6.0f}));

    // object.update over ids: the same patch on each, one unknown id rejects all.
    EXPECT_EQ(message_of(dispatch_command(*app, "object.update",
                                          parse(R"({"ids":[1,2,9],"patch":{"visible":false}})"))),
              "Entity 9 not found");
    // Entity 1 comes before the unknown 9 in the list, so a patch applied entity by entity would
    // already have hidden it.
    EXPECT_TRUE(app->scene.objects[0].visible);
    // A repeated id is accepted and patched once, because the ids are reduced to distinct ones
    // before they become operations.
    EXPECT_EQ(message_of(dispatch_command(*app, "object.update",
                                          parse(R"({"ids":[2,1,2],"patch":{"visible":false}})"))),
              "ok");
    EXPECT_FALSE(app->scene.objects[0].visible);
    EXPECT_FALSE(app->scene.objects[1].visible);
    // The id is valid here, so the refusal is about the absent change; the next call gives no id
    // and is refused for that.
    EXPECT_EQ(message_of(dispatch_command(*app, "object.update", parse(R"({"id":1})"))),
              "Give patch, relative or both");
    EXPECT_EQ(message_of(dispatch_command(*app, "object.update", parse("{}"))),
              "Give exactly one of id or ids");
    // One step for the batch and one for the update that succeeded; the three refused updates
    // added none.
    EXPECT_EQ(app->history.undo.size(), 2u);
}

}  // namespace
}  // namespace zerel
