// The headless editor's UI: the whole editor laid out each frame and painted
// into an off-screen target on a device without a surface, with the worker's
// frames shown in the viewport panel and screenshots read back from the
// painted target, as the window would answer them.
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
    // Reads the worker's next submitted frame back; the answer may come on any thread.
    using ReadFrame = std::function<void(std::function<void(Result<Image>)>)>;

    // A device with no surface, the toolkit with its fonts and an off-screen
    // target of `width`×`height` points at `scale`; the error says what failed.
    static Result<std::unique_ptr<HeadlessUi>> create(uint32_t width, uint32_t height, float scale,
                                                      ReadFrame read_frame, std::function<void()> repaint);
    ~HeadlessUi();

    // Screenshots are read from the next painted frame.
    void ask_screenshot(uint64_t id) { asked_.push_back(id); }
    // The screenshots painted so far, for the captures of the next frame.
    std::vector<ScreenshotEvent> take_screenshots() { return std::exchange(taken_, {}); }

    // The logic pass of a wake-up: agents' requests (synthetic input queued for the frames).
    void logic(EditorApp& app, EditorUi& ui);
    // One frame: synthetic input, the UI pass, painting, screenshots.
    Status frame(EditorApp& app, EditorUi& ui);

private:
    struct Parts;
    explicit HeadlessUi(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> parts_;
    std::vector<uint64_t> asked_;
    std::vector<ScreenshotEvent> taken_;
    std::optional<std::chrono::steady_clock::time_point> last_frame_;
};

}  // namespace zerel::editor
