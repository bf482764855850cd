// The worker's GPU renderer on lavapipe: an untextured scene recorded and submitted through the
// worker's renderer interface reaches the off-screen target, read back and kept as a PNG.
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs/atomic_write.h"
#include "core/scene/builtin_scenes.h"
#include "core/tests/scene_cameras.h"
#include "editor/program/headless_run.h"
#include "editor/tests/app_test_support.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/headless_services.h"
#include "tests/eventually.h"

namespace zerel::editor::worker {
namespace {

size_t distinct_colours(const Image& image) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        colours.insert(uint32_t(image.pixels[i]) | uint32_t(image.pixels[i + 1]) << 8 |
                       uint32_t(image.pixels[i + 2]) << 16);
    return colours.size();
}

void keep_png(const std::string& name, const Image& image) {
    const auto folder = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    auto png = encode_png(image);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(folder / name, *png, kSharedTempName).ok());
}

// While path traced, a new viewport size waits until it has been asked for the settle time (a window
// edge being dragged restarts no accumulation on each step); in raster it is taken at once. The
// waits only ever sleep past the settle time, so a slow machine cannot fail the test.
TEST(WorkerGpuRenderer, PathTracedViewportsTakeANewSizeOnceItSettled) {
    auto renderer = GpuFrameRenderer::create_headless(".");
    if (!renderer) GTEST_SKIP() << "No Vulkan device: " << renderer.error().one_line();
    GpuFrameRenderer& r = **renderer;
    r.set_resize_settle_time(std::chrono::milliseconds(150));
    FrameRenderSettings traced = r.settings();
    traced.mode = RenderMode::PathTrace;
    r.apply_settings(traced);
    EXPECT_TRUE(r.size_viewport(64, 48, true)) << "the first size, over 1 x 1, is taken at once";
    EXPECT_FALSE(r.size_viewport(80, 60, true));
    EXPECT_TRUE(r.deferred_resize());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(r.size_viewport(96, 72, true)) << "another size starts the wait again";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(r.size_viewport(96, 72, true));
    EXPECT_FALSE(r.deferred_resize());
    EXPECT_EQ(r.draw_statistics().size[0], 96u);

    FrameRenderSettings raster = traced;
    raster.mode = RenderMode::Raster;
    r.apply_settings(raster);
    EXPECT_TRUE(r.size_viewport(40, 30, true));
    EXPECT_FALSE(r.deferred_resize());
}

// The off-screen run sizes its targets without the 2048 cap, but by the render scale all the same.
TEST(WorkerGpuRenderer, BothSizeRulesApplyTheRenderScale) {
    auto renderer = GpuFrameRenderer::create_headless(".");
    if (!renderer) GTEST_SKIP() << "No Vulkan device: " << renderer.error().one_line();
    GpuFrameRenderer& r = **renderer;
    FrameRenderSettings half = r.settings();
    half.render_scale = 0.5f;
    r.apply_settings(half);
    const struct {
        bool uncapped;
        uint32_t width, height;
        uint32_t expected[2];
    } cases[] = {{true, 3000, 400, {1500, 200}},
                 {false, 3000, 400, {1500, 200}},
                 {true, 5000, 100, {2500, 50}},
                 {false, 5000, 100, {2048, 40}}};
    for (const auto& c : cases) {
        r.size_viewport(c.width, c.height, c.uncapped);
        EXPECT_EQ(r.draw_statistics().size[0], c.expected[0])
            << c.width << (c.uncapped ? " uncapped" : " capped");
        EXPECT_EQ(r.draw_statistics().size[1], c.expected[1])
            << c.width << (c.uncapped ? " uncapped" : " capped");
    }
}

TEST(WorkerGpuRenderer, UntexturedFrameReachesTheOffScreenTarget) {
    auto captures = std::make_shared<FrameCaptures>();
    auto renderer = GpuFrameRenderer::create_headless(".", captures);
    if (!renderer) GTEST_SKIP() << "No Vulkan device: " << renderer.error().one_line();
    const Scene scene = material_playground_scene();
    ASSERT_TRUE((*renderer)->upload_scene_resources(scene, false).ok());
    EXPECT_TRUE((*renderer)->size_viewport(160, 90, false));
    EXPECT_FALSE((*renderer)->size_viewport(160, 90, false));
    (*renderer)->update_scene(scene, std::nullopt, false, false);
    RecordedFrame frame = (*renderer)->record_frame(scene, material_playground_camera(), std::nullopt);
    ASSERT_TRUE(frame.work);
    EXPECT_EQ(frame.frame, 1u);
    bool done = false;
    (*renderer)->submit(std::move(frame.work), [&] { done = true; });
    // Frames back to back, as the worker records them; the last one is captured.
    std::optional<Result<Image>> captured;
    for (int i = 0; i < 3; ++i) {
        (*renderer)->update_scene(scene, std::nullopt, true, false);
        RecordedFrame next = (*renderer)->record_frame(scene, material_playground_camera(), std::nullopt);
        ASSERT_TRUE(next.work);
        if (i == 2) captures->request([&](Result<Image> image) { captured = std::move(image); });
        (*renderer)->submit(std::move(next.work), [] {});
        (*renderer)->poll();
    }
    ASSERT_TRUE(captured);
    ASSERT_TRUE(captured->ok()) << captured->error().one_line();
    auto image = (*renderer)->read_color();
    ASSERT_TRUE(image.ok()) << image.error().one_line();
    EXPECT_TRUE(done);
    EXPECT_FALSE((*renderer)->recorded_error());
    ASSERT_EQ(image->width, 160u);
    ASSERT_EQ(image->height, 90u);
    EXPECT_GT(distinct_colours(*image), 16u);
    EXPECT_EQ(**captured, *image);  // the capture read the same off-screen frame
    keep_png("worker_gpu_frame.png", *image);
}

// The headless editor over an untextured project: the worker renders the scene at the viewport
// panel's size and a frame read back from it shows it.
TEST_F(AppFixture, HeadlessRunRendersThroughTheWorker) {
    auto captures = std::make_shared<FrameCaptures>();
    auto services = gpu_renderer_services(captures);
    if (!services) GTEST_SKIP() << "No Vulkan device: " << services.error().one_line();
    save_scene(project / "Scenes" / "playground.zerel", material_playground_scene());
    auto signal = std::make_shared<HeadlessSignal>();
    AppLaunchSettings settings;
    settings.project = project;
    settings.scene = project / "Scenes" / "playground.zerel";
    settings.mcp_enabled = false;
    Status result = Error("not run");
    std::thread run([&] {
        result = run_headless(std::move(services).value(), HeadlessDisplaySettings{1280, 720, 1.0f, 30},
                              signal, std::move(settings));
    });
    auto promise = std::make_shared<std::promise<Result<Image>>>();
    auto answer = promise->get_future();
    captures->request([promise](Result<Image> image) { promise->set_value(std::move(image)); });
    const bool answered = answer.wait_for(kHangLimit) == std::future_status::ready;
    raise_headless_quit(*signal);
    run.join();
    EXPECT_TRUE(result.ok()) << result.error().one_line();
    ASSERT_TRUE(answered);
    Result<Image> image = answer.get();
    ASSERT_TRUE(image.ok()) << image.error().one_line();
    // The viewport panel inside the painted editor UI.
    EXPECT_GT(image->width, 320u);
    EXPECT_LT(image->width, 1280u);
    EXPECT_LT(image->height, 720u);
    EXPECT_GT(distinct_colours(*image), 16u);
    keep_png("headless_worker_frame.png", *image);
}

}  // namespace
}  // namespace zerel::editor::worker
