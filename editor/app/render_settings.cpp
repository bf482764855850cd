// The requested render settings a worker starts with.
#include "editor/app/render_settings.h"

#include "editor/app/host_interfaces.h"

namespace zerel {

// Begins with default RenderSettings and overwrites every field except grid, which therefore stays
// true. The two optional figures fall back to the struct's own defaults: a report without a
// requested scale gives 1.0, and one without a scheduling margin gives 0 ms of slack.
RenderSettings reported_render_settings(const editor::WorkerStatusReport& report) {
    RenderSettings settings;
    settings.mode = report.render_mode;
    settings.render_scale = report.render_scale_requested.value_or(1.0f);
    settings.samples_per_frame = report.samples_per_frame;
    settings.lod_pixel_error = report.lod_pixel_error;
    settings.denoise = report.denoise;
    settings.temporal_denoise = report.temporal_denoise;
    settings.nvidia_denoise = report.nvidia_rr_requested;
    settings.hardware_rt = report.hardware_rt_requested;
    settings.mesh_lod = report.mesh_lod;
    settings.lod_tint = report.lod_tint;
    settings.scheduling = report.scheduling;
    settings.slack_ms = report.scheduling_margin_ms.value_or(0.0f);
    return settings;
}

}  // namespace zerel
