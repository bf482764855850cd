// Vulkan acceleration structures for the device file: the extension's entry points, build sizes
// and the recording of bottom- and top-level builds. Nothing outside render/gpu/ includes this.
#pragma once

#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "render/gpu/gpu.h"

namespace zerel::gpu {

struct VulkanRayTracingCalls {
    PFN_vkCreateAccelerationStructureKHR create = nullptr;
    PFN_vkDestroyAccelerationStructureKHR destroy = nullptr;
    PFN_vkGetAccelerationStructureBuildSizesKHR sizes = nullptr;
    PFN_vkCmdBuildAccelerationStructuresKHR build = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR address = nullptr;
    bool loaded() const { return create && destroy && sizes && build && address; }
};
VulkanRayTracingCalls load_ray_tracing_calls(VkDevice device);

VkGeometryFlagsKHR vk_geometry_flags(uint32_t flags);

// The geometry records of a bottom-level build; `address_of` gives a buffer's device address.
struct BlasGeometries {
    std::vector<VkAccelerationStructureGeometryKHR> geometries;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    std::vector<uint32_t> primitives;
};
template <typename AddressOf>
BlasGeometries blas_geometries(std::span<const TriangleGeometry> triangles,
                               std::span<const BoxGeometry> boxes, VkDeviceAddress box_data,
                               AddressOf address_of) {
    BlasGeometries out;
    for (const TriangleGeometry& t : triangles) {
        VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        g.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        auto& tri = g.geometry.triangles;
        tri.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        tri.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
        tri.vertexData.deviceAddress = address_of(t.positions) + t.first_vertex * 12;
        tri.vertexStride = 12;
        tri.maxVertex = t.vertex_count ? t.vertex_count - 1 : 0;
        tri.indexType = VK_INDEX_TYPE_NONE_KHR;
        g.flags = vk_geometry_flags(t.flags);
        out.geometries.push_back(g);
        out.primitives.push_back(t.vertex_count / 3);
        out.ranges.push_back({t.vertex_count / 3, 0, 0, 0});
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        g.geometryType = VK_GEOMETRY_TYPE_AABBS_KHR;
        g.geometry.aabbs.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_AABBS_DATA_KHR;
        g.geometry.aabbs.data.deviceAddress = box_data + i * sizeof(VkAabbPositionsKHR);
        g.geometry.aabbs.stride = sizeof(VkAabbPositionsKHR);
        g.flags = vk_geometry_flags(boxes[i].flags);
        out.geometries.push_back(g);
        out.primitives.push_back(1);
        out.ranges.push_back({1, 0, 0, 0});
    }
    return out;
}
// The one instance geometry of a top-level build over `count` records at `instances`.
VkAccelerationStructureGeometryKHR tlas_geometry(VkDeviceAddress instances);

// Build info of a full build preferring fast traversal.
VkAccelerationStructureBuildGeometryInfoKHR build_info(
    VkAccelerationStructureTypeKHR type, std::span<const VkAccelerationStructureGeometryKHR> geometries);

// The instance records the hardware reads; an empty slot gets address 0 and mask 0.
std::vector<VkAccelerationStructureInstanceKHR> vk_instances(std::span<const cmd::AccelInstance> instances,
                                                             std::span<const VkDeviceAddress> blas_addresses);

// A barrier making finished builds visible to later builds and shaders.
void accel_build_barrier(VkCommandBuffer cb);

// Image layout and access for an explicit texture state.
VkImageLayout explicit_layout(uint32_t texture_usage);

}  // namespace zerel::gpu
