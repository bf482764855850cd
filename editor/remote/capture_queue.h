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
    uint32_t max_dimension = 1920;
    uint32_t min_samples = 0;
    // The scene revision when the capture was asked: the picture shows it or a later one.
    uint64_t min_revision = 0;
    // The worker frame whose image satisfies the capture, once one was accepted.
    std::optional<uint64_t> ready_frame;
};

struct PendingScreenshot {
    CaptureCall call;
    std::string scope;
    uint64_t screenshot_id = 0;
    std::optional<UiRect> viewport_rect;
    uint32_t max_dimension = 1920;
    float pixels_per_point = 1.0f;
    std::optional<OrbitCamera> restore_camera;
};

// What the captures read and change of the application, and the window calls they make.
struct CaptureHost {
    OrbitCamera* camera = nullptr;
    uint64_t revision = 0;  // of the edit scene now
    uint64_t rendered_frames = 0;
    bool raster = true;
    // The last accepted frame: its samples, its scene revision and the frame its image is.
    uint32_t accumulated_samples = 0;
    uint64_t accepted_revision = 0;
    uint64_t accepted_image_frame = 0;
    // The frame the viewport shows; none where the shell does not say (it shows the newest).
    std::optional<uint64_t> shown_frame;
    std::optional<UiRect> viewport_rect;
    float pixels_per_point = 1.0f;
    std::function<void()> view_settings_changed;          // tells the worker the view moved
    std::function<void()> want_frame;                     // asks the worker for another frame
    std::function<void()> request_repaint;                // of the current viewport
    std::function<void(uint64_t id)> request_screenshot;  // the screenshot command with its id
};

// A screenshot the window (or the headless run) delivered.
struct ScreenshotEvent {
    uint64_t id = 0;
    std::shared_ptr<const Image> image;
    std::string failure;  // a read-back that failed: the capture answers this text
};

struct CaptureState {
    std::deque<CaptureRequest> queue;
    std::deque<PendingScreenshot> pending;
    uint64_t screenshot_counter = 0;
};

void accept_viewport_capture(CaptureState& state, CaptureHost& host, CaptureCall call, CaptureInstant now);
void start_due_captures(CaptureState& state, CaptureHost& host, CaptureInstant now);
// This frame's screenshots start their encoders; stale pending screenshots are dropped.
void advance_captures(CaptureState& state, CaptureHost& host, std::vector<ScreenshotEvent> screenshots,
                      CaptureInstant now);
// How soon the shell runs its next pass for the captures in flight: at once while one waits for the
// viewport's layout. Otherwise they wait for a worker frame, the UI's submission or a read-back, each
// of which repaints when it is done, and a pass now and then serves their deadlines: a pass per
// display frame would take the processor from the worker on a CPU device.
std::chrono::milliseconds capture_pass_delay(const CaptureState& state, bool viewport_laid_out);
constexpr std::chrono::milliseconds kCaptureDeadlinePass{100};

// MCP access switched off: every capture is answered "MCP access disabled".
void cancel_captures(CaptureState& state, CaptureHost& host);

// The encoder thread's body: answers the call unless it expired first.
void encode_viewport_capture(CaptureCall call, CaptureJob job);

}  // namespace zerel::editor
