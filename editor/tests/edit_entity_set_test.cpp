// Entity sets: the document, collecting, pasting and grouping.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/records/record_json.h"
#include "core/scene/scene.h"
#include "editor/edit/entity_set.h"
#include "editor/tests/edit_test_support.h"

namespace zerel {
namespace {

using testing::ids_of;
using testing::message_of;
using testing::object_by_id;
using testing::scene_with_tree;

// Binary mode keeps line endings as stored, which matters because the text is compared byte for
// byte. A file that cannot be opened yields an empty string, so the comparison fails instead of
// the helper throwing.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(ZEREL_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cube 1 (root, at x 1, with an effect), cube 2 under 1, cube 3 a root.
Scene small_scene() {
    Scene scene = scene_with_tree({std::nullopt, 1u, std::nullopt});
    // Two templates but one user: cube 1 refers to id 9, the second in the list. Sparks has no
    // user, and taking the first template by position would give the wrong one.
    scene.effects = {{4, "Effects/Sparks.zerelfx"}, {9, "Effects/Smoke.zerelfx"}};
    object_by_id(scene, 1).effect = ObjectEffect{};
    object_by_id(scene, 1).effect->template_id = 9;
    return scene;
}

// Checks both directions for each format: the written text must equal the fixture exactly, and
// parsing that text must give back an equal set. A change in field order or number formatting
// therefore fails here even if reading still works.
TEST(EntitySetDocument, GoldenRoundTripOfBothKinds) {
    const Scene scene = small_scene();
    const uint32_t ids[] = {1, 3};
    for (const auto& [format, fixture] : {std::pair{kEntitiesFormat, "entity_set_copy.json"},
                                          std::pair{kPrefabFormat, "entity_set_prefab.json"}}) {
        // The prefab is collected around a pivot away from the origin, the plain copy around zero,
        // so the two fixtures hold different positions as well as different formats.
        const Vec3 pivot = format == kPrefabFormat ? Vec3{2.0f, 0.5f, 0.0f} : Vec3{};
        const EntitySet set = collect_entity_set(scene, ids, pivot, format).value();
        const std::string text = write_entity_set_json(set);
        EXPECT_EQ(text, read_fixture(fixture)) << fixture;
        const Result<EntitySet> read = parse_entity_set(text);
        ASSERT_TRUE(read.ok()) << message_of(read);
        EXPECT_EQ(*read, set) << fixture;
    }
}

TEST(EntitySetDocument, ReadingRules) {
    // A real object in compact form, spliced into the array case below, so that the row does not
    // depend on a handwritten object staying complete.
    const std::string object = record_to_compact_text(testing::scene_with_cubes(1).objects[0]);
    struct Case {
        std::string text;
        std::string expected;  // "ok" or the error
    };
    // Unknown keys are ignored at the top level but refused inside an effect. A set may also be an
    // array, read by position as format, version, name and objects. Columns count from 1 and point
    // at the last character read: the missing `objects` is noticed at the closing brace, column
    // 26, and the repeated `format` at the closing quote of the second key, column 22.
    const Case cases[] = {
        {R"({"format":"other","version":7,"objects":[]})", "ok"},
        {R"({"format":"f","version":1,"objects":[],"extra":{"x":1}})", "ok"},
        {R"(["f",1,"n",[)" + object + "]]", "ok"},
        {R"({"format":"f","version":1})", "missing field `objects` at line 1 column 26"},
        {R"({"format":"f","format":"g","version":1,"objects":[]})",
         "duplicate field `format` at line 1 column 22"},
        {R"({"format":"f","version":1,"objects":[]} x)", "trailing characters at line 1 column 41"},
        {R"({"format":"f","version":1,"objects":[],"effects":[{"id":1,"path":"a","x":2}]})",
         "unknown field `x`, expected `id` or `path` at line 1 column 72"},
        {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
    };
    for (const Case& c : cases) {
        const Result<EntitySet> set = parse_entity_set(c.text);
        EXPECT_EQ(message_of(set), c.expected) << c.text;
    }
    // The reader takes format and version as they come, so "other" and 7 survive unchanged. Name
    // and effects may be absent and are then empty, while `objects` is required.
    const EntitySet defaults = parse_entity_set(R"({"format":"other","version":7,"objects":[]})").value();
    EXPECT_EQ(defaults.format, "other");
    EXPECT_EQ(defaults.version, 7u);
    EXPECT_EQ(defaults.name, "");
    EXPECT_TRUE(defaults.effects.empty());
}

// The limit is inclusive. Padding with spaces keeps the document valid, as trailing whitespace is
// allowed, so length is the one thing that differs between the two calls: 2097152 characters pass,
// one more is refused.
TEST(EntitySetDocument, TextOverThePasteLimitIsRefused) {
    std::string text = R"({"format":"f","version":1,"objects":[]})";
    text.resize(kPastePayloadLimit, ' ');
    EXPECT_TRUE(parse_entity_set(text).ok());
    text.push_back(' ');
    EXPECT_EQ(message_of(parse_entity_set(text)), "Entity set text exceeds 2097152 characters");
}

TEST(EntitySetCollect, RootsNamesAndWorldPoses) {
    Scene scene = small_scene();
    // A scaled parent makes the world pose of cube 2 differ from its local pose in both position
    // and scale, which the check of the child alone relies on.
    object_by_id(scene, 1).transform.scale = {2.0f, 2.0f, 2.0f};
    struct Case {
        std::vector<uint32_t> ids;
        std::vector<uint32_t> members;
        std::string name;
    };
    // Members come out as 1, 2, 3 whatever the order of the request, and the repeated 3 counts
    // once. The name depends on the roots: {2, 1} has one root, cube 1, and takes its name, while
    // {3, 2, 1, 3} has three members but two roots and becomes "2 entities".
    const Case cases[] = {
        {{2, 1}, {1, 2}, "Cube 1"},
        {{2}, {2}, "Cube 2"},
        {{3, 2, 1, 3}, {1, 2, 3}, "2 entities"},
    };
    for (const Case& c : cases) {
        const EntitySet set = collect_entity_set(scene, c.ids, {}, kEntitiesFormat).value();
        std::vector<uint32_t> members;
        for (const Object& o : set.objects) members.push_back(o.id);
        EXPECT_EQ(members, c.members) << c.name;
        EXPECT_EQ(set.name, c.name);
    }
    // The child alone: parentless at its world pose (parent at x 1, scale 2).
    const uint32_t child[] = {2};
    const EntitySet alone = collect_entity_set(scene, child, {0.5f, 0.0f, 0.0f}, kEntitiesFormat).value();
    EXPECT_FALSE(alone.objects[0].parent);
    // Cube 2 sits at local x 2, so its world x is 1 + 2 * 2 = 5, and subtracting the pivot's 0.5
    // leaves 4.5.
    EXPECT_EQ(alone.objects[0].transform.position, (Vec3{4.5f, 0.0f, 0.0f}));
    EXPECT_EQ(alone.objects[0].transform.scale, (Vec3{2.0f, 2.0f, 2.0f}));
    // The scene has two templates, but cube 2 uses neither, so none travels with it.
    EXPECT_TRUE(alone.effects.empty());

    const uint32_t missing[] = {12, 40};
    EXPECT_EQ(message_of(collect_entity_set(scene, missing, {}, kEntitiesFormat)),
              "Nothing to copy: no entity among [12, 40]");
}

TEST(EntitySetPaste, FreshIdsAfterTheLargestAndRemappedLinks) {
    Scene scene = testing::scene_with_cubes(2);
    // A gap between 1 and 41 shows that new ids continue after the largest one, from 42, and do
    // not fill holes.
    scene.objects[1].id = 41;
    EntitySet set;
    set.format = "zerel-entities";
    Object node = scene.objects[0];
    node.id = 7;
    node.name = "Node";
    node.primitive = PrimitiveKind::Empty;
    node.generator = Generator{};
    node.generator->op = "scatter";
    // Input 3 is in the set and must follow its object to the new id. Input 41 is not in the set,
    // so it keeps pointing at the entity with that id in the scene.
    node.generator->inputs = {{"source", 3}, {"outside", 41}};
    Object output = scene.objects[0];
    output.id = 3;
    output.name = "Output";
    output.parent = 7;
    // The tag and the parent link both name object 7 of the set, so both have to become 42.
    output.generated = GeneratedTag{7, "k", 0};
    Object orphan = scene.objects[0];
    orphan.id = 1;
    orphan.name = "Orphan";
    // No object 99 is in the set, so the pasted orphan loses its tag altogether. This differs from
    // a generator input, which is kept when its target lies outside the set.
    orphan.generated = GeneratedTag{99, "k", 0};
    set.objects = {node, output, orphan};

    const Result<std::vector<uint32_t>> pasted =
        paste_entity_set(scene, set, {1.0f, 2.0f, 3.0f}, std::nullopt);
    ASSERT_TRUE(pasted.ok()) << message_of(pasted);
    const std::vector<uint32_t>& roots = *pasted;
    // Ids follow the order of the set: 7 becomes 42, 3 becomes 43 and 1 becomes 44. The returned
    // list leaves out 43, which has a parent inside the set.
    EXPECT_EQ(roots, (std::vector<uint32_t>{42, 44}));
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{1, 41, 42, 43, 44}));
    const Object& pasted_node = object_by_id(scene, 42);
    EXPECT_EQ(pasted_node.name, "Node");
    EXPECT_EQ(pasted_node.generator->inputs.at("source"), 43u);
    EXPECT_EQ(pasted_node.generator->inputs.at("outside"), 41u);
    EXPECT_EQ(pasted_node.transform.position, (node.transform.position + Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(object_by_id(scene, 43).parent, 42u);
    EXPECT_EQ(object_by_id(scene, 43).generated->node, 42u);
    // The offset is added to roots alone. A child's position is relative to its parent, so adding
    // the offset here as well would move it twice.
    EXPECT_EQ(object_by_id(scene, 43).transform.position, output.transform.position);
    EXPECT_FALSE(object_by_id(scene, 44).generated);
}

TEST(EntitySetPaste, TemplatesAreSharedByPathAndBudgeted) {
    Scene scene = testing::scene_with_cubes(1);
    scene.effects = {{77, "Effects/Kept.zerelfx"}, {5, "Effects/Smoke.zerelfx"}};
    EntitySet set;
    // Templates are matched by path, and their ids matter just inside the set. Smoke 9 maps to the
    // scene's 5, Sparks 4 becomes 78, one past the largest id, and Sparks 6 shares that new 78.
    set.effects = {
        {9, "Effects/Smoke.zerelfx"}, {4, "Effects/Sparks.zerelfx"}, {6, "Effects/Sparks.zerelfx"}};
    Object cube = scene.objects[0];
    cube.effect = ObjectEffect{};
    cube.effect->template_id = 9;
    Object other = cube;
    other.id = 2;
    other.effect->template_id = 6;
    Object unknown = cube;
    unknown.id = 3;
    // Id 77 is missing from the set's own templates, so there is nothing to map it through and the
    // pasted object keeps it.
    unknown.effect->template_id = 77;
    set.objects = {cube, other, unknown};
    ASSERT_TRUE(paste_entity_set(scene, set, {}, std::nullopt).ok());
    const std::vector<EffectTemplate> expected = {
        {77, "Effects/Kept.zerelfx"}, {5, "Effects/Smoke.zerelfx"}, {78, "Effects/Sparks.zerelfx"}};
    EXPECT_EQ(scene.effects, expected);
    EXPECT_EQ(scene.objects[1].effect->template_id, 5u);
    EXPECT_EQ(scene.objects[2].effect->template_id, 78u);
    EXPECT_EQ(scene.objects[3].effect->template_id, 77u);

    // Templates without objects still land.
    Scene empty = testing::scene_with_cubes(0);
    EntitySet only_templates;
    only_templates.effects = {{3, "Effects/A.zerelfx"}};
    EXPECT_TRUE(paste_entity_set(empty, only_templates, {}, std::nullopt).value().empty());
    EXPECT_EQ(empty.effects, (std::vector<EffectTemplate>{{1, "Effects/A.zerelfx"}}));

    // 255 templates take one more; 256 refuse a new path but still share one.
    Scene full = testing::scene_with_cubes(1);
    // Filling to 255 puts the next paste exactly on the limit of 256. Ids run from 1, so the added
    // template gets 256.
    for (uint32_t i = 1; i <= 255; ++i) full.effects.push_back({i, fmt::format("Effects/E{}.zerelfx", i)});
    EntitySet new_path;
    new_path.effects = {{1, "Effects/New.zerelfx"}};
    EXPECT_TRUE(paste_entity_set(full, new_path, {}, std::nullopt).ok());
    EXPECT_EQ(full.effects.back(), (EffectTemplate{256, "Effects/New.zerelfx"}));
    const Scene before = full;
    new_path.effects = {{1, "Effects/Newer.zerelfx"}};
    EXPECT_EQ(message_of(paste_entity_set(full, new_path, {}, std::nullopt)),
              "Effect template budget is full");
    EXPECT_EQ(full, before);
    // The set's id 1 belongs to another path in this scene, yet the paste succeeds: E3 is found by
    // path and needs no free slot.
    new_path.effects = {{1, "Effects/E3.zerelfx"}};
    EXPECT_TRUE(paste_entity_set(full, new_path, {}, std::nullopt).ok());
}

TEST(EntitySetPaste, FailuresLeaveTheSceneUnchanged) {
    Scene scene = small_scene();
    EntitySet set = collect_entity_set(scene, std::vector<uint32_t>{1}, {}, kEntitiesFormat).value();
    // A path the scene does not have forces the paste to need a fresh template id, which the
    // exhausted template case depends on. It also means that a failed paste could leave a template
    // behind, which the final comparison would reveal.
    set.effects.push_back({50, "Effects/New.zerelfx"});
    struct Case {
        std::string what;
        std::function<void(Scene&, EntitySet&)> prepare;
        std::optional<uint32_t> parent;
        std::string expected;
    };
    // The largest 32-bit id is 4294967295. Taken by an object or a template, it leaves no higher
    // number to hand out. With 4294967293 taken, two ids remain above it and the paste is still
    // refused, because one has to stay free for a later spawn. The roughness case fails on the
    // validity of the result, and its message names the object.
    const std::vector<Case> cases = {
        {"missing parent", [](Scene&, EntitySet&) {}, 77u, "Parent entity 77 not found"},
        {"ids exhausted", [](Scene& s, EntitySet&) { s.objects[2].id = 4294967295u; }, std::nullopt,
         "Entity IDs exhausted"},
        {"the spawn's id left free", [](Scene& s, EntitySet&) { s.objects[2].id = 4294967293u; },
         std::nullopt, "Entity IDs exhausted"},
        {"template ids exhausted", [](Scene& s, EntitySet&) { s.effects[0].id = 4294967295u; }, std::nullopt,
         "Effect ids exhausted"},
        {"invalid result", [](Scene&, EntitySet& e) { e.objects[0].material.roughness = 9.0f; }, std::nullopt,
         "Invalid roughness 9 on Cube 1 (allowed 0.04..=1)"},
    };
    for (const Case& c : cases) {
        // Each case works on its own copies, and the snapshot is taken after `prepare`, which may
        // itself change the scene; an earlier snapshot would report that change as damage done by
        // the paste.
        Scene target = scene;
        EntitySet pasted = set;
        c.prepare(target, pasted);
        const Scene before = target;
        EXPECT_EQ(message_of(paste_entity_set(target, pasted, {}, c.parent)), c.expected) << c.what;
        EXPECT_EQ(target, before) << c.what;
    }
}

// World x is 1 from the cube plus 1 from the offset, so 2, although the parent stands at x 10 with
// scale 2. To keep that pose the stored local values must be x (2 - 10) / 2 = -4 and scale 0.5.
// The tolerance allows for rounding on the way there and back.
TEST(EntitySetPaste, UnderAParentKeepsTheWorldPose) {
    Scene scene = testing::scene_with_cubes(1);
    scene.objects[0].transform = {{10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}};
    EntitySet set;
    Object cube = scene.objects[0];
    cube.transform = {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    set.objects = {cube};
    const std::vector<uint32_t> roots = paste_entity_set(scene, set, {1.0f, 0.0f, 0.0f}, 1u).value();
    ASSERT_EQ(roots, (std::vector<uint32_t>{2}));
    EXPECT_EQ(object_by_id(scene, 2).parent, 1u);
    const Transform world = scene.world_transform(2).value();
    EXPECT_NEAR(world.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(world.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(world.scale.x, 1.0f, 1e-5f);
}

TEST(EntitySetGroup, SeveralRootsGoUnderOneEmptyAtThePoint) {
    Scene scene = scene_with_tree({std::nullopt, std::nullopt, std::nullopt});
    const uint32_t none[] = {9};
    EXPECT_EQ(group_roots_under_empty(scene, std::span<const uint32_t>(), "Crate", {}).value(), std::nullopt);
    // A single root is returned as it is, without a new empty. Id 9 is not in the scene, so this
    // also shows that the id is not looked up.
    EXPECT_EQ(group_roots_under_empty(scene, none, "Crate", {}).value(), 9u);
    const uint32_t roots[] = {2, 3};
    // The outer value() unwraps the result and the inner one the optional, which is empty when
    // there are no roots.
    const uint32_t empty = group_roots_under_empty(scene, roots, "Crate", {5.0f, 0.0f, 2.0f}).value().value();
    EXPECT_EQ(empty, 4u);
    // The new empty takes the next id, 4, but is placed just before the first grouped root, so
    // scene order and id order differ from here on.
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{1, 4, 2, 3}));
    EXPECT_EQ(object_by_id(scene, 4).name, "Crate");
    EXPECT_EQ(object_by_id(scene, 4).transform.position, (Vec3{5.0f, 0.0f, 2.0f}));
    EXPECT_EQ(object_by_id(scene, 2).parent, 4u);
    // Cube 3 stood at x 3, so under the empty at (5, 0, 2) its local position is (3 - 5, 0, 0 - 2)
    // and it does not move in the world.
    EXPECT_EQ(object_by_id(scene, 3).transform.position, (Vec3{-2.0f, 0.0f, -2.0f}));
}

TEST(EntitySetNames, PathStemOrModel) {
    // Paths without a usable last component fall back to "Model". A leading dot belongs to the
    // name, just the last extension is cut, and a trailing slash is ignored. A byte that is not
    // valid UTF-8 turns into the replacement character, so the name stays valid text.
    const std::pair<std::string, std::string> cases[] = {
        {"Prefabs/Crate.zerelprefab", "Crate"},
        {"", "Model"},
        {"/", "Model"},
        {".", "Model"},
        {"a/..", "Model"},
        {"dir/.hidden", ".hidden"},
        {"a.b.zerelprefab", "a.b"},
        {"Models/Tree/", "Tree"},
        {"x/\xff.glb", "\xEF\xBF\xBD"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(path_stem_or_model(path), name) << path;
}

}  // namespace
}  // namespace zerel
