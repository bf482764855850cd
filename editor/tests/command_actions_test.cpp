// Command actions: keys, the one-shot runner, the collector's order and the
// Arrange entries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/dispatch.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::parse;

// A key is the command name, a blank and the arguments as compact JSON. Empty arguments add
// neither the blank nor the braces, so "{}" leaves just "history".
TEST(CommandActionTest, KeysFromTheArguments) {
    EXPECT_EQ(
        CommandAction::make("history", "Edit", "Undo", "Ctrl+Z", true, parse(R"({"action":"undo"})")).key,
        R"(history {"action":"undo"})");
    EXPECT_EQ(CommandAction::make("history", "Edit", "Undo", "", true, parse("{}")).key, "history");
    // make_owned builds its key by the same rule; the label "Box" has no part in it. Section and
    // order start at 0 until a caller sets them.
    CommandAction owned =
        CommandAction::make_owned("camera.focus", "Select entity", "Box", "", true, parse(R"({"ids":[3]})"));
    EXPECT_EQ(owned.key, R"(camera.focus {"ids":[3]})");
    EXPECT_EQ(owned.label, "Box");
    EXPECT_EQ(owned.section, 0);
    EXPECT_EQ(owned.order, 0);
}

TEST(CommandActionTest, CollectorFillsKeysAndSortsByGroupSectionOrder) {
    // The key defaults to empty so that an entry can ask finish_palette_actions to fill it in.
    auto entry = [](std::string_view group, uint8_t section, uint8_t order, std::string label,
                    std::string key = "") {
        CommandAction action;
        action.group = group;
        action.section = section;
        action.order = order;
        action.label = std::move(label);
        action.key = std::move(key);
        return action;
    };
    std::vector<CommandAction> actions;
    actions.push_back(entry("Scene", 1, 0, "Late scene", "k1"));
    actions.push_back(entry("Edit", 0, 2, "Edit b", "k2"));
    actions.push_back(entry("Scene", 0, 0, "Duplicate scene…"));
    actions.push_back(entry("Edit", 0, 1, "Edit a", "k3"));
    actions.push_back(entry("Scene", 0, 0, "Second of equals", "k4"));
    // This list runs parallel to the actions as pushed: index 2 holds "scene.duplicate" for the
    // third entry. The pairing has to be used before sorting moves the entries.
    const std::vector<std::string_view> commands = {"scene.new", "object.batch", "scene.duplicate",
                                                    "object.update", "scene.open"};
    // The keyless entry gets its command, a blank and its label; keys already set stay as they
    // are. Scene comes before Edit, so groups are not sorted by name, and the two Scene entries
    // with section 0 and order 0 come out in the order they were pushed.
    finish_palette_actions(actions, commands);
    std::vector<std::string> order;
    for (const CommandAction& action : actions) order.push_back(action.label + "|" + action.key);
    EXPECT_EQ(order,
              (std::vector<std::string>{"Duplicate scene…|scene.duplicate Duplicate scene…",
                                        "Second of equals|k4", "Late scene|k1", "Edit a|k3", "Edit b|k2"}));
}

TEST(ArrangeActionTest, PresetArguments) {
    struct Case {
        ArrangeAction action;
        std::string expected;
    };
    // Axis index 7 comes out as z: an index past the end falls to the last axis instead of
    // wrapping, as 7 modulo 3 would give y. The infinite step becomes null because JSON has no
    // infinity.
    for (const Case& c : std::initializer_list<Case>{
             {ArrangeAlign{0, ArrangeMode::Min, false},
              R"({"action":"align","axis":"x","mode":"min","to":"primary"})"},
             {ArrangeAlign{7, ArrangeMode::Max, true},
              R"({"action":"align","axis":"z","mode":"max","to":"selection"})"},
             {ArrangeDistribute{1}, R"({"action":"distribute","axis":"y"})"},
             {ArrangeDropToGround{}, R"({"action":"drop_to_ground"})"},
             {ArrangeSnapToGrid{0.25f}, R"({"action":"snap_to_grid","step":0.25})"},
             {ArrangeSnapToGrid{std::numeric_limits<float>::infinity()},
              R"({"action":"snap_to_grid","step":null})"},
         }) {
        EXPECT_EQ(compact(arrange_action_arguments(c.action)), c.expected);
    }
}

TEST(ArrangeActionTest, FourteenEntriesAndWhenTheyAreEnabled) {
    const uint32_t one[] = {4};
    std::vector<CommandAction> actions;
    // The entries have fixed places: alignments at 0 to 8, distributions from 9, ground at 12 and
    // grid at 13. An alignment sits at axis * 3 + mode, so Y center is 1 * 3 + 1 = 4.
    append_arrange_actions(one, true, 0.25f, actions);
    ASSERT_EQ(actions.size(), 14u);
    EXPECT_EQ(actions[0].label, "Align X min to the primary");
    EXPECT_EQ(actions[4].label, "Align Y center to the primary");
    EXPECT_EQ(actions[4].section, 1);
    EXPECT_EQ(actions[9].label, "Distribute along X");
    EXPECT_EQ(actions[13].label, "Snap positions to the 0.25 m grid");
    EXPECT_EQ(actions[13].key, R"(object.arrange {"action":"snap_to_grid","step":0.25})");
    EXPECT_EQ(actions[0].key, R"(object.arrange {"action":"align","axis":"x","mode":"min","to":"primary"})");
    // One entity has nothing to align to or to be spread between, so the first twelve are off.
    // Ground and grid act on each entity alone and stay on.
    for (size_t i = 0; i < 12; ++i) EXPECT_FALSE(actions[i].enabled) << actions[i].label;
    EXPECT_TRUE(actions[12].enabled);
    EXPECT_TRUE(actions[13].enabled);

    const uint32_t three[] = {4, 5, 6};
    // The function appends, so the list is emptied first; otherwise index 13 would still be the
    // 0.25 m entry and the enabled entries of the first call would fail the loop.
    actions.clear();
    append_arrange_actions(three, false, 1.0f, actions);
    for (const CommandAction& action : actions) EXPECT_FALSE(action.enabled) << action.label;  // play mode
    EXPECT_EQ(actions[13].label, "Snap positions to the 1 m grid");
}

class ActionRunnerTest : public editor::AppFixture {};

TEST_F(ActionRunnerTest, RunnerRunsTheCommandAndTheCollectorWalksTheTable) {
    Scene start = empty_scene();
    (void)start.add_object(PrimitiveKind::Cube);
    (void)start.add_object(PrimitiveKind::Cube);
    // The cubes have the same size, so their right faces meet when their x positions are equal;
    // entity 1 has to go from 0 to 3.
    start.objects.back().transform.position = {3.0f, 0.0f, 0.0f};
    save_scene(project / "Scenes" / "main.zerel", start);
    std::unique_ptr<editor::EditorApp> app = make_app(project / "Scenes" / "main.zerel");
    ASSERT_TRUE(app);
    // The last id is the primary, so entity 2 stays in place and entity 1 moves.
    app->selection = {1, 2};
    std::vector<CommandAction> actions = collect_palette_actions(*app, true);
    auto arrange = std::find_if(actions.begin(), actions.end(), [](const CommandAction& a) {
        return a.label == "Align X max to the primary";
    });
    ASSERT_NE(arrange, actions.end());
    EXPECT_EQ(arrange->group, "Arrange");
    EXPECT_TRUE(arrange->enabled);
    // Running it reaches dispatch and commits one step: entity 1 moves to the
    // primary's right edge.
    const uint64_t before = app->revision;
    arrange->runner(*app);
    EXPECT_EQ(app->revision, before + 1);
    EXPECT_EQ(app->scene.objects[0].transform.position.x, 3.0f);
    // Written straight into the scene, this leaves the revision alone and gives the alignment
    // something to do again. Without it, an unchanged revision could just mean that entity 1 was
    // already aligned.
    app->scene.objects[0].transform.position.x = 0.0f;
    arrange->runner(*app);  // one-shot: the second call does nothing
    EXPECT_EQ(app->revision, before + 1);
}

}  // namespace
}  // namespace zerel
