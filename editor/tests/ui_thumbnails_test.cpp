// Thumbnails in the asset grid of the off-screen editor UI on lavapipe: the
// decoded images become textures of the UI renderer's registry and their
// pixels show in the painted frame (kept as an artifact).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/fs/atomic_write.h"
#include "core/image/image.h"
#include "editor/app/editor_app.h"
#include "editor/app/thumbnail_cache.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/shared_gpu_state.h"
#include "editor/ui/headless_ui.h"
#include "editor/ui/ui_state.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Four bytes a pixel with full alpha, in the order R8G8B8A8 expects: a 40 by 40 image holds 6,400
// bytes before encoding.
std::string solid_png(uint32_t width, uint32_t height, std::array<uint8_t, 3> rgb) {
    Image image{width, height, PixelFormat::R8G8B8A8, {}};
    for (uint32_t i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
    return *encode_png(image);
}

class Thumbnails : public AppFixture {};

TEST_F(Thumbnails, ShownInTheOffscreenAssetGrid) {
    const fs::path textures = project / "Assets" / "Textures";
    fs::create_directories(textures);
    // Magenta and a wide cyan strip: colours the editor's own UI never paints.
    ASSERT_TRUE(
        write_file_atomically(textures / "magenta.png", solid_png(40, 40, {255, 0, 255}), kSharedTempName)
            .ok());
    ASSERT_TRUE(
        write_file_atomically(textures / "strip.png", solid_png(64, 16, {0, 255, 255}), kSharedTempName)
            .ok());
    // Has a PNG name but no PNG content. The wait loop below leaves it out, since it can never
    // become a ready texture.
    ASSERT_TRUE(write_file_atomically(textures / "broken.png", "not an image", kSharedTempName).ok());
    Result<worker::SharedGpuDevice> gpu = worker::create_shared_gpu_device();
    if (!gpu.ok()) GTEST_SKIP() << "No Vulkan device: " << gpu.error().one_line();
    CreationContext context = host.context();
    // The device moves out of gpu here, so the skip check on gpu has to come first.
    context.render_state = std::make_shared<SharedGpuState>(std::move(gpu).value());
    Result<std::unique_ptr<EditorApp>> created =
        EditorApp::create(std::move(context), project, std::nullopt, false, {}, true);
    ASSERT_TRUE(created.ok()) << created.error().one_line();
    std::unique_ptr<EditorApp> app = std::move(created).value();
    scan_project_tree(*app);
    app->project_tree.selected_folder = "Assets/Textures";
    Result<std::unique_ptr<HeadlessUi>> made = HeadlessUi::create(*app, 1500, 940, 1.0f, {});
    ASSERT_TRUE(made.ok()) << made.error().one_line();
    // Refers to the object that made owns, so made has to outlive each use of painter.
    HeadlessUi& painter = **made;
    EditorUi ui;

    // False for a path with no entry, for an entry in another state, and for a ready entry whose
    // texture is still null.
    auto ready = [&](const std::string& path) {
        const ThumbnailEntry* entry = app->project_panel.thumbnails.peek(path);
        const auto* done = entry ? std::get_if<ThumbnailReady>(entry) : nullptr;
        return done && done->texture;
    };
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!(ready("Assets/Textures/magenta.png") && ready("Assets/Textures/strip.png")) &&
           std::chrono::steady_clock::now() < deadline) {
        // Painting is part of the wait: without new frames the grid would not be drawn and the
        // thumbnails would not advance.
        ASSERT_TRUE(painter.frame(*app, ui).ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop also ends at the deadline, so readiness is checked again, one path at a time to
    // show which is late.
    ASSERT_TRUE(ready("Assets/Textures/magenta.png"));
    ASSERT_TRUE(ready("Assets/Textures/strip.png"));
    // Only the presence of an entry is required; its state is not checked.
    const ThumbnailEntry* broken = app->project_panel.thumbnails.peek("Assets/Textures/broken.png");
    ASSERT_TRUE(broken);

    painter.ask_screenshot(7);
    ASSERT_TRUE(painter.frame(*app, ui).ok());
    // The wait keeps painting through this callback. A failed assertion inside it leaves only the
    // lambda, not the test.
    std::vector<ScreenshotEvent> shots =
        wait_for_screenshots(painter, [&] { ASSERT_TRUE(painter.frame(*app, ui).ok()); });
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_TRUE(shots[0].image) << shots[0].failure;
    const Image& shot = *shots[0].image;
    size_t magenta = 0, cyan = 0;
    for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
        const uint8_t* p = &shot.pixels[i];
        // Each comparison adds 0 or 1. The margins accept small rounding differences around 255,
        // 0, 255.
        magenta += p[0] > 250 && p[1] < 5 && p[2] > 250;
        cyan += p[0] < 5 && p[1] > 250 && p[2] > 250;
    }
    // Each thumbnail fills its tile's preview square along its longer side (at least 40 points).
    EXPECT_GT(magenta, 40u * 40u);
    // The 64 by 16 strip scaled to 40 wide is 10 high, so 400 pixels against 1,600 for the square.
    EXPECT_GT(cyan, 40u * 10u);
    // The ideal ratio is 4; asking for more than 2 leaves room for blended edges, while a strip
    // stretched to a square would give about 1.
    EXPECT_GT(magenta, 2 * cyan) << "the strip keeps its 4:1 aspect";
    const fs::path artifacts = fs::path(ZEREL_BINARY_DIR) / "test-artifacts";
    fs::create_directories(artifacts);
    // The colour checks above do not stop the test, so the picture is kept even when they fail.
    Result<std::string> png = encode_png(shot);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(
        write_file_atomically(artifacts / "project-panel-thumbnails.png", *png, kSharedTempName).ok());

    // Dropping the cache releases the textures; the next frames draw the glyphs and ask again.
    app->project_panel.thumbnails.clear();
    ASSERT_TRUE(painter.frame(*app, ui).ok());
    ASSERT_TRUE(painter.frame(*app, ui).ok());
    EXPECT_TRUE(app->project_panel.thumbnails.peek("Assets/Textures/magenta.png"));
}

}  // namespace
}  // namespace zerel::editor
