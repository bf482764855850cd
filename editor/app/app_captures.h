// Viewport captures as the application runs them: the capture queue over the
// editor camera, the worker's frame count and the shell's screenshot command.
#pragma once

#include <chrono>
#include <vector>

#include "editor/remote/capture_queue.h"
#include "editor/remote/remote_request.h"

namespace zerel::editor {

class EditorApp;

// True when the shell can take screenshots, so captures are accepted.
bool captures_available(const EditorApp& app);
// True while a capture waits for frames or for its screenshot.
bool captures_in_flight(const EditorApp& app);
// True while a capture waits for worker frames: none of those accepted serves it yet.
bool captures_want_frames(const EditorApp& app);
// How soon the shell runs its next pass for them (see capture_pass_delay of the queue).
std::chrono::milliseconds capture_pass_delay(const EditorApp& app);

void accept_app_capture(EditorApp& app, RemoteRequest request,
                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// This frame's screenshots start their encoders; stale captures are dropped; due ones ask for screenshots.
void advance_app_captures(EditorApp& app, std::vector<ScreenshotEvent> screenshots,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// How the worker holds back frames for the captures in flight; none when there are none.
std::optional<FrameHold> app_capture_hold(
    EditorApp& app, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// What the application knows of the worker frame the viewport shows; none before the first, or
// once it is older than the accepted frames kept.
std::optional<FrameFacts> shown_frame_facts(const EditorApp& app);
// MCP access switched off: every capture is answered "MCP access disabled".
void cancel_app_captures(EditorApp& app);

}  // namespace zerel::editor
