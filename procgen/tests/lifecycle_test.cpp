// Generator nodes through their life: creation, reruns that keep ids by key,
// hand edits captured as minimal patches, bake and restore, detaching, chains
// regenerated in order, generated mesh files, and the refusals of applying.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs/temp_file.h"
#include "core/json/json_writer.h"
#include "core/model/model_files.h"
#include "core/records/object_value.h"
#include "core/scene/scene_file.h"
#include "procgen/eval/apply_node.h"
#include "procgen/eval/base_store.h"
#include "procgen/eval/capture_overrides.h"
#include "procgen/eval/create_node.h"
#include "procgen/eval/detach_restore.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/eval/model_cache.h"
#include "procgen/eval/regenerate_stale.h"
#include "procgen/tests/test_ops.h"

namespace zerel {
namespace {

using testing::message_of;
using testing::object_with_id;
using testing::outputs_of;

JsonValue parse_text(std::string_view text) { return parse_json_text(text).value(); }

// GoogleTest builds a new fixture for each test, so ids, names and overrides start afresh; the set
// of registered operations is shared between tests and has to be put back by SetUp.
class LifecycleTest : public ::testing::Test {
protected:
    // Registration runs before each test because ChainsRegenerateInOrder replaces the project
    // operations. The cube gets a name so that messages which print it, such as "Crate is not a
    // baked generator", can be checked.
    void SetUp() override {
        testing::register_test_ops();
        source = scene.add_object(PrimitiveKind::Cube).value();
        object_with_id(scene, source)->name = "Crate";
    }

    // Creates and runs a project.copies node on the fixture's cube, or on the entity in `from`,
    // which is how a chain is built. In "entities" mode the outputs are separate objects keyed c0,
    // c1 and so on; in "instances" mode a single output, main, holds the list.
    uint32_t create(std::string mode, int count, std::optional<uint32_t> from = std::nullopt) {
        NodeCreateRequest request;
        request.op = "project.copies";
        request.inputs["source"] = from.value_or(source);
        request.params.insert_or_assign("mode", JsonValue(std::move(mode)));
        request.params.insert_or_assign("count", JsonValue(count));
        Result<uint32_t> node = create_generator_node(scene, context, std::move(request));
        // ASSERT macros need a function that returns void, so a failure is reported with EXPECT
        // and the helper falls back to id 0.
        EXPECT_TRUE(node.ok()) << message_of(node);
        return node.value_or(0);
    }

    // Writes the stored parameter and nothing else. The outputs keep their old state until the
    // test runs or resets the node.
    void set_param(uint32_t node, std::string name, JsonValue value) {
        object_with_id(scene, node)->generator->params.insert_or_assign(std::move(name), std::move(value));
    }

    // Flattens the overrides into one line of JSON, so a test can compare the whole set at once
    // and notice an unexpected extra entry. A patch appears as its own object, the other two kinds
    // as a bare word.
    std::string overrides_text(uint32_t node) {
        JsonMap map;
        for (const auto& [key, entry] : object_with_id(scene, node)->generator->overrides) {
            map.insert_or_assign(key, entry.kind == Override::Kind::Patch     ? entry.patch
                                      : entry.kind == Override::Kind::Deleted ? JsonValue("deleted")
                                                                              : JsonValue("detached"));
        }
        return json_to_compact_text(JsonValue(std::move(map)));
    }

    Scene scene = empty_scene();
    // There is no project folder here, so these tests keep to operations that write no mesh files.
    GenerationContext context{"Generated/test", std::nullopt};
    uint32_t source = 0;
};

TEST_F(LifecycleTest, CreatingPlacesTheNodeAfterItsSourceAndHidesTheSource) {
    // Added after the source, so an insertion right behind the source can be told from one at the
    // end of the list.
    const uint32_t other = scene.add_object(PrimitiveKind::Sphere).value();
    object_with_id(scene, source)->transform.position = {1, 2, 3};
    const uint32_t node = create("entities", 2);
    // Source, node, two copies and the sphere make five: the source is hidden, not removed.
    ASSERT_EQ(scene.objects.size(), 5u);
    EXPECT_EQ(scene.objects[1].id, node);
    EXPECT_EQ(scene.objects[1].name, "Copies 1");
    EXPECT_EQ(scene.objects[1].transform.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(scene.objects[2].generated->key, "c0");
    EXPECT_EQ(scene.objects[3].generated->key, "c1");
    EXPECT_EQ(scene.objects[4].id, other);
    EXPECT_FALSE(object_with_id(scene, source)->visible);
    for (const auto& [key, id] : outputs_of(scene, node)) {
        const Object& output = *object_with_id(scene, id);
        EXPECT_EQ(output.parent, node);
        // The tag's base is the hash of the content as generated. Equality means no hand edit, and
        // a later run relies on that baseline to find edits, so it must describe the object
        // exactly as placed.
        EXPECT_EQ(object_content_hash(output), output.generated->base) << key;
        EXPECT_FALSE(generated_object_is_edited(scene, output));
    }
    // A node that has just run must carry the stamp its present inputs and parameters give, or it
    // would count as stale at once.
    EXPECT_EQ(object_with_id(scene, node)->generator->stamp,
              generator_stamp(scene, *object_with_id(scene, node)->generator).value());

    // Names skip taken suffixes as text; an Empty source defaults to entities.
    object_with_id(scene, other)->name = "Copies 01";
    const uint32_t empty = scene.add_object(PrimitiveKind::Empty).value();
    NodeCreateRequest request;
    request.op = "project.copies";
    request.inputs["source"] = empty;
    const uint32_t second = create_generator_node(scene, context, std::move(request)).value();
    // The first node holds "Copies 1", so 2 is the next free number. "Copies 01" is different text
    // and does not push the result on to 3.
    EXPECT_EQ(object_with_id(scene, second)->name, "Copies 2");
    // The request set no mode. The chosen default is written into the stored parameters, so later
    // runs read it from the node.
    EXPECT_EQ(*object_with_id(scene, second)->generator->params.find("mode"), JsonValue("entities"));

    struct Case {
        std::map<std::string, uint32_t> inputs;
        std::string expected;
    };
    // Three different refusals: an id that is not in the scene, an entity that is itself a
    // generator node, and an input name the operation does not declare.
    const std::vector<Case> refusals = {
        {{{"source", 42}}, "Input source entity 42 not found"},
        {{{"source", node}}, "A generator node cannot be a source"},
        {{{"surface", source}}, "Unknown input surface"},
    };
    for (const Case& c : refusals) {
        NodeCreateRequest bad;
        bad.op = "project.copies";
        bad.inputs = c.inputs;
        // Each refusal works on its own copy, so one case cannot influence the next or the
        // fixture's scene.
        Scene copy = scene;
        EXPECT_EQ(message_of(create_generator_node(copy, context, std::move(bad))), c.expected);
    }
    // A name without the "project." prefix is looked up among the built-in operations, which is
    // why the message lists those.
    NodeCreateRequest unknown;
    unknown.op = "grids";
    EXPECT_EQ(message_of(create_generator_node(scene, context, std::move(unknown))),
              "Unknown generator op grids (built in: array, grid, radial, scatter_area, heightfield, "
              "scatter_surface, sweep, building_shell)");
}

TEST_F(LifecycleTest, RerunsKeepEntityIdsByKey) {
    const uint32_t node = create("entities", 3);
    const std::map<std::string, uint32_t> first = outputs_of(scene, node);
    const uint32_t child = scene.add_object(PrimitiveKind::Sphere).value();
    // The child hangs under c2, the output that a count of 2 will drop. Its offset of 5 makes a
    // lost or doubled parent transform show up in the world matrix.
    ASSERT_TRUE(scene.set_parent(child, first.at("c2")).ok());
    object_with_id(scene, child)->transform.position = {5, 0, 0};
    const Mat4 child_world = *scene.world_matrix(child);

    set_param(node, "count", JsonValue(2));
    EXPECT_EQ(run_generator_node(scene, context, node)->outputs, 2u);
    // Comparing the whole map checks two things: c2 is gone, and c0 and c1 are still the same
    // entities. References by id, such as a child's parent, depend on that.
    EXPECT_EQ(outputs_of(scene, node),
              (std::map<std::string, uint32_t>{{"c0", first.at("c0")}, {"c1", first.at("c1")}}));
    EXPECT_EQ(object_with_id(scene, child)->parent, node);  // orphan moved under the node, pose kept
    EXPECT_EQ(*scene.world_matrix(child), child_world);

    // Growing again: the capture records the vanished c2 as deleted, so reset
    // to place it; new keys get ids after the largest.
    set_param(node, "count", JsonValue(4));
    ASSERT_TRUE(reset_generator_overrides(scene, context, node).ok());
    const std::map<std::string, uint32_t> grown = outputs_of(scene, node);
    EXPECT_EQ(grown.at("c0"), first.at("c0"));
    // The child holds the largest id when the node grows, so c2 returns as child + 1 and c3 as
    // child + 2. The old id of c2 is not reused, while c0, which never left, keeps its own.
    EXPECT_EQ(grown.at("c2"), child + 1);
    EXPECT_EQ(grown.at("c3"), child + 2);

    // Zero is a valid count: the run succeeds and leaves the node without outputs.
    set_param(node, "count", JsonValue(0));
    EXPECT_EQ(run_generator_node(scene, context, node)->outputs, 0u);
    EXPECT_TRUE(outputs_of(scene, node).empty());
}

TEST_F(LifecycleTest, HandEditsBecomeMinimalPatches) {
    const uint32_t node = create("entities", 3);
    std::map<std::string, uint32_t> ids = outputs_of(scene, node);
    object_with_id(scene, ids["c1"])->material.color = {1.0f, 0.0f, 0.0f};
    object_with_id(scene, ids["c0"])->name = "Renamed";
    object_with_id(scene, ids["c0"])->parent = source;  // re-parenting is never recorded
    // The object is taken straight out of the list, with no call that could note the deletion. The
    // next run has to infer it from the key having no object.
    scene.objects.erase(std::find_if(scene.objects.begin(), scene.objects.end(),
                                     [&](const Object& o) { return o.id == ids["c2"]; }));
    EXPECT_EQ(generated_output_edited_fields(scene, *object_with_id(scene, ids["c1"])),
              (std::vector<std::string>{"material"}));

    // Edits are captured before the outputs are built again. In the other order the fresh outputs
    // would overwrite the colour and the name before anyone had read them.
    RunSummary summary = run_generator_node(scene, context, node).value();
    // A patch goes down to the changed leaf: c1 records the colour and not the whole material, so
    // its other material values still follow the source. The new parent of c0 leaves no trace, and
    // the run puts it back under the node.
    EXPECT_EQ(overrides_text(node),
              R"({"c0":{"name":"Renamed"},"c1":{"material":{"color":[1.0,0.0,0.0]}},"c2":"deleted"})");
    // Three keys are generated and c2 is held back as deleted, leaving 2 outputs; the deletion
    // still counts among the 3 overrides.
    EXPECT_EQ(summary.outputs, 2u);
    EXPECT_EQ(summary.overrides, 3u);
    EXPECT_EQ(json_to_compact_text(regeneration_summary(node, summary)),
              fmt::format(R"({{"id":{},"outputs":2,"overrides":3,"pinned":[]}})", node));
    EXPECT_EQ(outputs_of(scene, node),
              (std::map<std::string, uint32_t>{{"c0", ids["c0"]}, {"c1", ids["c1"]}}));
    EXPECT_EQ(object_with_id(scene, ids["c1"])->material.color, (Float3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(object_with_id(scene, ids["c0"])->name, "Renamed");
    EXPECT_EQ(object_with_id(scene, ids["c0"])->parent, node);

    // A second run without edits keeps exactly these overrides.
    ASSERT_TRUE(run_generator_node(scene, context, node).ok());
    // The outputs now contain the patched values. Capture must compare them with the generated
    // base and not with the last patched state, or the edits would look like no change and be
    // lost.
    EXPECT_EQ(overrides_text(node),
              R"({"c0":{"name":"Renamed"},"c1":{"material":{"color":[1.0,0.0,0.0]}},"c2":"deleted"})");
    // Given a key, a reset drops that one override and returns 1; the entries for c0 and c2 stay.
    EXPECT_EQ(reset_generator_overrides(scene, context, node, "c1").value(), 1u);
    EXPECT_EQ(overrides_text(node), R"({"c0":{"name":"Renamed"},"c2":"deleted"})");
}

TEST_F(LifecycleTest, InstanceEditsBecomeInstancePatches) {
    const uint32_t node = create("instances", 4);
    const uint32_t main = outputs_of(scene, node).at("main");
    object_with_id(scene, main)->instances[1].position = {9.0f, 0.0f, 0.0f};
    ASSERT_TRUE(run_generator_node(scene, context, node).ok());
    // An instance patch is stored under the output key, a slash and the instance key. Index 1 of
    // main is the copy with key c1, and the three untouched instances add nothing.
    EXPECT_EQ(overrides_text(node), R"({"main/c1":{"position":[9.0,0.0,0.0]}})");
    EXPECT_EQ(object_with_id(scene, main)->instances[1].position, (Vec3{9.0f, 0.0f, 0.0f}));
    // The edit has been captured and applied again, yet the field still counts as edited, because
    // the comparison is with the generated base.
    EXPECT_EQ(generated_output_edited_fields(scene, *object_with_id(scene, main)),
              (std::vector<std::string>{"instances"}));

    // An added instance changes the count: the whole list becomes the patch.
    object_with_id(scene, main)->instances.push_back(Instance{});
    ASSERT_TRUE(run_generator_node(scene, context, node).ok());
    const Generator& generator = *object_with_id(scene, node)->generator;
    // A single entry is left: the earlier main/c1 patch is absorbed by the full list under main,
    // so the two cannot compete over the same instance.
    ASSERT_EQ(generator.overrides.size(), 1u);
    EXPECT_TRUE(generator.overrides.at("main").patch.as_object().contains("instances"));
    // Four generated instances and the one added by hand.
    EXPECT_EQ(object_with_id(scene, main)->instances.size(), 5u);
}

TEST_F(LifecycleTest, BakeThenRestoreRoundTrips) {
    const uint32_t node = create("entities", 3);
    const std::map<std::string, uint32_t> ids = outputs_of(scene, node);
    object_with_id(scene, ids.at("c1"))->transform.rotation = {0.0f, 45.0f, 0.0f};
    // This run turns the rotation into a stored override before the snapshot. Otherwise restoring
    // would capture it for the first time and the scene would differ from `before`.
    ASSERT_TRUE(run_generator_node(scene, context, node).ok());
    const Scene before = scene;

    EXPECT_EQ(bake_generator_node(scene, node).value(), 3u);
    // Baking ends the node's role as a generator, so looking it up as one fails. The entity itself
    // stays and keeps a baked record.
    EXPECT_EQ(message_of(find_generator_node(scene, node)),
              fmt::format("Entity {} is not a generator", node));
    EXPECT_TRUE(outputs_of(scene, node).empty());
    // The three keys in the baked record are what lets a restore match the now ordinary objects to
    // their outputs again.
    EXPECT_EQ(object_with_id(scene, node)->baked->keys.size(), 3u);

    RunSummary summary = restore_baked_generator(scene, context, node).value();
    EXPECT_EQ(summary.outputs, 3u);
    // This compares the whole scene, so ids, tags, overrides and stamp must all return exactly,
    // not just the visible objects.
    EXPECT_EQ(scene, before);

    // Restoring after a baked object was deleted records its key as deleted.
    ASSERT_TRUE(bake_generator_node(scene, node).ok());
    scene.remove_entities(std::vector<uint32_t>{ids.at("c2")});
    ASSERT_TRUE(restore_baked_generator(scene, context, node).ok());
    EXPECT_EQ(overrides_text(node), R"({"c1":{"transform":{"rotation":[0.0,45.0,0.0]}},"c2":"deleted"})");
    EXPECT_EQ(message_of(restore_baked_generator(scene, context, source)), "Crate is not a baked generator");
}

TEST_F(LifecycleTest, DetachedOutputsLeaveTheirNodesControl) {
    const uint32_t node = create("entities", 2);
    const uint32_t c0 = outputs_of(scene, node).at("c0");
    // An entry below c0 is planted by hand. Detaching has to clear such nested keys too, which is
    // why the text afterwards holds nothing but c0 as detached.
    object_with_id(scene, node)->generator->overrides["c0/x"] =
        Override{Override::Kind::Deleted, JsonValue()};
    GeneratedTag tag = detach_generated_output(scene, c0).value();
    EXPECT_EQ(tag.key, "c0");
    EXPECT_EQ(overrides_text(node), R"({"c0":"detached"})");
    object_with_id(scene, c0)->name = "Mine";
    // The key is marked detached, so the run neither overwrites the renamed object nor makes a new
    // c0 beside it. That leaves c1 as the one output.
    ASSERT_TRUE(run_generator_node(scene, context, node).ok());
    EXPECT_EQ(object_with_id(scene, c0)->name, "Mine");
    EXPECT_EQ(outputs_of(scene, node).size(), 1u);
    EXPECT_EQ(message_of(detach_generated_output(scene, c0)),
              fmt::format("Entity {} is not a generated output", c0));

    // Freezing blocks even a direct run, with an error instead of a silent skip.
    object_with_id(scene, node)->generator->frozen = true;
    EXPECT_EQ(message_of(run_generator_node(scene, context, node)),
              fmt::format("Generator {} is frozen; unfreeze it to regenerate", node));
}

TEST_F(LifecycleTest, ChainsRegenerateInOrder) {
    const uint32_t a = create("entities", 2);
    // The second node copies an output of the first, so it depends on it and must run after it.
    const uint32_t b = create("entities", 2, outputs_of(scene, a).at("c1"));
    EXPECT_EQ(generator_order(scene).value(), (std::vector<uint32_t>{a, b}));
    // Staleness is judged against an earlier scene, so the snapshot is taken while both nodes are
    // current.
    const Scene before = scene;

    // Moving the source makes nothing stale: the returned list of regenerated nodes is empty.
    object_with_id(scene, source)->transform.position = {7, 7, 7};
    EXPECT_TRUE(regenerate_stale_generators(scene, context, before).value().empty());

    // The change reaches the second node only through the first one's c1, yet both are listed in
    // dependency order. 0.125 is a power of two, so the float comparison below can be exact.
    object_with_id(scene, source)->material.roughness = 0.125f;
    EXPECT_EQ(regenerate_stale_generators(scene, context, before).value(), (std::vector<uint32_t>{a, b}));
    // Had the second node run first, it would have copied the old roughness from c1.
    for (const auto& [key, id] : outputs_of(scene, b)) {
        EXPECT_EQ(object_with_id(scene, id)->material.roughness, 0.125f) << key;
    }
    EXPECT_TRUE(generator_node_is_current(scene, a));
    EXPECT_TRUE(generator_node_is_current(scene, b));

    // A failing re-run names its node.
    const Scene current = scene;
    // Both nodes were current when the snapshot was taken, so this edit is the upstream change
    // that sets off the run.
    object_with_id(scene, source)->material.roughness = 0.5f;
    set_project_generators(
        {std::make_shared<testing::CopiesOp>(), std::make_shared<testing::CopiesOp>("project.x")});
    // 200000 is above the limit of 100000, so the first node fails, and its name is put in front
    // of the operation's own message.
    object_with_id(scene, a)->generator->params.insert_or_assign("count", JsonValue(200000));
    EXPECT_EQ(message_of(regenerate_stale_generators(scene, context, current)),
              "Regenerating Copies 1 after an upstream change: Parameter count: must be within 0..=100000");
}

TEST_F(LifecycleTest, ApplyingRefusesBeforeTheSceneChanges) {
    const uint32_t node = create("entities", 2);
    struct Case {
        std::string param;
        std::string mode;
        std::string expected;
    };
    // The first case makes the operation emit c0 twice. The second announces an instance key at
    // position 2 while the list holds 2 instances, whose valid positions are 0 and 1.
    const std::vector<Case> cases = {
        {"repeat", "entities", "Output key c0 appears more than once"},
        {"extra_instance", "instances",
         "Override main/extra: Output main has 2 instances; instance key extra is at position 2"},
    };
    for (const Case& c : cases) {
        Scene copy = scene;
        Generator record = *object_with_id(copy, node)->generator;
        record.params.insert_or_assign(c.param, JsonValue(true));
        record.params.insert_or_assign("mode", JsonValue(c.mode));
        // Both cases carry this patch. In the first the repeated key is reported instead, although
        // no output called main exists there to receive the patch.
        record.overrides["main/extra"] =
            Override{Override::Kind::Patch, parse_text(R"({"position":[1,1,1]})")};
        const Scene unchanged = copy;
        EXPECT_EQ(message_of(apply_generator_node(copy, context, node, record)), c.expected);
        // Results and overrides have to be checked before anything is written. A refusal halfway
        // through would leave the scene with part of the new outputs.
        EXPECT_EQ(copy, unchanged) << c.param;
    }
    Generator record = *object_with_id(scene, node)->generator;
    record.overrides["c1"] = Override{Override::Kind::Patch, parse_text(R"({"name":5})")};
    // A name must be text, so the number 5 is refused. Comparing the first 12 characters pins the
    // key in the message and leaves the rest of the wording free.
    EXPECT_EQ(message_of(apply_generator_node(scene, context, node, record)).substr(0, 12), "Override c1:");
}

TEST(GeneratedMeshTest, MeshesAreWrittenOnceAndUnreferencedOnesRemoved) {
    testing::register_test_ops();
    Scene scene = empty_scene();
    NodeCreateRequest request;
    request.op = "project.box";
    // Without a project folder there is nowhere to write the mesh file. The request is passed as a
    // copy, since the same one is used again below with a real folder.
    EXPECT_EQ(
        message_of(create_generator_node(scene, GenerationContext{"Generated/a", std::nullopt}, request)),
        "Generators that build meshes need a project folder");

    auto dir = TempDir::create(::testing::TempDir(), {"zerel-procgen-test-"}).value();
    const std::filesystem::path root = dir.path();
    const GenerationContext context = generation_context(root, root / "Scenes" / "Forest Edge.zerel");
    // The folder comes from the scene's path alone; no scene file is ever saved at that path in
    // this test.
    EXPECT_EQ(context.mesh_folder, "Generated/Forest_Edge");
    const uint32_t node = create_generator_node(scene, context, request).value();
    const Object& body = *object_with_id(scene, outputs_of(scene, node).at("body"));
    ASSERT_TRUE(body.mesh.has_value());
    EXPECT_TRUE(body.mesh->path.starts_with(fmt::format("Generated/Forest_Edge/{}-", node)));
    EXPECT_EQ(body.mesh->triangles, 12u);
    const std::filesystem::path file = root / body.mesh->path;
    EXPECT_EQ(load_model_asset(file)->parts.size(), 1u);
    // The same content gives the same path, so the second run must leave the existing file
    // untouched. An unchanged write time is the evidence.
    const auto written = std::filesystem::last_write_time(file);
    ASSERT_TRUE(run_generator_node(scene, context, node).ok());
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    // A second scene of the same name elsewhere shares the folder and keeps
    // the mesh it refers to; a stray file goes.
    std::filesystem::create_directories(root / "Other");
    // This scene has no generator, just a plain mesh object pointing at the file. Such a reference
    // must protect the mesh as well.
    Scene other = empty_scene();
    const uint32_t holder = other.add_object(PrimitiveKind::Mesh).value();
    object_with_id(other, holder)->mesh = body.mesh;
    ASSERT_TRUE(save_scene_file(other, root / "Other" / "Forest Edge.zerel").ok());
    // A directory whose name ends like a mesh file, to check that the suffix alone does not decide
    // what is removed.
    std::filesystem::create_directories(root / "Generated" / "Forest_Edge" / "folder.zerelasset");
    for (const char* name : {"stray.zerelasset", ".zerelasset", "notes.txt"}) {
        std::FILE* f = std::fopen((root / "Generated" / "Forest_Edge" / name).c_str(), "w");
        std::fclose(f);
    }
    const std::filesystem::path saved = root / "Scenes" / "Forest Edge.zerel";
    MeshReferences referenced;
    // The one scene file on disk is the one under Other, so the single reference found must have
    // been read from there.
    ASSERT_TRUE(collect_project_mesh_references(root, context.mesh_folder, saved, referenced).ok());
    EXPECT_EQ(referenced, (MeshReferences{body.mesh->path}));
    // Three unreferenced entries end in .zerelasset, one of them a directory, and 2 are removed.
    // The mesh survives through its reference and notes.txt through its different suffix.
    EXPECT_EQ(
        remove_unreferenced_generated_meshes(context.project_root, context.mesh_folder, referenced).value(),
        2u);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(root / "Generated" / "Forest_Edge" / "notes.txt"));
    // No project folder, or a mesh folder that does not exist, means nothing to clean up: the
    // result is 0 and not an error.
    EXPECT_EQ(remove_unreferenced_generated_meshes(std::nullopt, context.mesh_folder, {}).value(), 0u);
    EXPECT_EQ(remove_unreferenced_generated_meshes(root, "Generated/none", {}).value(), 0u);
}

TEST(GenerationContextTest, SceneNamesBecomeMeshFolders) {
    // The last extension goes, then spaces and dots become underscores, while hyphens and accented
    // letters stay: "level-2.final.zerel" becomes "level-2.final" and then "level-2_final". A path
    // that yields no usable name falls back to "scene".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Scenes/Forest Edge.zerel", "Generated/Forest_Edge"},
        {"Scenes/level-2.final.zerel", "Generated/level-2_final"},
        {"Scenes/Café.zerel", "Generated/Café"},
        {"Scenes/.zerel", "Generated/_zerel"},
        {"", "Generated/scene"},
        {"Scenes/..", "Generated/scene"},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(generation_context("/project", path).mesh_folder, folder) << path;
    }
}

TEST(BaseStoreTest, RemembersFirstTextsAndEmptiesWhole) {
    base_store_clear();
    // The first text for a key is kept. "{}" counts 2 bytes; had "[1]" replaced it, the total
    // would be 3.
    base_store_remember(1, "{}");
    base_store_remember(1, "[1]");
    EXPECT_EQ(base_store_total(), 2u);
    EXPECT_EQ(lookup_base_value(1), JsonValue(JsonMap{}));
    // 2 bytes are in use, so this text fills the store to exactly its budget, which is still
    // allowed.
    base_store_remember(2, std::string(kBaseStoreBudget - 2, ' '));
    EXPECT_EQ(base_store_total(), kBaseStoreBudget);
    // One byte over the budget drops everything, then the new text goes in, so the total is 1. A
    // caller must therefore be ready for a lookup that finds nothing.
    base_store_remember(3, "1");
    EXPECT_EQ(base_store_total(), 1u);
    EXPECT_FALSE(lookup_base_value(1).has_value());
    base_store_clear();
}

}  // namespace
}  // namespace zerel
