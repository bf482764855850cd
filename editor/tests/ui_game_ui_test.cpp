// The game UI in the editor: shapes on a toolkit draw list (colours un-premultiplied,
// meshes copied, clip pushed and popped) and buttons clicked through the toolkit.
#include <gtest/gtest.h>

#include <cmath>

#include "core/tests/test_folder.h"
#include "editor/tests/ui_test_harness.h"
#include "editor/ui/game_ui_draw_list.h"
#include "editor/ui/game_ui_glyph_atlas.h"
#include "editor/ui/game_ui_toolkit.h"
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

namespace zerel::editor {
namespace {

// The HUD of a game: one button in the game's look, one in the toolkit's.
GameUiFrame hud() {
    GameUiFrame frame;
    for (uint32_t id : {1u, 2u}) {
        DecodedWidget button;
        button.widget.id = id;
        button.widget.kind = static_cast<uint32_t>(GameUiKind::Button);
        button.widget.flags = id == 1 ? uint32_t(kCustomStyle) : 0u;
        button.widget.position = {0.1f, id == 1 ? 0.1f : 0.5f};
        button.widget.size = {0.25f, 0.1f};
        button.widget.colors[0] = button.widget.colors[3] = 1;
        button.text = id == 1 ? "Fire" : "Menu";
        frame.widgets.push_back(button);
    }
    return frame;
}

// One UI frame of `frame` painted over `target` of an 800 × 600 viewport window.
GameUiPaintOutput paint_in_viewport(UiHarness& ui, GameUiPainter& painter, const GameUiFrame& frame,
                                    const zerel::UiRect& target = {0, 0, 800, 600}) {
    GameUiPaintOutput out;
    ui.frame([&](FrameInput&) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 600});
        ImGui::Begin("Viewport", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        GameUiDrawListSink sink(*ImGui::GetWindowDrawList(), ImGui::GetFont());
        out = painter.paint(sink, target, frame);
        ImGui::End();
    });
    return out;
}

TEST(GameUiToolkit, ButtonsClickThroughTheToolkitWindow) {
    UiHarness ui(800, 600);
    int repaints = 0;
    ImGuiGameUiToolkit toolkit({nullptr, nullptr, [&] { ++repaints; }});
    GameUiPainter painter(toolkit);
    const GameUiFrame frame = hud();
    struct Step {
        ImVec2 pointer;
        bool down;
        uint32_t hovered, pressed, event;
    };
    const Step steps[] = {
        {{90, 45}, false, 1, 0, 0},  {{90, 45}, false, 1, 0, 0},   {{90, 45}, true, 1, 1, 0},
        {{90, 45}, false, 1, 0, 1},  {{90, 165}, false, 2, 0, 0},  {{90, 165}, true, 2, 2, 0},
        {{90, 165}, false, 2, 0, 2}, {{700, 500}, false, 0, 0, 0},
    };
    for (const Step& step : steps) {
        ImGui::GetIO().MousePos = step.pointer;
        ImGui::GetIO().MouseDown[0] = step.down;
        const GameUiPaintOutput out = paint_in_viewport(ui, painter, frame, {0, 0, 400, 300});
        if (&step == &steps[0]) continue;  // the toolkit hovers a window from its second frame
        EXPECT_EQ(out.hovered_widget, step.hovered) << step.pointer.y << " " << step.down;
        EXPECT_EQ(out.pressed_widget, step.pressed) << step.pointer.y << " " << step.down;
        if (step.event) {
            ASSERT_EQ(out.events.size(), 1u) << step.pointer.y;
            EXPECT_EQ(out.events[0].id, step.event);
            EXPECT_EQ(out.events[0].value, 1.0f);
        } else {
            EXPECT_TRUE(out.events.empty()) << step.pointer.y << " " << step.down;
        }
    }
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// A native widget of the monospace family is drawn in the atlas's monospace
// face; one with only a size keeps the editor's face.
TEST(GameUiToolkit, NativeMonospaceWidgetsUseTheMonospaceFace) {
    UiHarness ui(800, 600);
    ImGuiGameUiToolkit toolkit({nullptr, nullptr, nullptr});
    GameUiPainter painter(toolkit);
    GameUiFrame frame;
    const std::pair<uint32_t, const char*> buttons[] = {{1, "Quit"}, {0, "Zoom"}};
    for (const auto& [font, text] : buttons) {
        DecodedWidget button;
        button.widget.id = static_cast<uint32_t>(frame.widgets.size() + 1);
        button.widget.kind = static_cast<uint32_t>(GameUiKind::Button);
        button.widget.mode = font;
        button.widget.unit3[2] = 0.05f;  // font size, a fraction of the target height
        button.widget.position = {0.1f, 0.2f + 0.3f * static_cast<float>(frame.widgets.size())};
        button.widget.size = {0.3f, 0.1f};
        button.text = text;
        frame.widgets.push_back(button);
    }
    paint_in_viewport(ui, painter, frame);
    ImFont* monospace = text_face(TextFace::Monospace);
    ASSERT_NE(monospace, ImGui::GetIO().Fonts->Fonts[0]) << "DejaVu Sans Mono is not installed";
    EXPECT_TRUE(drawn_in(monospace, 'Q'));
    EXPECT_FALSE(drawn_in(ImGui::GetIO().Fonts->Fonts[0], 'Q'));
    EXPECT_TRUE(drawn_in(ImGui::GetIO().Fonts->Fonts[0], 'Z'));
    EXPECT_FALSE(drawn_in(monospace, 'Z'));
}

// A native slider whose label follows its value keeps its drag while the label changes: its identity is
// the game's widget id, not its text.
TEST(GameUiToolkit, NativeSliderKeepsItsDragWhenItsLabelChanges) {
    UiHarness ui(800, 600);
    ImGuiGameUiToolkit toolkit({nullptr, nullptr, nullptr});
    GameUiPainter painter(toolkit);
    float value = 0.0f;
    std::vector<float> sent;
    // Pressed on the slider's left part, then dragged right a step a frame.
    for (int step = 0; step < 8; ++step) {
        DecodedWidget slider;
        slider.widget.id = 7;
        slider.widget.kind = static_cast<uint32_t>(GameUiKind::Slider);
        slider.widget.max = 1.0f;
        slider.widget.value = value;
        slider.widget.position = {0.1f, 0.4f};
        slider.widget.size = {0.8f, 0.1f};
        slider.text = fmt::format("Volume {:.2f}", value);
        GameUiFrame frame;
        frame.widgets.push_back(slider);
        ImGui::GetIO().MousePos = {100.0f + 40.0f * static_cast<float>(std::max(step - 2, 0)), 270.0f};
        ImGui::GetIO().MouseDown[0] = step >= 2;
        const GameUiPaintOutput out = paint_in_viewport(ui, painter, frame);
        for (const GameUiEvent& event : out.events) {
            value = event.value;
            sent.push_back(event.value);
        }
    }
    ASSERT_GE(sent.size(), 4u);
    EXPECT_GT(value, 0.3f);
}

// A native widget's text is the game's to the end: the toolkit's label syntax ("##" hides what follows
// it) does not apply to it.
TEST(GameUiToolkit, NativeWidgetTextKeepsEveryCharacter) {
    UiHarness ui(800, 600);
    ImGuiGameUiToolkit toolkit({nullptr, nullptr, nullptr});
    GameUiPainter painter(toolkit);
    GameUiFrame frame;
    const std::pair<GameUiKind, const char*> widgets[] = {{GameUiKind::Button, "Level ##1"},
                                                          {GameUiKind::Checkbox, "Sound ##2"},
                                                          {GameUiKind::Slider, "Speed ###3"}};
    for (const auto& [kind, text] : widgets) {
        DecodedWidget widget;
        widget.widget.id = static_cast<uint32_t>(frame.widgets.size() + 1);
        widget.widget.kind = static_cast<uint32_t>(kind);
        widget.widget.max = 1.0f;
        widget.widget.position = {0.1f, 0.1f + 0.3f * static_cast<float>(frame.widgets.size())};
        widget.widget.size = {0.6f, 0.1f};
        widget.text = text;
        frame.widgets.push_back(widget);
    }
    paint_in_viewport(ui, painter, frame);
    for (const ImWchar c : {'#', '1', '2', '3'})
        EXPECT_TRUE(drawn_in(ImGui::GetIO().Fonts->Fonts[0], c)) << char(c);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// A turned box keeps its rounded corners: no point of its fill reaches the sharp corner.
TEST(GameUiDrawList, TurnedBoxKeepsItsRoundedCorners) {
    UiHarness ui(200, 200);
    ui.frame([](FrameInput&) {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        const int before = list.VtxBuffer.Size;
        {
            GameUiDrawListSink sink(list, nullptr);
            RectShape box;
            box.rect = {50, 70, 150, 130};  // 100 × 60 about (100, 100)
            box.corner_radius = 10;
            box.fill = {0, 0, 255, 255};
            box.rotation = 0.3f;
            sink.add(std::move(box));
        }
        ASSERT_GT(list.VtxBuffer.Size - before, 4 * 9);  // nine points a corner
        float farthest = 0;
        for (int i = before; i < list.VtxBuffer.Size; ++i) {
            const ImVec2 p = list.VtxBuffer[i].pos;
            farthest = std::max(farthest, std::hypot(p.x - 100, p.y - 100));
        }
        // The sharp corner lies 58.3 from the centre, the rounded one 54.7 (plus the edge fringe).
        EXPECT_LT(farthest, 56.0f);
        EXPECT_GT(farthest, 54.0f);
    });
}

// The glyph atlas keeps to its pages however many sizes come by, keeps every glyph drawn in the
// current frame, and holds FreeType's coverage for each glyph it places.
TEST(GameUiGlyphAtlas, BoundedLeastRecentlyDrawn) {
    UiHarness ui(200, 200);
    GameUiFonts fonts;
    int creates = 0, updates = 0;
    GameUiTextureHost host;
    host.create = [&](const std::string&, const RgbaImage& image) -> Result<TextureId> {
        EXPECT_EQ(image.width, GameUiGlyphAtlas::kSide);
        return TextureId(++creates);
    };
    host.update = [&](TextureId, uint32_t x, uint32_t y, const RgbaImage& image) {
        EXPECT_LE(x + image.width, GameUiGlyphAtlas::kSide);
        EXPECT_LE(y + image.height, GameUiGlyphAtlas::kSide);
        ++updates;
    };
    int released = 0;
    host.release = [&](TextureId) { ++released; };
    {
        GameUiGlyphAtlas atlas(fonts, host);
        // 26 capitals at 100..109 pixels need 128-pixel cells: 16 pages hold 64 of them.
        for (uint32_t size = 100; size < 110; ++size) {
            ui.frame([&](FrameInput&) {
                for (uint32_t c = 'A'; c <= 'Z'; ++c) {
                    std::optional<AtlasGlyph> glyph = atlas.glyph("proportional", size, c);
                    ASSERT_TRUE(glyph) << size << " " << char(c);
                }
                atlas.flush();
            });
            EXPECT_LE(atlas.glyph_count(), 64u);
        }
        EXPECT_EQ(creates, 1);
        EXPECT_GE(updates, 10);
        // The glyph's cell holds FreeType's coverage (white, premultiplied).
        ui.frame([&](FrameInput&) {
            std::optional<AtlasGlyph> glyph = atlas.glyph("proportional", 40, 'W');
            ASSERT_TRUE(glyph);
            const GlyphBitmap* bitmap = fonts.glyph("proportional", 40, 'W');
            ASSERT_TRUE(bitmap);
            EXPECT_EQ(glyph->width, bitmap->width);
            const uint32_t x0 = uint32_t(glyph->uv_min.x * GameUiGlyphAtlas::kSide),
                           y0 = uint32_t(glyph->uv_min.y * GameUiGlyphAtlas::kSide);
            uint64_t atlas_sum = 0, bitmap_sum = 0;
            for (uint32_t y = 0; y < bitmap->height; ++y)
                for (uint32_t x = 0; x < bitmap->width; ++x) {
                    atlas_sum +=
                        atlas.pixels().pixels[(size_t(y0 + y) * GameUiGlyphAtlas::kSide + x0 + x) * 4 + 3];
                    bitmap_sum += bitmap->coverage[size_t(y) * bitmap->width + x];
                }
            EXPECT_EQ(atlas_sum, bitmap_sum);
            EXPECT_GT(bitmap_sum, 0u);
        });
    }
    EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// A glyph larger than the largest cell is placed from a smaller size of its font, with the scale that
// brings it back to the size asked for; one that fits is placed as FreeType drew it.
TEST(GameUiGlyphAtlas, LargeGlyphsScaledFromASmallerSize) {
    UiHarness ui(200, 200);
    GameUiFonts fonts;
    GameUiTextureHost host;
    host.create = [](const std::string&, const RgbaImage&) -> Result<TextureId> { return TextureId(1); };
    GameUiGlyphAtlas atlas(fonts, host);
    const uint32_t largest = GameUiGlyphAtlas::kCellSizes.back() - 2;
    for (const uint32_t size : {40u, 300u, 900u, 2000u}) {
        ui.frame([&](FrameInput&) {
            std::optional<AtlasGlyph> glyph = atlas.glyph("proportional", size, 'W');
            ASSERT_TRUE(glyph) << size;
            const GlyphBitmap* full = fonts.glyph("proportional", size, 'W');
            ASSERT_TRUE(full) << size;
            EXPECT_LE(std::max(glyph->width, glyph->height), largest) << size;
            EXPECT_NEAR(float(glyph->width) * glyph->scale, float(full->width), 0.03f * float(full->width))
                << size;
            EXPECT_NEAR(glyph->top * glyph->scale, float(full->top), 0.03f * float(full->height)) << size;
            if (std::max(full->width, full->height) <= largest) {
                EXPECT_EQ(glyph->scale, 1.0f) << size;
            }
        });
    }
}

// A project font read again after a project change may have other faces: its glyphs are placed again.
TEST(GameUiGlyphAtlas, ProjectFontGlyphsFollowNewDefinitions) {
    UiHarness ui(200, 200);
    TempDir folder = test_folder();
    std::filesystem::create_directories(folder.path() / "Fonts");
    auto install = [&](const char* file) {
        std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file,
                                   folder.path() / "Fonts" / "a.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        return folder.path();
    };
    GameUiFonts fonts;
    std::vector<std::string> messages;
    const std::string family = "zerel-game-ui:Fonts/a.ttf";
    std::optional<std::filesystem::path> project = install("DejaVuSans.ttf");
    fonts.resolve_game_ui_font(project, "Fonts/a.ttf", messages);
    ASSERT_TRUE(fonts.install_pending());
    GameUiTextureHost host;
    host.create = [](const std::string&, const RgbaImage&) -> Result<TextureId> { return TextureId(1); };
    GameUiGlyphAtlas atlas(fonts, host);
    auto width_of_m = [&] {
        std::optional<uint32_t> width;
        ui.frame([&](FrameInput&) {
            if (std::optional<AtlasGlyph> glyph = atlas.glyph(family, 40, 'm')) width = glyph->width;
        });
        return width;
    };
    const std::optional<uint32_t> sans = width_of_m();
    ASSERT_TRUE(sans);
    project = install("DejaVuSansMono.ttf");
    fonts.reset();
    fonts.resolve_game_ui_font(project, "Fonts/a.ttf", messages);
    ASSERT_TRUE(fonts.install_pending());
    const std::optional<uint32_t> mono = width_of_m();
    ASSERT_TRUE(mono);
    EXPECT_EQ(*mono, fonts.glyph(family, 40, 'm')->width);
    EXPECT_NE(*mono, *sans);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace zerel::editor
