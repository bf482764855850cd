// The UI's GPU submissions as the profiler follows them: the painter configures the surface,
// asks whether it may paint (not while its earlier submission is still on the GPU), submits
// through the hook and reports the instants around each present.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "render/gpu/gpu.h"

namespace zerel::editor {

// The GPU queue as the UI painter uses it.
class UiQueue {
public:
    virtual ~UiQueue() = default;
    virtual void submit() = 0;
    // Runs once when everything submitted so far has finished.
    virtual void on_submitted_work_done(std::function<void()> callback) = 0;
};

// The four call points of the UI painter, in its order.
class GpuFrameHook {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~GpuFrameHook() = default;
    virtual void configure_surface(const std::function<void()>& configure) = 0;
    // Where a paint goes: a window's present waits on the UI thread for everything queued before it.
    enum class PaintTarget { Offscreen, Window };
    // False while a UI submission is still in flight on the GPU, or, for a window, while the worker
    // has two bands of a traced frame there (it then submits one at a time until this paint is
    // submitted).
    virtual bool may_paint(PaintTarget target) = 0;
    struct Submitted {
        bool tracked = false;
        uint64_t frame_id = 0;  // meaningful only when tracked
    };
    virtual Submitted submit(UiQueue& queue) = 0;
    // The instants around the present call (the headless frame: around its submission).
    virtual void record_present(uint64_t frame_id, Instant before, Instant after) = 0;
};

// The shared device's queue: `work` runs with the queue held.
class DeviceUiQueue final : public UiQueue {
public:
    DeviceUiQueue(gpu::Device& device, std::function<void(void* queue)> work)
        : device_(device), work_(std::move(work)) {}
    void submit() override { index_ = device_.submit_native(work_); }
    void on_submitted_work_done(std::function<void()> callback) override {
        device_.on_submitted_work_done(std::move(callback));
    }
    gpu::SubmissionIndex index() const { return index_; }

private:
    gpu::Device& device_;
    std::function<void(void* queue)> work_;
    gpu::SubmissionIndex index_ = 0;
};

// Submits through `hook` when there is one, else straight to the queue.
inline GpuFrameHook::Submitted submit_ui(GpuFrameHook* hook, UiQueue& queue) {
    if (hook) return hook->submit(queue);
    queue.submit();
    return {};
}

}  // namespace zerel::editor
