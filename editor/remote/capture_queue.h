// Viewport captures on the UI thread: accepted requests wait for their settle
// frames, become pending screenshots, and each screenshot goes to its own
// encoder thread. A posed capture moves the editor camera and always puts it back.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/math/orbit_camera.h"
#include "core/result.h"
#include "editor/remote/capture_image.h"

namespace zerel::editor {

using CaptureInstant = std::chrono::steady_clock::time_point;

// One agent's capture call: its arguments, deadline and cancel flag, and the
// one way to answer it.
struct CaptureCall {
    JsonValue arguments;
    CaptureInstant deadline{};
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::function<void(Result<JsonValue>)> respond;

    bool expired(CaptureInstant now) const { return now >= deadline || cancelled->load(); }
};

struct CaptureRequest {
    CaptureCall call;
    std::string scope;
    std::optional<OrbitCamera> restore_camera;
    uint64_t due_frame = 0;
    uint32_t settle_frames = 0;
    uint32_t max_dimension = 1920;
    uint32_t min_samples = 0;
    // The view (scene, camera, render settings) when the capture was asked: the picture shows
    // it or a later one, in the mode then asked for.
    uint64_t min_view_serial = 0;
    bool raster_asked = true;
    // The worker frame whose image satisfies the capture, once one was accepted.
    std::optional<uint64_t> ready_frame;
};

// What the application knows of one worker frame it accepted.
struct FrameFacts {
    uint64_t image_frame = 0;  // the frame whose image it leaves on screen
    uint64_t view_serial = 0;  // of the view it was prepared for
    bool raster = true;
    uint32_t samples = 0;       // accumulated, when path traced
    bool compiling = false;     // path traced, drawn in raster while the path tracer compiles
    bool raster_first = false;  // path traced, drawn in raster ahead of a moved view's first sample
};

// Captures in flight ask the worker to hold back frames: the GPU queue is serial on many
// devices, so the screenshot's submission would wait behind every traced frame queued before it.
struct FrameHold {
    CaptureInstant from{};   // start no frame that would still be running then
    CaptureInstant until{};  // the hold lapses here, whatever the UI does
};

struct PendingScreenshot {
    CaptureCall call;
    std::string scope;
    uint64_t screenshot_id = 0;
    std::optional<UiRect> viewport_rect;
    uint32_t max_dimension = 1920;
    float pixels_per_point = 1.0f;
    std::optional<OrbitCamera> restore_camera;
    bool bounded = false;  // asked for before the frame it waited for was shown
    uint64_t min_view_serial = 0;
    bool raster_asked = true;
};

// A window picture read back earlier with what its viewport showed: the answer of a capture whose
// own screenshot the GPU cannot deliver in time (its one queue held by a long submission or a
// shader compiled at its first use).
struct KeptPicture {
    std::shared_ptr<const Image> image;
    std::optional<UiRect> viewport_rect;
    float pixels_per_point = 1.0f;
    std::optional<FrameFacts> shown;  // the worker frame in its viewport; none before the first
};

// What the captures read and change of the application, and the window calls they make.
struct CaptureHost {
    OrbitCamera* camera = nullptr;
    uint64_t view_serial = 0;                   // of the view now
    std::function<uint64_t()> view_serial_now;  // counts the view again, after a pose moved the camera
    uint64_t rendered_frames = 0;
    bool raster = true;
    // The last accepted frames, newest last.
    std::vector<FrameFacts> accepted;
    // The frame the viewport shows; none where the shell does not say (it shows the newest).
    std::optional<uint64_t> shown_frame;
    std::optional<UiRect> viewport_rect;
    float pixels_per_point = 1.0f;
    std::function<void()> view_settings_changed;          // tells the worker the view moved
    std::function<void()> request_repaint;                // of the current viewport
    std::function<void(uint64_t id)> request_screenshot;  // the screenshot command with its id
    std::shared_ptr<const KeptPicture> kept;              // the newest picture read back
};

// A screenshot the window (or the headless run) delivered.
struct ScreenshotEvent {
    uint64_t id = 0;
    std::shared_ptr<const Image> image;
    std::string failure;  // a read-back that failed: the capture answers this text
    // The worker frame its viewport shows (none before the first), where the shell knows it
    // (`shown_known`); else the newest accepted counts.
    std::optional<FrameFacts> shown;
    bool shown_known = false;
};

struct CaptureState {
    std::deque<CaptureRequest> queue;
    std::deque<PendingScreenshot> pending;
    uint64_t screenshot_counter = 0;
};

void accept_viewport_capture(CaptureState& state, CaptureHost& host, CaptureCall call, CaptureInstant now);
void start_due_captures(CaptureState& state, CaptureHost& host, CaptureInstant now);
// A capture waits for a worker frame that shows its view: the shell's next frame request asks the
// worker for one, paced as the shell's own frames are.
bool captures_want_frames(const CaptureState& state);
// This frame's screenshots start their encoders; stale pending screenshots are dropped.
void advance_captures(CaptureState& state, CaptureHost& host, std::vector<ScreenshotEvent> screenshots,
                      CaptureInstant now);
// How soon the shell runs its next pass for the captures in flight: at once while one waits for the
// viewport's layout. Otherwise they wait for a worker frame, the UI's submission or a read-back, each
// of which repaints when it is done, and a pass now and then serves their deadlines: a pass per
// display frame would take the processor from the worker on a CPU device.
std::chrono::milliseconds capture_pass_delay(const CaptureState& state, bool viewport_laid_out);
constexpr std::chrono::milliseconds kCaptureDeadlinePass{100};
// A capture still waiting this close to its deadline is taken with what the viewport shows.
constexpr std::chrono::seconds kCaptureDueMargin{3};
// A capture whose screenshot has not come this close to its deadline is answered with the kept
// picture (or, with none, an error): the GPU did not deliver one in time.
constexpr std::chrono::milliseconds kCaptureKeptMargin{2000};
inline constexpr const char* kNoPictureInTime =
    "No picture could be taken in time: the GPU is still busy with earlier work";

// What the answer says of a picture whose viewport shows `shown`.
CaptureFacts picture_facts(const std::optional<FrameFacts>& shown, uint64_t min_view_serial,
                           bool raster_asked, bool bounded);

// How the worker should hold back frames for the captures in flight: from now on for a capture
// whose frame is ready or whose screenshot is asked for, and from its due time for one that waits
// for path-traced samples, so that no traced frame is still running when it must be taken.
std::optional<FrameHold> capture_hold(const CaptureState& state, const CaptureHost& host, CaptureInstant now);

// MCP access switched off: every capture is answered "MCP access disabled".
void cancel_captures(CaptureState& state, CaptureHost& host);

// The encoder thread's body: answers the call unless it expired first.
void encode_viewport_capture(CaptureCall call, CaptureJob job);

}  // namespace zerel::editor
