// The headless run's services with the frame-preparation worker's threads
// running, over the GPU renderer or, where there is no Vulkan device, one that draws nothing.
#pragma once

#include "editor/app/headless_run.h"
#include "editor/worker/gpu_frame_renderer.h"

namespace zerel::editor::worker {

HeadlessServices null_renderer_services(bool vsync);

// The worker threads over the GPU renderer on a surfaceless device, which the UI shares through
// the render state; the error says why no Vulkan device is there to render with. `captures`
// (optional) reads frames back.
Result<HeadlessServices> gpu_renderer_services(bool vsync, std::shared_ptr<FrameCaptures> captures = nullptr,
                                               const NgxInstanceExtensions& ngx_instance_extensions = {});

// The same over a device made elsewhere (the window's, which also presents).
HeadlessServices shared_device_services(bool vsync, SharedGpuDevice gpu,
                                        std::shared_ptr<FrameCaptures> captures);

}  // namespace zerel::editor::worker
