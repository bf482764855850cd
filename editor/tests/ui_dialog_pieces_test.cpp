// The dialog and panel pieces, laid out in the harness.
#include <gtest/gtest.h>

#include "editor/ui/dialog_pieces.h"
#include "editor/ui/ui_state.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

TEST(UiDialogPieces, RevertQuestionNamesOnlyTheFile) {
    // Only the last path component is named, so the folders /p/Scenes do not appear in the
    // question.
    EXPECT_EQ(revert_question("/p/Scenes/main.zerel"),
              "Reload main.zerel from disk? Unsaved changes and the undo history are lost.");
    // A path ending in a slash has an empty file name, which leaves two spaces after "Reload".
    EXPECT_EQ(revert_question("/p/Scenes/"),
              "Reload  from disk? Unsaved changes and the undo history are lost.");
    // The byte 0xFF never occurs in valid UTF-8; it comes out as U+FFFD, the three bytes EF BF BD,
    // so the question stays printable text.
    EXPECT_EQ(revert_question(std::filesystem::path("/p/\xff.zerel")),
              "Reload \xEF\xBF\xBD.zerel from disk? Unsaved changes and the undo history are lost.");
}

TEST(UiDialogPieces, FrameRatesWithoutDecimals) {
    // Rounded to the nearest whole number: cutting off the decimals would give 59.
    EXPECT_EQ(format_frame_rate(59.6f), "60");
    EXPECT_EQ(format_frame_rate(0.0f), "0");
    // The std::string makes this compare characters; two const char* would compare addresses.
    for (uint8_t choice : {0, 1, 2}) EXPECT_NE(std::string(scene_template_name(choice)), "");
    EXPECT_STREQ(scene_template_name(0), "First-person courtyard");
    EXPECT_STREQ(scene_template_name(2), "Empty");
}

TEST(UiDialogPieces, LayerRowClickFlipsOneBit) {
    UiHarness ui;
    // Bit 0 belongs to box "1", so a click on box "3" flips bit 2 and turns 0b001 into 0b101.
    uint8_t mask = 0b0000'0001;
    std::vector<bool> changed;
    auto body = [&](FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 120));  // wide enough for the label and all eight boxes
        ImGui::Begin("Inspector");
        // Each pass appends one result, so the vector's length also counts the passes drawn.
        changed.push_back(inspector_labeled_row("Affects layers", mask, false));
        ui.note("8");  // the row's last box
        ImGui::End();
    };
    // The row's position is known only after a pass has drawn it, hence the frame before this
    // lookup.
    ui.frame(body);
    std::optional<ImRect> row = ui.find("8");
    ASSERT_TRUE(row);
    // Boxes "1" to "8" stand left to right, equal in width; box "3" is five before the last.
    float box_width = (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                       ImGui::CalcTextSize("3").x + ImGui::GetStyle().ItemSpacing.x);
    float third_centre =
        row->Max.x - 5.0f * box_width - box_width / 2.0f - ImGui::GetStyle().ItemSpacing.x / 2.0f;
    std::string at = "[" + std::to_string(third_centre) + "," + std::to_string(row->GetCenter().y) + "]";
    changed.clear();
    ASSERT_TRUE(ui.send(R"({"events":[{"click":)" + at + "}]}").ok());
    ui.run_until_answered(body);
    EXPECT_EQ(mask, 0b0000'0101);
    // Answering the click may take several passes, but only one of them may report the change.
    EXPECT_EQ(std::count(changed.begin(), changed.end(), true), 1);
    // A pass without a click changes nothing.
    changed.clear();
    ui.frame(body);
    EXPECT_EQ(changed, std::vector<bool>{false});
    EXPECT_EQ(mask, 0b0000'0101);
}

TEST(UiDialogPieces, EnterInTheNameFieldConfirms) {
    UiHarness ui;
    std::string name;
    bool focus = true, confirm = false, cancel = false;
    auto body = [&](FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::Begin("Rename");
        name_entry_dialog_body("Rename", "A new name", name, focus, confirm, cancel);
        ImGui::End();
    };
    ui.frame(body);
    // The first pass uses up the focus request, so later passes do not ask for the keyboard again.
    EXPECT_FALSE(focus);
    ui.frame(body);
    ASSERT_TRUE(ui.send(R"({"events":[{"text":"Lamp"},{"key":"Enter"}]})").ok());
    ui.run_until_answered(body);
    EXPECT_EQ(name, "Lamp");
    EXPECT_TRUE(confirm);
    EXPECT_FALSE(cancel);
    // Enter while nothing holds the keyboard does not confirm.
    confirm = false;
    // The name is still "Lamp" here, so an empty name cannot be what holds the confirmation back.
    ASSERT_TRUE(ui.send(R"({"events":[{"key":"Enter"}]})").ok());
    ui.run_until_answered(body);
    EXPECT_FALSE(confirm);
}

TEST(UiDialogPieces, ImportWindowOpensAndStaysOpen) {
    EditorUi state;
    open_import_window(state);
    // The second call would close the window if opening were a toggle.
    open_import_window(state);
    EXPECT_TRUE(state.import_window_open);
}

}  // namespace
}  // namespace zerel::editor
