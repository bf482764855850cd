// The editor's requested render settings in the worker's terms: what a frame
// request carries, and what a game's graphics request changes.
#pragma once

#include <string_view>

#include "editor/app/render_settings.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

FrameRenderSettings frame_settings_of(const RenderSettings& settings);
// "Immediate" and "Throughput" by name; anything else is Late.
SchedulingMode scheduling_of(std::string_view name);
// Copies a frame's settings into the requested ones, leaving scheduling and slack as they are.
void store_frame_settings(RenderSettings& settings, const FrameRenderSettings& frame);

}  // namespace zerel::editor::worker
