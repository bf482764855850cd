// The viewport capture encoder: crop, scaling, Base64 and the PNG answer.
#include <gtest/gtest.h>

#include "editor/remote/capture_image.h"

namespace zerel::editor {
namespace {

// Appends the same four bytes per pixel, so a 100 × 50 picture holds 20000 bytes. The cast keeps
// the pixel count from wrapping at 32 bits.
Image solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
    Image image{width, height, PixelFormat::R8G8B8A8, {}};
    for (size_t i = 0; i < size_t(width) * height; ++i)
        image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
    return image;
}

// The inputs cover the three padding cases: none, one and two "=". The last one has bytes above
// 0x7F and yields both "+" and "/".
TEST(CaptureImage, Base64MatchesTheStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
    for (auto [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(CaptureImage, CropRefusalsAndClamps) {
    const Image window = solid(100, 50, {1, 2, 3, 255});
    struct Case {
        std::optional<UiRect> rect;
        float scale;
        const char* error;
        uint32_t width, height;
    };
    // Rectangles are left, top, right, bottom, scaled before they are checked: at scale 2 a top of
    // 30 becomes 60, below a picture 50 high. A left edge equal to the width is already outside.
    // An empty rectangle still gives one pixel, and the one starting at -5 expects its whole span,
    // 20 + 5 = 25 wide.
    const Case cases[] = {
        {std::nullopt, 1.0f, "Viewport has not been laid out yet", 0, 0},
        {UiRect{100, 0, 120, 10}, 1.0f, "Viewport crop is outside screenshot", 0, 0},
        {UiRect{0, 30, 10, 40}, 2.0f, "Viewport crop is outside screenshot", 0, 0},
        {UiRect{-5, -5, 20, 10}, 1.0f, nullptr, 25, 15},
        {UiRect{10, 10, 200, 200}, 1.0f, nullptr, 90, 40},
        {UiRect{10, 10, 10, 10}, 1.0f, nullptr, 1, 1},
        {UiRect{5, 5, 15, 10}, 2.0f, nullptr, 20, 10},
    };
    for (const Case& c : cases) {
        auto cropped = crop_to_viewport(window, c.rect, c.scale);
        if (c.error) {
            ASSERT_FALSE(cropped.ok());
            EXPECT_EQ(cropped.error().message(), c.error);
        } else {
            ASSERT_TRUE(cropped.ok());
            EXPECT_EQ(cropped->width, c.width);
            EXPECT_EQ(cropped->height, c.height);
        }
    }
}

TEST(CaptureImage, ScalesTheLongerSideToTheMaximum) {
    const Image wide = solid(2560, 1440, {10, 20, 30, 255});
    const Image scaled = scale_to_max_dimension(wide, 1280);
    EXPECT_EQ(scaled.width, 1280u);
    EXPECT_EQ(scaled.height, 720u);
    EXPECT_EQ(scaled, solid(1280, 720, {10, 20, 30, 255})) << "a flat picture stays flat";
    EXPECT_EQ(scale_to_max_dimension(wide, 2560), wide);
    // 2 × 100 / 3000 is about 0.07, so the shorter side has to be raised to 1.
    EXPECT_EQ(scale_to_max_dimension(solid(3000, 2, {0, 0, 0, 0}), 100).height, 1u)
        << "a side never becomes 0";

    // A two-pixel ramp halves to its mean.
    Image ramp{2, 1, PixelFormat::R8G8B8A8, {0, 0, 0, 0, 200, 100, 50, 255}};
    // Alpha is averaged like the colours: (0 + 255) / 2 = 127.5, rounded up to 128.
    EXPECT_EQ(scale_to_max_dimension(ramp, 1).pixels, (std::vector<uint8_t>{100, 50, 25, 128}));
}

TEST(CaptureImage, AnswerCarriesAPngThatDecodes) {
    CaptureJob job;
    job.scope = "window";
    job.screenshot = std::make_shared<const Image>(solid(2560, 1440, {200, 100, 50, 255}));
    job.max_dimension = 1280;
    auto answer = encode_capture(job);
    ASSERT_TRUE(answer.ok()) << answer.error().one_line();
    const JsonMap& map = answer->as_object();
    EXPECT_EQ(map.find("width")->as_unsigned(), 1280u);
    EXPECT_EQ(map.find("height")->as_unsigned(), 720u);
    EXPECT_EQ(map.find("scope")->as_string(), "window");
    const JsonMap& image = map.find("image")->as_object();
    EXPECT_EQ(image.find("mimeType")->as_string(), "image/png");
    EXPECT_EQ(image.find("data")->as_string().substr(0, 8), "iVBORw0K") << "the PNG signature";

    job.scope = "viewport";
    // The job never got a viewport rectangle; the window scope above needed none.
    EXPECT_EQ(encode_capture(job).error().message(), "Viewport has not been laid out yet");
    job.screenshot = std::make_shared<const Image>(Image{4, 4, PixelFormat::R8G8B8A8, {1, 2, 3}});
    // 4 × 4 RGBA pixels need 64 bytes, not 3. The rectangle is still unset, so this message wins
    // only if the pixels are checked before the crop.
    EXPECT_EQ(encode_capture(job).error().message(), "Invalid screenshot pixels");
}

}  // namespace
}  // namespace zerel::editor
