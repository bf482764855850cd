// Headless services over the worker threads and the GPU or the null renderer.
#include "editor/worker/headless_services.h"

#include "editor/worker/app_worker.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/null_renderer.h"

namespace zerel::editor::worker {

HeadlessServices null_renderer_services(bool vsync) {
    HeadlessServices services = frameless_services(vsync);
    services.start_frame_preparation = frame_preparation_starter(
        [](const FramePreparationRequest& request) {
            return WorkerStart{
                .make_renderer = []() -> Result<std::unique_ptr<FrameRenderer>> {
                    return std::unique_ptr<FrameRenderer>(std::make_unique<NullFrameRenderer>());
                },
                .project_root = request.project_root,
                .scene = request.scene ? request.scene : std::make_shared<const Scene>(),
                .settings = request.settings};
        },
        AdapterDescription{"None", "No renderer in this build", "None", false});
    return services;
}

namespace {

const char* device_type_text(gpu::DeviceType type) {
    switch (type) {
        case gpu::DeviceType::IntegratedGpu:
            return "IntegratedGpu";
        case gpu::DeviceType::DiscreteGpu:
            return "DiscreteGpu";
        case gpu::DeviceType::VirtualGpu:
            return "VirtualGpu";
        case gpu::DeviceType::Cpu:
            return "Cpu";
        case gpu::DeviceType::Other:
            break;
    }
    return "Other";
}

}  // namespace

Result<HeadlessServices> gpu_renderer_services(bool vsync, std::shared_ptr<FrameCaptures> captures) {
    const gpu::AdapterInfo adapter = ZEREL_TRY(probe_headless_adapter());
    HeadlessServices services = frameless_services(vsync);
    services.start_frame_preparation = frame_preparation_starter(
        [captures](const FramePreparationRequest& request) {
            return WorkerStart{.make_renderer = [root = request.project_root,
                                                 captures]() -> Result<std::unique_ptr<FrameRenderer>> {
                                   return std::unique_ptr<FrameRenderer>(
                                       ZEREL_TRY(GpuFrameRenderer::create_headless(root, captures)));
                               },
                               .project_root = request.project_root,
                               .scene = request.scene ? request.scene : std::make_shared<const Scene>(),
                               .settings = request.settings};
        },
        AdapterDescription{"Vulkan", adapter.name, device_type_text(adapter.device_type),
                           adapter.device_type == gpu::DeviceType::Cpu});
    return services;
}

}  // namespace zerel::editor::worker
