// The GPU resources sized by the render size: display image, HDR scene image, depths, path-trace
// accumulation, and two generations of denoise guides and history with their crossed bind groups.
#pragma once

#include <array>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/lib/bind_group_layouts.h"
#include "render/lib/gpu_error_slot.h"

namespace zerel::render {

inline constexpr uint64_t kGuideBytes = 32;

struct RenderSize {
    uint32_t width = 1;
    uint32_t height = 1;
    bool operator==(const RenderSize&) const = default;
    // Width in the low 32 bits, height in the high 32 bits.
    uint64_t packed() const { return uint64_t{width} | (uint64_t{height} << 32); }
};

class ViewportTargets {
public:
    // Creates every resource in a fixed order; creation failures go to the device's error handling.
    // The bind groups follow `layouts`' "Path trace target", with its texel views when it has them.
    ViewportTargets(gpu::Device& device, const BindGroupLayouts& layouts, RenderSize size);
    ~ViewportTargets();
    ViewportTargets(const ViewportTargets&) = delete;
    ViewportTargets& operator=(const ViewportTargets&) = delete;

    RenderSize size() const { return size_; }

    gpu::Texture color, hdr, depth, viewmodel_depth;
    gpu::TextureView color_view, hdr_view, depth_view, viewmodel_depth_view;
    gpu::Buffer accumulation;
    std::array<gpu::Buffer, 2> guides{};   // A, B
    std::array<gpu::Buffer, 2> history{};  // A, B
    // One word the trace reads at every workgroup: not 0, its invocations return at once. Written
    // outside the queue's order (Device::write_now), so it also cuts the bands already on the GPU.
    gpu::Buffer trace_cut;
    // Bind group i writes guides[i] and history[i] and reads the other generation.
    std::array<gpu::BindGroup, 2> bind_groups{};

private:
    gpu::Device& device_;
    RenderSize size_;
};

// `render_scale` clamped to 0.25 ..= 1; a NaN, which the settings refuse, counts as the default 1.
float usable_render_scale(float render_scale);

// The capped sizing rule: at most 2048 pixels a side, the panel's aspect ratio, `render_scale`
// (clamped to 0.25 ..= 1) as an upper bound, and 32 bytes a pixel within the storage limits.
RenderSize capped_render_size(uint32_t panel_width, uint32_t panel_height, float render_scale,
                              const gpu::Limits& limits);

// Replaces `targets` when `size` differs from theirs, going through 1 x 1 targets (and waiting for
// the GPU when the old ones were large) so two large sets never coexist. True when replaced; the
// caller then resets its accumulation and history.
bool resize_viewport(gpu::Device& device, const GpuErrorSlot& slot, const BindGroupLayouts& layouts,
                     std::unique_ptr<ViewportTargets>& targets, RenderSize size);

}  // namespace zerel::render
