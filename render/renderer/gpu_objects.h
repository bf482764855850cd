// Ownership of GPU objects: every object created through it is destroyed when the owner goes, in
// reverse order of creation; objects replaced earlier are released one by one.
#pragma once

#include <variant>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::render {

class GpuObjects {
public:
    explicit GpuObjects(gpu::Device& device) : device_(device) {}
    ~GpuObjects();
    GpuObjects(const GpuObjects&) = delete;
    GpuObjects& operator=(const GpuObjects&) = delete;

    gpu::Buffer buffer(const gpu::BufferDesc& desc) { return keep(device_.create_buffer(desc)); }
    gpu::Texture texture(const gpu::TextureDesc& desc) { return keep(device_.create_texture(desc)); }
    gpu::TextureView view(gpu::Texture texture, const gpu::TextureViewDesc& desc) {
        return keep(device_.create_view(texture, desc));
    }
    gpu::Sampler sampler(const gpu::SamplerDesc& desc) { return keep(device_.create_sampler(desc)); }
    gpu::BindGroup bind_group(const gpu::BindGroupDesc& desc) {
        return keep(device_.create_bind_group(desc));
    }
    gpu::ShaderModule module(const gpu::ShaderModuleDesc& desc) {
        return keep(device_.create_shader_module(desc));
    }
    gpu::ComputePipeline compute(const gpu::ComputePipelineDesc& desc) {
        return keep(device_.create_compute_pipeline(desc));
    }
    gpu::RenderPipeline render(const gpu::RenderPipelineDesc& desc) {
        return keep(device_.create_render_pipeline(desc));
    }
    gpu::QuerySet query_set(const gpu::QuerySetDesc& desc) { return keep(device_.create_query_set(desc)); }

    // Takes over an object created elsewhere.
    template <typename H>
    H keep(H handle) {
        if (handle) owned_.emplace_back(handle);
        return handle;
    }
    // Destroys one owned object now (a replaced buffer, bind group, ...).
    template <typename H>
    void release(H handle) {
        for (auto it = owned_.begin(); it != owned_.end(); ++it)
            if (auto* held = std::get_if<H>(&*it); held && *held == handle) {
                owned_.erase(it);
                device_.destroy(handle);
                return;
            }
    }

private:
    using Owned = std::variant<gpu::Buffer, gpu::Texture, gpu::TextureView, gpu::Sampler,
                               gpu::BindGroupLayout, gpu::BindGroup, gpu::PipelineLayout, gpu::ShaderModule,
                               gpu::ComputePipeline, gpu::RenderPipeline, gpu::QuerySet>;
    gpu::Device& device_;
    std::vector<Owned> owned_;
};

}  // namespace zerel::render
