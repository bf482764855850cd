// The headless editor: the application state run without a window on the
// calling thread, woken by repaint deadlines, logic wake-ups and the quit
// flag of its HeadlessSignal. The whole off-screen display is the viewport:
// its frames are what screenshots show.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/image/image.h"
#include "core/result.h"
#include "editor/app/editor_app.h"
#include "editor/app/headless_signal.h"
#include "editor/worker/headless_services.h"

namespace zerel::editor {

struct HeadlessDisplaySettings {
    uint32_t width = 1920;   // points
    uint32_t height = 1080;  // points
    float scale = 1.0f;
    uint32_t max_fps = 60;
};

// What the application state is built from.
struct AppLaunchSettings {
    std::optional<size_t> workers;
    std::unique_ptr<ProfileOutputHandle> profile_output;
    std::filesystem::path project;
    std::optional<std::filesystem::path> scene;
    bool player = false;
    ScriptBackend script_backend = ScriptBackend::Csharp;
    bool vsync = true;
    bool mcp_enabled = true;
    bool game_mode = false;  // window only
    // Window only: an exported game's name, its window title and application id.
    std::optional<std::string> game_name;
    uint32_t frame_latency = 2;  // window only: frames in flight
    // The instance extensions Ray Reconstruction asked for at start-up; none when it is unavailable.
    std::optional<std::vector<std::string>> ngx_instance_extensions;
};

// Runs until the quit flag is raised; the application's errors are returned.
Status run_headless(HeadlessServices services, HeadlessDisplaySettings display,
                    std::shared_ptr<HeadlessSignal> signal, AppLaunchSettings settings);

// One pass of the run's loop: events drained, toasts aged, status published.
void headless_frame_pass(EditorApp& app);

}  // namespace zerel::editor
