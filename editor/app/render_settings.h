// The render settings the editor asks the frame-preparation worker for, and
// the level-of-detail statistics an accepted frame reports back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zerel {

namespace editor {
struct WorkerStatusReport;
}

// The requested render settings: one field per key of render.set. They change
// at once when a command or a panel sets them; the worker takes them with the
// viewport's next frame request.
struct RenderSettings {
    std::string mode = "Raster";  // "Raster" or "PathTrace"
    float render_scale = 1.0f;
    uint32_t samples_per_frame = 1;
    float lod_pixel_error = 1.0f;
    bool grid = true;
    bool denoise = false;
    bool temporal_denoise = false;
    bool nvidia_denoise = false;
    bool hardware_rt = false;
    bool mesh_lod = true;
    bool lod_tint = false;
    std::string scheduling = "Late";  // "Late", "Immediate" or "Throughput"
    float slack_ms = 0.0f;
    bool operator==(const RenderSettings&) const = default;
};

// The settings a worker reports it started with (grid on).
RenderSettings reported_render_settings(const editor::WorkerStatusReport& report);

inline constexpr size_t kLodLevels = 9;

struct LodStatistics {
    uint64_t objects = 0;
    uint32_t switches = 0;
    std::array<uint32_t, kLodLevels> instances{};
    std::array<uint64_t, kLodLevels> triangles{};
    bool operator==(const LodStatistics&) const = default;
};

// The figures of the last frame the viewport took from the worker.
struct RenderStats {
    uint32_t draws = 0;
    uint64_t objects = 0;
    float update_ms = 0.0f, prepare_ms = 0.0f, queue_ms = 0.0f;
    uint32_t size[2] = {0, 0};
    bool path_traced = false;
    bool reconstruction_active = false;
    // Path tracing was asked for and its pipelines are compiling: the view is drawn in raster.
    bool path_tracer_compiling = false;
};

}  // namespace zerel
