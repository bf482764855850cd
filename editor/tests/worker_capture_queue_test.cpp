// Viewport captures on the UI thread: in-flight limits, posed captures and
// their camera, settle frames, screenshots answered by the encoder thread.
#include <gtest/gtest.h>

#include <future>

#include "editor/remote/capture_queue.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

using namespace std::chrono_literals;

struct CaptureRig {
    // The encoder thread reads the real clock, so deadlines are real too, taken
    // when the rig is made (a whole test run outlasts the 30 s deadline).
    const CaptureInstant now = std::chrono::steady_clock::now();
    OrbitCamera camera{Vec3{1, 2, 3}, 0.5f, 0.25f, 10.0f, 60.0f};
    CaptureState state;
    CaptureHost host;
    std::vector<uint64_t> screenshots;
    int view_changes = 0;
    std::vector<std::string> answers;  // errors, as answered at once

    CaptureRig() {
        host.camera = &camera;
        host.accepted = {FrameFacts{}};  // a frame of the view as it stands
        host.viewport_rect = UiRect{0, 0, 64, 32};
        host.request_screenshot = [this](uint64_t id) { screenshots.push_back(id); };
        host.view_settings_changed = [this] { ++view_changes; };
    }
    CaptureCall call(const char* arguments, std::promise<Result<JsonValue>>* answer = nullptr) {
        CaptureCall c;
        c.arguments = parse_json_text(arguments).value();
        c.deadline = now + 30s;
        c.respond = [this, answer](Result<JsonValue> r) {
            if (answer) return answer->set_value(std::move(r));
            answers.push_back(r.ok() ? "ok" : r.error().message());
        };
        return c;
    }
    void accept(const char* arguments, std::promise<Result<JsonValue>>* answer = nullptr) {
        accept_viewport_capture(state, host, call(arguments, answer), now);
    }
};

TEST(CaptureQueue, UnposedCaptureIsDueAtOnceAndAnsweredByTheEncoder) {
    CaptureRig rig;
    std::promise<Result<JsonValue>> answer;
    auto answered = answer.get_future();
    rig.accept("{}", &answer);
    ASSERT_EQ(rig.screenshots, std::vector<uint64_t>{1}) << "asked for in the same pass";
    auto image = std::make_shared<const Image>(
        Image{128, 64, PixelFormat::R8G8B8A8, std::vector<uint8_t>(128 * 64 * 4, 9)});
    advance_captures(rig.state, rig.host, {{1, image}}, rig.now);
    ASSERT_EQ(answered.wait_for(kHangLimit), std::future_status::ready);
    Result<JsonValue> value = answered.get();
    ASSERT_TRUE(value.ok()) << value.error().one_line();
    EXPECT_EQ(value->as_object().find("scope")->as_string(), "viewport");
    EXPECT_EQ(value->as_object().find("width")->as_unsigned(), 64u) << "cropped to the viewport";
    EXPECT_TRUE(rig.state.pending.empty());
}

TEST(CaptureQueue, AtMostTwoInFlightAndOnePosed) {
    CaptureRig rig;
    rig.accept(R"({"camera":{}})");
    EXPECT_EQ(rig.view_changes, 1);
    EXPECT_TRUE(rig.screenshots.empty()) << "a posed capture waits 3 frames";
    rig.accept(R"({"camera":null})");
    EXPECT_EQ(rig.answers, std::vector<std::string>{"A posed screenshot is already pending"});
    rig.accept("{}");
    rig.accept("{}");
    EXPECT_EQ(rig.answers.back(), "A screenshot is already pending");
    EXPECT_EQ(rig.state.queue.size() + rig.state.pending.size(), 2u);
}

TEST(CaptureQueue, PoseIsAppliedAndRestoredWhenTheScreenshotArrives) {
    CaptureRig rig;
    const OrbitCamera before = rig.camera;
    std::promise<Result<JsonValue>> answer;
    auto answered = answer.get_future();
    rig.accept(R"({"camera":{"target":[4,5,6],"yaw":1,"distance":2.5,"pitch":"high"},"scope":"window"})",
               &answer);
    EXPECT_EQ(rig.camera.target.x, 4.0f);
    EXPECT_EQ(rig.camera.yaw, 1.0f);
    EXPECT_EQ(rig.camera.distance, 2.5f);
    EXPECT_EQ(rig.camera.pitch, before.pitch) << "a non-number leaves the field";
    rig.host.rendered_frames = 2;
    start_due_captures(rig.state, rig.host, rig.now);
    EXPECT_TRUE(rig.screenshots.empty());
    rig.host.rendered_frames = 3;
    start_due_captures(rig.state, rig.host, rig.now);
    ASSERT_EQ(rig.screenshots.size(), 1u);
    auto image =
        std::make_shared<const Image>(Image{8, 8, PixelFormat::R8G8B8A8, std::vector<uint8_t>(8 * 8 * 4)});
    advance_captures(rig.state, rig.host, {{rig.screenshots[0], image}}, rig.now);
    EXPECT_EQ(rig.camera.target.x, before.target.x) << "restored before encoding";
    EXPECT_EQ(rig.camera.yaw, before.yaw);
    ASSERT_EQ(answered.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(answered.get()->as_object().find("scope")->as_string(), "window");
}

TEST(CaptureQueue, RefusalsLeaveTheCameraAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"camera":{"target":[1e39,0,0]}})", "Camera pose must be finite"},
        {R"({"camera":{"distance":1e39,"yaw":0.5}})", "Camera pose must be finite"},
    };
    for (auto [arguments, error] : cases) {
        CaptureRig rig;
        const OrbitCamera before = rig.camera;
        rig.accept(arguments);
        EXPECT_EQ(rig.answers, std::vector<std::string>{error}) << arguments;
        EXPECT_EQ(rig.camera.target.x, before.target.x);
        EXPECT_EQ(rig.view_changes, 0);
    }
    CaptureRig rig;
    rig.accept(R"({"camera":{"target":[1,2]}})");
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_NE(rig.answers[0], "ok");
}

TEST(CaptureQueue, ExpiryAndDisabledAccessRestoreTheCamera) {
    CaptureRig rig;
    const float yaw = rig.camera.yaw;
    rig.accept(R"({"camera":{"yaw":2}})");
    start_due_captures(rig.state, rig.host, rig.now + 30s);
    EXPECT_TRUE(rig.state.queue.empty());
    EXPECT_EQ(rig.camera.yaw, yaw) << "expired while queued";

    rig.accept(R"({"camera":{"yaw":2},"settle_frames":0})");
    ASSERT_EQ(rig.state.pending.size(), 1u);
    rig.accept("{}");
    cancel_captures(rig.state, rig.host);
    EXPECT_EQ(rig.camera.yaw, yaw) << "pending when access was switched off";
    EXPECT_EQ(rig.answers, (std::vector<std::string>{"MCP access disabled", "MCP access disabled"}));
}

TEST(CaptureQueue, FailedReadBackIsAnsweredAndRestoresTheCamera) {
    CaptureRig rig;
    const float yaw = rig.camera.yaw;
    rig.accept(R"({"camera":{"yaw":2},"settle_frames":0})");
    ASSERT_EQ(rig.screenshots.size(), 1u);
    advance_captures(rig.state, rig.host, {{rig.screenshots[0], nullptr, "Screenshot readback failed: lost"}},
                     rig.now);
    EXPECT_EQ(rig.answers, std::vector<std::string>{"Screenshot readback failed: lost"});
    EXPECT_EQ(rig.camera.yaw, yaw);
    EXPECT_TRUE(rig.state.pending.empty());
}

// A capture shows the view (scene, camera, render settings) as it stood when it was asked: it
// waits for an accepted frame of that view (with the samples asked for, in path tracing), until
// the viewport shows that frame and has been laid out; less than 3 s before its deadline it is
// taken anyway. A frame already on screen that serves is taken at once.
TEST(CaptureQueue, WaitsUntilTheViewportShowsTheViewAsAsked) {
    struct Step {
        std::vector<FrameFacts> accepted;  // image frame, view serial, raster, samples
        std::optional<uint64_t> shown;
        bool laid_out;
        bool due;
    };
    struct Case {
        const char* name;
        const char* arguments;
        bool raster;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the view, then the frame on screen",
         "{}",
         true,
         {{{{10, 4, true, 0}}, 10, true, false},
          {{{10, 4, true, 0}, {12, 5, true, 0}}, 11, true, false},
          {{{12, 5, true, 0}, {13, 6, true, 0}}, 12, true, true}}},
        {"the frame on screen serves at once",
         "{}",
         true,
         {{{{10, 5, true, 0}, {11, 5, true, 0}}, 10, true, true}}},
        {"a traced frame does not serve a raster view asked later",
         "{}",
         true,
         {{{{10, 4, false, 64}}, 10, true, false}, {{{10, 4, false, 64}, {11, 5, true, 0}}, 11, true, true}}},
        {"samples in path tracing",
         R"({"min_samples":16})",
         false,
         {{{{12, 5, false, 8}}, std::nullopt, true, false},
          {{{14, 5, false, 16}}, std::nullopt, true, true}}},
        {"a raster frame ahead of a moved view's first sample serves a capture asking no samples",
         "{}",
         false,
         {{{{12, 5, false, 0, false, true}}, 12, true, true}}},
        {"but not one asking for samples",
         R"({"min_samples":1})",
         false,
         {{{{12, 5, false, 0, false, true}}, 12, true, false}, {{{13, 5, false, 1}}, 13, true, true}}},
        {"a converged view on screen serves samples at once",
         R"({"min_samples":16})",
         false,
         {{{{12, 5, false, 64}, {12, 5, false, 64}}, 12, true, true}}},
        {"samples ignored in raster",
         R"({"min_samples":16})",
         true,
         {{{{12, 5, true, 0}}, std::nullopt, true, true}}},
        {"viewport laid out",
         "{}",
         true,
         {{{{12, 5, true, 0}}, 12, false, false}, {{{12, 5, true, 0}}, 12, true, true}}},
        {"a window capture needs no viewport",
         R"({"scope":"window"})",
         true,
         {{{{12, 5, true, 0}}, 12, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.host.view_serial = 5;
        rig.host.raster = c.raster;
        int repaints = 0;
        rig.host.request_repaint = [&] { ++repaints; };
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            rig.host.accepted = step.accepted;
            rig.host.shown_frame = step.shown;
            rig.host.viewport_rect =
                step.laid_out ? std::optional<UiRect>(UiRect{0, 0, 64, 32}) : std::nullopt;
            if (i == 0)
                rig.accept(c.arguments);
            else
                start_due_captures(rig.state, rig.host, rig.now);
            EXPECT_EQ(rig.screenshots.size(), step.due ? 1u : 0u) << "step " << i;
            // Frames are asked for while it waits for one, not while its frame waits for the layout.
            if (i == 0) {
                EXPECT_EQ(captures_want_frames(rig.state), !step.due && step.laid_out) << "frames asked for";
            }
            // Only the layout needs a pass at once; worker frames, the screenshot and its read-back
            // repaint when they are done.
            const bool needs_layout = !step.due && !step.laid_out;
            EXPECT_EQ(capture_pass_delay(rig.state, step.laid_out), needs_layout ? 0ms : kCaptureDeadlinePass)
                << "step " << i;
            if (i > 0) {
                EXPECT_EQ(repaints > 0, needs_layout) << "step " << i << ": a repaint asked";
            }
            repaints = 0;
        }
    }
    CaptureRig rig;
    rig.host.view_serial = 5;
    rig.accept("{}");
    EXPECT_TRUE(rig.screenshots.empty());
    start_due_captures(rig.state, rig.host, rig.now + 27500ms);
    EXPECT_EQ(rig.screenshots.size(), 1u) << "taken anyway less than 3 s before the deadline";
}

// The answer says what its viewport shows: the mode the frame was drawn in and whether it is of
// the view asked for (its serial or a later one, in the mode asked) or of an earlier one.
TEST(CaptureQueue, PictureFactsSayWhichViewAndMode) {
    struct Case {
        const char* name;
        // image frame, view serial, raster, samples, compiling, raster ahead of the first sample
        std::optional<FrameFacts> shown;
        bool raster_asked;
        std::optional<std::string> mode;
        bool asked;
        std::optional<uint32_t> samples;
    };
    const Case cases[] = {
        {"raster of the view", FrameFacts{3, 5, true, 0}, true, "Raster", true, std::nullopt},
        {"a later view", FrameFacts{3, 6, true, 0}, true, "Raster", true, std::nullopt},
        {"the view before", FrameFacts{3, 4, true, 0}, true, "Raster", false, std::nullopt},
        {"traced, asked traced", FrameFacts{3, 5, false, 12}, false, "PathTrace", true, 12u},
        {"raster from before the switch", FrameFacts{3, 4, true, 0}, false, "Raster", false, std::nullopt},
        {"traced from before the switch back", FrameFacts{3, 4, false, 12}, true, "PathTrace", false, 12u},
        {"a stand-in while compiling", FrameFacts{3, 5, false, 0, true}, false, "Raster", false, 0u},
        {"raster ahead of a moved view's first sample", FrameFacts{3, 5, false, 0, false, true}, false,
         "Raster", true, 0u},
        {"raster ahead of a traced view's sample, asked raster", FrameFacts{3, 5, false, 0, false, true},
         true, "Raster", false, 0u},
        {"nothing drawn yet", std::nullopt, true, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaptureFacts facts = picture_facts(c.shown, 5, c.raster_asked, false);
        EXPECT_EQ(facts.mode, c.mode);
        EXPECT_EQ(facts.view_asked, c.asked);
        EXPECT_EQ(facts.samples, c.samples);
    }
}

// A capture whose screenshot the GPU has not delivered 2 s before its deadline (its one queue held
// by a long submission or a first-use compile) is answered with the picture kept from earlier,
// saying it is bounded and of an earlier view; with none kept, with an error. Queued or pending,
// a posed capture puts the camera back, and the late screenshot is ignored.
TEST(CaptureQueue, UndeliveredScreenshotsAreAnsweredWithTheKeptPicture) {
    const auto picture = std::make_shared<const Image>(
        Image{128, 64, PixelFormat::R8G8B8A8, std::vector<uint8_t>(128 * 64 * 4, 7)});
    const KeptPicture kept{picture, UiRect{0, 0, 32, 16}, 1.0f, FrameFacts{9, 4, true, 0}};
    struct Case {
        const char* name;
        const char* arguments;
        bool keep;
        bool asked_before;  // the screenshot was asked for before the margin
    };
    const Case cases[] = {
        {"pending", R"({"camera":{"yaw":2},"settle_frames":0})", true, true},
        {"queued for samples", R"({"min_samples":64})", true, false},
        {"nothing kept", "{}", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.host.view_serial = 5;
        rig.host.raster = std::string_view(c.name) != "queued for samples";
        rig.host.accepted = {FrameFacts{10, 5, rig.host.raster, 1}};
        if (c.keep) rig.host.kept = std::make_shared<const KeptPicture>(kept);
        const float yaw = rig.camera.yaw;
        std::promise<Result<JsonValue>> answer;
        auto answered = answer.get_future();
        rig.accept(c.arguments, &answer);
        EXPECT_EQ(rig.screenshots.size(), c.asked_before ? 1u : 0u);
        advance_captures(rig.state, rig.host, {}, rig.now + 27900ms);
        EXPECT_EQ(answered.wait_for(0ms), std::future_status::timeout) << "the GPU still has time";
        advance_captures(rig.state, rig.host, {}, rig.now + 28100ms);
        EXPECT_TRUE(rig.state.queue.empty() && rig.state.pending.empty());
        EXPECT_EQ(rig.camera.yaw, yaw);
        ASSERT_EQ(answered.wait_for(kHangLimit), std::future_status::ready);
        Result<JsonValue> value = answered.get();
        if (!c.keep) {
            ASSERT_FALSE(value.ok());
            EXPECT_EQ(value.error().message(), kNoPictureInTime);
            continue;
        }
        ASSERT_TRUE(value.ok()) << value.error().one_line();
        const JsonMap& fields = value->as_object();
        EXPECT_EQ(fields.find("width")->as_unsigned(), 32u) << "cropped to the kept picture's viewport";
        EXPECT_EQ(fields.find("bounded")->as_bool(), true);
        EXPECT_EQ(fields.find("view")->as_string(), "earlier");
        EXPECT_EQ(fields.find("mode")->as_string(), "Raster");
        if (!rig.screenshots.empty())
            advance_captures(rig.state, rig.host, {{rig.screenshots[0], picture}}, rig.now + 28200ms);
        EXPECT_TRUE(rig.state.pending.empty()) << "the late screenshot answers nothing";
    }
}

// The worker holds frames back while a capture's frame is ready or its screenshot asked for, and
// from its due time while it waits for traced samples; the hold lapses at the deadline.
TEST(CaptureQueue, HoldsWorkerFramesForCapturesInFlight) {
    struct Case {
        const char* name;
        const char* arguments;
        bool raster;
        std::vector<FrameFacts> accepted;
        std::optional<std::chrono::milliseconds> from;  // after the rig's instant; none: no hold
    };
    const Case cases[] = {
        {"nothing accepted yet in raster", "{}", true, {}, std::nullopt},
        {"screenshot asked for", "{}", true, {{12, 5, true, 0}}, 0ms},
        {"frame ready, not yet shown", "{}", true, {{12, 5, true, 0}}, 0ms},
        {"waiting for samples", R"({"min_samples":64})", false, {{12, 5, false, 8}}, 27000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        rig.host.view_serial = 5;
        rig.host.raster = c.raster;
        rig.host.accepted = c.accepted;
        rig.host.shown_frame = std::string_view(c.name) == "frame ready, not yet shown" ? 11 : 12;
        rig.accept(c.arguments);
        const std::optional<FrameHold> hold = capture_hold(rig.state, rig.host, rig.now);
        ASSERT_EQ(hold.has_value(), c.from.has_value());
        if (!hold) continue;
        EXPECT_EQ(hold->from, rig.now + *c.from);
        EXPECT_EQ(hold->until, rig.now + 30s);
        EXPECT_FALSE(capture_hold(rig.state, rig.host, rig.now + 30s)) << "lapses at the deadline";
    }
}

}  // namespace
}  // namespace zerel::editor
