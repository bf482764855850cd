// Project images: loaded in the paint that first shows them, reported once
// when they fail, kept (never reloaded, never evicted) until the project
// folder changes.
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

// An uncompressed 1 × 1 true-colour TGA: a real image in a format with no signature.
std::string tga() {
    std::string bytes(18, '\0');
    bytes[2] = 2;   // uncompressed true colour
    bytes[12] = 1;  // width
    bytes[14] = 1;  // height
    bytes[16] = 24;
    return bytes + std::string("\x10\x20\x30", 3);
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
    // The messages of `times` paints of `frame`.
    std::vector<std::string> paint_messages(const GameUiFrame& frame, int times = 1) {
        std::vector<std::string> messages;
        for (int i = 0; i < times; ++i) {
            const auto out = paint(frame);
            messages.insert(messages.end(), out.messages.begin(), out.messages.end());
        }
        return messages;
    }
};

W image(uint32_t id, std::string path) {
    return std::move(W(id, GameUiKind::Image).size(0.1f, 0.1f).fill(test::kWhite).path(std::move(path)));
}

// The first paint that shows a path loads it; both widgets draw the one texture.
TEST_F(Images, DrawnInTheFirstPaintThatShowsThem) {
    write("Textures/a.png", png(4, 2, {255, 0, 0, 255}));
    const auto frame =
        test::frame_of({image(1, "Textures/a.png"), image(2, "Textures/a.png").uv(0, 0, 0.5f, 1)});
    EXPECT_TRUE(paint(frame).messages.empty());
    const auto rects = sink.all<RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0]->texture, rects[1]->texture);
    EXPECT_EQ(rects[0]->uv, (UiRect{0, 0, 1, 1}));  // all-zero uv: the whole image
    EXPECT_EQ(rects[1]->uv, (UiRect{0, 0, 0.5f, 1}));
    ASSERT_EQ(toolkit.textures.size(), 1u);
    EXPECT_EQ(toolkit.textures.begin()->second, "zerel-game-ui:Textures/a.png");
    EXPECT_EQ(toolkit.repaint_requests, 0) << "nothing waits for another frame";
}

// Paths are compared byte for byte: one file, two entries, two textures.
TEST_F(Images, PathsAreKeysAsWritten) {
    write("Textures/a.png", png(2, 2, {0, 255, 0, 255}));
    const auto frame = test::frame_of({image(1, "Textures/a.png"), image(2, "Textures/./a.png")});
    EXPECT_TRUE(paint(frame).messages.empty());
    EXPECT_EQ(toolkit.textures.size(), 2u);
    EXPECT_EQ(painter.images().texture_count(), 2u);
}

TEST_F(Images, EachFailingPathIsReportedOnce) {
    write("Textures/bad.png", "not an image");
    write("Textures/wide.png", png(8193, 1, {0, 0, 0, 255}));
    write("Textures/plain.tga", tga());
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "Textures/link.png");
    const auto frame = test::frame_of({image(1, "Textures/bad.png"), image(2, "/etc/passwd"),
                                       image(3, "Textures/none.png"), image(4, "Textures/wide.png"),
                                       image(5, "Textures/link.png"), image(6, "Textures/plain.tga")});
    auto messages = paint_messages(frame, 3);
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], "Game UI image /etc/passwd: path leaves the project");
    EXPECT_EQ(messages[1], "Game UI image Textures/bad.png: Unknown image format");
    EXPECT_EQ(messages[2], "Game UI image Textures/link.png: path leaves the project");
    EXPECT_EQ(messages[3], "Game UI image Textures/none.png: No such file or directory (os error 2)");
    EXPECT_EQ(messages[4], "Game UI image Textures/plain.tga: Unknown image format");
    EXPECT_TRUE(messages[5].starts_with("Game UI image Textures/wide.png: ")) << messages[5];
    EXPECT_TRUE(sink.shapes.empty());
}

// A texture the toolkit cannot create fails its path like a file that cannot be read.
TEST_F(Images, TextureTheToolkitRefusesIsReportedOnce) {
    write("Textures/a.png", png(4, 2, {255, 0, 0, 255}));
    toolkit.texture_failure = "out of device memory";
    const auto frame = test::frame_of({image(1, "Textures/a.png")});
    EXPECT_EQ(paint_messages(frame, 2),
              std::vector<std::string>{"Game UI image Textures/a.png: out of device memory"});
    EXPECT_TRUE(sink.shapes.empty());
    EXPECT_TRUE(toolkit.textures.empty());
}

// Once loaded or failed, the file is not looked at again: neither a fix nor an edit shows, and no
// number of other images pushes an entry out, until the project folder changes.
TEST_F(Images, EntriesStayUntilTheFolderChanges) {
    write("Textures/a.png", png(2, 2, {255, 0, 0, 255}));
    const auto loaded = test::frame_of({image(1, "Textures/a.png"), image(2, "Textures/late.png")});
    EXPECT_EQ(paint_messages(loaded).size(), 1u);  // late.png is missing
    write("Textures/late.png", png(2, 2, {0, 0, 255, 255}));
    fs::remove(root / "Textures/a.png");
    GameUiFrame many;
    for (uint32_t i = 0; i < 40; ++i) {
        const std::string name = "Textures/n" + std::to_string(i) + ".png";
        write(name, png(64, 64, {uint8_t(i), 0, 0, 255}));
        many.widgets.push_back(image(10 + i, name));
    }
    EXPECT_TRUE(paint_messages(many).empty());
    EXPECT_TRUE(paint_messages(loaded).empty()) << "neither path is loaded again";
    EXPECT_EQ(sink.all<RectShape>().size(), 1u) << "a.png still draws; late.png still draws nothing";
    EXPECT_EQ(toolkit.textures.size(), 41u);

    painter.set_project_dir(root / "");  // the same folder: nothing happens
    EXPECT_EQ(toolkit.textures.size(), 41u);
    painter.set_project_dir(std::nullopt);
    EXPECT_TRUE(toolkit.textures.empty()) << "every texture released at once";
    EXPECT_EQ(paint_messages(loaded),
              (std::vector<std::string>{"Game UI image Textures/a.png: no project directory",
                                        "Game UI image Textures/late.png: no project directory"}));
    painter.set_project_dir(root);
    EXPECT_EQ(
        paint_messages(loaded),
        std::vector<std::string>{"Game UI image Textures/a.png: No such file or directory (os error 2)"});
    EXPECT_EQ(sink.all<RectShape>().size(), 1u) << "late.png, fixed on disk, loads in the new folder";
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
