// The warm-up dispatch.
#include "render/gpu/warm_up.h"

#include <algorithm>
#include <bit>
#include <cctype>

namespace zerel::gpu {

namespace {

// Uniform blocks keep their size (a smaller one is invalid to bind); storage and texel buffers bind a
// few bytes in whole 16-byte texels. lavapipe keys a texel buffer's code on whether its sizes are powers
// of two and on the second byte of the bound size (read as the view's last mip level), so the small
// sizes keep both.
constexpr uint64_t kTexelBytes = 16;

bool second_byte_zero(uint64_t bytes) { return ((bytes >> 8) & 0xff) == 0; }

// 256 or 64 KiB (second byte zero), or that and one texel when not a power of two.
uint64_t shrunk_bytes(uint64_t bytes) {
    const uint64_t base = second_byte_zero(bytes) ? 65536 : 256;
    return std::has_single_bit(bytes) ? base : base + kTexelBytes;
}
constexpr uint32_t kPollMs = 50;

uint32_t shrunk_side(uint32_t side, uint32_t mips) {
    const uint32_t smallest = 1u << (mips - 1);
    return std::has_single_bit(side) ? smallest : smallest * 3;
}

bool mesa_true(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string lower;
    for (char c : *value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "1" || lower == "true" || lower == "yes";
}

}  // namespace

bool mesa_shader_cache_off(const std::optional<std::string>& disable,
                           const std::optional<std::string>& older_disable) {
    return mesa_true(disable) || mesa_true(older_disable);
}

WarmUpTexture shrunk(const WarmUpTexture& shape) {
    WarmUpTexture out = shape;
    const uint32_t mips = std::min(shape.texture.mip_levels, 2u);
    out.texture.mip_levels = std::max(mips, 1u);
    out.texture.width = shrunk_side(shape.texture.width, out.texture.mip_levels);
    out.texture.height = shrunk_side(shape.texture.height, out.texture.mip_levels);
    out.texture.layers = std::min(shape.texture.layers, 2u);
    const uint32_t view_mips =
        shape.view.mip_count ? shape.view.mip_count : shape.texture.mip_levels - shape.view.base_mip;
    const uint32_t view_layers =
        shape.view.layer_count ? shape.view.layer_count : shape.texture.layers - shape.view.base_layer;
    // One mip level above the first stays one level that is not the first.
    out.view.base_mip = view_mips == 1 && shape.view.base_mip > 0 ? 1 : 0;
    out.view.mip_count = view_mips == 1 ? 1 : 0;
    out.view.base_layer = 0;
    out.view.layer_count = view_layers == 1 ? 1 : 0;
    return out;
}

WarmUpBuffer shrunk(const WarmUpBuffer& shape) {
    const uint64_t bound = shrunk_bytes(shape.bound);
    // A range of the whole buffer stays the whole buffer; a shorter one lies in a buffer of its own kind.
    if (shape.bound == shape.whole) return {bound, bound};
    return {bound, std::has_single_bit(shape.whole) ? std::bit_ceil(bound + 1) : bound + kTexelBytes};
}

WarmUp dispatch_warm_up(Device& device, const WarmUpRecipe& recipe, const std::atomic<bool>& cancel) {
    std::vector<std::function<void()>> made;  // destroyed in reverse at the end
    auto keep = [&](auto handle) {
        made.push_back([&device, handle] { device.destroy(handle); });
        return handle;
    };
    auto finish = [&](WarmUp outcome) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)();
        return outcome;
    };
    std::vector<BindGroupLayout> layouts;
    for (const BindGroupLayoutDesc& group : recipe.layout)
        layouts.push_back(keep(device.create_bind_group_layout(group)));
    ComputePipelineDesc desc = recipe.pipeline;
    desc.layout = keep(device.create_pipeline_layout({desc.label, layouts}));
    desc.module = keep(device.create_shader_module(recipe.module));
    desc.cache = {};
    if (cancel.load()) return finish(WarmUp::Cancelled);
    const ComputePipeline pipeline = keep(device.create_compute_pipeline(desc));
    if (!pipeline) return finish(WarmUp::Failed);
    if (cancel.load()) return finish(WarmUp::Cancelled);

    std::vector<BindGroup> groups;
    for (const WarmUpGroup& group : recipe.groups) {
        BindGroupDesc bind{group.layout.label, keep(device.create_bind_group_layout(group.layout)), {}};
        for (const WarmUpResource& resource : group.resources) {
            const auto entry =
                std::ranges::find(group.layout.entries, resource.binding, &BindGroupLayoutEntry::binding);
            if (entry == group.layout.entries.end()) return finish(WarmUp::Failed);
            if (const WarmUpBuffer* bytes = std::get_if<WarmUpBuffer>(&resource.shape)) {
                const bool uniform = entry->type == BindingType::UniformBuffer;
                const WarmUpBuffer small = uniform ? WarmUpBuffer{std::max<uint64_t>(bytes->bound, 16),
                                                                  std::max<uint64_t>(bytes->bound, 16)}
                                                   : shrunk(*bytes);
                const Buffer buffer = keep(device.create_buffer(
                    {"warm-up", small.whole, uniform ? BufferUsage::Uniform : BufferUsage::Storage}));
                bind.entries.push_back({resource.binding, BufferBinding{buffer, 0, small.bound}});
            } else if (const WarmUpTexture* texture = std::get_if<WarmUpTexture>(&resource.shape)) {
                const WarmUpTexture small = shrunk(*texture);
                const Texture made_texture = keep(device.create_texture(small.texture));
                bind.entries.push_back(
                    {resource.binding, keep(device.create_view(made_texture, small.view))});
            } else {
                bind.entries.push_back(
                    {resource.binding, keep(device.create_sampler(std::get<SamplerDesc>(resource.shape)))});
            }
        }
        groups.push_back(keep(device.create_bind_group(bind)));
    }

    CommandEncoder encoder("warm-up");
    encoder.begin_compute_pass(desc.label);
    encoder.set_pipeline(pipeline);
    for (uint32_t i = 0; i < groups.size(); ++i) encoder.set_bind_group(i, groups[i]);
    encoder.dispatch(0, 0, 0);
    encoder.end_pass();
    std::vector<CommandBuffer> buffers;
    buffers.push_back(std::move(encoder).finish());
    const SubmissionIndex index = device.submit(std::move(buffers));
    for (;;) {
        const auto polled = device.poll(PollMode::Wait, index, kPollMs);
        if (std::holds_alternative<PollStatus>(polled)) break;
        if (std::get<PollError>(polled).kind != PollErrorKind::Timeout) return finish(WarmUp::Failed);
        if (cancel.load()) return WarmUp::Cancelled;  // the device is still compiling: nothing is destroyed
    }
    return finish(WarmUp::Compiled);
}

}  // namespace zerel::gpu
