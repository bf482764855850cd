// The entity commands through the command layer: create and update key
// discrimination, delete, duplicate, copy and paste with world poses,
// selection.set and effect registration.
#include <gtest/gtest.h>

#include <fstream>

#include "core/effects/effect_asset_text.h"
#include "editor/tests/cmd_object_support.h"

namespace zerel::editor {
namespace {

using command_testing::compact;

// Adds nothing to CommandFixture; the separate name groups the tests below into one suite.
class ObjectEditTest : public CommandFixture {};

TEST_F(ObjectEditTest, CreateAndUpdateTellTheirArgumentsApart) {
    const uint32_t a = add(PrimitiveKind::Cube, "Cube 1");
    add(PrimitiveKind::Cube, "Cube 3");
    add(PrimitiveKind::Cube, "Cube 01");
    // New entities are placed at the camera target, so this point is expected again as the
    // position of the created cube.
    app->camera.target = {4.0f, 1.0f, -2.0f};
    struct Case {
        std::string_view command, arguments, expected;
    };
    // The rows run in order on one scene, so ids and revisions build on the rows before. Refused
    // calls do not raise the revision: the first success gives 1 and the next gives 2. The ids
    // [2,2,1] lose the repeat and keep the order given.
    const Case cases[] = {
        {"object.create", R"({"object":{"primitive":"Cube","kind":"cube"}})",
         "error: Give exactly one of primitive or kind"},
        {"object.update", "{}", "error: Give exactly one of id or ids"},
        {"object.update", R"({"id":1,"ids":[2],"patch":{}})", "error: Give exactly one of id or ids"},
        {"object.update", R"({"id":1})", "error: Give patch, relative or both"},
        {"object.update", R"({"ids":[1,999],"patch":{"name":"X"}})", "error: Entity 999 not found"},
        {"object.update", R"({"ids":[2,2,1],"patch":{"visible":false}})",
         R"({"results":[{"id":2},{"id":1}],"revision":1})"},
        {"object.create", R"({"object":{"primitive":"Cube"}})", R"({"results":[{"id":4}],"revision":2})"},
        {"object.create", R"({"object":{"kind":"effect"}})",
         "error: Register an effect template before placing an effect"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.command, c.arguments), c.expected) << c.arguments;
    // The update of ids 1 and 999 failed as a whole: entity 1 was not renamed to X, although it
    // exists and came first.
    EXPECT_EQ(object(a).name, "Cube 1");
    // This comes from the later update that hid entities 2 and 1.
    EXPECT_FALSE(object(a).visible);
    // The new cube takes the lowest free number and the camera target.
    EXPECT_EQ(object(4).name, "Cube 2");
    EXPECT_EQ(object(4).transform.position, (Vec3{4.0f, 1.0f, -2.0f}));
    // A top-level parent keeps the world position.
    const uint32_t holder = add(PrimitiveKind::Empty, "Holder", {10.0f, 0.0f, 0.0f});
    // Holder took id 5, so the sphere gets 6. Adding Holder straight to the scene did not raise
    // the revision, which goes from 2 to 3 here.
    EXPECT_EQ(
        run("object.create", fmt::format(R"({{"object":{{"primitive":"Sphere"}},"parent":{}}})", holder)),
        R"({"results":[{"id":6}],"revision":3})");
    EXPECT_EQ(object(6).parent, holder);
    // The world position stays at the camera target, so the local x is 4 - 10 = -6.
    EXPECT_EQ(object(6).transform.position, (Vec3{-6.0f, 1.0f, -2.0f}));
}

TEST_F(ObjectEditTest, DeleteRemovesSubtreesAndGuardsGeneratorInputs) {
    const uint32_t parent = add(PrimitiveKind::Cube, "Parent");
    const uint32_t child = add(PrimitiveKind::Cube, "Child", {}, parent);
    const uint32_t grandchild = add(PrimitiveKind::Cube, "Grandchild", {}, child);
    const uint32_t other = add(PrimitiveKind::Cube, "Other");
    app->scene.player_spawn = PlayerSpawn{};
    EXPECT_EQ(run("object.delete", "{}"), "error: Give id or ids");
    EXPECT_EQ(run("object.delete", R"({"ids":[77]})"),
              "error: Entity 77 not found; zerel_object_list lists entity ids");
    // The spawn is not an entity: removed stays empty although it was deleted, but the revision
    // still rises.
    EXPECT_EQ(run("object.delete", R"({"include_spawn":true})"), R"({"removed":[],"revision":1})");
    EXPECT_FALSE(app->scene.player_spawn);
    // Without a spawn the same call changes nothing and keeps the revision.
    EXPECT_EQ(run("object.delete", R"({"include_spawn":true})"), R"({"removed":[],"revision":1})");
    // The child is named twice and also lies under the parent that is named. Each entity is still
    // reported once, and the grandchild goes along without being named.
    const JsonValue removed =
        answer("object.delete", fmt::format(R"({{"ids":[{},{},{}]}})", child, parent, child));
    std::vector<uint64_t> gone;
    for (const JsonValue& id : at(removed, "removed").as_array()) gone.push_back(id.as_unsigned());
    // Sorting leaves the order of removal open. The expected ids are ascending because the
    // entities were created in that order.
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<uint64_t>{parent, child, grandchild}));
    EXPECT_TRUE(has(other));

    // An array generator reading `other` blocks its deletion until the node goes too.
    JsonValue made =
        answer("generator.set", fmt::format(R"({{"op":"array","inputs":{{"source":{}}}}})", other));
    const uint64_t node = at(at(at(made, "result"), "run"), "id").as_unsigned();
    // The name is copied now because the refusal below begins with it.
    const std::string node_name = object(static_cast<uint32_t>(node)).name;
    EXPECT_EQ(run("object.delete", fmt::format(R"({{"id":{}}})", other)),
              "error: " + node_name + " uses the selection as an input; bake or delete it first");
    EXPECT_TRUE(has(other));
    // A generator blocks the deletion of its input only if it would stay behind. Here both are in
    // the same call, so nothing is left reading the removed entity.
    EXPECT_NE(run("object.delete", fmt::format(R"({{"ids":[{},{}]}})", other, node)).find("removed"),
              std::string::npos);
    EXPECT_FALSE(has(other));
}

TEST_F(ObjectEditTest, DuplicateSelectsTheCopies) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    add(PrimitiveKind::Cube, "A child", {}, a);
    const uint32_t b = add(PrimitiveKind::Sphere, "B");
    // One unknown id fails the whole call. The next call still hands out id 4 and revision 1, so
    // nothing was duplicated here.
    EXPECT_EQ(run("object.duplicate", fmt::format(R"({{"ids":[{},{},{}]}})", a, a, 99)),
              "error: Entity 99 not found; zerel_object_list lists entity ids");
    // Naming the same entity twice makes one copy. The answer lists just the copied root; the copy
    // of its child is not mentioned.
    EXPECT_EQ(run("object.duplicate", fmt::format(R"({{"ids":[{},{}]}})", a, a)),
              R"({"ids":[4],"revision":1})");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{4}));
    // The copy is listed right after its original's subtree, before B.
    EXPECT_EQ(app->scene.objects[2].id, 4u);
    // The scene order is now A, its child, the two copies and then B, so B moves from index 2 to
    // 4.
    EXPECT_EQ(app->scene.objects[4].id, b);
}

TEST_F(ObjectEditTest, CopyAndPasteKeepWorldPoses) {
    const uint32_t turned = add(PrimitiveKind::Empty, "Turned", {5.0f, 0.0f, 0.0f});
    // The turned parent makes the child's world pose differ from its local values, so a paste that
    // kept the local ones would be noticed.
    app->scene.objects.back().transform.rotation = {0.0f, 90.0f, 0.0f};
    const uint32_t child = add(PrimitiveKind::Cube, "Crate", {2.0f, 1.0f, 0.0f}, turned);
    add(PrimitiveKind::Sphere, "Ball", {0.0f, 1.0f, 0.0f}, child);
    const uint32_t holder = add(PrimitiveKind::Empty, "Holder", {0.0f, 3.0f, 0.0f});
    // The scale matters for the paste under Holder, where the local values must make up for it.
    app->scene.objects.back().transform.scale = {2.0f, 2.0f, 2.0f};
    // Taken by value before the first paste, because pasting adds to the object list. The
    // dereference relies on the child being in the scene.
    const Transform world = *app->scene.world_transform(child);

    EXPECT_EQ(run("object.paste", "{}"),
              "error: Nothing to paste: copy entities first (the editor clipboard is empty; give payload)");
    // The payload is valid JSON, but an empty object does not describe entities.
    EXPECT_EQ(run("object.paste", R"({"payload":"{}"})"),
              "error: payload is not a ZEREL entity set (zerel_object_copy output or a .zerelprefab)");
    const JsonValue copied = answer("object.copy", fmt::format(R"({{"id":{}}})", child));
    // Crate and the Ball under it are copied; the parent above them is not. Only Crate is a root
    // of the copied set.
    EXPECT_EQ(compact(at(copied, "objects")), "2");
    EXPECT_EQ(compact(at(copied, "roots")), fmt::format("[{}]", child));
    EXPECT_EQ(last_toast(), "Copied 2 entities");
    ASSERT_TRUE(app->clipboard);

    // The poses go through rotations and scales, so they are compared with a small tolerance. The
    // message names the axis that differs.
    auto expect_near = [](Vec3 a, Vec3 b) {
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(a[axis], b[axis], 1e-4f) << axis;
    };
    const JsonValue plain = answer("object.paste", "{}");
    const uint32_t first = static_cast<uint32_t>(at(plain, "ids").as_array()[0].as_unsigned());
    // The pasted root becomes the whole selection; the Ball below it is not selected.
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{first}));
    expect_near(app->scene.world_transform(first)->position, world.position);
    expect_near(app->scene.world_transform(first)->rotation, world.rotation);

    const JsonValue raised = answer("object.paste", R"({"offset":[0,2,0]})");
    const uint32_t second = static_cast<uint32_t>(at(raised, "ids").as_array()[0].as_unsigned());
    // The offset is added in world space, so the copy is exactly 2 higher whatever the original
    // parent's rotation.
    expect_near(app->scene.world_transform(second)->position, world.position + Vec3{0.0f, 2.0f, 0.0f});

    const JsonValue under = answer("object.paste", fmt::format(R"({{"parent":{}}})", holder));
    const uint32_t third = static_cast<uint32_t>(at(under, "ids").as_array()[0].as_unsigned());
    EXPECT_EQ(object(third).parent, holder);
    // Keeping the pose needs new local values: Crate is at world y = 1, and under Holder at y = 3
    // with scale 2 that is (1 - 3) / 2 = -1.
    expect_near(app->scene.world_transform(third)->position, world.position);
    // Four entities from the start plus three pastes of two each.
    EXPECT_EQ(app->scene.objects.size(), 10u);

    // Copying works during play; pasting is a scene edit and waits.
    app->playing = true;
    // rfind with position 0 can match just at the start, so this checks the beginning of the
    // reply. The three objects are Holder and the Crate and Ball pasted under it.
    EXPECT_EQ(run("object.copy", fmt::format(R"({{"id":{}}})", holder)).rfind(R"({"objects":3,)", 0), 0u);
    EXPECT_EQ(run("object.paste", "{}"), "error: Stop play mode before editing the scene");
}

TEST_F(ObjectEditTest, PastePayloadLimitIsTheSchemas) {
    // 2097153 is 2 MiB plus one byte. One character less gets past the length limit and fails for
    // its content instead, which is how the second check tells the two refusals apart.
    std::string payload(2097153, 'x');
    EXPECT_NE(run("object.paste", R"({"payload":")" + payload + R"("})").find("error:"), std::string::npos);
    payload.pop_back();
    EXPECT_EQ(run("object.paste", R"({"payload":")" + payload + R"("})"),
              "error: payload is not a ZEREL entity set (zerel_object_copy output or a .zerelprefab)");
}

TEST_F(ObjectEditTest, SelectionSet) {
    for (int i = 1; i <= 5; ++i) add(PrimitiveKind::Cube, fmt::format("C{}", i));
    app->scene.player_spawn = PlayerSpawn{};
    struct Case {
        std::string_view arguments, expected;
    };
    // The last id given is the primary, so the order matters: [5,3] makes 3 the primary. Repeats
    // are dropped, and when both keys are present ids wins over id, even if it is empty. The spawn
    // is reported as its own flag and is never the primary.
    const Case cases[] = {
        {R"({"ids":[3,3,5]})", R"({"ids":[3,5],"primary":5,"spawn":false})"},
        {R"({"ids":[5,3]})", R"({"ids":[5,3],"primary":3,"spawn":false})"},
        {R"({"id":2,"ids":[]})", R"({"ids":[],"primary":null,"spawn":false})"},
        {R"({"id":4})", R"({"ids":[4],"primary":4,"spawn":false})"},
        {R"({"id":null})", R"({"ids":[],"primary":null,"spawn":false})"},
        {R"({"spawn":true})", R"({"ids":[],"primary":null,"spawn":true})"},
        {R"({"spawn":true,"ids":[4]})", R"({"ids":[4],"primary":4,"spawn":true})"},
        {R"({"ids":[1,9]})", "error: Entity 9 not found; zerel_object_list lists entity ids"},
    };
    for (const Case& c : cases) EXPECT_EQ(run("selection.set", c.arguments), c.expected) << c.arguments;
    // The failed call kept the selection.
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{kPlayerSpawnMarker, 4}));
    app->scene.player_spawn.reset();
    // Both the spawn and the entity are missing here; the entity is the one reported.
    EXPECT_EQ(run("selection.set", R"({"spawn":true,"ids":[77]})"),
              "error: Entity 77 not found; zerel_object_list lists entity ids");
    EXPECT_EQ(run("selection.set", R"({"spawn":true})"), "error: The scene has no player spawn");
    // Play mode does not refuse it, and the revision stays.
    app->playing = true;
    // Without arguments the selection is cleared.
    EXPECT_EQ(run("selection.set", "{}"), R"({"ids":[],"primary":null,"spawn":false})");
    // Selecting is not a scene edit, so none of the calls above raised the revision.
    EXPECT_EQ(app->revision, 0u);
}

TEST_F(ObjectEditTest, SelectionOfOneHundredThousand) {
    app->scene.objects.reserve(100000);
    for (uint32_t i = 1; i <= 100000; ++i) {
        Object object;
        object.id = i;
        object.name = "E";
        app->scene.objects.push_back(std::move(object));
    }
    std::string ids;
    // The ids are written from high to low, so the last one, and with it the primary, is 1. The
    // comma is left out after the final id to keep the JSON valid.
    for (uint32_t i = 100000; i >= 1; --i) ids += fmt::format("{}{}", i, i > 1 ? "," : "");
    const JsonValue selected = answer("selection.set", "{\"ids\":[" + ids + "]}");
    EXPECT_EQ(at(selected, "ids").as_array().size(), 100000u);
    EXPECT_EQ(compact(at(selected, "primary")), "1");
    // The extra id repeats one already in the list, yet the call fails: the limit counts the ids
    // as sent, before repeats are dropped.
    EXPECT_NE(run("selection.set", "{\"ids\":[" + ids + ",1]}").find("error:"), std::string::npos);
}

TEST_F(ObjectEditTest, EffectRegistrationReusesIdsAndKeepsTheBudget) {
    std::filesystem::create_directories(project / "Effects");
    const std::string effect = write_effect_asset(EffectAsset::make_default());
    // The files with unaccepted names are written as well, so their refusal below is about the
    // path and not about a missing file. Sparks and sparks differ only in case and need a file
    // system that tells them apart.
    for (std::string_view name :
         {"sparks.zerelfx", "Sparks.zerelfx", "upper.ZERELFX", "sparks.zerelfx.txt"}) {
        std::ofstream(project / "Effects" / name) << effect;
    }
    EXPECT_EQ(run("effect.register", R"({"path":"Effects/sparks.zerelfx"})"),
              R"({"effects":[{"id":1,"path":"Effects/sparks.zerelfx"}],"revision":1,"template":1})");
    EXPECT_EQ(last_console(), "Registered effect template 1: Effects/sparks.zerelfx");
    // Registering the same path again answers with the existing template, adds no second entry and
    // leaves the revision at 1.
    EXPECT_EQ(run("effect.register", R"({"path":"Effects/sparks.zerelfx"})"),
              R"({"effects":[{"id":1,"path":"Effects/sparks.zerelfx"}],"revision":1,"template":1})");
    // With ids 3 and 7 in use the next template gets 8, one above the highest; the free numbers 1
    // and 2 are not filled.
    app->scene.effects = {{3, "Effects/a.zerelfx"}, {7, "Effects/b.zerelfx"}};
    EXPECT_NE(run("effect.register", R"({"path":"Effects/Sparks.zerelfx"})").find(R"("template":8)"),
              std::string::npos);
    // The extension must match in case and stand at the very end of the path.
    for (std::string_view path : {"Effects/upper.ZERELFX", "Effects/sparks.zerelfx.txt"}) {
        EXPECT_EQ(run("effect.register", fmt::format(R"({{"path":"{}"}})", path)),
                  "error: Effect paths must be project-relative .zerelfx paths")
            << path;
    }
    // Only the start is compared, since the reason that follows comes from the failed read.
    EXPECT_EQ(run("effect.register", R"({"path":"Effects/missing.zerelfx"})")
                  .rfind("error: Reading Effects/missing.zerelfx: ", 0),
              0u);
    EXPECT_EQ(run("effect.register", R"({"path":"../x.zerelfx"})"),
              "error: Path must be relative to the project without traversal");

    app->scene.effects.clear();
    // Fills the list with 256 templates, after which a new path is refused.
    for (uint32_t i = 1; i <= 256; ++i)
        app->scene.effects.push_back({i, fmt::format("Effects/e{}.zerelfx", i)});
    std::ofstream(project / "Effects" / "e5.zerelfx") << effect;
    EXPECT_EQ(run("effect.register", R"({"path":"Effects/sparks.zerelfx"})"),
              "error: Effect template budget is full");
    // A full list still answers for a path it already holds: e5 was entered with id 5, and finding
    // it takes no new place.
    EXPECT_NE(run("effect.register", R"({"path":"Effects/e5.zerelfx"})").find(R"("template":5)"),
              std::string::npos);
}

}  // namespace
}  // namespace zerel::editor
