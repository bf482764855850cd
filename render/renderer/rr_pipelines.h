// The Ray Reconstruction pipeline set: the frame-images layout "NVIDIA RR inputs and output" and the
// four variant sets of the "NVIDIA RR guide generation" module, compiled on demand per switch key.
#pragma once

#include <array>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/lib/pipeline_variants.h"
#include "render/lib/shader_assembly.h"

namespace zerel::render {

// The eight frame images, in binding order: colour, depth, motion, diffuse and specular albedo,
// normal with roughness, specular hit distance, and the reconstruction's output.
inline constexpr std::array<gpu::TextureFormat, 8> kRrImageFormats = {
    gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::R32Float,    gpu::TextureFormat::Rg32Float,
    gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Rgba16Float,
    gpu::TextureFormat::R32Float,    gpu::TextureFormat::Rgba16Float};

// Owns its layouts and module, and keeps their device alive: a set built on "zerel-rr-pipelines" may
// be dropped by that thread last. The variant sets destroy the pipelines they compiled.
class RrPipelines {
public:
    RrPipelines(std::shared_ptr<gpu::Device> device, gpu::BindGroupLayout images_layout,
                gpu::PipelineLayout layout, gpu::ShaderModule module);
    ~RrPipelines();
    RrPipelines(const RrPipelines&) = delete;
    RrPipelines& operator=(const RrPipelines&) = delete;

    gpu::BindGroupLayout images_layout;  // "NVIDIA RR inputs and output" (group 3)
    gpu::PipelineLayout layout;          // "NVIDIA RR input and presentation"
    gpu::ShaderModule module;            // "NVIDIA RR guide generation"
    std::shared_ptr<PipelineVariants> trace, trace_without_light_sampling, inputs, present;

private:
    std::shared_ptr<gpu::Device> device_;
};

// The layout entries of group 3: seven write-only storage images and the sampled output.
std::vector<gpu::BindGroupLayoutEntry> rr_images_layout_entries();

// `groups` are the path tracer's groups 0 to 2; `hardware` picks the traversal form.
std::shared_ptr<const RrPipelines> build_rr_pipelines(const std::shared_ptr<gpu::Device>& shared_device,
                                                      const std::array<gpu::BindGroupLayout, 3>& groups,
                                                      gpu::PipelineCache cache, const ShaderTexts& texts,
                                                      bool hardware);

}  // namespace zerel::render
