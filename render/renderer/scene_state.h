// The renderer's scene state: the mesh geometry behind the BVH and triangle buffers, the three
// scene storage buffers sized by the instance and light capacities, and the packed records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/scene/gpu_records.h"

namespace zerel::render {

inline constexpr uint64_t kObjectRecordBytes = 320;
inline constexpr uint64_t kNodeBytes = 48;
inline constexpr uint64_t kTriangleBytes = 192;
// The geometry buffer holds the triangles, then the previous transforms of every instance slot,
// then the walk records of every slot, then the light list.
inline constexpr uint64_t kInstanceGeometryRows = kInstanceGeometryBytes / 16;
inline constexpr uint64_t kLightDataBytes = 16;
inline constexpr uint64_t kUploadChunkBytes = 64ull << 20;

// The mesh BVH nodes and triangles of every uploaded mesh, in the shared lists the shaders read.
struct MeshGeometry {
    std::vector<Node> nodes;
    std::vector<TriangleRecord> triangles;
    bool levels_uploaded = true;  // the level-of-detail geometry switch
};

// Node slots the scene BVH over `capacity` instances may take: 3 (capacity − 1), 3 for one, 0 for none.
uint64_t scene_bvh_reserve(uint64_t capacity);

struct BvhBuffers {
    gpu::Buffer nodes;     // "Mesh and scene BVHs"
    gpu::Buffer geometry;  // "Mesh triangles and previous transforms"
};

// The first row of the walk records in the geometry buffer (camera walk.x): after the triangles
// and the previous transforms of `instance_capacity` slots.
inline uint64_t walk_record_row(uint64_t triangles, uint64_t instance_capacity) {
    return triangles * kTriangleRows + instance_capacity * (kPreviousTransformBytes / 16);
}

// Both buffers with the mesh nodes and triangles written, 64 MiB a write, throttled.
BvhBuffers create_bvh_buffers(gpu::Device& device, const MeshGeometry& geometry, uint64_t instance_capacity,
                              uint64_t light_capacity);

// The largest number of records the device's storage limits allow for this geometry: the objects,
// the scene BVH and the previous transforms and walk records beside the triangles and the light list.
uint64_t instance_limit(const gpu::Limits& limits, const MeshGeometry& geometry, uint64_t light_capacity);

// What the "Scene" bind group binds besides the scene buffers.
struct SceneBindings {
    gpu::Buffer camera;
    gpu::Buffer objects, nodes, geometry;
    gpu::Buffer secondary_particles;  // "Bounded world particle ray list"
    gpu::Buffer transient_lights;
    gpu::TextureView sprites;
    gpu::Sampler sprite_sampler;
    gpu::Buffer atmosphere;
    gpu::TextureView sky, backdrop;
    // With hardware ray tracing: the static and the dynamic TLAS (bindings 4 and 5).
    gpu::AccelerationStructure scene_acceleration, dynamic_acceleration;
    // The layout's texel-buffer scene reads: the objects, the camera and the atmosphere are bound a
    // second time as texels.
    bool texel_reads = false;
};

// The scene buffers with what they were sized for.
struct SceneBuffers {
    gpu::Buffer packed_scene;  // "Packed scene"
    BvhBuffers bvh;
    uint64_t instance_capacity = 0;
    uint64_t light_capacity = 0;
};

gpu::BindGroup create_scene_bind_group(gpu::Device& device, gpu::BindGroupLayout layout,
                                       const SceneBindings& bindings);

}  // namespace zerel::render
