// A renderer that draws nothing: every frame is "recorded" as an empty
// submission that completes at once. The worker runs its whole loop over it
// where no GPU renderer exists (benchmarks, tests of the threads).
#pragma once

#include <atomic>
#include <memory>

#include "editor/worker/frame_renderer.h"

namespace zerel::editor::worker {

class NullFrameRenderer : public FrameRenderer {
public:
    // `frames` counts the recorded frames; shared so that other threads can watch it.
    explicit NullFrameRenderer(std::shared_ptr<std::atomic<uint64_t>> frames = nullptr)
        : frames_(frames ? std::move(frames) : std::make_shared<std::atomic<uint64_t>>(0)) {}

    void poll() override {}
    std::optional<std::string> recorded_error() const override { return std::nullopt; }
    FrameRenderSettings settings() const override { return settings_; }
    void apply_settings(const FrameRenderSettings& settings) override { settings_ = settings; }
    void reset_accumulation() override {}
    uint32_t accumulated_samples() const override { return 0; }
    bool deferred_resize() const override { return false; }
    bool size_viewport(uint32_t, uint32_t, bool) override { return false; }
    void update_scene(const Scene&, std::optional<uint32_t>, bool, bool) override {}
    Status upload_scene_resources(const Scene&, bool) override { return ok_status(); }
    std::vector<std::string> take_messages() override { return {}; }
    std::optional<std::string> take_animation_error() override { return std::nullopt; }
    Status check_particle_budget(const EffectSnapshot&) override { return ok_status(); }
    RecordedFrame record_frame(const Scene&, const OrbitCamera&, std::optional<uint32_t>) override {
        return {frames_->fetch_add(1) + 1, std::make_unique<RecordedWork>()};
    }
    void submit(std::unique_ptr<RecordedWork>, std::function<void()> on_done) override { on_done(); }
    void after_submit() override {}

private:
    std::shared_ptr<std::atomic<uint64_t>> frames_;
    FrameRenderSettings settings_;
};

}  // namespace zerel::editor::worker
