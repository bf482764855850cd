// The generator graph: node lookup, entity references, order and the cycle
// message, stamp sensitivity, merge patch and merge diff.
#include <gtest/gtest.h>

#include "core/json/json_writer.h"
#include "procgen/eval/apply_node.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/eval/json_patch.h"
#include "procgen/tests/test_ops.h"

namespace zerel {
namespace {

using testing::message_of;
using testing::object_with_id;

// Builds small scenes of generator nodes and checks what each node refers to, the order in which
// nodes come and when a node's stamp changes; separate tests patch and compare plain JSON values.
// GraphTest registers the test ops before each test, since the target references of a node are
// found only when its op is known. The nodes name their source in inputs and their targets in
// params, and dependencies, order and stamps all follow from those two places. JSON results are
// mostly compared as compact text.
JsonValue parse(std::string_view text) { return parse_json_text(text).value(); }

class GraphTest : public ::testing::Test {
protected:
    // The registered generators are shared state that outlives a test, and the stamp test replaces
    // them, so each test starts by registering its own set.
    void SetUp() override { testing::register_test_ops(); }

    // Returns the id, not a pointer: ids stay valid while the scene grows and also in copies of
    // it, and the tests write them into inputs and targets.
    uint32_t add(PrimitiveKind kind, std::string name, std::optional<uint32_t> parent = std::nullopt) {
        const uint32_t id = scene.add_object(kind).value();
        object_with_id(scene, id)->name = std::move(name);
        object_with_id(scene, id)->parent = parent;
        return id;
    }
    // A copies node reading `source` (and the entities of `targets`).
    uint32_t add_node(std::string name, uint32_t source, JsonArray targets = {},
                      std::optional<uint32_t> parent = std::nullopt) {
        const uint32_t id = add(PrimitiveKind::Empty, std::move(name), parent);
        Generator generator;
        generator.op = "project.copies";
        // The source is an input and the targets are a parameter. The two are treated differently
        // later: a missing source fails the stamp, a missing target does not.
        generator.inputs["source"] = source;
        generator.params.insert_or_assign("targets", JsonValue(std::move(targets)));
        object_with_id(scene, id)->generator = generator;
        return id;
    }

    Scene scene = empty_scene();
};

TEST_F(GraphTest, NodeLookupAndEntityReferences) {
    const uint32_t cube = add(PrimitiveKind::Cube, "Cube");
    // Of the targets 5, -1, 2.5 and 7, just the non-negative whole numbers count as entity ids;
    // the others are skipped without an error. The ids are listed from the generator alone, with
    // no look into the scene for whether they exist.
    const uint32_t node =
        add_node("Node", cube, JsonArray{JsonValue(5), JsonValue(-1), JsonValue(2.5), JsonValue(7)});
    EXPECT_EQ(message_of(find_generator_node(scene, cube)),
              fmt::format("Entity {} is not a generator", cube));
    EXPECT_EQ(message_of(find_generator_node(scene, 99)), "Entity 99 not found");
    const Generator& generator = *find_generator_node(scene, node).value();
    EXPECT_EQ(generator_entity_refs(generator),
              (std::vector<EntityRef>{{"source", cube}, {"targets", 5}, {"targets", 7}}));
    // With an unknown op nothing tells that targets holds entity ids, so the inputs are all that
    // is left to list.
    Generator unknown = generator;
    unknown.op = "project.none";
    EXPECT_EQ(generator_entity_refs(unknown), (std::vector<EntityRef>{{"source", cube}}));
}

TEST_F(GraphTest, OrderPlacesEachNodeAfterWhatItReads) {
    // A reads B's output group, B reads C; scene order A, B, C.
    const uint32_t cube = add(PrimitiveKind::Cube, "Cube");
    const uint32_t a = add_node("A", cube);
    const uint32_t b = add_node("B", cube);
    const uint32_t c = add_node("C", cube);
    object_with_id(scene, a)->generator->params.insert_or_assign("targets",
                                                                 JsonValue(JsonArray{JsonValue(b)}));
    object_with_id(scene, b)->generator->params.insert_or_assign("targets",
                                                                 JsonValue(JsonArray{JsonValue(c)}));
    // The result is the reverse of the scene order, because B must wait for C and A for B.
    EXPECT_EQ(generator_order(scene).value(), (std::vector<uint32_t>{c, b, a}));
    EXPECT_EQ(generator_dependencies(scene, a), (std::vector<uint32_t>{b}));

    // An entity below a node counts as the node's; a removed node is ignored.
    const uint32_t child = add(PrimitiveKind::Cube, "Child", c);
    const uint32_t stray = add(PrimitiveKind::Cube, "Stray");
    // The tag says that node 4000 generated this object, so reading it means depending on that
    // node. No such node is in the scene: the dependency is still reported, but the order does not
    // wait for it.
    object_with_id(scene, stray)->generated = GeneratedTag{4000, "k", 0};
    const uint32_t d = add_node("D", stray);
    EXPECT_EQ(generator_dependencies(scene, d), (std::vector<uint32_t>{4000}));
    (void)child;
    // C and D wait for nothing and come first, in scene order. B is ready only once C is placed,
    // so it follows D although it stands before D in the scene; A comes last.
    EXPECT_EQ(generator_order(scene).value(), (std::vector<uint32_t>{c, d, b, a}));

    Scene empty = empty_scene();
    EXPECT_TRUE(generator_order(empty).value().empty());
}

TEST_F(GraphTest, CyclesNameEveryBlockedNode) {
    const uint32_t group = add(PrimitiveKind::Empty, "Group");
    const uint32_t cube = add(PrimitiveKind::Cube, "Cube");
    // Inner reads the group that contains it, and so its own output: a cycle of one node.
    const uint32_t inner = add_node("Inner", cube, JsonArray{JsonValue(group)}, group);
    EXPECT_EQ(message_of(generator_order(scene)),
              fmt::format("Generator dependency cycle among Inner ({})", inner));

    Scene pair = empty_scene();
    // add works on the fixture's scene, so that is emptied to keep the first cycle out of the
    // second message.
    scene = pair;
    const uint32_t c2 = add(PrimitiveKind::Cube, "Cube");
    const uint32_t x = add_node("X", c2);
    const uint32_t y = add_node("Y", c2, JsonArray{JsonValue(x)});
    // Z is not part of the loop between X and Y but waits for Y, so it can never be placed and is
    // named as well.
    const uint32_t z = add_node("Z", c2, JsonArray{JsonValue(y)});
    object_with_id(scene, x)->generator->params.insert_or_assign("targets",
                                                                 JsonValue(JsonArray{JsonValue(y)}));
    EXPECT_EQ(message_of(generator_order(scene)),
              fmt::format("Generator dependency cycle among X ({}), Y ({}), Z ({})", x, y, z));
}

TEST_F(GraphTest, StampFollowsWhatTheNodeReads) {
    const uint32_t cube = add(PrimitiveKind::Cube, "Cube");
    const uint32_t group = add(PrimitiveKind::Empty, "Group");
    const uint32_t leaf = add(PrimitiveKind::Cube, "Leaf", group);
    const uint32_t holder = add(PrimitiveKind::Empty, "Holder");
    // Entity 777 does not exist. A missing target is no error for the stamp, which lets the last
    // case below check that its appearance is noticed.
    const uint32_t node = add_node("Node", cube, JsonArray{JsonValue(group), JsonValue(777)});
    const uint64_t base = generator_stamp(scene, *object_with_id(scene, node)->generator).value();

    struct Case {
        std::string change;
        std::function<void(Scene&, Generator&)> apply;
        bool changes;
    };
    auto at = [](Scene& s, uint32_t id) { return object_with_id(s, id); };
    // The source counts for its shape and look: rotation and material change the stamp, while
    // position, visibility and parent do not. Targets count with everything below them, position
    // included. The stored stamp and version must stay out, or saving a new stamp would at once
    // make it out of date.
    const std::vector<Case> cases = {
        {"nothing", [](Scene&, Generator&) {}, false},
        {"seed", [](Scene&, Generator& g) { g.seed = 9; }, true},
        {"parameter", [](Scene&, Generator& g) { g.params.insert_or_assign("count", JsonValue(4)); }, true},
        {"stored stamp and version",
         [](Scene&, Generator& g) {
             g.stamp = 5;
             g.op_version = 9;
         },
         false},
        {"source moved",
         [&](Scene& s, Generator&) {
             at(s, cube)->transform.position = {3, 4, 5};
         },
         false},
        {"source hidden", [&](Scene& s, Generator&) { at(s, cube)->visible = false; }, false},
        {"source re-parented", [&](Scene& s, Generator&) { at(s, cube)->parent = holder; }, false},
        {"source rotated",
         [&](Scene& s, Generator&) {
             at(s, cube)->transform.rotation = {0, 10, 0};
         },
         true},
        {"source material", [&](Scene& s, Generator&) { at(s, cube)->material.roughness = 0.25f; }, true},
        {"leaf below a target moved",
         [&](Scene& s, Generator&) {
             at(s, leaf)->transform.position = {1, 0, 0};
         },
         true},
        {"missing target appears", [&](Scene& s, Generator&) { at(s, leaf)->id = 777; }, true},
    };
    for (const Case& c : cases) {
        // Each case changes fresh copies of the scene and the generator, so no change carries over
        // to the next case. The stamp is taken from the generator copy, not from the one stored in
        // the scene.
        Scene copy = scene;
        Generator generator = *object_with_id(copy, node)->generator;
        c.apply(copy, generator);
        const uint64_t stamp = generator_stamp(copy, generator).value();
        EXPECT_EQ(stamp != base, c.changes) << c.change;
    }

    // Member order of the stored parameters does not matter; the op's version
    // and code stamp do.
    Generator generator = *object_with_id(scene, node)->generator;
    // The parameters stay the same and the registered op changes: first its version, then its code
    // stamp. Registering the test ops again must bring back the first stamp.
    set_project_generators({std::make_shared<testing::CopiesOp>("project.copies", 2)});
    EXPECT_NE(generator_stamp(scene, generator).value(), base);
    set_project_generators({std::make_shared<testing::CopiesOp>("project.copies", 1, 42)});
    EXPECT_NE(generator_stamp(scene, generator).value(), base);
    testing::register_test_ops();
    EXPECT_EQ(generator_stamp(scene, generator).value(), base);

    // Unlike a missing target, a missing input is an error, as there is nothing to copy from.
    generator.inputs["source"] = 7;
    EXPECT_EQ(message_of(generator_stamp(scene, generator)), "Input source references missing entity 7");
    generator.op = "project.none";
    EXPECT_EQ(message_of(generator_stamp(scene, generator)),
              "Unknown project generator project.none; build the project's Rust scripts");
}

TEST(JsonPatchTest, MergePatchFollowsRfc7386) {
    // The examples of RFC 7386, appendix A.
    const std::vector<std::array<std::string, 3>> cases = {
        {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
        {R"({"a":"b"})", R"({"a":null})", R"({})"},
        {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
        {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
        {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
        {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
        {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
        {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
        {R"({"a":"foo"})", "null", "null"},
        {R"({"a":"foo"})", R"("bar")", R"("bar")"},
        {R"({"e":null})", R"({"a":1})", R"({"a":1,"e":null})"},
        {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
        {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
    };
    // A null in the patch removes a member, while a null already in the target stays. Arrays are
    // replaced whole, and a patch that is not an object replaces the target. Comparing text works
    // because members are written in key order: a comes before e although it was added later.
    for (const auto& [target, patch, expected] : cases) {
        JsonValue value = parse(target);
        json_merge_patch(value, parse(patch));
        EXPECT_EQ(json_to_compact_text(value), expected) << target << " + " << patch;
    }
}

TEST(JsonPatchTest, MergeDiffIsTheSmallestPatch) {
    // The patch turns the second value into the first: from {"a":1,"c":3} to {"a":1,"b":2} it sets
    // b and removes c with null. Equal values give no patch, but 1 and 1.0 count as different.
    // Objects are compared member by member, arrays as a whole.
    const std::vector<std::array<std::string, 3>> cases = {
        {R"({"a":1,"b":{"c":2}})", R"({"a":1,"b":{"c":2}})", "none"},
        {R"({"a":1,"b":2})", R"({"a":1,"c":3})", R"({"b":2,"c":null})"},
        {"1", "1.0", "1"},
        {R"({"m":{"c":[1,0,0],"r":0.5}})", R"({"m":{"c":[1,1,1],"r":0.5}})", R"({"m":{"c":[1,0,0]}})"},
        {"[1,2]", "[1]", "[1,2]"},
    };
    for (const auto& [current, base, expected] : cases) {
        std::optional<JsonValue> diff = json_merge_diff(parse(current), parse(base));
        EXPECT_EQ(diff ? json_to_compact_text(*diff) : "none", expected) << current << " vs " << base;
        // Applying the patch to the base must give back the current value. This holds for values
        // without null members, since a merge patch uses null for removal and cannot set it.
        if (diff) {
            JsonValue patched = parse(base);
            json_merge_patch(patched, *diff);
            EXPECT_EQ(patched, parse(current)) << current;
        }
    }
    // The keys are dropped by name whatever they hold, and other members such as name are kept.
    EXPECT_EQ(
        json_to_compact_text(strip_identity_keys(parse(
            R"({"id":1,"parent":2,"primitive":"Cube","mesh":{},"generator":{},"generated":{},"name":"n"})"))),
        R"({"name":"n"})");
}

TEST(OverrideCountTest, DetachedOverridesDoNotCount) {
    Generator generator;
    generator.overrides["a"] = Override{Override::Kind::Patch, parse(R"({"name":"x"})")};
    generator.overrides["b"] = Override{Override::Kind::Deleted, JsonValue()};
    generator.overrides["c"] = Override{Override::Kind::Detached, JsonValue()};
    // Three overrides are stored, but a detached one is left out of the count, so the patch and
    // the deletion make 2.
    EXPECT_EQ(override_count(generator), 2u);
}

}  // namespace
}  // namespace zerel
