// Which tiles of the window a paint draws again, and the draw data clipped to them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/ui/paint_damage.h"

namespace zerel::editor {
namespace {

// Two textures: ids the tiles only compare, never read.
int g_font = 0, g_picture = 0;
ImTextureID kFont = &g_font, kPicture = &g_picture;

struct Quad {
    float x0, y0, x1, y1;
    ImU32 colour = 0xffffffff;
    ImTextureID texture = kFont;
    ImVec4 clip{0, 0, 10000, 10000};
};

// Draw data of one list, each quad a draw command of its own, over a 200×100 framebuffer.
struct Paint {
    explicit Paint(const std::vector<Quad>& quads) : list(std::make_unique<ImDrawList>(nullptr)) {
        for (const Quad& q : quads) {
            ImDrawCmd command;
            command.ClipRect = q.clip;
            command.TextureId = q.texture;
            command.VtxOffset = unsigned(list->VtxBuffer.Size);
            command.IdxOffset = unsigned(list->IdxBuffer.Size);
            command.ElemCount = 6;
            for (ImVec2 corner :
                 {ImVec2(q.x0, q.y0), ImVec2(q.x1, q.y0), ImVec2(q.x1, q.y1), ImVec2(q.x0, q.y1)})
                list->VtxBuffer.push_back(ImDrawVert{corner, ImVec2(0, 0), q.colour});
            for (ImDrawIdx index : {0, 1, 2, 0, 2, 3}) list->IdxBuffer.push_back(index);
            list->CmdBuffer.push_back(command);
        }
        lists[0] = list.get();
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.DisplaySize = ImVec2(200, 100);
        data.FramebufferScale = ImVec2(1, 1);
    }
    PaintTiles tiles(uint64_t picture_version = 1, uint32_t width = 200, uint32_t height = 100) const {
        return PaintTiles::of(data, width, height,
                              [=](ImTextureID id) { return id == kPicture ? picture_version : 0; });
    }

    std::unique_ptr<ImDrawList> list;
    ImDrawList* lists[1] = {};
    ImDrawData data;
};

// A button in the first two tiles of the top row and a picture in the middle of the third row.
const Quad kButton{4, 4, 40, 20};
const Quad kPictureQuad{150, 70, 190, 90, 0xffffffff, kPicture};
constexpr PixelRect kButtonTiles{0, 0, 64, 32};
constexpr PixelRect kPictureTiles{128, 64, 64, 32};

TEST(PaintDamage, AnUnchangedPaintDrawsNothing) {
    const Paint paint({kButton, kPictureQuad});
    EXPECT_TRUE(paint.tiles().changed_since(paint.tiles()).empty());
}

TEST(PaintDamage, OnlyTheTilesOfWhatChangedAreDrawnAgain) {
    Quad lit = kButton;
    lit.colour = 0xff336699;
    Quad nudged = kButton;
    nudged.x1 += 1;  // still inside the same tiles
    Quad clipped = kButton;
    clipped.clip = ImVec4(0, 0, 30, 30);
    Quad moved = kButton;
    moved.y0 += 40, moved.y1 += 40;  // from the top row into the second
    struct Case {
        const char* what;
        std::vector<Quad> after;
        uint64_t picture_version;
        std::vector<PixelRect> rects;
    } cases[] = {
        {"a colour", {lit, kPictureQuad}, 1, {kButtonTiles}},
        {"a pixel more", {nudged, kPictureQuad}, 1, {kButtonTiles}},
        {"a smaller clip", {clipped, kPictureQuad}, 1, {kButtonTiles}},
        {"new pixels in the same texture", {kButton, kPictureQuad}, 2, {kPictureTiles}},
        {"a move to other tiles", {moved, kPictureQuad}, 1, {{0, 0, 64, 64}}},
        {"a quad gone", {kButton}, 1, {kPictureTiles}},
        {"the same quads in the other order", {kPictureQuad, kButton}, 1, {}},
    };
    const Paint before({kButton, kPictureQuad});
    for (const Case& c : cases) {
        const Paint after(c.after);
        EXPECT_EQ(after.tiles(c.picture_version).changed_since(before.tiles()), c.rects) << c.what;
    }
}

TEST(PaintDamage, OverlapsKeepTheirOrder) {
    // Two quads over the same tile: which one is on top changes its pixels.
    const Quad under{4, 4, 20, 20, 0xff0000ff}, over{8, 8, 24, 24, 0xff00ff00};
    EXPECT_EQ(Paint({over, under}).tiles().changed_since(Paint({under, over}).tiles()),
              (std::vector<PixelRect>{{0, 0, 32, 32}}));
}

TEST(PaintDamage, RectanglesAreCutAtTheFramebufferEdge) {
    // A change over the last, partial column and row of tiles, and an image of another size.
    const Paint before({kButton});
    const Paint after({kButton, Quad{180, 90, 200, 100}});
    EXPECT_EQ(after.tiles().changed_since(before.tiles()), (std::vector<PixelRect>{{160, 64, 40, 36}}));
    EXPECT_EQ(after.tiles().changed_since(before.tiles(1, 300, 100)),
              (std::vector<PixelRect>{{0, 0, 200, 100}}));
    EXPECT_EQ(after.tiles().changed_since(PaintTiles()), (std::vector<PixelRect>{{0, 0, 200, 100}}));
}

TEST(PaintDamage, ChangedTilesInColumnsMergeDownwards) {
    // A tall quad changes one column of tiles over every row: one rectangle, not four.
    const Paint before({kButton});
    const Paint after({kButton, Quad{100, 0, 110, 100}});
    EXPECT_EQ(after.tiles().changed_since(before.tiles()), (std::vector<PixelRect>{{96, 0, 32, 100}}));
}

TEST(PaintDamage, ScissorsAreTheBackendsWholePixels) {
    Paint paint({Quad{0, 0, 10, 10, 0xffffffff, kFont, ImVec4(10.5f, -4, 100.75f, 50)}});
    EXPECT_EQ(command_scissor(paint.data, paint.list->CmdBuffer[0]), (PixelRect{10, 0, 90, 50}));
    paint.list->CmdBuffer[0].ClipRect = ImVec4(190, 20, 400, 10);  // nothing left inside
    EXPECT_EQ(command_scissor(paint.data, paint.list->CmdBuffer[0]), PixelRect{});
}

TEST(PaintDamage, ClippedDrawDataDrawsOnlyInsideTheRectanglesAndIsGivenBack) {
    Paint paint({kButton, kPictureQuad});
    paint.list->CmdBuffer[0].ClipRect = ImVec4(0, 0, 100, 50);
    paint.list->CmdBuffer[1].ClipRect = ImVec4(120, 60, 200, 100);
    ImDrawCmd callback;
    callback.UserCallback = ImDrawCallback_ResetRenderState;
    paint.list->CmdBuffer.push_back(callback);
    {
        // The first rectangle meets only the button's clip, the second both.
        ClipDrawData clipped(paint.data, {{0, 0, 32, 32}, {64, 32, 96, 68}});
        const ImVector<ImDrawCmd>& commands = paint.list->CmdBuffer;
        ASSERT_EQ(commands.Size, 4);
        EXPECT_EQ(commands[0].TextureId, kFont);
        EXPECT_EQ(command_scissor(paint.data, commands[0]), (PixelRect{0, 0, 32, 32}));
        EXPECT_EQ(command_scissor(paint.data, commands[1]), (PixelRect{64, 32, 36, 18}));
        EXPECT_EQ(commands[2].TextureId, kPicture);
        EXPECT_EQ(commands[2].ElemCount, 6u);
        EXPECT_EQ(command_scissor(paint.data, commands[2]), (PixelRect{120, 60, 40, 40}));
        EXPECT_EQ(commands[3].UserCallback, ImDrawCallback_ResetRenderState);
    }
    ASSERT_EQ(paint.list->CmdBuffer.Size, 3);
    EXPECT_EQ(command_scissor(paint.data, paint.list->CmdBuffer[1]), (PixelRect{120, 60, 80, 40}));
}

}  // namespace
}  // namespace zerel::editor
