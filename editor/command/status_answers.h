// The status and render-settings answers: what the editor asks for (the
// requested values) next to what the last accepted frame did (the resolved
// values), and the editor's general status that embeds them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "editor/app/frame_timing.h"
#include "editor/app/host_interfaces.h"
#include "editor/app/render_settings.h"
#include "editor/command/app_forward.h"

namespace zerel {

// What the last accepted frame reported.
struct AcceptedFrameReport {
    std::string adapter;
    std::string backend;
    bool software_adapter = false;
    std::string hardware_rt_status;
    LodStatistics lod;
    editor::UploadStatistics assets;
    std::vector<editor::TextureResidency> texture_residency;
    std::array<uint32_t, 2> viewport_size{};
};

struct RenderSettingsSources {
    RenderSettings requested;
    bool vsync = true;
    bool fullscreen = false;
    std::string present_mode_requested;
    AcceptedFrameReport frame;
    bool ray_reconstruction_active = false;
};

JsonValue texture_residency_json(std::span<const editor::TextureResidency> entries);
// {instances, objects, switches, triangles}: the arrays up to the highest
// level with instances.
JsonValue lod_statistics_json(const LodStatistics& lod);
JsonValue render_settings_json(const RenderSettingsSources& sources);

// The sources as the application holds them: its requested settings and flags,
// and the state of the last accepted frame.
RenderSettingsSources render_settings_sources(const EditorApp& app);
JsonValue render_settings_json(const EditorApp& app);

// Frames in the last second over a window of at most one second since the
// first frame, as an f32; 0 before any frame.
float frame_rate(const editor::FrameTiming& timing, editor::FrameTiming::Instant now);

JsonValue editor_status_json(const EditorApp& app, editor::FrameTiming::Instant now);

inline constexpr std::string_view kSettingsNote =
    "Settings are requested values; viewport size and backend active state describe the last accepted frame.";
inline constexpr std::string_view kStateNote =
    "Scene revisions describe edit state, not each simulation tick. Render/play changes are requested on the "
    "UI "
    "thread and applied asynchronously by the preparation worker.";

}  // namespace zerel
