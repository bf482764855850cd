// Vulkan acceleration-structure helpers of the device file (used only on devices with ray queries).
#include "render/gpu/vulkan_ray_tracing.h"

#include <cstring>

namespace zerel::gpu {

// Fetches the extension's device functions and fills the plain Vulkan records that
// acceleration-structure builds take. Nothing here keeps state: the recording code asks for
// geometry and build info, adds the target and scratch memory itself, records the build through
// the loaded `build` pointer and then calls accel_build_barrier. An entry point the device does
// not offer stays null, so loaded() has to be checked before a pointer is called.
VulkanRayTracingCalls load_ray_tracing_calls(VkDevice device) {
    VulkanRayTracingCalls calls;
    calls.create = reinterpret_cast<PFN_vkCreateAccelerationStructureKHR>(
        vkGetDeviceProcAddr(device, "vkCreateAccelerationStructureKHR"));
    calls.destroy = reinterpret_cast<PFN_vkDestroyAccelerationStructureKHR>(
        vkGetDeviceProcAddr(device, "vkDestroyAccelerationStructureKHR"));
    calls.sizes = reinterpret_cast<PFN_vkGetAccelerationStructureBuildSizesKHR>(
        vkGetDeviceProcAddr(device, "vkGetAccelerationStructureBuildSizesKHR"));
    calls.build = reinterpret_cast<PFN_vkCmdBuildAccelerationStructuresKHR>(
        vkGetDeviceProcAddr(device, "vkCmdBuildAccelerationStructuresKHR"));
    calls.address = reinterpret_cast<PFN_vkGetAccelerationStructureDeviceAddressKHR>(
        vkGetDeviceProcAddr(device, "vkGetAccelerationStructureDeviceAddressKHR"));
    return calls;
}

VkGeometryFlagsKHR vk_geometry_flags(uint32_t flags) {
    VkGeometryFlagsKHR out = 0;
    if (flags & GeometryFlag::Opaque) out |= VK_GEOMETRY_OPAQUE_BIT_KHR;
    if (flags & GeometryFlag::NoDuplicateAnyHit) out |= VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
    return out;
}

VkAccelerationStructureGeometryKHR tlas_geometry(VkDeviceAddress instances) {
    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    g.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    g.geometry.instances.arrayOfPointers = VK_FALSE;
    g.geometry.instances.data.deviceAddress = instances;
    return g;
}

// The result points into `geometries` and does not copy it, so the caller's array must live until
// the build is recorded. The destination structure and scratch address are left for the caller to
// fill in.
VkAccelerationStructureBuildGeometryInfoKHR build_info(
    VkAccelerationStructureTypeKHR type, std::span<const VkAccelerationStructureGeometryKHR> geometries) {
    VkAccelerationStructureBuildGeometryInfoKHR info{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = type;
    info.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = static_cast<uint32_t>(geometries.size());
    info.pGeometries = geometries.data();
    return info;
}

// The two spans run in parallel: blas_addresses[i] belongs to instances[i], so it needs at least
// as many entries.
std::vector<VkAccelerationStructureInstanceKHR> vk_instances(
    std::span<const cmd::AccelInstance> instances, std::span<const VkDeviceAddress> blas_addresses) {
    std::vector<VkAccelerationStructureInstanceKHR> out(instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        VkAccelerationStructureInstanceKHR& v = out[i];
        // The matrix is three rows of four floats, 48 bytes, and the source must already be in
        // that row order.
        std::memcpy(v.transform.matrix, instances[i].transform.data(), sizeof v.transform.matrix);
        // The Vulkan field is 24 bits wide, so higher bits are dropped: 0x01000005 becomes 5.
        v.instanceCustomIndex = instances[i].custom & 0xFFFFFFu;
        // A ray hits an instance only when its cull mask shares a bit with this mask, so 0 hides
        // an instance that has no structure behind it.
        v.mask = blas_addresses[i] ? instances[i].mask : 0;
        v.instanceShaderBindingTableRecordOffset = 0;
        v.flags = 0;
        v.accelerationStructureReference = blas_addresses[i];
    }
    return out;
}

// The build stage is also a destination because a top-level build reads the bottom-level
// structures built just before it. Only compute and fragment shaders are covered; tracing from
// another stage would need its bit added.
void accel_build_barrier(VkCommandBuffer cb) {
    VkMemoryBarrier2 memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    memory.srcStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    memory.srcAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    memory.dstStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR |
                          VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    memory.dstAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR;
    VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    info.memoryBarrierCount = 1;
    info.pMemoryBarriers = &memory;
    vkCmdPipelineBarrier2(cb, &info);
}

// Storage wins when a texture has several usages, since shader writes need the general layout.
VkImageLayout explicit_layout(uint32_t texture_usage) {
    return (texture_usage & TextureUsage::StorageBinding) ? VK_IMAGE_LAYOUT_GENERAL
                                                          : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

}  // namespace zerel::gpu
