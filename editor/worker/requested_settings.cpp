// Conversions between the requested render settings and the worker's records.
#include "editor/worker/requested_settings.h"

namespace zerel::editor::worker {

// Copies field by field in the opposite direction to store_frame_settings. A setting added to one
// of the two functions needs its line in the other, or it is lost on the way.
FrameRenderSettings frame_settings_of(const RenderSettings& settings) {
    FrameRenderSettings out;
    // The comparison is exact: an empty, misspelt or differently cased name selects Raster.
    out.mode = settings.mode == "PathTrace" ? RenderMode::PathTrace : RenderMode::Raster;
    out.render_scale = settings.render_scale;
    out.samples_per_frame = settings.samples_per_frame;
    out.lod_pixel_error = settings.lod_pixel_error;
    out.grid = settings.grid;
    out.denoise = settings.denoise;
    out.temporal_denoise = settings.temporal_denoise;
    out.nvidia_denoise = settings.nvidia_denoise;
    out.hardware_rt = settings.hardware_rt;
    out.mesh_lod = settings.mesh_lod;
    out.lod_tint = settings.lod_tint;
    return out;
}

SchedulingMode scheduling_of(std::string_view name) {
    // Names are matched with their exact case, so "immediate" ends up as Late.
    if (name == "Immediate") return SchedulingMode::Immediate;
    if (name == "Throughput") return SchedulingMode::Throughput;
    return SchedulingMode::Late;
}

void store_frame_settings(RenderSettings& settings, const FrameRenderSettings& frame) {
    // Only two names can be written back. A requested mode that frame_settings_of did not
    // recognise therefore becomes "Raster" after a round trip.
    settings.mode = frame.mode == RenderMode::PathTrace ? "PathTrace" : "Raster";
    settings.render_scale = frame.render_scale;
    settings.samples_per_frame = frame.samples_per_frame;
    settings.lod_pixel_error = frame.lod_pixel_error;
    settings.grid = frame.grid;
    settings.denoise = frame.denoise;
    settings.temporal_denoise = frame.temporal_denoise;
    settings.nvidia_denoise = frame.nvidia_denoise;
    settings.hardware_rt = frame.hardware_rt;
    settings.mesh_lod = frame.mesh_lod;
    settings.lod_tint = frame.lod_tint;
}

}  // namespace zerel::editor::worker
