// Headless services over the worker threads and the GPU or the null renderer.
#include "editor/worker/headless_services.h"

#include "editor/worker/app_worker.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/headless_frames.h"
#include "editor/worker/null_renderer.h"

namespace zerel::editor::worker {

namespace {

std::function<void(EditorApp&, uint32_t, uint32_t, bool)> headless_frame_requester() {
    auto last = std::make_shared<std::optional<HeadlessView>>();
    return [last](EditorApp& app, uint32_t width, uint32_t height, bool wanted) {
        request_headless_frame(app, *last, width, height, wanted);
    };
}

}  // namespace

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
    services.request_frame = headless_frame_requester();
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
    if (!captures) captures = std::make_shared<FrameCaptures>();
    HeadlessServices services = frameless_services(vsync);
    services.request_frame = headless_frame_requester();
    services.read_frame = [captures](FrameCaptures::Answer answer) { captures->request(std::move(answer)); };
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
