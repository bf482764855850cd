// Headless services over the worker threads and the GPU or the null renderer.
#include "editor/worker/headless_services.h"

#include "editor/worker/app_worker.h"
#include "editor/worker/gpu_device_poller.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/headless_frames.h"
#include "editor/worker/null_renderer.h"

namespace zerel::editor {

namespace {

// Overrides nothing, so the application sees RenderState's own defaults.
class FramelessRenderState final : public RenderState {};

class FramelessWorker final : public FrameWorker {
public:
    explicit FramelessWorker(Sender<WorkerEvent> events) : events_(std::move(events)) {}
    void send(PipelineCommand) override {}
    // There is no thread behind this worker that could end, so it never reports an end.
    bool finished() const override { return false; }
    // Carries the same adapter text that null_renderer_services passes to its starter; change both
    // together or the two kinds of run describe themselves differently.
    WorkerStatusReport status() const override {
        WorkerStatusReport report;
        report.adapter = AdapterDescription{"None", "No renderer in this build", "None", false};
        return report;
    }
    // Increments before returning: the first call yields 1 and the second 2. The count belongs to
    // this worker, so a newly started one begins again at 1.
    uint64_t next_play_epoch() override { return ++epochs_; }

private:
    Sender<WorkerEvent> events_;  // kept so the events channel stays open
    uint64_t epochs_ = 0;
};

}  // namespace

// The base for the other builders in this file, which replace the starter and fill in the
// callbacks. Here request_frame and read_frame stay empty, so a caller has to test them before
// calling.
HeadlessServices frameless_services() {
    HeadlessServices services;
    services.render_state = std::make_shared<FramelessRenderState>();
    services.start_frame_preparation = [](const FramePreparationRequest&) -> Result<PipelineHandle> {
        // Each start makes its own channel. The worker keeps the sending end and the returned
        // handle the receiving end.
        auto [sender, receiver] = make_unbounded_channel<WorkerEvent>();
        return PipelineHandle{std::make_unique<FramelessWorker>(std::move(sender)), std::move(receiver)};
    };
    return services;
}

}  // namespace zerel::editor

namespace zerel::editor::worker {

namespace {

std::function<void(EditorApp&, uint32_t, uint32_t, bool)> headless_frame_requester() {
    // Copying a std::function copies its captures, so the last view sits behind a shared pointer:
    // every copy of the requester compares against the same view. It starts empty, so the first
    // call has no earlier view to match.
    auto last = std::make_shared<std::optional<HeadlessView>>();
    return [last](EditorApp& app, uint32_t width, uint32_t height, bool wanted) {
        request_headless_frame(app, *last, width, height, wanted);
    };
}

}  // namespace

HeadlessServices null_renderer_services() {
    HeadlessServices services = frameless_services();
    // Replaces the frameless starter with the real worker loop over NullFrameRenderer.
    // WorkerStart's device stays null, so the latency observer's thread skips its polling and ends
    // at once.
    services.start_frame_preparation = frame_preparation_starter(
        [](const FramePreparationRequest& request) {
            // A request without a scene gets an empty one, because the worker thread dereferences
            // the start scene.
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

// The render state of a device the UI shares with the worker.
class SharedGpuRenderState final : public RenderState {
public:
    // Members are initialised in declaration order, so gpu_ has to stay declared before exchange_.
    // The parameter has been moved from by then, which is why the exchange takes its device from
    // gpu_.
    SharedGpuRenderState(SharedGpuDevice gpu, ViewportExchange::Delivery delivery)
        : gpu_(std::move(gpu)), exchange_(std::make_shared<ViewportExchange>(gpu_.device, delivery)) {}
    std::shared_ptr<gpu::Device> gpu_device() const override { return gpu_.device; }
    std::shared_ptr<ViewportExchange> viewport_exchange() const override { return exchange_; }

private:
    SharedGpuDevice gpu_;
    std::shared_ptr<ViewportExchange> exchange_;
};

}  // namespace

HeadlessServices shared_device_services(SharedGpuDevice gpu, std::shared_ptr<FrameCaptures> captures,
                                        ViewportExchange::Delivery delivery) {
    // Made up front so that read_frame and the renderer factory below hold the same object; a
    // request queued through one is then visible to the other.
    if (!captures) captures = std::make_shared<FrameCaptures>();
    const gpu::AdapterInfo adapter = gpu.device->adapter().info;
    // Kept under its concrete type because the starter below takes the exchange from it. The
    // renderer thus gets the very exchange that the UI reads through render_state.
    auto state = std::make_shared<SharedGpuRenderState>(gpu, delivery);
    HeadlessServices services = frameless_services();
    services.render_state = state;
    services.request_frame = headless_frame_requester();
    services.read_frame = [captures](FrameCaptures::Answer answer) { captures->request(std::move(answer)); };
    services.start_frame_preparation = frame_preparation_starter(
        [captures, device = gpu.device,
         exchange = state->viewport_exchange()](const FramePreparationRequest& request) {
            // One error slot for the renderer and the latency observer, which polls the same device.
            render::GpuErrorSlot slot = render::create_gpu_error_slot(*device);
            // The factory runs later, on the worker thread, so it captures by value everything it
            // needs. If create_on fails, the error becomes the factory's result and
            // start_frame_preparation hands it to its caller.
            return WorkerStart{.make_renderer = [root = request.project_root, captures, device, exchange,
                                                 slot]() -> Result<std::unique_ptr<FrameRenderer>> {
                                   return std::unique_ptr<FrameRenderer>(ZEREL_TRY(
                                       GpuFrameRenderer::create_on(device, root, captures, exchange, slot)));
                               },
                               .device = std::make_shared<GpuDevicePoller>(device, slot),
                               .project_root = request.project_root,
                               .scene = request.scene ? request.scene : std::make_shared<const Scene>(),
                               .settings = request.settings};
        },
        AdapterDescription{gpu::backend_name(adapter.backend), adapter.name,
                           gpu::device_type_name(adapter.device_type),
                           adapter.device_type == gpu::DeviceType::Cpu});
    return services;
}

Result<HeadlessServices> gpu_renderer_services(std::shared_ptr<FrameCaptures> captures,
                                               const NgxInstanceExtensions& ngx_instance_extensions) {
    // A failed device creation returns its error here, before any services exist. Null captures
    // may pass through, as shared_device_services replaces them.
    return shared_device_services(ZEREL_TRY(create_shared_gpu_device({}, {}, ngx_instance_extensions)),
                                  std::move(captures));
}

}  // namespace zerel::editor::worker
