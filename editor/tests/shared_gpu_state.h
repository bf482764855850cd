// A render state over a device shared by the UI and the worker, for tests that paint the UI
// on lavapipe, and the wait for a headless frame's read-backs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "editor/app/host_interfaces.h"
#include "editor/ui/headless_ui.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/viewport_exchange.h"
#include "tests/eventually.h"

namespace zerel::editor {

class SharedGpuState final : public RenderState {
public:
    explicit SharedGpuState(worker::SharedGpuDevice gpu)
        : gpu_(std::move(gpu)), exchange_(std::make_shared<worker::ViewportExchange>(gpu_.device)) {}
    std::shared_ptr<gpu::Device> gpu_device() const override { return gpu_.device; }
    std::shared_ptr<worker::ViewportExchange> viewport_exchange() const override { return exchange_; }

private:
    worker::SharedGpuDevice gpu_;
    std::shared_ptr<worker::ViewportExchange> exchange_;
};

// Polls until the screenshots asked for are read back (at most 30 s). With `paint`, frames that
// were declined while an earlier submission was in flight are painted again, as the run would.
inline std::vector<ScreenshotEvent> wait_for_screenshots(HeadlessUi& painter,
                                                         const std::function<void()>& paint = {}) {
    const auto limit = std::chrono::steady_clock::now() + kHangLimit;
    while (!painter.has_screenshots() && std::chrono::steady_clock::now() < limit) {
        painter.poll();
        if (paint && !painter.wants_polling() && !painter.has_screenshots()) paint();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return painter.take_screenshots();
}

}  // namespace zerel::editor
