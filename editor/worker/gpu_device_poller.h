// The device poller over the GPU layer: non-blocking polls through the
// device's error slot, so that a failed device is never touched again.
#pragma once

#include <memory>

#include "editor/worker/device_poller.h"
#include "render/lib/gpu_error_slot.h"

namespace zerel::editor::worker {

class GpuDevicePoller final : public DevicePoller {
public:
    GpuDevicePoller(std::shared_ptr<gpu::Device> device, render::GpuErrorSlot slot)
        : device_(std::move(device)), slot_(std::move(slot)) {}

    void poll() override { (void)render::poll_gpu_device(slot_, *device_, gpu::PollMode::Poll); }
    std::optional<std::string> recorded_error() const override { return slot_.recorded(); }

private:
    std::shared_ptr<gpu::Device> device_;
    render::GpuErrorSlot slot_;
};

}  // namespace zerel::editor::worker
