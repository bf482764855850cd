// A renderer on the lavapipe test device, for the tests that drive it through whole frames.
#pragma once

#include <memory>

#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {

class RendererGpuTest : public GpuTest {
protected:
    // Without `make_renderer` each test makes its own (with its own environment).
    explicit RendererGpuTest(bool make_renderer = true) : make_renderer_(make_renderer) {}

    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || !device_ || !make_renderer_) return;
        shared_ = std::shared_ptr<gpu::Device>(device_.get(), [](gpu::Device*) {});
        auto renderer = render::Renderer::create(shared_, render::GpuErrorSlot(), gpu_test_environment());
        ASSERT_TRUE(renderer.ok()) << renderer.error().one_line();
        renderer_ = std::move(*renderer);
    }
    // The renderer goes after the device's last work, before the device.
    void TearDown() override {
        if (renderer_) {
            device_->submit({});
            wait();
        }
        renderer_.reset();
        GpuTest::TearDown();
    }

    std::shared_ptr<gpu::Device> shared_;  // device_, which the renderer does not own
    std::unique_ptr<render::Renderer> renderer_;

private:
    bool make_renderer_;
};

}  // namespace zerel::test
