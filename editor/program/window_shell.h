// The editor's window: an SDL2 window with a Vulkan surface, our own event
// loop driving the toolkit, and the application state built inside it.
#pragma once

#include "core/result.h"
#include "editor/program/headless_run.h"
#include "editor/ui/smallest_display.h"

namespace zerel::editor {

inline constexpr char kEditorWindowTitle[] = "ZEREL game engine";
inline constexpr char kEditorApplicationId[] = "zerel";
inline constexpr int kWindowWidth = 1500, kWindowHeight = 940;
inline constexpr int kWindowMinWidth = int(kSmallestDisplayWidth),
                     kWindowMinHeight = int(kSmallestDisplayHeight);

// Opens the window, builds the application in it and runs until the window
// closes: success, or the error that stopped it (creation errors included).
// `stop_signal` is the one the stop-signal watcher raises: until the first
// frame is on screen a stop signal ends the process at once; after it, the
// window closes as when its close button is pressed.
Status launch_window(AppLaunchSettings settings, std::shared_ptr<HeadlessSignal> stop_signal);

}  // namespace zerel::editor
