// The headless run's services with the frame-preparation worker's threads
// running, over the GPU renderer or, where there is no Vulkan device, one that draws nothing.
#pragma once

#include <functional>
#include <memory>

#include "core/image/image.h"
#include "core/result.h"
#include "editor/app/host_interfaces.h"
#include "editor/worker/gpu_frame_renderer.h"

namespace zerel::editor {

class EditorApp;

// The render state and worker the run hands to the application.
struct HeadlessServices {
    std::shared_ptr<RenderState> render_state;
    StartFramePreparation start_frame_preparation;
    // Writes the viewport's frame request for the whole display (pixels) and wakes the worker
    // when the view changed or `wanted` is set. Absent: the run draws no frames.
    std::function<void(EditorApp&, uint32_t width, uint32_t height, bool wanted)> request_frame;
    // Reads the next submitted frame back; the answer may come on any thread. Absent: no screenshots.
    std::function<void(std::function<void(Result<Image>)>)> read_frame;
};

// A worker that draws nothing: what a build without a renderer runs.
HeadlessServices frameless_services();

}  // namespace zerel::editor

namespace zerel::editor::worker {

HeadlessServices null_renderer_services();

// The worker threads over the GPU renderer on a surfaceless device, which the UI shares through
// the render state; the error says why no Vulkan device is there to render with. `captures`
// (optional) reads frames back.
Result<HeadlessServices> gpu_renderer_services(std::shared_ptr<FrameCaptures> captures = nullptr,
                                               const NgxInstanceExtensions& ngx_instance_extensions = {});

// The same over a device made elsewhere (the window's render device); `delivery` says how its
// frames reach the UI: on that device, or as host pixels for a UI on a device of its own.
HeadlessServices shared_device_services(
    SharedGpuDevice gpu, std::shared_ptr<FrameCaptures> captures,
    ViewportExchange::Delivery delivery = ViewportExchange::Delivery::Texture);

}  // namespace zerel::editor::worker
