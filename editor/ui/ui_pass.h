// The editor's two per-frame passes: the logic pass, which collects
// background results and runs agents' requests without drawing, and the UI
// pass, which lays the whole editor out inside the toolkit's frame.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "editor/ui/shortcuts.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

class EditorApp;
class TextureRegistry;

// The hierarchy panel's width when the editor starts.
inline constexpr float kSidePanelWidth = 235.0f;

// What the window (or a test) lends the passes.
struct UiPassHooks {
    // Runs the queued agent and remote requests on the UI thread.
    std::function<void(EditorApp&, EditorUi&)> process_remote_requests;
    // Asks for the next frame after `delay`.
    std::function<void(std::chrono::milliseconds delay)> request_repaint;
    // The worker's latest frame as a toolkit texture, or null.
    std::function<void*(uint32_t& width, uint32_t& height)> viewport_texture;
    // The UI renderer's own textures (none without a GPU), for pictures the panels draw.
    std::shared_ptr<TextureRegistry> textures;
    // The toolkit's predicted frame interval in milliseconds (may be negative: none).
    float predicted_frame_ms = 16.0f;
};

struct UiPassResult {
    ShortcutOutcome shortcuts;
    bool rerun = false;  // discard this frame's output and lay it out again
};

void logic_pass(EditorApp& app, EditorUi& ui, const UiPassHooks& hooks);

// One UI pass, between the toolkit's new frame and its end. `input` is the
// frame's input, already handed to the toolkit.
UiPassResult ui_pass(EditorApp& app, EditorUi& ui, FrameInput& input, const UiPassHooks& hooks);

// The frame-interval bookkeeping of a new frame; the interval in milliseconds, none for a first frame
// or one at the same instant.
std::optional<float> record_frame_interval(EditorUi& ui, std::optional<MonotonicInstant> previous,
                                           MonotonicInstant now);

}  // namespace zerel::editor
