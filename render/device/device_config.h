// What the renderer asks of the GPU device: raises a device request to the renderer's needs as far
// as the adapter allows. Only adds; never removes a feature or lowers a limit.
#pragma once

#include "render/gpu/gpu.h"
#include "render/lib/environment.h"

namespace zerel::render {

inline constexpr uint64_t kBufferSizeCap = 2147483648ull;  // 2 GiB
inline constexpr uint64_t kSmallBarThreshold = 1073741824ull;
inline constexpr uint64_t kForcedSmallBarMiB = 256;
// The raster scene pass reads a vertex's five attributes and its instance's record as twenty rows:
// more than the 16 every Vulkan device has.
inline constexpr uint32_t kSceneVertexAttributes = 25;

// Edits `request` in place; may print the small-BAR notice on standard error. Points the process's
// SPIR-V cache at spirv_cache_directory(env).
void configure_device(const gpu::Adapter& adapter, gpu::DeviceRequest& request,
                      const Environment& env = process_environment());
// The ray-query step of configure_device.
void request_ray_queries(const gpu::Adapter& adapter, gpu::DeviceRequest& request);

// Size in MiB of the largest host-visible device-local heap when it is below 1 GiB.
std::optional<uint64_t> small_bar_mib(const gpu::MemoryProperties& memory);

}  // namespace zerel::render
