// A renderer on the lavapipe test device, for the tests that drive it through whole frames.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/image/image.h"
#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "render/lib/viewport_targets.h"
#include "render/renderer/frame_recording.h"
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

    // Reads "Viewport color" back, after submitting `frame` (a recorded frame) when given.
    Image read_color(std::optional<std::vector<gpu::CommandBuffer>> frame = std::nullopt) {
        const render::RenderSize size = renderer_->targets->size();
        const uint64_t bytes = uint64_t(size.width) * size.height * 4;
        gpu::Buffer pixels =
            device_->create_buffer({"pixels", bytes, gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
        gpu::CommandEncoder copy("readback");
        copy.copy_texture_to_buffer({renderer_->targets->color}, {pixels, 0, size.width * 4},
                                    {size.width, size.height, 1});
        std::vector<gpu::CommandBuffer> work = frame ? std::move(*frame) : std::vector<gpu::CommandBuffer>();
        work.push_back(std::move(copy).finish());
        device_->submit(std::move(work));
        if (frame) render::frame_submitted(*renderer_);
        const auto data = read_buffer(pixels, bytes);
        device_->destroy(pixels);
        Image image{size.width, size.height, PixelFormat::R8G8B8A8, std::vector<uint8_t>(data.size())};
        std::memcpy(image.pixels.data(), data.data(), data.size());
        return image;
    }
    // Records one frame of `scene` at w × h, submits it and reads "Viewport color" back.
    Image render_frame(const Scene& scene, const OrbitCamera& camera, uint32_t w, uint32_t h) {
        render::resize_viewport(*device_, renderer_->error_slot(), renderer_->layouts, renderer_->targets, {w, h});
        return read_color(render::record_frame(*renderer_, {&scene, camera}));
    }

    std::shared_ptr<gpu::Device> shared_;  // device_, which the renderer does not own
    std::unique_ptr<render::Renderer> renderer_;

private:
    bool make_renderer_;
};

}  // namespace zerel::test
