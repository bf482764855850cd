// The generator panel information: freshness verdicts in their order, the
// three variants, input choices, and the operations and button states of
// the action rows.
#include <gtest/gtest.h>

#include "editor/tests/gen_test_support.h"
#include "editor/ui/generators/panel_info.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {
namespace {

using command_testing::compact;
using command_testing::parse;

// The fixture base supplies `app` and the ids `node` (a generator entity) and `cube` (its source);
// this class adds only a shortcut to the node's generator.
class GeneratorPanelTest : public GeneratorAppFixture {
protected:
    // Looks the node up by id on each call instead of keeping a reference, because the tests
    // replace or edit app->scene and a stored reference would dangle. Both the entity and its
    // generator must exist, since neither is checked here.
    Generator& generator() { return *find_entity(app->scene, node)->generator; }
};

// Several cases break two things at once, so the reason that comes back shows which check runs
// first. An empty optional means the node is up to date.
TEST_F(GeneratorPanelTest, FreshnessVerdictsInOrder) {
    const std::string inputs_changed = "Inputs, upstream nodes or parameters changed since the last run";
    // Taken from the lookup's own error, so the test checks that the reason passes that text
    // through and does not depend on its wording.
    const std::string unknown = find_generator_op("project.gone").error().one_line();
    struct Case {
        const char* what;
        std::function<void(Scene&, Generator&)> change;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"fresh", [](Scene&, Generator&) {}, std::nullopt},
        {"unknown op before anything",
         [](Scene&, Generator& g) {
             // Op and version are both wrong here. If versions were compared first, the answer
             // would be "Op updated, regenerate?" and not the lookup error.
             g.op = "project.gone";
             g.op_version = 7;
         },
         unknown},
        {"version before stamp", [](Scene&, Generator& g) { g.op_version += 1; }, "Op updated, regenerate?"},
        {"version with changed inputs",
         [&](Scene& s, Generator& g) {
             // The version and a source's material change together, and the version text is
             // expected, so that check comes before the comparison of inputs.
             g.op_version += 1;
             find_entity(s, cube)->material.roughness = 0.1f;
         },
         "Op updated, regenerate?"},
        {"changed parameter", [](Scene&, Generator& g) { g.params.insert_or_assign("count", 9); },
         inputs_changed},
        {"frozen is still stale",
         [&](Scene& s, Generator& g) {
             // Freezing does not hide staleness: the same roughness change gives the same reason
             // as it would on an unfrozen node.
             g.frozen = true;
             find_entity(s, cube)->material.roughness = 0.1f;
         },
         inputs_changed},
    };
    // Each case edits the scene, so every round starts from a new clone of this copy and no change
    // leaks into the next case.
    const Scene original = app->scene.clone();
    for (const Case& c : cases) {
        app->scene = original.clone();
        // generator() has to be called after the scene is replaced, so that the reference points
        // into the new clone.
        c.change(app->scene, generator());
        EXPECT_EQ(generator_stale_reason(app->scene, node), c.reason) << c.what;
    }
    // An entity without a generator gets a message, not an empty optional, which callers would
    // read as up to date.
    EXPECT_EQ(generator_stale_reason(app->scene, cube), fmt::format("Entity {} is not a generator", cube));
}

TEST_F(GeneratorPanelTest, NodeInfoChoicesCountsPendingPatchAndPoints) {
    // A second node copying the first node's output: its outputs are choices of the first.
    NodeCreateRequest other;
    other.op = "array";
    other.inputs["source"] = cube;
    const uint32_t second =
        create_generator_node(app->scene, GenerationContext{"Generated/main", std::nullopt}, std::move(other))
            .value();
    // The entry for `node` is deliberately second. Taking the front entry would show {} in the
    // panel, so the match has to be by id.
    app->pending_generator_patches =
        std::vector<GeneratorPatch>{{second, parse("{}")}, {node, parse(R"({"seed":3})")}};
    // Point editing is one flag plus one id. The flag is on for both panels queried below, yet
    // only the one for `node` may report editing.
    app->edit_points = EditPoints{true, node};
    std::optional<GeneratorPanelInfo> info = generator_panel_info(*app, node);
    ASSERT_TRUE(info && std::holds_alternative<GeneratorNodeInfo>(*info));
    // Refers into `info`, so `info` must not be reassigned while `panel` is in use.
    const GeneratorNodeInfo& panel = std::get<GeneratorNodeInfo>(*info);
    std::vector<uint32_t> choice_ids;
    for (const EntityChoice& choice : panel.entity_choices) {
        choice_ids.push_back(choice.id);
        EXPECT_EQ(choice.marked, choice.id == second) << choice.id;
    }
    // The rule for choices, restated from the scene: everything except the node itself and the
    // objects it generated. Comparing vectors also pins the scene's order.
    std::vector<uint32_t> expected;
    for (const Object& object : app->scene.objects) {
        if (object.id != node && !(object.generated && object.generated->node == node))
            expected.push_back(object.id);
    }
    EXPECT_EQ(choice_ids, expected);
    // Makes sure the second node really is among the choices. Without this, the marked check in
    // the loop could pass with no marked entry at all.
    EXPECT_EQ(std::count(choice_ids.begin(), choice_ids.end(), second), 1);
    EXPECT_EQ(panel.output_count, 1u);
    EXPECT_EQ(panel.override_count, 0u);
    EXPECT_FALSE(panel.stale_reason);
    ASSERT_TRUE(panel.pending_patch);
    EXPECT_EQ(compact(*panel.pending_patch), R"({"seed":3})");
    EXPECT_TRUE(panel.editing_points);
    EXPECT_FALSE(std::get<GeneratorNodeInfo>(*generator_panel_info(*app, second)).editing_points);
}

TEST_F(GeneratorPanelTest, GeneratedBakedAndNone) {
    // Ends up with the id of the last generated object in the scene; which one it is does not
    // matter to the checks.
    uint32_t output = 0;
    for (const Object& object : app->scene.objects)
        if (object.generated) output = object.id;
    // Only position.y changes, but the override is reported as the whole field, "transform".
    find_entity(app->scene, output)->transform.position.y = 2.0f;  // a hand edit
    std::optional<GeneratorPanelInfo> info = generator_panel_info(*app, output);
    ASSERT_TRUE(info && std::holds_alternative<GeneratedInfo>(*info));
    const GeneratedInfo& generated = std::get<GeneratedInfo>(*info);
    EXPECT_EQ(generated.generator_name, find_entity(app->scene, node)->name);
    EXPECT_EQ(generated.node, node);
    EXPECT_EQ(generated.overridden_fields, std::vector<std::string>{"transform"});

    // The node entity is gone: the name is empty, the node id stays.
    std::erase_if(app->scene.objects, [&](const Object& object) { return object.id == node; });
    // The info is built anew because the struct fetched earlier still holds the name from before
    // the node was erased.
    EXPECT_EQ(std::get<GeneratedInfo>(*generator_panel_info(*app, output)).generator_name, "");
    EXPECT_EQ(std::get<GeneratedInfo>(*generator_panel_info(*app, output)).node, node);

    // A baked record wins over a generator node.
    Object& both = *find_entity(app->scene, cube);
    // The entity gets a generator and a baked record at once, so the variant returned shows which
    // one is looked at first.
    both.generator = Generator{};
    both.baked = Baked{};
    both.baked->generator.op = "radial";
    // Two keys give an output count of 2, read from the record.
    both.baked->keys = {{5, "a"}, {6, "b"}};
    // Assigning `info` ends the life of the struct that `generated` refers to, so that reference
    // must not be used from here on.
    info = generator_panel_info(*app, cube);
    ASSERT_TRUE(info && std::holds_alternative<BakedInfo>(*info));
    EXPECT_EQ(std::get<BakedInfo>(*info).op, "radial");
    EXPECT_EQ(std::get<BakedInfo>(*info).output_count, 2u);

    // Both an unknown id and a plain entity give no panel. The new cube is found as the last
    // object because add_object appends.
    EXPECT_FALSE(generator_panel_info(*app, 999));
    (void)app->scene.add_object(PrimitiveKind::Cube);
    EXPECT_FALSE(generator_panel_info(*app, app->scene.objects.back().id));
}

// The expected texts list members alphabetically, so compare against that order when adding an
// operation.
TEST(GeneratorActionOperations, BuildersAndButtonStates) {
    EXPECT_EQ(compact(regenerate_operation(4)), R"({"id":4,"op":"regenerate"})");
    EXPECT_EQ(compact(bake_operation(4)), R"({"id":4,"op":"bake"})");
    EXPECT_EQ(compact(reset_overrides_operation(4)), R"({"id":4,"op":"reset_override"})");
    EXPECT_EQ(compact(reset_override_operation(4, "p0")), R"({"id":4,"key":"p0","op":"reset_override"})");
    EXPECT_EQ(compact(detach_operation(9)), R"({"id":9,"op":"detach"})");
    // The first argument is the present state, not the wanted one: false yields a patch that sets
    // frozen to true, and the other way round.
    EXPECT_EQ(compact(freeze_operation(false, 4)),
              R"({"id":4,"op":"update","patch":{"generator":{"frozen":true}}})");
    EXPECT_EQ(compact(freeze_operation(true, 4)),
              R"({"id":4,"op":"update","patch":{"generator":{"frozen":false}}})");
    // The ids are out of numeric order on purpose: operations must follow the given order, 7
    // before 3.
    const std::vector<uint32_t> nodes = {7, 3};
    EXPECT_EQ(compact(JsonValue(node_operations(nodes, regenerate_operation))),
              R"([{"id":7,"op":"regenerate"},{"id":3,"op":"regenerate"}])");
    EXPECT_EQ(compact(JsonValue(freeze_operations(nodes, false))),
              R"([{"id":7,"op":"update","patch":{"generator":{"frozen":true}}},)"
              R"({"id":3,"op":"update","patch":{"generator":{"frozen":true}}}])");

    struct Case {
        bool any_frozen, all_frozen, multi;
        size_t overrides;
        bool regenerate, reset;
        const char* freeze_label;
        const char* reset_label;
    };
    // The rows follow four rules. Regenerate needs no frozen node. Reset needs that too, plus
    // either several nodes or at least one override. The label is "Unfreeze" only when all are
    // frozen. The reset count is shown for a single node only. So one node with 0 overrides cannot
    // reset, while several nodes with 0 can.
    const Case cases[] = {
        {false, false, false, 0, true, false, "Freeze", "Reset overrides (0)"},
        {false, false, false, 2, true, true, "Freeze", "Reset overrides (2)"},
        {true, true, false, 2, false, false, "Unfreeze", "Reset overrides (2)"},
        {true, false, true, 0, false, false, "Freeze", "Reset overrides"},  // a mix freezes all
        {false, false, true, 0, true, true, "Freeze", "Reset overrides"},
        {true, true, true, 5, false, false, "Unfreeze", "Reset overrides"},
    };
    for (const Case& c : cases) {
        const GeneratorActionsState state =
            generator_actions_state(c.any_frozen, c.all_frozen, c.multi, c.overrides);
        EXPECT_EQ(state.regenerate, c.regenerate);
        EXPECT_EQ(state.reset_overrides, c.reset);
        EXPECT_EQ(state.freeze_label, c.freeze_label);
        EXPECT_EQ(state.reset_label, c.reset_label);
    }
}

}  // namespace
}  // namespace zerel::editor
