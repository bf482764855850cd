// The hierarchy panel driven through synthetic input: clicks and double
// clicks on rows, a drag onto another row, Escape during a rename while
// another field holds the keyboard, a rename whose row scrolls away, and the
// name dialog and revert confirmation.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/json/json_writer.h"
#include "editor/command/edit_actions.h"
#include "editor/command/selection_actions.h"
#include "editor/tests/cmd_object_support.h"
#include "editor/tests/ui_raster.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/hierarchy/name_dialogs.h"
#include "editor/ui/ui_state.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

class HierarchyPanelTest : public CommandFixture {
protected:
    void body(FrameInput& input) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 400));
        ImGui::Begin("Hierarchy", nullptr, ImGuiWindowFlags_NoDecoration);
        hierarchy_panel(*app, state, input, cache);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(600, 100));
        ImGui::Begin("Form");
        ImGui::InputText("Other", &other);
        harness.note("Other");
        ImGui::End();
    }
    void play(const std::string& events) {
        Status sent = harness.send(R"({"events":)" + events + "}");
        ASSERT_TRUE(sent.ok()) << sent.error().message();
        harness.run_until_answered([this](FrameInput& input) { body(input); });
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) harness.frame([this](FrameInput& input) { body(input); });
    }
    // The click point of row `index` of the list (scrolled to the top).
    std::string row_point(int index, float fraction = 0.5f) {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).find("##hierarchy_rows") != std::string_view::npos)
                return "[100," +
                       std::to_string(window->Pos.y + kRowPitch * (static_cast<float>(index) + fraction) -
                                      window->Scroll.y) +
                       "]";
        ADD_FAILURE() << "no row list";
        return "[0,0]";
    }

    int row_of(uint32_t id) {
        const std::vector<uint32_t>& ids = cache.ids;
        return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }

    UiHarness harness;
    EditorUi state;
    HierarchyRowCache cache;
    std::string other;
};

TEST_F(HierarchyPanelTest, ClicksSelectAndADoubleClickStartsARename) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    frames(2);
    play(R"([{"click":)" + row_point(1) + "}]");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b}));
    EXPECT_TRUE(app->hierarchy_focused);
    play(R"([{"click":)" + row_point(0) + R"(,"modifiers":["ctrl"]}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b, a}));
    play(R"([{"click":)" + row_point(0) + R"(,"double":true}])");
    ASSERT_TRUE(app->hierarchy_rename);
    EXPECT_EQ(app->hierarchy_rename->entity, a);
    play(R"([{"key":"A","modifiers":["ctrl"]},{"text":"Crate"},{"key":"Enter"}])");
    EXPECT_FALSE(app->hierarchy_rename);
    EXPECT_EQ(object(a).name, "Crate");
}

TEST_F(HierarchyPanelTest, ArrowKeysMoveTheSelectionOnlyWhileTheListHasTheKeyboard) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    frames(2);
    play(R"([{"key":"Down"}])");  // no row clicked yet
    EXPECT_TRUE(app->selection.empty());
    play(R"([{"click":)" + row_point(0) + R"(},{"key":"Down"}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b}));
    play(R"([{"key":"Up","modifiers":["shift"]}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b, a}));
    play(R"([{"key":"Down","modifiers":["alt"]}])");  // Alt may be held, Ctrl may not
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b}));
    play(R"([{"key":"Up","modifiers":["ctrl"]}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b}));
    // Typing in a text field keeps the arrows for the field.
    play(R"([{"click":)" + harness.centre_of("Other") + R"(},{"key":"Down"}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b}));
}

// The note of an empty list is 11-point text in the dim grey: its glyphs stay within the height that
// text takes at 11 points, wrapped to the panel.
TEST_F(HierarchyPanelTest, EmptyListNoteIsSmallDimText) {
    ASSERT_TRUE(app->scene.objects.empty());
    frames(2);
    const char* note =
        "No entities yet. Add one with + above or the Create menu, or drag a model in from the "
        "project panel.";
    const ImGuiWindow* panel = ImGui::FindWindowByName("Hierarchy");
    ASSERT_NE(panel, nullptr);
    // The note is the last run of dim vertices; the heading and the search hint come before it.
    const ImVector<ImDrawVert>& vertices = panel->DrawList->VtxBuffer;
    const auto dim = [](const ImDrawVert& vertex) { return vertex.col == IM_COL32(134, 141, 159, 255); };
    int last = vertices.Size - 1;
    while (last >= 0 && !dim(vertices[last])) --last;
    float top = FLT_MAX, bottom = -FLT_MAX;
    for (int i = last; i >= 0 && dim(vertices[i]); --i) {
        top = std::min(top, vertices[i].pos.y);
        bottom = std::max(bottom, vertices[i].pos.y);
    }
    ASSERT_LT(top, bottom) << "the note is drawn in (134, 141, 159)";
    const float wrap = panel->ContentRegionRect.GetWidth();
    const float height = ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, wrap, note).y;
    EXPECT_LE(bottom - top, height);
}

TEST_F(HierarchyPanelTest, DraggingARowOntoAnotherMovesIt) {
    const uint32_t a = add(PrimitiveKind::Empty, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    frames(2);
    app->selection = {a};
    play(R"([{"drag":[)" + row_point(1) + "," + row_point(0) + "]}]");
    EXPECT_EQ(object(b).parent, a);
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{a}));  // dragging an unselected row keeps it
    EXPECT_TRUE(app->hierarchy_expanded.contains(a));
    // Dropped on the upper quarter of A: before it, at the top level.
    play(R"([{"drag":[)" + row_point(1) + "," + row_point(0, 0.1f) + "]}]");
    EXPECT_FALSE(object(b).parent);
    EXPECT_EQ(app->scene.objects.front().id, b);
    // Onto the header row or the empty area below the list: to the top level.
    for (const std::string& target : {std::string("[100,380]"), row_point(-1, 0.15f)}) {
        play(R"([{"drag":[)" + row_point(row_of(b)) + "," + row_point(row_of(a)) + "]}]");
        ASSERT_EQ(object(b).parent, a);
        play(R"([{"drag":[)" + row_point(row_of(b)) + "," + target + "]}]");
        EXPECT_FALSE(object(b).parent) << target;
    }
}

TEST_F(HierarchyPanelTest, ASecondaryClickSelectsTheRowAndItsMenuActsOnTheSelection) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    add(PrimitiveKind::Cube, "C");
    frames(2);
    app->selection = {a, b};
    play(R"([{"click":)" + row_point(2) + R"(,"button":"secondary"}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{3}));
    app->selection = {a, b};
    // A press elsewhere closes the first menu; a selected row keeps the selection.
    play(R"([{"click":[900,800]},{"click":)" + row_point(0) + R"(,"button":"secondary"}])");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{a, b}));
    // The third item of the open menu: "Delete 2 entities".
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(window->Name).starts_with("##Popup_") && window->Active) menu = window;
    ASSERT_TRUE(menu);
    const float pitch = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const float y = menu->Pos.y + ImGui::GetStyle().WindowPadding.y + 2.5f * pitch;
    play(R"([{"click":[)" + std::to_string(menu->Pos.x + 40.0f) + "," + std::to_string(y) + "]}]");
    EXPECT_EQ(app->scene.objects.size(), 1u);
    EXPECT_TRUE(app->selection.empty());
}

TEST_F(HierarchyPanelTest, EscapeCancelsARenameWhileAnotherFieldHasTheKeyboard) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    frames(2);
    play(R"([{"click":)" + harness.centre_of("Other") + "}]");
    // The rename field is shown but has never held the keyboard.
    app->hierarchy_rename = HierarchyRename{"Typed", a, false};
    const uint64_t revision = app->revision;
    play(R"([{"key":"Escape"}])");
    EXPECT_FALSE(app->hierarchy_rename);
    EXPECT_EQ(object(a).name, "A");
    EXPECT_EQ(app->revision, revision);
}

TEST_F(HierarchyPanelTest, ARenameWhoseRowScrollsAwayIsCommitted) {
    for (int i = 0; i < 60; ++i) add(PrimitiveKind::Cube, "Entity " + std::to_string(i));
    frames(2);
    app->selection = {1};
    app->hierarchy_seen_primary = 1;
    apply_hierarchy_action(*app, hierarchy_action::BeginRename{1}, {}, {});
    frames(2);
    play(R"([{"text":"X"}])");
    ASSERT_TRUE(app->hierarchy_rename);
    const std::string typed = app->hierarchy_rename->text;
    EXPECT_NE(typed, "Entity 0");
    play(R"([{"scroll":[0,-3000],"at":[100,250]}])");
    EXPECT_FALSE(app->hierarchy_rename);
    EXPECT_EQ(object(1).name, typed);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// The name dialog and the revert confirmation drawn once per frame.
// The same panel inside the whole UI pass, where the shell's keys and the other panels take part.
class HierarchyInPass : public ShellInput {
protected:
    std::string row_point(int index) {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).find("##hierarchy_rows") != std::string_view::npos)
                return "[" + std::to_string(window->Pos.x + 60.0f) + "," +
                       std::to_string(window->Pos.y + kRowPitch * (static_cast<float>(index) + 0.5f)) + "]";
        ADD_FAILURE() << "no row list";
        return "[0,0]";
    }
    bool menu_open() {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).starts_with("##Popup_") && window->Active) return true;
        return false;
    }
};

// Escape closes a row's context menu, and the next click on a row selects it at once.
TEST_F(HierarchyInPass, AClickAfterEscapeClosedTheContextMenuIsTaken) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    frame();
    frame();
    play(R"([{"click":)" + row_point(0) + R"(,"button":"secondary"}])");
    ASSERT_TRUE(menu_open());
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{a}));
    play(R"([{"key":"Escape"}])");
    frame();
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(keep_ui_screenshot("hierarchy-after-escape.png"));
    play(R"([{"click":)" + row_point(1) + "}]");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{b}));
}

class NameDialogTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        app->command_dispatcher = [this](EditorApp&, std::string_view name, JsonValue arguments) {
            commands.push_back(std::string(name) + " " + json_to_compact_text(arguments));
            return fail ? std::nullopt : std::optional<JsonValue>(JsonValue(JsonMap()));
        };
    }
    void play(const std::string& events) {
        Status sent = harness.send(R"({"events":)" + events + "}");
        ASSERT_TRUE(sent.ok()) << sent.error().message();
        harness.run_until_answered([this](FrameInput&) { show_file_dialogs(*app); });
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) harness.frame([this](FrameInput&) { show_file_dialogs(*app); });
    }
    // A point near the lower left corner of a dialog: its first button.
    std::string first_button(const char* name) {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(window->Name).find(name) != std::string_view::npos && window->Active)
                return "[" + std::to_string(window->Pos.x + 24.0f) + "," +
                       std::to_string(window->Pos.y + window->Size.y - 20.0f) + "]";
        ADD_FAILURE() << "no dialog " << name;
        return "[0,0]";
    }

    UiHarness harness;
    std::vector<std::string> commands;
    bool fail = false;
};

TEST_F(NameDialogTest, EnterConfirmsFailuresKeepItOpenEscapeCancels) {
    app->selection = {kPlayerSpawnMarker};
    open_save_prefab_dialog(*app, true);
    EXPECT_EQ(app->file_dialog->hint, "Saved to Assets/Prefabs/<name>.zerelprefab");
    frames(2);
    fail = true;
    play(R"([{"text":"Tree"},{"key":"Enter"}])");
    ASSERT_EQ(commands, (std::vector<std::string>{R"(prefab.save {"ids":[],"name":"Tree"})"}));
    ASSERT_TRUE(app->file_dialog);
    EXPECT_EQ(app->file_dialog->text, "Tree");
    fail = false;
    play(R"([{"click":)" + first_button("##name_dialog") + "}]");  // OK
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_FALSE(app->file_dialog);

    // The OK / Cancel row takes an Escape press as Cancel.
    open_save_prefab_dialog(*app);
    frames(2);
    play(R"([{"key":"Escape"}])");
    EXPECT_FALSE(app->file_dialog);
    EXPECT_EQ(commands.size(), 2u);
}

TEST_F(NameDialogTest, RevertRunsOnlyWhenConfirmed) {
    app->revert_confirm_open = true;
    frames(3);
    play(R"([{"key":"Escape"}])");
    EXPECT_TRUE(app->revert_confirm_open) << "only Revert or Cancel ends the confirmation";
    EXPECT_TRUE(commands.empty());
    frames(1);
    play(R"([{"click":)" + first_button("##revert_dialog") + "}]");
    EXPECT_FALSE(app->revert_confirm_open);
    EXPECT_EQ(commands, (std::vector<std::string>{"scene.revert {}"}));
}

}  // namespace
}  // namespace zerel::editor
