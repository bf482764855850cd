// The read-only object commands through the command layer: object.list and
// object.query pages and filters, object.get, and generator.list on a scene
// without generators.
#include <gtest/gtest.h>

#include "editor/tests/cmd_object_support.h"

namespace zerel::editor {
namespace {

using command_testing::compact;

// Adds a way to fill the scene and a way to sum up a page, so that the paging cases can be
// compared as short strings.
class InspectQueryTest : public CommandFixture {
protected:
    // In an empty scene the cubes get ids and name numbers from 1, with Cube 1 at the origin and
    // each next one a unit further along x.
    void add_many(int count) {
        for (int i = 0; i < count; ++i)
            add(PrimitiveKind::Cube, fmt::format("Cube {}", i + 1), {float(i), 0.0f, 0.0f});
    }
    // compact prints an absent offset as null, so a last page reads "next null".
    std::string page_shape(const JsonValue& page) {
        return fmt::format("{} items, total {}, next {}", at(page, "items").as_array().size(),
                           compact(at(page, "total")), compact(at(page, "next_offset")));
    }
};

TEST_F(InspectQueryTest, EmptySceneAnswers) {
    EXPECT_EQ(run("object.list", "{}"), R"({"items":[],"next_offset":null,"total":0})");
    // A query answers a list of ids besides the items, which object.list does not have.
    EXPECT_EQ(run("object.query", "{}"), R"({"ids":[],"items":[],"next_offset":null,"total":0})");
    const JsonValue generators = answer("generator.list", "{}");
    EXPECT_EQ(compact(at(generators, "nodes")), "[]");
    EXPECT_TRUE(at(generators, "cycle").is_null());
    // The operations are listed even though the scene has no generator nodes.
    EXPECT_EQ(at(generators, "ops").as_array().size(), 8u);
}

TEST_F(InspectQueryTest, ListPages) {
    add_many(250);
    struct Case {
        std::string_view arguments, expected;
    };
    // The default limit is 100, and an offset at or past the end gives an empty page, not an
    // error. 4000000000 is above the signed 32-bit range, so it must not turn negative on the way.
    // "cube 2" ignores case and matches Cube 2, 20 to 29 and 200 to 250: 1 + 10 + 51 = 62.
    const Case cases[] = {
        {"{}", "100 items, total 250, next 100"},
        {R"({"offset":100})", "100 items, total 250, next 200"},
        {R"({"offset":200,"limit":100})", "50 items, total 250, next null"},
        {R"({"offset":250})", "0 items, total 250, next null"},
        {R"({"offset":4000000000})", "0 items, total 250, next null"},
        {R"({"limit":500})", "250 items, total 250, next null"},
        {R"({"query":"cube 2"})", "62 items, total 62, next null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_shape(answer("object.list", c.arguments)), c.expected) << c.arguments;
    // A limit above 500 is refused, not lowered to 500.
    EXPECT_NE(run("object.list", R"({"limit":501})").find("error:"), std::string::npos);
    EXPECT_EQ(
        run("object.list", R"({"query":"t:lamp"})"),
        "error: Unknown tag lamp; use one of light, script, audio, effect, decal, dynamic, animation, mesh, "
        "cube, sphere, empty, locked, hidden, viewmodel, collision_only, instances, child, root, generator, "
        "generated");
    // The item is copied out, because the answer it comes from is gone at the end of this
    // statement.
    const JsonValue first = at(answer("object.list", R"({"limit":1})"), "items").as_array()[0];
    EXPECT_EQ(
        compact(first),
        R"({"components":[],"id":1,"mesh":null,"name":"Cube 1","parent":null,"primitive":"Cube","script":null,)"
        R"("visible":true,"world_bounds":{"max":[0.5,0.5,0.5],"min":[-0.5,-0.5,-0.5]}})");
}

TEST_F(InspectQueryTest, QueryFilters) {
    const uint32_t hall = add(PrimitiveKind::Empty, "Hall");
    // Only Hall itself is switched off; the entities under it keep their own flags.
    app->scene.objects.back().visible = false;
    const uint32_t lamp = add(PrimitiveKind::Empty, "Red Lamp", {2.0f, 0.0f, 0.0f}, hall);
    app->scene.objects.back().light = LightSource{};
    const uint32_t scripted = add(PrimitiveKind::Empty, "Lamp with script", {}, hall);
    app->scene.objects.back().light = LightSource{};
    app->scene.objects.back().script = "Flicker";
    const uint32_t shelf = add(PrimitiveKind::Cube, "Shelf", {0.0f, 0.0f, 0.0f}, lamp);
    const uint32_t far = add(PrimitiveKind::Empty, "Far lamp", {20.0f, 0.0f, 0.0f});
    app->scene.objects.back().light = LightSource{};
    const uint32_t ball = add(PrimitiveKind::Sphere, "Ball", {20.0f, 5.0f, 0.0f});
    struct Case {
        std::string arguments;
        std::vector<uint32_t> ids;
    };
    // Ids are expected in scene order. Red Lamp counts as not visible because its parent Hall is
    // hidden, and ancestor finds Shelf through Red Lamp where parent would not. The last sphere
    // region reaches from y = 2 down to 0.5, just touching the bounds of Far lamp, while Ball
    // starts at 4.5. similar_to leaves out the entity asked about, and the lamp with a script is
    // not similar to the plain ones.
    const Case cases[] = {
        {R"({"parent":null})", {hall, far, ball}},
        {fmt::format(R"({{"parent":{}}})", hall), {lamp, scripted}},
        {fmt::format(R"({{"ancestor":{}}})", hall), {lamp, scripted, shelf}},
        {R"({"components":["light","!script"],"visible":false})", {lamp}},
        {R"({"components":["LIGHT"],"name":"lamp"})", {lamp, scripted, far}},
        {R"({"name":"t:light lamp t:!script"})", {lamp, far}},
        {R"({"script":"Flicker"})", {scripted}},
        {R"({"primitive":"Sphere"})", {ball}},
        {R"({"region":{"min":[19,-1,-1],"max":[21,1,1]}})", {far}},
        {R"({"region":{"min":[20.5,0,0],"max":[30,0,0]}})", {far}},  // touching counts
        {R"({"region":{"center":[20,5,0],"radius":0}})", {ball}},
        {R"({"region":{"center":[20,2,0],"radius":1.5}})", {far}},
        {fmt::format(R"({{"similar_to":{}}})", far), {lamp}},
        {fmt::format(R"({{"similar_to":{}}})", lamp), {far}},
    };
    for (const Case& c : cases) {
        const JsonValue page = answer("object.query", c.arguments);
        std::vector<uint32_t> ids;
        for (const JsonValue& id : at(page, "ids").as_array())
            ids.push_back(static_cast<uint32_t>(id.as_unsigned()));
        EXPECT_EQ(ids, c.ids) << c.arguments;
    }
    // The expected text is 30 characters long; whatever the message says after it is not compared.
    EXPECT_EQ(run("object.query", R"({"components":["!lamp"]})").substr(0, 30),
              "error: Unknown component !lamp");
    EXPECT_EQ(run("object.query", R"({"similar_to":77})"),
              "error: Entity 77 not found (see zerel_object_list)");
    // A box needs both corners, so min without max is an error.
    EXPECT_NE(run("object.query", R"({"region":{"min":[0,0,0]}})").find("error:"), std::string::npos);
    const JsonValue one = answer("object.query", R"({"parent":null,"limit":1})");
    EXPECT_EQ(page_shape(one), "1 items, total 3, next 1");
    // The limit cuts the items but not the ids: all three roots are still named.
    EXPECT_EQ(at(one, "ids").as_array().size(), 3u);
}

TEST_F(InspectQueryTest, GetAnswersWorldPoseChildrenAndBounds) {
    const uint32_t root = add(PrimitiveKind::Empty, "Root", {1.0f, 2.0f, 3.0f});
    // The scale is doubled so that the child's world pose differs from its local one in both
    // position and size.
    app->scene.objects.back().transform.scale = {2.0f, 2.0f, 2.0f};
    const uint32_t child = add(PrimitiveKind::Cube, "Child", {1.0f, 0.0f, 0.0f}, root);
    const JsonValue got = answer("object.get", fmt::format(R"({{"id":{}}})", root));
    EXPECT_EQ(compact(at(got, "children")), fmt::format("[{}]", child));
    // Root has no parent, so its world transform equals its own.
    EXPECT_EQ(compact(at(got, "world_transform")), compact(at(at(got, "object"), "transform")));
    const JsonValue leaf = answer("object.get", fmt::format(R"({{"id":{}}})", child));
    EXPECT_EQ(compact(at(leaf, "children")), "[]");
    // The local x of 1 is doubled by the parent and added to its position: 1 + 2 * 1 = 3.
    EXPECT_EQ(compact(at(at(leaf, "world_transform"), "position")), "[3.0,2.0,3.0]");
    // A unit cube scaled by 2 reaches 1 to each side of its center, so x runs from 2 to 4.
    EXPECT_EQ(compact(at(leaf, "world_bounds")), R"({"max":[4.0,3.0,4.0],"min":[2.0,1.0,2.0]})");
    EXPECT_EQ(run("object.get", R"({"id":9})"),
              "error: Entity 9 not found; zerel_object_list or zerel_object_query lists entity ids");
}

}  // namespace
}  // namespace zerel::editor
