// The device-independent parts of the GPU layer: command recording and value names.
#include "render/gpu/gpu.h"

namespace zerel::gpu {

// Turns encoder calls into a list of plain command records, and maps formats and device enums to
// sizes and names. Each encoder method appends one record to the same buffer and returns; no GPU
// work starts and no argument is checked here. The order of calls is therefore the order of the
// list, which is handed over whole when the encoder is finished. Strings, vectors and closures
// move into the records, while GPU objects are stored as handles only, so recording keeps none of
// them alive.
bool is_depth_format(TextureFormat format) { return format == TextureFormat::Depth32Float; }

// Bytes per texel: Rgba16Float has four channels of 2 bytes, so 8, and a row of 480 texels takes
// 3840. Rgb9e5Ufloat packs three 9-bit mantissas and a shared 5-bit exponent into 32 bits, so 4.
uint32_t texel_size(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm:
        case TextureFormat::Rgba8UnormSrgb:
        case TextureFormat::R32Float:
        case TextureFormat::R32Uint:
        case TextureFormat::Rgb9e5Ufloat:
        case TextureFormat::Depth32Float:
            return 4;
        case TextureFormat::Rgba16Float:
        case TextureFormat::Rg32Float:
            return 8;
        case TextureFormat::Rgba32Float:
            return 16;
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers that
    // check switches can warn when a new format is left out above.
    return 4;
}

// Returns string literals, which live as long as the program: callers may keep the pointer and
// must not free it.
const char* backend_name(Backend backend) {
    switch (backend) {
        case Backend::Noop:
            return "Noop";
        case Backend::Vulkan:
            return "Vulkan";
        case Backend::Metal:
            return "Metal";
        case Backend::Dx12:
            return "Dx12";
        case Backend::Gl:
            return "Gl";
        case Backend::BrowserWebGpu:
            return "BrowserWebGpu";
    }
    return "Noop";
}

const char* device_type_name(DeviceType type) {
    switch (type) {
        case DeviceType::Other:
            return "Other";
        case DeviceType::IntegratedGpu:
            return "IntegratedGpu";
        case DeviceType::DiscreteGpu:
            return "DiscreteGpu";
        case DeviceType::VirtualGpu:
            return "VirtualGpu";
        case DeviceType::Cpu:
            return "Cpu";
    }
    return "Other";
}

const char* device_lost_reason_name(DeviceLostReason reason) {
    return reason == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

void CommandEncoder::copy_buffer(Buffer src, uint64_t src_offset, Buffer dst, uint64_t dst_offset,
                                 uint64_t size) {
    buffer_.commands.emplace_back(cmd::CopyBuffer{src, src_offset, dst, dst_offset, size});
}
void CommandEncoder::copy_buffer_to_texture(const BufferLocation& src, const TextureLocation& dst,
                                            Extent extent) {
    buffer_.commands.emplace_back(cmd::CopyBufferToTexture{src, dst, extent});
}
void CommandEncoder::copy_texture_to_buffer(const TextureLocation& src, const BufferLocation& dst,
                                            Extent extent) {
    buffer_.commands.emplace_back(cmd::CopyTextureToBuffer{src, dst, extent});
}
void CommandEncoder::clear_buffer(Buffer buffer, uint64_t offset, uint64_t size) {
    buffer_.commands.emplace_back(cmd::ClearBuffer{buffer, offset, size});
}
void CommandEncoder::write_timestamp(QuerySet query_set, uint32_t index) {
    buffer_.commands.emplace_back(cmd::WriteTimestamp{query_set, index});
}
void CommandEncoder::resolve_query_set(QuerySet query_set, uint32_t first, uint32_t count, Buffer dst,
                                       uint64_t dst_offset) {
    buffer_.commands.emplace_back(cmd::ResolveQuerySet{query_set, first, count, dst, dst_offset});
}
void CommandEncoder::push_debug_group(std::string label) {
    buffer_.commands.emplace_back(cmd::PushDebugGroup{std::move(label)});
}
void CommandEncoder::pop_debug_group() { buffer_.commands.emplace_back(cmd::PopDebugGroup{}); }
void CommandEncoder::begin_compute_pass(std::string label, std::optional<TimestampWrites> timestamps) {
    buffer_.commands.emplace_back(cmd::BeginComputePass{std::move(label), timestamps});
}
void CommandEncoder::begin_render_pass(cmd::BeginRenderPass pass) {
    buffer_.commands.emplace_back(std::move(pass));
}
// One record closes compute and render passes alike, so a reader of the list must remember which
// kind was opened last.
void CommandEncoder::end_pass() { buffer_.commands.emplace_back(cmd::EndPass{}); }
// The handle's type picks the overload: compute and render pipeline handles are distinct types
// even when their ids are equal.
void CommandEncoder::set_pipeline(ComputePipeline pipeline) {
    buffer_.commands.emplace_back(cmd::SetComputePipeline{pipeline});
}
void CommandEncoder::set_pipeline(RenderPipeline pipeline) {
    buffer_.commands.emplace_back(cmd::SetRenderPipeline{pipeline});
}
void CommandEncoder::set_bind_group(uint32_t index, BindGroup group, std::vector<uint32_t> dynamic_offsets) {
    buffer_.commands.emplace_back(cmd::SetBindGroup{index, group, std::move(dynamic_offsets)});
}
void CommandEncoder::set_vertex_buffer(uint32_t slot, Buffer buffer, uint64_t offset) {
    buffer_.commands.emplace_back(cmd::SetVertexBuffer{slot, buffer, offset});
}
void CommandEncoder::set_index_buffer(Buffer buffer, IndexFormat format, uint64_t offset) {
    buffer_.commands.emplace_back(cmd::SetIndexBuffer{buffer, format, offset});
}
void CommandEncoder::set_blend_constant(std::array<float, 4> color) {
    buffer_.commands.emplace_back(cmd::SetBlendConstant{color});
}
// The record's base fields keep their default of 0, so workgroups are numbered from the origin;
// dispatch(8, 4) records 8 × 4 × 1 = 32 of them.
void CommandEncoder::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    buffer_.commands.emplace_back(cmd::Dispatch{x, y, z});
}
void CommandEncoder::dispatch_indirect(Buffer buffer, uint64_t offset) {
    buffer_.commands.emplace_back(cmd::DispatchIndirect{buffer, offset});
}
void CommandEncoder::draw(uint32_t vertices, uint32_t instances, uint32_t first_vertex,
                          uint32_t first_instance) {
    buffer_.commands.emplace_back(cmd::Draw{vertices, instances, first_vertex, first_instance});
}
void CommandEncoder::draw_indexed(uint32_t indices, uint32_t instances, uint32_t first_index,
                                  int32_t base_vertex, uint32_t first_instance) {
    // The fields are filled by position and four of the five are uint32_t, so swapping two of
    // those here or in the struct would still compile.
    buffer_.commands.emplace_back(
        cmd::DrawIndexed{indices, instances, first_index, base_vertex, first_instance});
}
void CommandEncoder::draw_indirect(Buffer buffer, uint64_t offset) {
    buffer_.commands.emplace_back(cmd::DrawIndirect{buffer, offset});
}
void CommandEncoder::draw_indexed_indirect(Buffer buffer, uint64_t offset) {
    buffer_.commands.emplace_back(cmd::DrawIndexedIndirect{buffer, offset});
}

void CommandEncoder::build_blas(cmd::BuildBlas build) { buffer_.commands.emplace_back(std::move(build)); }

void CommandEncoder::build_tlas(cmd::BuildTlas build) { buffer_.commands.emplace_back(std::move(build)); }

void CommandEncoder::transition_resources(cmd::TransitionResources states) {
    buffer_.commands.emplace_back(std::move(states));
}

// The closure is stored, not called. Whatever it captures by reference must still exist when the
// device runs it, after this call has returned.
void CommandEncoder::record_native(std::string label, std::function<void(void*)> record) {
    buffer_.commands.emplace_back(cmd::Native{std::move(label), std::move(record)});
}

// The default for devices without ray queries: a handle with id 0, which tests as false.
AccelerationStructure Device::create_acceleration_structure(const AccelerationStructureDesc&) { return {}; }

}  // namespace zerel::gpu
