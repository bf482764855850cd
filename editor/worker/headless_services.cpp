// Headless services over the worker threads and the null renderer.
#include "editor/worker/headless_services.h"

#include "editor/worker/app_worker.h"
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

}  // namespace zerel::editor::worker
