// A renderer on the lavapipe device, without a pipeline cache file, for the GPU benchmarks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/device/device_config.h"
#include "render/renderer/renderer.h"

namespace zerel::bench {

// Answers "0" for ZEREL_PIPELINE_CACHE and nothing for any other name, so a renderer given this
// lookup sees none of the process's real environment through it.
inline const render::Environment kNoCache = [](std::string_view name) -> std::optional<std::string> {
    if (name == "ZEREL_PIPELINE_CACHE") return "0";
    return std::nullopt;
};

// build() opens the device first and then creates the renderer on it; a false return leaves the
// members filled so far in place. Members are destroyed in reverse order, so the renderer goes
// before this struct's hold on the device, and the instance goes last.
struct LavapipeRenderer {
    std::unique_ptr<gpu::Instance> instance;
    std::shared_ptr<gpu::Device> device;
    std::unique_ptr<render::Renderer> renderer;

    // The device alone, for benchmarks that run their own kernels.
    bool open_device() {
        auto created = gpu::create_vulkan_instance({});
        if (!created) return false;
        instance = std::move(*created);
        const gpu::Adapter* adapter = nullptr;
        // The loop does not stop at a match, so the last CPU adapter listed wins. With none, the
        // call fails rather than falling back to a GPU.
        for (const auto& a : instance->adapters())
            if (a.info.device_type == gpu::DeviceType::Cpu) adapter = &a;
        if (!adapter) return false;
        gpu::DeviceRequest request;
        request.label = "bench device";
        render::configure_device(*adapter, request, [](std::string_view) { return std::nullopt; });
        auto dev = instance->create_device(*adapter, request);
        if (!dev) return false;
        device = std::shared_ptr<gpu::Device>(std::move(*dev));
        return true;
    }

    bool build() {
        if (!open_device()) return false;
        auto r = render::Renderer::create(device, render::GpuErrorSlot(), kNoCache);
        if (!r) return false;
        renderer = std::move(*r);
        return true;
    }
};

}  // namespace zerel::bench
