// The entity patch: refusals, defaults filled in before the merge, component
// removal and creation, generator nodes, and the relative transform.
#include <gtest/gtest.h>

#include "core/records/value/object_conversions.h"
#include "core/scene/builtin_scenes.h"
#include "editor/edit/entity_patch.h"
#include "editor/tests/command_test_support.h"
#include "procgen/eval/create_node.h"
#include "procgen/ops/op_request.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::message_of;
using command_testing::parse;

// Applies JSON patches to entities of an in-memory scene and checks the changed objects or the
// refusal message. SetUp adds a cube as entity 1 and an Empty carrying a light as entity 2. The
// patch() helper runs apply_entity_patch on the shared scene and returns "ok" or the message, so
// within a test each patch builds on what the earlier ones left. Generator tests first add an
// array node over the cube. The closing test needs no scene and checks merge_json_patch, the
// strict merge of two JSON values, by itself.
class EntityPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = empty_scene();
        cube = scene.add_object(PrimitiveKind::Cube).value();
        lamp = scene.add_object(PrimitiveKind::Empty).value();
        scene.objects.back().light = LightSource{};
    }
    // The reference points into scene.objects and dangles once that vector reallocates, so tests
    // look an entity up again instead of keeping it. An unknown id throws, which gtest reports as
    // a failure.
    Object& at(uint32_t id) {
        for (Object& object : scene.objects) {
            if (object.id == id) return object;
        }
        throw std::runtime_error("missing entity");
    }
    std::string patch(uint32_t id, std::string_view text) {
        return message_of(apply_entity_patch(scene, id, parse(text), context));
    }
    // Gives a node that repeats the cube three times; the generator test later changes that count.
    uint32_t add_array_node() {
        NodeCreateRequest request;
        request.op = "array";
        request.inputs["source"] = cube;
        request.params.insert_or_assign("count", 3);
        return create_generator_node(scene, context, std::move(request)).value();
    }

    Scene scene;
    uint32_t cube = 0;
    uint32_t lamp = 0;
    GenerationContext context{"Generated/test", std::nullopt};
};

TEST_F(EntityPatchTest, RefusalsAndMergeMessages) {
    struct Case {
        uint32_t id;
        std::string patch;
        std::string expected;
    };
    // Protected keys are refused for being present, whatever their value: "id":1 names the
    // entity's own id and "mesh":null carries nothing, yet both fail. With several unknown keys
    // the alphabetically first is reported, so zeta and alpha give alpha.
    const std::vector<Case> cases = {
        {999, "{}", "Entity 999 not found"},
        {1, "[]", "Invalid entity patch"},
        {1, R"({"id":1})", "Entity identity and mesh topology must not be patched"},
        {1, R"({"primitive":"Cube"})", "Entity identity and mesh topology must not be patched"},
        {1, R"({"mesh":null})", "Entity identity and mesh topology must not be patched"},
        {1, R"({"generated":null})", "Output tags must not be patched; use detach or bake"},
        {1, R"({"generator":{}})", "Create generators with generator_create and remove them with bake"},
        {1, R"({"colour":[1,0,0]})", "Unknown field colour"},
        {1, R"({"zeta":1,"alpha":2})", "Unknown field alpha"},
        {1, R"({"material":{"shine":1}})", "Unknown field shine"},
        {1, "{}", "ok"},
    };
    for (const Case& c : cases) {
        Scene before = scene;
        EXPECT_EQ(patch(c.id, c.patch), c.expected) << c.patch;
        if (c.expected == "ok") {
            EXPECT_EQ(scene, before) << c.patch;
        }  // an empty patch changes nothing
        // Puts the scene back so that no case depends on the ones before it.
        scene = before;
    }
}

TEST_F(EntityPatchTest, ComponentsAndDefaultsTheFormLeavesOut) {
    EXPECT_EQ(patch(cube, R"({"light":null})"), "ok");  // nothing to remove
    EXPECT_FALSE(at(cube).light);
    EXPECT_EQ(patch(lamp, R"({"light":null})"), "ok");
    EXPECT_FALSE(at(lamp).light);
    // The cube has no light at this point, so the patch creates one from defaults and sets its
    // intensity to 3.
    EXPECT_EQ(patch(cube, R"({"light":{"intensity":3}})"), "ok");
    ASSERT_TRUE(at(cube).light);
    EXPECT_EQ(at(cube).light->intensity, 3.0f);
    // Now a light exists and the patch merges into it: range becomes 5 and the intensity of 3 from
    // the previous patch stays.
    EXPECT_EQ(patch(cube, R"({"light":{"range":5}})"), "ok");
    EXPECT_EQ(at(cube).light->intensity, 3.0f);
    EXPECT_EQ(at(cube).light->range, 5.0f);

    // The merge refuses keys that its target lacks, so fields that the JSON form leaves out at
    // their defaults must be filled in first. Without that step these names would come back as
    // unknown fields.
    EXPECT_EQ(patch(cube, R"({"decal_layers":3,"locked":true,"draw_base":false,"parent":null})"), "ok");
    EXPECT_EQ(at(cube).decal_layers, 3);
    EXPECT_TRUE(at(cube).locked);
    EXPECT_FALSE(at(cube).draw_base);
    EXPECT_EQ(patch(cube, R"({"material":{"uv_mode":"box","shadow_proxy":true}})"), "ok");
    EXPECT_EQ(at(cube).material.uv_mode, UvMode::Box);
    // Water optics and a layers record leave out their untouched fields too.
    at(cube).material.layers = MaterialLayers{};
    // The two raw strings join into one JSON text. It reaches two levels down, into shore_foam,
    // where defaults have to be filled in as well.
    EXPECT_EQ(patch(cube, R"({"material":{"water_optics":{"shore_foam":{"width":2},"traced_depth":true,)"
                          R"("trace_range":30},"layers":{"splat_texture":"Textures/splat.png"}}})"),
              "ok");
    // Width 2 comes from the patch; 0.8 is the value the patch did not name.
    EXPECT_EQ(at(cube).material.water_optics.shore_foam, (ShoreFoam{2.0f, 0.8f}));
    EXPECT_TRUE(at(cube).material.water_optics.traced_depth);
    EXPECT_EQ(at(cube).material.water_optics.trace_range, 30.0f);
    EXPECT_EQ(at(cube).material.layers->splat_texture, "Textures/splat.png");

    // A transform patch naming one field keeps the others; a parent patch
    // keeps the local transform.
    at(cube).transform.position = {1.0f, 2.0f, 3.0f};
    // Parent 2 is the lamp. The position stays (1, 2, 3) as a local value and is not recomputed
    // for the new parent.
    EXPECT_EQ(patch(cube, R"({"transform":{"rotation":[0,45,0]},"parent":2})"), "ok");
    EXPECT_EQ(at(cube).transform.position, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(at(cube).transform.rotation, (Vec3{0.0f, 45.0f, 0.0f}));
    EXPECT_EQ(at(cube).parent, lamp);
}

TEST_F(EntityPatchTest, GeneratorNodes) {
    const uint32_t node = add_array_node();
    EXPECT_EQ(patch(node, R"({"generator":null})"),
              "Create generators with generator_create and remove them with bake");
    EXPECT_EQ(patch(node, R"({"generator":{"params":{"bogus":1}}})"), "Unknown field bogus");
    // The array op takes its input under the name source, so another input name is refused like an
    // unknown parameter.
    EXPECT_EQ(patch(node, R"({"generator":{"inputs":{"surface":1}}})"), "Unknown field surface");

    // The stamp records the inputs of the last run: a run changes it.
    const uint64_t stamp = at(node).generator->stamp;
    // Renaming is no reason to run the generator, so the stamp must stay equal.
    EXPECT_EQ(patch(node, R"({"name":"Row"})"), "ok");
    EXPECT_EQ(at(node).generator->stamp, stamp);
    EXPECT_EQ(patch(node, R"({"generator":{"params":{"count":5}}})"), "ok");
    const uint64_t regenerated = at(node).generator->stamp;
    EXPECT_NE(regenerated, stamp);
    // The freeze takes effect within the patch that sets it: count 2 is stored, but the stamp
    // remains that of the run with count 5.
    EXPECT_EQ(patch(node, R"({"generator":{"params":{"count":2},"frozen":true}})"), "ok");
    EXPECT_EQ(at(node).generator->stamp, regenerated);  // frozen: recipe kept, no run
    EXPECT_EQ(compact(*at(node).generator->params.find("count")), "2");
    // The node is still frozen, so a bad parameter is refused even when no run would follow.
    EXPECT_NE(patch(node, R"({"generator":{"params":{"count":0}}})"), "ok");  // the op's own bound
}

TEST_F(EntityPatchTest, UnknownOpFailsEvenForAName) {
    const uint32_t node = add_array_node();
    // Sets an op name that cannot be found, bypassing the patch checks. A later patch of the name
    // alone must still fail.
    at(node).generator->op = "project.missing";
    EXPECT_NE(patch(node, R"({"name":"Row"})"), "ok");
}

TEST_F(EntityPatchTest, RelativeTransform) {
    auto relative = [&](std::string_view text) {
        // apply_relative_transform takes an index into scene.objects, not an id. Subtracting the
        // start of the array from the object's address gives it; for the cube, added first, that
        // is 0.
        size_t index = static_cast<size_t>(&at(cube) - scene.objects.data());
        return message_of(apply_relative_transform(scene, index, parse(text)));
    };
    at(cube).transform.rotation = {0.0f, 300.0f, 0.0f};
    EXPECT_EQ(relative(R"({"rotation":[0,90,0],"position":[1,0,-1]})"), "ok");
    // Angles are added without wrapping: 300 + 90 stays 390 and does not become 30.
    EXPECT_EQ(at(cube).transform.rotation, (Vec3{0.0f, 390.0f, 0.0f}));
    EXPECT_EQ(at(cube).transform.position.x, 1.0f);
    EXPECT_EQ(relative(R"({"scale":[0.0001,1,1]})"), "ok");
    // Scale is multiplied, and a result as small as 0.0001 is raised to 0.001 so that it cannot
    // collapse to nearly nothing.
    EXPECT_EQ(at(cube).transform.scale.x, 0.001f);
    // The refusals below must leave the whole transform alone. In [2,0,1] the x factor is valid,
    // but the zero in y must keep it from being applied.
    const Transform kept = at(cube).transform;
    EXPECT_EQ(relative(R"({"scale":[2,0,1]})"), "relative.scale factors must be positive");
    // The first 41 characters are the fixed part of the message, including the colon and space;
    // the detail after them is left open.
    EXPECT_EQ(relative(R"({"position":[1,2]})").substr(0, 41), "relative.position must be three numbers: ");
    EXPECT_EQ(relative(R"({"rotation":"x"})").substr(0, 40), "relative.rotation must be three numbers:");
    EXPECT_EQ(at(cube).transform, kept);
    EXPECT_EQ(relative("7"), "ok");  // not an object: every default
    EXPECT_EQ(at(cube).transform, kept);
}

TEST(MergeJsonPatchTest, Merging) {
    struct Case {
        std::string target;
        std::string patch;
        std::string expected;  // the merged target, or the message
    };
    // A null patch value is stored as null and does not delete the key. A target that is not an
    // object counts as having no fields, so "[]" reports a, the alphabetically first of a and b. A
    // patch that is not an object is refused outright.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"a":{"b":1,"c":2}})", R"({"a":{"b":5}})", R"({"a":{"b":5,"c":2}})"},
             {R"({"a":{"b":1}})", R"({"a":null})", R"({"a":null})"},
             {R"({"a":1})", "{}", R"({"a":1})"},
             {"{}", R"({"a":1})", "Unknown field a"},
             {"[]", R"({"b":1,"a":1})", "Unknown field a"},
             {R"({"a":1})", "[]", "Patch must be an object"},
             {R"({"a":1,"b":2})", R"({"b":3,"c":1})", "Unknown field c"},
         }) {
        JsonValue target = parse(c.target);
        Status status = merge_json_patch(target, parse(c.patch));
        // On failure the message is compared instead of the target, so these cases do not say what
        // state a refused merge leaves the target in.
        EXPECT_EQ(status ? compact(target) : message_of(status), c.expected) << c.target << " " << c.patch;
    }
}

}  // namespace
}  // namespace zerel
