// The UI's GPU submissions as the profiler follows them: the UI asks whether it may paint
// (not while its earlier submission is still on the GPU), submits through the hook and reports
// the instants around each submission.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::editor {

class GpuFrameHook {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~GpuFrameHook() = default;
    // False while a UI submission is still in flight on the GPU.
    virtual bool may_paint() = 0;
    // Submits the UI's work (`work` runs with the device's queue held); none when not submitted.
    virtual std::optional<gpu::SubmissionIndex> submit(gpu::Device& device,
                                                       const std::function<void(void* queue)>& work) = 0;
    virtual void frame_submitted(gpu::SubmissionIndex index, Instant before, Instant after) = 0;
};

// The profiler's record of one UI submission.
struct UiSubmissionRecord {
    gpu::SubmissionIndex index = 0;
    std::optional<GpuFrameHook::Instant> before, after, completed;
};

class UiSubmissionProfiler final : public GpuFrameHook {
public:
    // `repaint` is asked for when a submission finishes after a frame was declined.
    explicit UiSubmissionProfiler(std::function<void()> repaint = {});

    bool may_paint() override;
    std::optional<gpu::SubmissionIndex> submit(gpu::Device& device,
                                               const std::function<void(void* queue)>& work) override;
    void frame_submitted(gpu::SubmissionIndex index, Instant before, Instant after) override;

    size_t in_flight() const;
    bool skipped() const;
    std::vector<UiSubmissionRecord> records() const;

    static constexpr size_t kRecords = 120;

private:
    struct State {
        mutable std::mutex mutex;
        size_t in_flight = 0;
        bool skipped = false;
        std::deque<UiSubmissionRecord> records;
        std::function<void()> repaint;
    };
    std::shared_ptr<State> state_;
};

}  // namespace zerel::editor
