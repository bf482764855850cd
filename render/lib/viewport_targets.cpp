// Viewport targets and the render size.
#include "render/lib/viewport_targets.h"

#include <algorithm>
#include <cmath>

namespace zerel::render {

namespace {

gpu::Texture target(gpu::Device& device, const char* label, RenderSize size, gpu::TextureFormat format,
                    uint32_t usage) {
    return device.create_texture({label, size.width, size.height, 1, 1, format, usage});
}

}  // namespace

// Creates everything that depends on the render size. Textures, views and buffers come first
// because the bind groups at the end refer to them.
ViewportTargets::ViewportTargets(gpu::Device& device, const BindGroupLayouts& layouts, RenderSize size)
    : device_(device), size_(size) {
    namespace U = gpu::TextureUsage;
    using gpu::TextureFormat;
    color = target(device, "Viewport color", size, TextureFormat::Rgba8Unorm,
                   U::CopySrc | U::TextureBinding | U::StorageBinding | U::RenderAttachment);
    color_view = device.create_view(color, {"Viewport color"});
    hdr = target(device, "Linear HDR scene and effects", size, TextureFormat::Rgba16Float,
                 U::TextureBinding | U::StorageBinding | U::RenderAttachment);
    hdr_view = device.create_view(hdr, {"Linear HDR scene and effects"});
    depth = target(device, "Viewport depth", size, TextureFormat::Depth32Float,
                   U::TextureBinding | U::RenderAttachment);
    depth_view = device.create_view(depth, {"Viewport depth"});
    // Usable as an attachment only: unlike the scene depth, it has no TextureBinding usage and so
    // cannot be read in a shader.
    viewmodel_depth =
        target(device, "Viewmodel depth", size, TextureFormat::Depth32Float, U::RenderAttachment);
    viewmodel_depth_view = device.create_view(viewmodel_depth, {"Viewmodel depth"});

    // Widened before multiplying, so that neither the product nor the byte sizes wrap at 32 bits.
    // At 1920x1080 this is 2,073,600 pixels, and the accumulation takes 33,177,600 bytes.
    const uint64_t pixels = uint64_t{size.width} * size.height;
    namespace B = gpu::BufferUsage;
    accumulation = device.create_buffer({"HDR accumulation", pixels * 16, B::Storage | B::CopySrc});
    for (auto& g : guides)
        g = device.create_buffer({"Denoise normals, depth and albedo", pixels * kGuideBytes, B::Storage});
    for (auto& h : history)
        h = device.create_buffer({"Temporal radiance and sample weight", pixels * 16, B::Storage});
    // A fixed 16 bytes whatever the viewport size; MapRead lets the CPU read it back.
    trace_cut = device.create_buffer({"Trace cut", 16, B::Storage | B::MapRead});
    // Two groups over the same buffers with the pairs swapped: group 0 has guides[0] at binding 2
    // and guides[1] at 3, group 1 the reverse, and history likewise. Switching groups exchanges
    // current and previous data without a copy.
    for (size_t i = 0; i < 2; ++i) {
        const size_t other = 1 - i;
        gpu::BindGroupDesc desc{"Path trace output and temporal history",
                                layouts[LayoutId::PathTraceTarget],
                                {{0, hdr_view},
                                 {1, gpu::BufferBinding{accumulation}},
                                 {2, gpu::BufferBinding{guides[i]}},
                                 {3, gpu::BufferBinding{guides[other]}},
                                 {4, gpu::BufferBinding{history[other]}},
                                 {5, gpu::BufferBinding{history[i]}},
                                 {kTargetTraceCut, gpu::BufferBinding{trace_cut}}}};
        // Added only when the layout has these bindings, since a bind group must match its layout.
        // They expose buffers already bound above, this group's own guides and history among them.
        if (layouts.texel_reads)
            for (auto [binding, buffer] : {std::pair{kTargetTexelAccumulation, accumulation},
                                           {kTargetTexelGuides, guides[i]},
                                           {kTargetTexelHistory, history[i]}})
                desc.entries.push_back({binding, gpu::BufferBinding{buffer}});
        bind_groups[i] = device.create_bind_group(desc);
    }
}

ViewportTargets::~ViewportTargets() {
    // Users go before what they use: bind groups before buffers and views, views before their
    // textures.
    for (auto g : bind_groups) device_.destroy(g);
    for (auto b : history) device_.destroy(b);
    for (auto b : guides) device_.destroy(b);
    device_.destroy(accumulation);
    device_.destroy(trace_cut);
    for (auto v : {viewmodel_depth_view, depth_view, hdr_view, color_view}) device_.destroy(v);
    for (auto t : {viewmodel_depth, depth, hdr, color}) device_.destroy(t);
}

float usable_render_scale(float render_scale) {
    // NaN is tested separately because clamp would return it unchanged. Zero becomes 0.25 and
    // infinity becomes 1.
    return std::isnan(render_scale) ? 1.0f : std::clamp(render_scale, 0.25f, 1.0f);
}

RenderSize capped_render_size(uint32_t panel_width, uint32_t panel_height, float render_scale,
                              const gpu::Limits& limits) {
    // A collapsed panel counts as one pixel, which keeps the divisions below away from zero.
    const double w = std::max<uint32_t>(panel_width, 1);
    const double h = std::max<uint32_t>(panel_height, 1);
    // A per-pixel buffer has to be both created and bound whole, so the smaller limit decides.
    const double s =
        static_cast<double>(std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size));
    // The longest side at which a square of 32 bytes per pixel still fits the buffer limit. With
    // 134,217,728 bytes that is sqrt(4,194,304) = 2048.
    const double side = std::min(
        {static_cast<double>(limits.max_texture_dimension_2d), std::floor(std::sqrt(s / 32.0)), 2048.0});
    // One factor for both sides keeps the aspect ratio. With that limit, a 3840x2160 panel at
    // scale 1 gets min(0.711, 1, 0.533, 0.948), hence 2048x1152.
    const double scale =
        std::min({std::sqrt(s / (32.0 * w * h)), static_cast<double>(usable_render_scale(render_scale)),
                  side / w, side / h});
    auto side_of = [](double v) {
        // Rounds down to stay within the caps, but never to zero: a 4000x1 panel scaled by 0.512
        // keeps height 1. Clamping precedes the cast, which is undefined for values out of range.
        return static_cast<uint32_t>(std::clamp(std::floor(v), 1.0, static_cast<double>(UINT32_MAX)));
    };
    return {side_of(w * scale), side_of(h * scale)};
}

// True means that the textures, views, buffers and bind groups were replaced, so handles copied
// from the old targets must be fetched again.
bool resize_viewport(gpu::Device& device, const GpuErrorSlot& slot, const BindGroupLayouts& layouts,
                     std::unique_ptr<ViewportTargets>& targets, RenderSize size) {
    if (targets && targets->size() == size) return false;
    // Read now, because after the next step size() would report 1x1.
    const RenderSize old = targets ? targets->size() : RenderSize{};
    targets = std::make_unique<ViewportTargets>(device, layouts, RenderSize{1, 1});
    // Waits for the device only when the old targets exceeded 1,048,575 pixels: 1280x720 (921,600)
    // skips the wait, 1920x1080 does not.
    if (uint64_t{old.width} * old.height > 0xFFFFF) (void)poll_gpu_device(slot, device, gpu::PollMode::Wait);
    targets = std::make_unique<ViewportTargets>(device, layouts, size);
    return true;
}

}  // namespace zerel::render
