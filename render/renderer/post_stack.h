// The post stack's GPU objects and its per-frame recording: the settings upload, eye adaptation,
// the bloom chain and the final pass from "Linear HDR scene and effects" to "Viewport color".
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/effects/screen_effect.h"
#include "core/scene/environment.h"
#include "render/gpu/gpu.h"
#include "render/renderer/post_record.h"

namespace zerel::render {

// The final pass's pipelines, one per variant a frame has asked for, each compiled at its first use.
struct PostDisplayPipelines {
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;
    std::map<std::pair<uint32_t, uint32_t>, gpu::RenderPipeline> compiled;  // by stages, tone mapper
};

// Created once with the renderer.
struct PostStackObjects {
    gpu::BindGroupLayout layout;     // "Post stack"
    gpu::RenderPipeline to_display;  // the variant of the default settings
    std::shared_ptr<PostDisplayPipelines> display;
    gpu::RenderPipeline bloom_prefilter;
    gpu::RenderPipeline bloom_downsample;
    gpu::RenderPipeline bloom_upsample;
    gpu::ComputePipeline eye_adaptation;
    gpu::Texture disabled_bloom;
    gpu::TextureView disabled_bloom_view;
    gpu::Sampler linear_clamp;
    gpu::Buffer settings;          // "Post settings"
    gpu::Buffer adapted_exposure;  // "Adapted exposure"
};

// `layout` and `pipeline_layout` are the "Post stack" layouts; `source` the post-stack GLSL.
PostStackObjects create_post_stack_objects(gpu::Device& device, gpu::BindGroupLayout layout,
                                           gpu::PipelineLayout pipeline_layout, std::string_view source);

// The final pass's pipeline for `variant`, compiled now when no frame has asked for it before.
gpu::RenderPipeline display_pipeline(gpu::Device& device, const PostStackObjects& objects,
                                     PostDisplayVariant variant);
// Destroys the variants compiled after construction and the module they were compiled from.
void destroy_display_variants(gpu::Device& device, const PostStackObjects& objects);

struct BloomChainSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
};
// Half the render size (at least 1 × 1), with up to 6 mip levels.
BloomChainSize bloom_chain_size(uint32_t render_width, uint32_t render_height);

// Kept by the renderer between frames.
struct PostStackState {
    std::optional<std::chrono::steady_clock::time_point> last_frame;
    bool auto_exposure_was_on = false;
    gpu::Texture bloom_chain;
    std::vector<gpu::TextureView> bloom_views;  // one per mip level
    uint32_t bloom_for_width = 0;
    uint32_t bloom_for_height = 0;
    std::vector<gpu::BindGroup> pass_groups;  // the last frame's "Post pass" groups
};

struct PostFrame {
    const PostProcess* post = nullptr;
    float exposure = 1.0f;
    ScreenEffect screen{};
    std::chrono::steady_clock::time_point now;
    gpu::TextureView linear_hdr;      // "Linear HDR scene and effects"
    gpu::TextureView viewport_color;  // "Viewport color"
    uint32_t width = 0;               // the render size
    uint32_t height = 0;
};

// Writes the settings and records the frame's post passes on `encoder`.
void record_post_stack(gpu::Device& device, gpu::CommandEncoder& encoder, const PostStackObjects& objects,
                       PostStackState& state, const PostFrame& frame);

}  // namespace zerel::render
