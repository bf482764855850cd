// The shared pick lists in a toolkit frame: the entity choice list's rows
// for a "source" role, a click on another row and on the chosen one, and the
// add list that hides entries already chosen.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

#include "editor/ui/project/pick_lists.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

TEST(PickLists, EntityChoiceAndAddLists) {
    UiHarness harness;
    const std::vector<PickEntry> entries{{"Rock", 1, false}, {"Gen", 2, true}, {"Tree", 3, false}};
    std::optional<uint32_t> choice = 1;
    bool changed = false;
    float row_height = 0, first_y = 0;
    auto body = [&](FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("##picks", nullptr, ImGuiWindowFlags_NoDecoration);
        first_y = ImGui::GetCursorScreenPos().y + ImGui::GetTextLineHeight() / 2;
        row_height = ImGui::GetTextLineHeightWithSpacing();
        changed = entity_choice_list(entries, "source", choice) || changed;
        ImGui::End();
    };
    harness.frame(body);
    auto click_row = [&](int row) {
        ASSERT_TRUE(
            harness.send(fmt::format(R"({{"events":[{{"click":[60,{}]}}]}})", first_y + row * row_height))
                .ok());
        harness.run_until_answered(body);
        harness.frame(body);
    };
    click_row(0);  // the chosen row: nothing changes
    EXPECT_FALSE(changed);
    click_row(1);  // "Gen" is left out for a source, so the second row is "Tree"
    EXPECT_TRUE(changed);
    EXPECT_EQ(choice, 3u);

    std::vector<uint32_t> chosen{1, 2, 3};
    harness.frame([&](FrameInput&) {
        ImGui::Begin("##adds");
        entity_add_list(entries, chosen);
        EXPECT_EQ(ImGui::GetCursorPosY(), ImGui::GetCursorStartPos().y);  // nothing drawn
        ImGui::End();
    });
}

}  // namespace
}  // namespace zerel::editor
