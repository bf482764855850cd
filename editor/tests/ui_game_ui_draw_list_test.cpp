// The game UI's shapes on a toolkit draw list: colours un-premultiplied,
// meshes copied vertex for vertex, clip rect pushed and popped.
#include <gtest/gtest.h>

#include "editor/tests/ui_test_harness.h"
#include "editor/ui/game_ui_draw_list.h"
#include "game-ui/headless_toolkit.h"
#include "game-ui/painter.h"

namespace zerel::editor {
namespace {

TEST(GameUiDrawList, StraightColours) {
    EXPECT_EQ(straight_color({128, 128, 128, 128}), IM_COL32(255, 255, 255, 128));
    EXPECT_EQ(straight_color({255, 128, 0, 255}), IM_COL32(255, 128, 0, 255));
    EXPECT_EQ(straight_color({0, 0, 0, 0}), 0u);
}

TEST(GameUiDrawList, PaintsAFrameIntoTheDrawList) {
    UiHarness ui;
    ui.frame([](FrameInput&) {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        const size_t clips_before = list._ClipRectStack.Size;
        {
            GameUiDrawListSink sink(list, ImGui::GetFont());
            HeadlessToolkit toolkit;
            GameUiPainter painter(toolkit);
            GameUiFrame frame;
            DecodedWidget box;
            box.widget.id = 1;
            box.widget.kind = static_cast<uint32_t>(GameUiKind::Rect);
            box.widget.flags = kGradientRadial;
            box.widget.size = {0.5f, 0.4f};
            box.widget.colors[3] = box.widget.colors[7] = 1;
            frame.widgets.push_back(box);
            DecodedWidget label;
            label.widget.id = 2;
            label.widget.size = {0.5f, 0.4f};
            label.text = "clicked 1";
            frame.widgets.push_back(label);
            const int vertices_before = list.VtxBuffer.Size;
            painter.paint(sink, {0, 0, 200, 100}, frame);
            // The radial mesh of a plain box is 289 vertices; the text adds glyph quads.
            EXPECT_GT(list.VtxBuffer.Size - vertices_before, 289);
            EXPECT_EQ(static_cast<size_t>(list._ClipRectStack.Size), clips_before + 1);
        }
        EXPECT_EQ(static_cast<size_t>(list._ClipRectStack.Size), clips_before);
    });
}

}  // namespace
}  // namespace zerel::editor
