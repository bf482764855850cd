// The headless editor's UI: the whole editor laid out each frame and painted into an
// off-screen target on the device it shares with the worker, with the worker's finished frames
// sampled by the viewport panel, and screenshots copied from the painted target and read back
// by polling, as the window would answer them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/result.h"
#include "editor/remote/capture_queue.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

class EditorApp;

class HeadlessUi {
public:
    // The toolkit with its fonts and an off-screen target of `width`×`height` points at `scale`,
    // on the render state's shared device; the error says what failed. A size below the editor's
    // smallest display is raised to it, and the Console and standard error say so. `repaint` asks
    // the run for a frame after a delay.
    static Result<std::unique_ptr<HeadlessUi>> create(EditorApp& app, uint32_t width, uint32_t height,
                                                      float scale,
                                                      std::function<void(std::chrono::milliseconds)> repaint);
    ~HeadlessUi();

    // Screenshots are copied from the next painted frame.
    void ask_screenshot(uint64_t id) { asked_.push_back(id); }
    // The screenshots read back so far, for the captures of the next frame.
    std::vector<ScreenshotEvent> take_screenshots() { return std::exchange(taken_, {}); }
    bool has_screenshots() const { return !taken_.empty(); }
    // The newest painted frame read back, with what its viewport showed; none before the first.
    std::shared_ptr<const KeptPicture> kept() const { return kept_; }

    // Read-backs waiting for the GPU, or a UI submission still in flight: the run polls often.
    bool wants_polling() const;
    // Polls the device without blocking and turns finished read-backs into screenshots.
    void poll();

    // The logic pass of a wake-up: agents' requests (synthetic input queued for the frames).
    void logic(EditorApp& app, EditorUi& ui);
    // One frame: synthetic input, the UI pass and, when the frame hook lets it, painting and
    // the copies of the screenshots asked for.
    Status frame(EditorApp& app, EditorUi& ui);

    struct Parts;

private:
    explicit HeadlessUi(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> parts_;
    std::vector<uint64_t> asked_;
    std::vector<ScreenshotEvent> taken_;
    std::shared_ptr<const KeptPicture> kept_;
    std::optional<std::chrono::steady_clock::time_point> last_kept_copy_;
    std::optional<std::chrono::steady_clock::time_point> last_frame_;
};

}  // namespace zerel::editor
