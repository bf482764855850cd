// Device configuration.
#include "render/device/device_config.h"

#include <algorithm>

#include "render/gpu/spirv_cache.h"
#include "render/lib/spirv_cache_directory.h"

namespace zerel::render {

namespace {

// Raises a device request step by step: ray queries, timestamps, anisotropic filtering, buffer and
// vertex limits, the pipeline cache, and last a memory hint for small host-visible heaps. Features
// are added with an or and limits through a maximum, so a request that already asks for more keeps
// what it had. The small-BAR step comes at the end because it can leave the function early, and
// anything placed after it would then be skipped.
bool reaches_ray_query_minimums(const gpu::Limits& l) {
    return l.max_blas_primitive_count >= 24 && l.max_blas_geometry_count >= 1 &&
           l.max_tlas_instance_count >= 4096 && l.max_acceleration_structures_per_shader_stage >= 2;
}

// An adapter offering 16 with a cap of 2 turns a request of 0 into 2, while a request of 4 stays
// 4.
void raise_to(uint32_t& requested, uint32_t adapter_value, uint32_t cap) {
    requested = std::max(requested, std::min(adapter_value, cap));
}

}  // namespace

void request_ray_queries(const gpu::Adapter& adapter, gpu::DeviceRequest& request) {
    // All conditions are tested before the first write, so a refused adapter leaves the request
    // untouched, never with the feature but without its limits.
    if (adapter.info.backend != gpu::Backend::Vulkan || adapter.info.device_type == gpu::DeviceType::Cpu ||
        !(adapter.features & gpu::Feature::RayQuery) || !reaches_ray_query_minimums(adapter.limits))
        return;
    request.features |= gpu::Feature::RayQuery;
    raise_to(request.limits.max_blas_primitive_count, adapter.limits.max_blas_primitive_count, 750000);
    raise_to(request.limits.max_blas_geometry_count, adapter.limits.max_blas_geometry_count, 2);
    raise_to(request.limits.max_tlas_instance_count, adapter.limits.max_tlas_instance_count, 16777216);
    raise_to(request.limits.max_acceleration_structures_per_shader_stage,
             adapter.limits.max_acceleration_structures_per_shader_stage, 2);
    request.experimental_features = true;
}

// A heap counts when it is device-local and at least one of its memory types is both device-local
// and host-visible. Two types that have one flag each do not add up.
std::optional<uint64_t> small_bar_mib(const gpu::MemoryProperties& memory) {
    uint64_t largest = 0;
    bool eligible_found = false;
    const size_t heaps = std::min<size_t>(memory.heaps.size(), 16);
    const size_t types = std::min<size_t>(memory.types.size(), 32);
    for (size_t h = 0; h < heaps; ++h) {
        if (!(memory.heaps[h].flags & gpu::MemoryFlag::DeviceLocal)) continue;
        bool host_visible = false;
        for (size_t t = 0; t < types; ++t) {
            const auto& type = memory.types[t];
            host_visible |= type.heap == h && (type.flags & gpu::MemoryFlag::DeviceLocal) &&
                            (type.flags & gpu::MemoryFlag::HostVisible);
        }
        if (!host_visible) continue;
        eligible_found = true;
        largest = std::max(largest, memory.heaps[h].size);
    }
    // The largest such heap decides: 256 MiB alone gives 268435456 >> 20 = 256, but beside an 8
    // GiB one, or at exactly 1 GiB, the result is none.
    if (!eligible_found || largest >= kSmallBarThreshold) return std::nullopt;
    return largest >> 20;
}

void configure_device(const gpu::Adapter& adapter, gpu::DeviceRequest& request, const Environment& env) {
    request_ray_queries(adapter, request);

    for (uint64_t feature : {gpu::Feature::TimestampQuery, gpu::Feature::TimestampQueryInsideEncoders,
                             gpu::Feature::TimestampQueryInsidePasses})
        if (adapter.features & feature) request.features |= feature;
    // A CPU device's anisotropic lookups cost in proportion to the texels under the footprint: a
    // textured frame of 1254-texel maps at 480x270 takes minutes on lavapipe, trilinear 0.2 s.
    if ((adapter.features & gpu::Feature::SamplerAnisotropy) &&
        adapter.info.device_type != gpu::DeviceType::Cpu)
        request.features |= gpu::Feature::SamplerAnisotropy;

    // The smallest of the three serves both limits: an adapter with 4 GiB bindings and 8 GiB
    // buffers gives 2 GiB for each, one with 1 GiB bindings gives 1 GiB for both.
    const uint64_t cap = std::min(
        {adapter.limits.max_storage_buffer_binding_size, adapter.limits.max_buffer_size, kBufferSizeCap});
    request.limits.max_storage_buffer_binding_size =
        std::max(request.limits.max_storage_buffer_binding_size, cap);
    request.limits.max_buffer_size = std::max(request.limits.max_buffer_size, cap);
    request.limits.max_texel_buffer_elements =
        std::max(request.limits.max_texel_buffer_elements, adapter.limits.max_texel_buffer_elements);

    request.limits.max_vertex_attributes =
        std::max(request.limits.max_vertex_attributes, kSceneVertexAttributes);

    if ((adapter.features & gpu::Feature::PipelineCache) &&
        off_when_exactly_zero(env("ZEREL_PIPELINE_CACHE")))
        request.features |= gpu::Feature::PipelineCache;
    gpu::set_spirv_cache_folder(spirv_cache_directory(env).value_or(std::filesystem::path()));

    // Compared as raw bytes: a value that is not text is neither "0" nor "1" and means detection.
    const std::optional<std::string> small_bar = env("ZEREL_SMALL_BAR");
    uint64_t mib = 0;
    if (small_bar == "0") {
        return;
    } else if (small_bar == "1") {
        // Forcing skips the adapter checks, so the hint can be set on a GPU of any kind.
        mib = kForcedSmallBarMiB;
    } else {
        if (adapter.info.backend != gpu::Backend::Vulkan ||
            adapter.info.device_type != gpu::DeviceType::DiscreteGpu || !adapter.memory)
            return;
        const std::optional<uint64_t> detected = small_bar_mib(*adapter.memory);
        if (!detected) return;
        mib = *detected;
    }
    fmt::print(
        stderr,
        "ZEREL: {} MiB of host-visible device memory (Resizable BAR off); using compact allocator blocks\n",
        mib);
    request.memory_hint = gpu::MemoryHint::MemoryUsage;
}

}  // namespace zerel::render
