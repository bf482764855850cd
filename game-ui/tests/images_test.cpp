// Project images: loaded off the UI thread, drawn once they arrive, reported
// once when they fail, kept under a byte budget, dropped with the project.
#include <gtest/gtest.h>

#include <fstream>

#include "core/image/image.h"
#include "widget_builder.h"

namespace zerel {
namespace {

using test::W;
namespace fs = std::filesystem;

std::string png(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
    Image image{width, height, PixelFormat::R8G8B8A8, {}};
    for (size_t i = 0; i < size_t{width} * height; ++i)
        image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
    return encode_png(image).value();
}

struct Images : ::testing::Test, test::PaintFixture {
    fs::path root;
    Images() {
        root = fs::temp_directory_path() / ("zerel-game-ui-images-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "Textures");
        painter.set_project_dir(root);
    }
    ~Images() override { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& bytes) {
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }
    // Paints until the images asked for have arrived; returns every message.
    std::vector<std::string> paint_loaded(const GameUiFrame& frame) {
        std::vector<std::string> messages = paint(frame).messages;
        painter.wait_for_images(messages);
        const auto out = paint(frame);
        messages.insert(messages.end(), out.messages.begin(), out.messages.end());
        return messages;
    }
};

W image(uint32_t id, std::string path) {
    return std::move(W(id, GameUiKind::Image).size(0.1f, 0.1f).fill(test::kWhite).path(std::move(path)));
}

TEST_F(Images, DrawnFromTheFrameAfterTheyArrive) {
    write("Textures/a.png", png(4, 2, {255, 0, 0, 255}));
    const auto frame =
        test::frame_of({image(1, "Textures/a.png"), image(2, "Textures/a.png").uv(0, 0, 0.5f, 1)});
    EXPECT_TRUE(paint(frame).messages.empty());
    EXPECT_TRUE(sink.shapes.empty());  // still loading: nothing drawn
    EXPECT_TRUE(paint_loaded(frame).empty());
    const auto rects = sink.all<RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0]->texture, rects[1]->texture);
    EXPECT_EQ(rects[0]->uv, (UiRect{0, 0, 1, 1}));  // all-zero uv: the whole image
    EXPECT_EQ(rects[1]->uv, (UiRect{0, 0, 0.5f, 1}));
    ASSERT_EQ(toolkit.textures.size(), 1u);
    EXPECT_EQ(toolkit.textures.begin()->second, "zerel-game-ui:Textures/a.png");
}

TEST_F(Images, EachFailingPathIsReportedOnce) {
    write("Textures/bad.png", "not an image");
    write("Textures/wide.png", png(8193, 1, {0, 0, 0, 255}));
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "Textures/link.png");
    const auto frame =
        test::frame_of({image(1, "Textures/bad.png"), image(2, "/etc/passwd"), image(3, "Textures/none.png"),
                        image(4, "Textures/wide.png"), image(5, "Textures/link.png")});
    auto messages = paint_loaded(frame);
    for (int repeat = 0; repeat < 2; ++repeat) {
        const auto more = paint_loaded(frame);
        messages.insert(messages.end(), more.begin(), more.end());
    }
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "Game UI image /etc/passwd: path leaves the project");
    EXPECT_EQ(messages[1], "Game UI image Textures/bad.png: Unknown image format");
    EXPECT_EQ(messages[2], "Game UI image Textures/link.png: path leaves the project");
    EXPECT_EQ(messages[3], "Game UI image Textures/none.png: No such file or directory (os error 2)");
    EXPECT_TRUE(messages[4].starts_with("Game UI image Textures/wide.png: ")) << messages[4];
    EXPECT_TRUE(sink.shapes.empty());
}

// A texture the toolkit cannot create fails its path like a file that cannot be read.
TEST_F(Images, TextureTheToolkitRefusesIsReportedOnce) {
    write("Textures/a.png", png(4, 2, {255, 0, 0, 255}));
    toolkit.texture_failure = "out of device memory";
    const auto frame = test::frame_of({image(1, "Textures/a.png")});
    std::vector<std::string> messages = paint_loaded(frame);
    const auto again = paint_loaded(frame);
    messages.insert(messages.end(), again.begin(), again.end());
    EXPECT_EQ(messages, std::vector<std::string>{"Game UI image Textures/a.png: out of device memory"});
    EXPECT_TRUE(sink.shapes.empty());
    EXPECT_TRUE(toolkit.textures.empty());
}

TEST_F(Images, ByteBudgetEvictsTheLeastRecentlyUsed) {
    GameUiPainter small(toolkit, kDefaultGlyphCacheCapacity, 100);  // room for one 4 × 4 image (64 bytes)
    small.set_project_dir(root);
    write("Textures/a.png", png(4, 4, {255, 0, 0, 255}));
    write("Textures/b.png", png(4, 4, {0, 255, 0, 255}));
    std::vector<std::string> messages;
    small.paint(sink, target, test::frame_of({image(1, "Textures/a.png")}));
    small.wait_for_images(messages);
    small.paint(sink, target, test::frame_of({image(2, "Textures/b.png")}));
    small.wait_for_images(messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(small.images().texture_count(), 1u);
    EXPECT_EQ(small.images().texture_bytes(), 64u);
    ASSERT_EQ(toolkit.textures.size(), 1u);
    EXPECT_EQ(toolkit.textures.begin()->second, "zerel-game-ui:Textures/b.png");
}

TEST_F(Images, NewProjectFolderDropsEverything) {
    write("Textures/a.png", png(2, 2, {255, 0, 0, 255}));
    const auto frame = test::frame_of({image(1, "Textures/a.png")});
    paint_loaded(frame);
    ASSERT_EQ(toolkit.textures.size(), 1u);
    painter.set_project_dir(root / "");  // the same folder: nothing happens
    EXPECT_EQ(toolkit.textures.size(), 1u);
    painter.set_project_dir(std::nullopt);
    EXPECT_TRUE(toolkit.textures.empty());
    const auto messages = paint_loaded(frame);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Game UI image Textures/a.png: no project directory");
}

TEST(GameUiImage, PixelsArePremultiplied) {
    const fs::path root =
        fs::temp_directory_path() / ("zerel-game-ui-premultiply-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "half.png", std::ios::binary) << png(1, 1, {255, 128, 0, 128});
    const auto loaded = load_game_ui_image(fs::canonical(root), "half.png");
    fs::remove_all(root);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(loaded->pixels, (std::vector<uint8_t>{128, 64, 0, 128}));
}

}  // namespace
}  // namespace zerel
