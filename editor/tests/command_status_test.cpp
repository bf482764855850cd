// The render-settings and status answers: the golden render document, the
// level-of-detail arrays, frame rates and the status answer of a fresh
// headless editor.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/command/dispatch.h"
#include "editor/command/status_answers.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

using command_testing::compact;

TEST(RenderSettingsAnswerTest, GoldenDocument) {
    // Fields that are not assigned below keep their defaults, and the golden text shows those too,
    // such as "grid" true, "samples_per_frame" 1 and "scheduling" "Late". Changing a default
    // therefore changes this test.
    RenderSettingsSources sources;
    sources.requested.mode = "PathTrace";
    // This is the requested setting and is reported as "nvidia_denoise". Whether reconstruction is
    // really running comes from ray_reconstruction_active further down and is reported as
    // "nvidia_rr_active".
    sources.requested.nvidia_denoise = true;
    // JSON has no way to write NaN, so the answer must carry null for "slack_ms" rather than text
    // that a parser would reject.
    sources.requested.slack_ms = std::nanf("");
    sources.present_mode_requested = "AutoVsync";
    sources.frame.adapter = "llvmpipe";
    sources.frame.backend = "Vulkan";
    sources.frame.software_adapter = true;
    sources.frame.hardware_rt_status = "Hardware ray tracing is off";
    sources.frame.viewport_size = {640, 360};
    sources.frame.lod.objects = 4;
    // Level 3 is the highest level with instances, so both arrays are written with four entries,
    // levels 0 to 3. The instance array sets the length for the triangle array too.
    sources.frame.lod.instances[3] = 2;
    sources.frame.lod.triangles[3] = 120;
    sources.frame.lod.triangles[5] = 999;  // above the last level with instances: cut off
    sources.frame.assets.loads = 1;
    // Durations are written as floating-point numbers, so the ones left at zero appear as 0.0,
    // while counts such as "blas_built" appear as 0.
    sources.frame.assets.load_ms = 2.5;
    // The initializer is positional. The golden text shows where each value lands: map, path,
    // source size, resident size, array and high_precision.
    sources.frame.texture_residency.push_back(
        {"base_color", "Textures/a.png", {512, 256}, 256, "srgb", false});
    sources.ray_reconstruction_active = true;
    // Comparing the whole document means that a field added, removed or renamed fails here, not
    // only a wrong value. Keys are in sorted order at each level.
    EXPECT_EQ(
        compact(render_settings_json(sources)),
        R"({"adapter":"llvmpipe","assets":{"blas_built":0,"blas_kept":0,"effects_ms":0.0,"geometry_bytes":0,)"
        R"("load_ms":2.5,"loads":1,"meshes_changed":false,"meshes_ms":0.0,"textures_changed":false,)"
        R"("textures_ms":0.0,"textures_pending":0},"backend":"Vulkan","denoise":false,"fullscreen":false,)"
        R"("grid":true,"hardware_rt":false,"hardware_rt_status":"Hardware ray tracing is off",)"
        R"("lod":{"instances":[0,0,0,2],"objects":4,"switches":0,"triangles":[0,0,0,120]},)"
        R"("lod_pixel_error":1.0,"lod_tint":false,"mesh_lod":true,"mode":"PathTrace","nvidia_denoise":true,)"
        R"("nvidia_rr_active":true,"present_mode_requested":"AutoVsync","render_scale":1.0,)"
        R"("samples_per_frame":1,"scheduling":"Late","settings_note":"Settings are requested values; )"
        R"(viewport size and backend active state describe the last accepted frame.","slack_ms":null,)"
        R"("software_adapter":true,"temporal_denoise":false,"texture_residency":[{"array":"srgb",)"
        R"("high_precision":false,"map":"base_color","path":"Textures/a.png","resident":256,)"
        R"("source":[512,256]}],"viewport_size":[640,360],"vsync":true})");

    sources.requested.mode = "Raster";  // reconstruction only counts while path tracing
    // Only the mode has changed since the golden document; ray_reconstruction_active is still
    // true. The false therefore comes from the mode alone.
    EXPECT_EQ(compact(*render_settings_json(sources).as_object().find("nvidia_rr_active")), "false");
    // With no instances at any level there is no last level to cut at, so both arrays are empty,
    // even though level 0 has 5 triangles.
    LodStatistics none;
    none.triangles[0] = 5;
    EXPECT_EQ(compact(lod_statistics_json(none)),
              R"({"instances":[],"objects":0,"switches":0,"triangles":[]})");
}

TEST(FrameRateTest, WindowSinceTheFirstFrame) {
    using namespace std::chrono_literals;
    editor::FrameTiming timing;
    // A fixed origin instead of the real clock makes the elapsed times exact and the test
    // independent of how fast it runs.
    const editor::FrameTiming::Instant start{};
    // Before a first frame is recorded there is no span to divide by, and the rate must be zero.
    EXPECT_EQ(frame_rate(timing, start + 1s), 0.0f);
    // Ten UI passes over 0.25 s: the first starts the record, nine instants follow.
    timing.first = start;
    // The multiplication comes before the whole-millisecond division, so pass 1 lands at 250 / 9 =
    // 27 ms and pass 9 at exactly 250 ms. Dividing first would truncate the step to 27 ms and end
    // the run at 243 ms.
    for (int pass = 1; pass < 10; ++pass) timing.frames.push_back(start + pass * 250ms / 9);
    // Nine frames over 0.25 s give 36. The first instant only opens the window; counting it as a
    // frame would give 40, and dividing by a full second would give 9.
    EXPECT_FLOAT_EQ(frame_rate(timing, start + 250ms), 36.0f);
    // A one-second window ending at 1.5 s begins at 0.5 s, well after the last recorded instant at
    // 0.25 s.
    EXPECT_FLOAT_EQ(frame_rate(timing, start + 1500ms), 0.0f);  // nothing in the last second
}

// The empty subclass gives these tests a suite name of their own while reusing the setup of the
// shared fixture.
class StatusAnswerTest : public editor::AppFixture {};

TEST_F(StatusAnswerTest, FreshHeadlessEditor) {
    // The scene has to be on disk before the app is made, because make_app is given its path.
    save_scene(project / "Scenes" / "main.zerel", empty_scene());
    std::unique_ptr<editor::EditorApp> app = make_app(project / "Scenes" / "main.zerel");
    // ASSERT stops the test here, since the lines below dereference the pointer.
    ASSERT_TRUE(app);
    app->headless = true;
    // The command goes through dispatch by name with an empty argument object, so the test covers
    // the route to the answer as well as its contents.
    Result<JsonValue> status = dispatch_command(*app, "get_status", JsonValue(JsonMap()));
    ASSERT_TRUE(status.ok());
    // This reference points into the first answer, which stays alive to the end of the test. Later
    // changes to the app do not show in it; they need a new dispatch, as done for the window
    // surface and the selection.
    const JsonMap& fields = status->as_object();
    std::vector<std::string> keys;
    for (const JsonMember& member : fields) keys.push_back(member.key);
    // The list is exact and sorted. A status field that is added, dropped or renamed must be
    // changed here at the same place in the order.
    EXPECT_EQ(keys, (std::vector<std::string>{"accumulated_samples",
                                              "adapter",
                                              "backend",
                                              "build_pending",
                                              "dirty",
                                              "frame_latency",
                                              "fullscreen",
                                              "game_owns_input",
                                              "game_paused",
                                              "gpu_timestamps_supported",
                                              "headless",
                                              "import_pending",
                                              "latency_observer_running",
                                              "load_pending",
                                              "mcp_enabled",
                                              "missed_deadlines",
                                              "objects",
                                              "paused",
                                              "pid",
                                              "play_epoch",
                                              "playing",
                                              "present_mode_requested",
                                              "present_mode_resolved",
                                              "project",
                                              "recent_jobs",
                                              "render",
                                              "render_fps",
                                              "render_frame_ms",
                                              "rendered_frames",
                                              "revision",
                                              "scene",
                                              "scene_load_error",
                                              "scene_name",
                                              "selected",
                                              "simulation_time",
                                              "snapshot_age_ms",
                                              "state_note",
                                              "ui_build_ms",
                                              "ui_device_poll_ms",
                                              "ui_fps",
                                              "viewport_size",
                                              "workers"}));
    // With no frames drawn, the rates and the frame time are the number 0.0 rather than null, so a
    // client can read them as numbers from the start.
    EXPECT_EQ(compact(*fields.find("render_fps")), "0.0");
    EXPECT_EQ(compact(*fields.find("ui_fps")), "0.0");
    EXPECT_EQ(compact(*fields.find("render_frame_ms")), "0.0");
    EXPECT_EQ(compact(*fields.find("recent_jobs")), "[]");
    // Null marks the absence of a window surface. Once one is configured below, the same two
    // fields carry its frame latency and its present mode.
    EXPECT_EQ(compact(*fields.find("frame_latency")), "null");
    EXPECT_EQ(compact(*fields.find("present_mode_resolved")), "null");
    // A window surface configured for two frames in flight, presenting without VSync.
    app->window_surface = EditorApp::SurfaceConfiguration{"Mailbox", 2};
    Result<JsonValue> windowed = dispatch_command(*app, "get_status", JsonValue(JsonMap()));
    ASSERT_TRUE(windowed.ok());
    EXPECT_EQ(compact(*windowed->as_object().find("frame_latency")), "2");
    EXPECT_EQ(compact(*windowed->as_object().find("present_mode_resolved")), "\"Mailbox\"");
    // This and the next check read the first answer again, which was taken before the surface and
    // the selection were set.
    EXPECT_TRUE(fields.find("headless")->as_bool());
    EXPECT_EQ(compact(*fields.find("selected")), "null");
    // The largest 32-bit id must come out as a positive number; passing through a signed 32-bit
    // integer would turn it into -1.
    app->selection = {4294967295u};
    EXPECT_EQ(
        compact(*dispatch_command(*app, "get_status", JsonValue(JsonMap()))->as_object().find("selected")),
        "4294967295");
    // render.get must give the same document as the direct call on the app. The two can be
    // compared whole because no frame is run between them.
    EXPECT_EQ(*dispatch_command(*app, "render.get", JsonValue(JsonMap())), render_settings_json(*app));
}

}  // namespace
}  // namespace zerel
