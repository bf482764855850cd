// The generator section of the inspector on a windowless toolkit context: a
// parameter dragged through the node inspector regenerates the node and is
// one undo step when the drag ends; the slider and decimals rules; the
// entity input picker; and Create ▸ Generator taking inputs from the
// selection. The node inspector is kept as a picture.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scene/object_lookup.h"
#include "editor/tests/gen_test_support.h"
#include "editor/ui/generators/create_menu.h"
#include "editor/ui/generators/node_inspector.h"
#include "editor/ui/inspector/inspector_panel.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/ui_state.h"
#include "ui_raster.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// Runs the inspector, and on request the generator menu, without a window, on the app that the
// base fixture sets up. Widgets are found by the names the probe notes while they are drawn.
class NodeInspectorUi : public GeneratorAppFixture {
protected:
    void SetUp() override {
        GeneratorAppFixture::SetUp();
        set_widget_probe([this](std::string_view name) { ui.note(std::string(name)); });
    }
    // The probe captures this fixture, so it is removed before the fixture is destroyed.
    void TearDown() override { set_widget_probe({}); }

    // One frame's content. The menu sits in a window of its own with a menu bar, because the
    // generator entries are drawn inside an open submenu.
    void body() {
        apply_inspector_edits(*app, 0.0f, 0.0f, true);
        if (menu) {
            ImGui::SetNextWindowPos(ImVec2(300.0f, 20.0f));
            ImGui::Begin("menus", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
            if (ImGui::BeginMenuBar()) {
                if (ImGui::BeginMenu("Generator")) {
                    generator_create_menu(*app);
                    ImGui::EndMenu();
                }
                // Noted whether or not the submenu is open, since a test has to find the closed
                // menu in order to click it.
                ui.note("Generator menu");
                ImGui::EndMenuBar();
            }
            ImGui::End();
        }
    }
    void frames(int count = 2) {
        for (int i = 0; i < count; ++i) ui.frame([this](FrameInput&) { body(); });
    }
    // Takes a JSON array of events, wraps it in a request and draws frames until the harness has
    // answered, so the events have been handled when it returns.
    void input(const std::string& events) {
        ASSERT_TRUE(ui.send(R"({"events":)" + events + "}").ok());
        ui.run_until_answered([this](FrameInput&) { body(); });
    }
    void click(const std::string& label) {
        ASSERT_TRUE(ui.find(label)) << label;
        input(R"([{"click":)" + ui.centre_of(label) + "}]");
    }
    // Dereferences the lookup directly, so the id must belong to an object in the scene.
    Object& object(uint32_t id) { return *find_object(app->scene.objects, id); }
    // The inspector: the narrow top-level window.
    static ImGuiWindow* inspector_window() {
        // Goes through the toolkit's windows and keeps the last one that is active, visible, not a
        // child and less than 600 pixels wide. The result is null when none fits, so callers check
        // it.
        ImGuiWindow* inspector = nullptr;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (window->Active && !window->Hidden && !(window->Flags & ImGuiWindowFlags_ChildWindow) &&
                window->Rect().GetWidth() < 600.0f)
                inspector = window;
        return inspector;
    }

    UiHarness ui;
    // Off by default, so that only the test of the menu draws the extra window.
    bool menu = false;
};

TEST_F(NodeInspectorUi, DraggedParameterRegeneratesAndIsOneUndoStep) {
    app->selection = {node};
    frames();
    ASSERT_TRUE(ui.find("count"));
    const size_t history = app->history.undo.size();
    const ImRect slider = *ui.find("count");
    // The drag starts 20 pixels inside the left edge and ends at the centre, at the same height. A
    // slider from x = 100 to x = 300 is dragged from 120 to 200.
    const std::string from =
        "[" + std::to_string(slider.Min.x + 20.0f) + "," + std::to_string(slider.GetCenter().y) + "]";
    const std::string to =
        "[" + std::to_string(slider.GetCenter().x) + "," + std::to_string(slider.GetCenter().y) + "]";
    input(R"([{"drag":[)" + from + "," + to + "]}]");
    settle();
    frames();
    // The node starts with a count of 3. The new value depends on the layout, so the test asks for
    // a change and then for as many outputs as the new count says.
    EXPECT_NE(count_param(), 3u);
    EXPECT_EQ(outputs(), count_param()) << "the node was evaluated with the new count";
    EXPECT_EQ(app->history.undo.size(), history + 1) << "the whole drag is one undo step";
}

TEST_F(NodeInspectorUi, StoredValueOfTheWrongKindStaysUntilItsSliderMoves) {
    Generator& generator = *object(node).generator;
    // Stores a float where the parameter is an integer, as a scene may hold it, and bypasses the
    // inspector. Drawing the slider must leave the stored kind alone.
    generator.params.insert_or_assign("count", JsonValue(2.5));
    app->selection = {node};
    frames();
    EXPECT_EQ(generator.params.find("count")->kind(), JsonValue::Kind::kFloat) << "showing never rewrites";
    // The second argument is the minimum: 2.5 becomes 1 and is not rounded to 2 or 3.
    EXPECT_EQ(read_int_param(JsonValue(2.5), 1), 1) << "a non-integer reads as min";
}

// Rows are "name · id", so two entities of one name can be told apart.
TEST_F(NodeInspectorUi, SourcePickerOffersNoGeneratorAndRebindsTheInput) {
    const uint32_t crate = app->scene.add_object(PrimitiveKind::Sphere).value();
    object(crate).name = "Crate";
    const uint32_t twin = app->scene.add_object(PrimitiveKind::Sphere).value();
    object(twin).name = "Crate";
    app->selection = {cube};
    create_generator_from_selection(*app, "grid");
    settle();
    const uint32_t grid = app->selection.back();
    // Creating the node moves the selection to it. If nothing had been created, the selection
    // would still end with the cube, and the checks on the grid's row would mean nothing.
    ASSERT_NE(grid, cube);
    app->selection = {node};
    frames();
    const std::string combo = "##source" + std::to_string(node);
    click(combo);
    // Builds the text of a picker row: an object "Crate" with id 7 gives "Crate · 7".
    auto row = [&](uint32_t id) { return object(id).name + " \u00B7 " + std::to_string(id); };
    EXPECT_TRUE(ui.find(row(crate)));
    EXPECT_TRUE(ui.find(row(twin)));
    EXPECT_FALSE(ui.find(row(grid))) << "a source is never a generator node";
    // Looks for the grid under its gear mark too, so that a generator listed with that prefix
    // would also be caught.
    EXPECT_FALSE(ui.find("\u2699 " + row(grid)));
    // Counted after the grid was created, so that only the change of the source is measured.
    const size_t history = app->history.undo.size();
    click(row(twin));
    settle();
    frames();
    EXPECT_EQ(find_generator_node(app->scene, node).value()->inputs.at("source"), twin);
    EXPECT_EQ(app->history.undo.size(), history + 1);
}

TEST(NodeInspectorRules, SliderScaleAndDecimals) {
    // The limit itself still gives a linear slider; the scale becomes logarithmic only above 1000.
    EXPECT_FALSE(param_slider_logarithmic(1000.0));
    EXPECT_TRUE(param_slider_logarithmic(1001.0));
    // Pairs of step and decimals. Small steps get enough places to show their first digit (0.05
    // needs 2), but no more than 4, as 0.00001 shows. Whole steps get none, and a step of 0 gets
    // 3.
    const std::pair<double, int> cases[] = {{0.25, 1}, {0.001, 3}, {0.00001, 4}, {0.0, 3},
                                            {5.0, 0},  {0.1, 1},   {0.05, 2}};
    for (const auto& [step, decimals] : cases) EXPECT_EQ(float_param_decimals(step), decimals) << step;
    // Entries of the wrong kind are dropped from an entity list and the rest keep their order. In
    // a vector the positions matter, so both the unreadable second part and the absent third
    // become 0.
    EXPECT_EQ(read_entities_param(command_testing::parse(R"([3, "x", 5])")), (std::vector<uint64_t>{3, 5}));
    EXPECT_EQ(read_vec3_param(command_testing::parse(R"([1, "y"])")), (std::array<double, 3>{1.0, 0.0, 0.0}));
}

TEST_F(NodeInspectorUi, CreateMenuTakesInputsFromTheSelection) {
    const uint32_t ground = app->scene.add_object(PrimitiveKind::Cube).value();
    // Sets the app's selection as a side effect and returns the inputs the operation would get
    // from it.
    auto inputs = [&](std::vector<uint32_t> selection, std::string_view op) {
        app->selection = std::move(selection);
        return generator_inputs_from_selection(*app, op);
    };
    // No value means the operation cannot be created from this selection. That differs from the
    // empty map on the next line: a heightfield needs no inputs and can be created with nothing
    // selected.
    EXPECT_FALSE(inputs({}, "scatter_area"));
    EXPECT_EQ(inputs({}, "heightfield"), JsonMap());
    EXPECT_FALSE(inputs({node}, "array")) << "a generator node is no source";
    EXPECT_FALSE(inputs({4294967295u}, "grid")) << "nor the player spawn";
    EXPECT_FALSE(inputs({cube}, "scatter_surface")) << "a surface needs a second entity";
    EXPECT_FALSE(inputs({node, ground}, "scatter_surface")) << "the other entity must not be a generator";
    std::optional<JsonMap> both = inputs({cube, ground}, "scatter_surface");
    ASSERT_TRUE(both);
    // The last selected entity is the primary one, so {cube, ground} makes the ground the surface
    // and leaves the cube as the source.
    EXPECT_EQ(both->find("surface")->as_unsigned(), ground) << "the primary is the surface";
    EXPECT_EQ(both->find("source")->as_unsigned(), cube);

    // Through the submenu: Scatter with the cube selected.
    app->selection = {cube};
    menu = true;
    frames();
    const size_t history = app->history.undo.size();
    // The entries exist only while the submenu is open, so it has to be opened before "Scatter"
    // can be found.
    click("Generator menu");
    ASSERT_TRUE(ui.find("Scatter"));
    click("Scatter");
    settle();
    ASSERT_EQ(app->selection.size(), 1u);
    // The new node replaces the cube as the only selected object, which is how the test learns its
    // id.
    const uint32_t created = app->selection.front();
    const Object* scatter = find_object(app->scene.objects, created);
    ASSERT_TRUE(scatter && scatter->generator);
    EXPECT_EQ(scatter->generator->op, "scatter_area");
    EXPECT_EQ(scatter->generator->inputs.at("source"), cube);
    EXPECT_TRUE(app->hierarchy_expanded.contains(created));
    EXPECT_EQ(app->history.undo.size(), history + 1);
}

TEST_F(NodeInspectorUi, ScreenshotOfTheNodeInspector) {
    app->selection = {node};
    frames(3);
    ImGuiWindow* inspector = inspector_window();
    ASSERT_TRUE(inspector);
    // The action row wraps rather than running past the panel's edge.
    for (const char* label : {"Regenerate", "Bake", "Freeze", "Reset overrides"}) {
        std::optional<ImRect> button = ui.find(label);
        ASSERT_TRUE(button) << label;
        // Compares with the inner rectangle, which leaves out the window's decorations, so a
        // button reaching under a scrollbar fails as well.
        EXPECT_LE(button->Max.x, inspector->InnerRect.Max.x) << label;
    }
    const ImRect rect = inspector->Rect();
    EXPECT_TRUE(keep_ui_screenshot("generator-node-inspector.png", &rect));
}

// In the whole UI pass: a frozen node whose parameters changed since its last run (so nothing
// regenerates it) says why under its label, as the hierarchy's mark does; an empty script name
// field shows its hint.
TEST_F(NodeInspectorUi, StaleNodeSaysWhyInTheUiPass) {
    object(node).script = "";
    object(node).generator->frozen = true;
    app->selection = {node};
    EditorUi state;
    // Draws the complete interface instead of body(). The interface state lives outside the
    // lambda, so it carries over from frame to frame.
    auto pass = [&](FrameInput& in) { ui_pass(*app, state, in, {}); };
    for (int i = 0; i < 3; ++i) ui.frame(pass);
    const std::string warning = "\u26A0 Inputs, upstream nodes or parameters changed since the last run";
    // The same node without a change serves as the baseline: being frozen is not enough to bring
    // up the warning.
    EXPECT_FALSE(ui.find(warning)) << "a node that is up to date";
    // Written straight into the scene, past the inspector, so the parameters differ from those of
    // the last run.
    object(node).generator->params.insert_or_assign("count", 5);
    for (int i = 0; i < 3; ++i) ui.frame(pass);
    ASSERT_TRUE(ui.find(warning));
    EXPECT_TRUE(ui.find("GAMEPLAY SCRIPT"));
    ImGuiWindow* inspector = ImGui::FindWindowByName("Inspector");
    // If no window has that name, a fixed area is used, so a picture is still kept.
    const ImRect rect = inspector ? inspector->Rect() : ImRect(ImVec2(1200, 60), ImVec2(1500, 900));
    EXPECT_TRUE(keep_ui_screenshot("inspector-stale-node.png", &rect));
}

}  // namespace
}  // namespace zerel::editor
