// The generator node answer, its freshness verdict and the generator list
// entries, over a real array node.
#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "editor/command/answers.h"
#include "editor/command/query_builders.h"
#include "editor/tests/command_test_support.h"
#include "procgen/eval/create_node.h"
#include "procgen/ops/op_request.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::message_of;

// Builds a real array node over a cube and checks the JSON that describes it: the full answer, the
// stale verdict and the list entry. SetUp makes the cube entity 1 and creates the node, which
// leaves a tagged output at the end of the scene. Tests then change the recipe or append outputs
// directly in the scene without running the generator, so the answers have to detect the
// difference from the stored data.
class GeneratorAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = empty_scene();
        source = scene.add_object(PrimitiveKind::Cube).value();
        NodeCreateRequest request;
        request.op = "array";
        request.inputs["source"] = source;
        node = create_generator_node(scene, context, std::move(request)).value();
    }
    Object& at(uint32_t id) {
        for (Object& object : scene.objects) {
            if (object.id == id) return object;
        }
        throw std::runtime_error("missing");
    }

    Scene scene;
    uint32_t source = 0;
    uint32_t node = 0;
    GenerationContext context{"Generated/test", std::nullopt};
};

TEST_F(GeneratorAnswerTest, NodeAnswerAndFreshness) {
    JsonValue answer = generator_node_json(scene, node).value();
    const JsonMap& fields = answer.as_object();
    std::vector<std::string> keys;
    for (const JsonMember& member : fields) keys.push_back(member.key);
    // Both the set of keys and their alphabetical order are fixed here, so adding a field to the
    // answer means extending this list.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "output_count", "outputs", "recipe", "schema",
                                              "stale"}));
    // A null verdict means the node is up to date; otherwise the verdict is a text that gives the
    // reason.
    EXPECT_EQ(compact(*fields.find("stale")), "null");
    EXPECT_EQ(fields.find("schema")->kind(), JsonValue::Kind::kObject);
    EXPECT_EQ(fields.find("recipe")->as_object().find("op")->as_string(), "array");

    EXPECT_EQ(message_of(generator_node_json(scene, 999)), "Entity 999 not found");
    EXPECT_EQ(message_of(generator_node_json(scene, source)), "Entity 1 is not a generator");

    // Writing to the recipe directly runs nothing, so the outputs now belong to an older set of
    // parameters.
    at(node).generator->params.insert_or_assign("count", 9);
    EXPECT_EQ(compact(generator_node_freshness(scene, node)),
              R"("Inputs, upstream nodes or parameters changed since the last run")");
    // The changed count is still in place, yet the verdict now names the op: a version mismatch is
    // reported ahead of changed inputs.
    at(node).generator->op_version += 1;
    EXPECT_EQ(compact(generator_node_freshness(scene, node)), R"("Op updated, regenerate?")");
    // With an op that cannot be found the verdict is still a text, and the node answer still
    // succeeds with a null schema.
    at(node).generator->op = "project.gone";
    EXPECT_EQ(generator_node_freshness(scene, node).kind(), JsonValue::Kind::kString);
    EXPECT_EQ(compact(*generator_node_json(scene, node)->as_object().find("schema")), "null");
    // Asked about a plain cube, the freshness function returns the message as its verdict instead
    // of failing.
    EXPECT_EQ(generator_node_freshness(scene, source).as_string().substr(0, 8), "Entity 1");
}

TEST_F(GeneratorAnswerTest, OutputsAreCutAtFiveHundred) {
    // A copy, not a reference: push_back below may reallocate the vector and would leave a
    // reference dangling.
    Object output = scene.objects.back();
    ASSERT_TRUE(output.generated);
    uint32_t next = 100;
    for (int i = 0; i < 749; ++i) {
        // Ids from 100 up keep clear of those SetUp assigned, and each copy gets its own key, so
        // no two outputs share an identity.
        output.id = next++;
        output.generated->key = fmt::format("extra {}", i);
        scene.objects.push_back(output);
    }
    JsonValue answer = generator_node_json(scene, node).value();
    // The one real output plus 749 copies make 750. The count reports them in full while the list
    // stops at 500.
    EXPECT_EQ(answer.as_object().find("output_count")->as_unsigned(), 750u);
    EXPECT_EQ(answer.as_object().find("outputs")->as_array().size(), 500u);
}

TEST_F(GeneratorAnswerTest, ListEntries) {
    // The cube is not a generator and 999 does not exist; both are skipped without an error, which
    // leaves one entry for three ids.
    const uint32_t ids[] = {source, 999, node};
    JsonArray entries = generator_list_entries(ids, scene);
    ASSERT_EQ(entries.size(), 1u);
    const JsonMap& entry = entries[0].as_object();
    std::vector<std::string> keys;
    for (const JsonMember& member : entry) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"dependencies", "frozen", "id", "name", "op", "outputs",
                                              "overrides", "stale"}));
    EXPECT_EQ(entry.find("id")->as_unsigned(), node);
    // In a list entry outputs is a number, whereas the node answer holds an array under the same
    // key.
    EXPECT_EQ(entry.find("outputs")->as_unsigned(), 1u);
    EXPECT_EQ(compact(*entry.find("stale")), "null");
    // Built-in ops are never requested for a project regeneration.
    EXPECT_TRUE(project_generator_requests(scene).empty());
}

}  // namespace
}  // namespace zerel
