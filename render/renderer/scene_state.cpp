// Scene buffers and the "Scene" bind group.
#include "render/renderer/scene_state.h"

#include <algorithm>

#include "render/lib/bind_group_layouts.h"
#include "render/resources/image_conversion.h"

namespace zerel::render {

namespace {

// Sizes and fills the scene's storage buffers, works out how many instances they can hold, and
// assembles the "Scene" bind group. The buffer creation and the limit calculation rest on the same
// layout, with mesh nodes followed by a scene BVH reserve, and triangles sharing a buffer with
// transforms and lights. A change to one has to be made in the other.
constexpr uint32_t kSceneBufferUsage =
    gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc;

template <typename T>
void write_chunked(gpu::Device& device, gpu::Buffer buffer, const std::vector<T>& items,
                   UploadThrottle& throttle) {
    const auto bytes = std::as_bytes(std::span(items));
    for (uint64_t offset = 0; offset < bytes.size(); offset += kUploadChunkBytes) {
        const uint64_t size = std::min<uint64_t>(kUploadChunkBytes, bytes.size() - offset);
        device.write_buffer(buffer, offset, bytes.subspan(offset, size));
        throttle.add(size);
    }
}

}  // namespace

uint64_t scene_bvh_reserve(uint64_t capacity) {
    // Handled apart because capacity - 1 would wrap around for an unsigned zero. Otherwise 1 gives
    // 3 nodes, 2 also gives 3, and 5 gives 12.
    if (capacity == 0) return 0;
    return capacity == 1 ? 3 : 3 * (capacity - 1);
}

BvhBuffers create_bvh_buffers(gpu::Device& device, const MeshGeometry& geometry, uint64_t instance_capacity,
                              uint64_t light_capacity) {
    BvhBuffers buffers;
    buffers.nodes = device.create_buffer(
        {"Mesh and scene BVHs", (geometry.nodes.size() + scene_bvh_reserve(instance_capacity)) * kNodeBytes,
         kSceneBufferUsage});
    // Only the triangles are filled here. upload_previous_transforms writes the transforms behind
    // them later.
    buffers.geometry = device.create_buffer({"Mesh triangles and previous transforms",
                                             geometry.triangles.size() * kTriangleBytes +
                                                 instance_capacity * kInstanceGeometryBytes +
                                                 light_capacity * kLightDataBytes,
                                             kSceneBufferUsage});
    UploadThrottle throttle(device);
    write_chunked(device, buffers.nodes, geometry.nodes, throttle);
    write_chunked(device, buffers.geometry, geometry.triangles, throttle);
    return buffers;
}

uint64_t instance_limit(const gpu::Limits& limits, const MeshGeometry& geometry, uint64_t light_capacity) {
    // A buffer must fit both the binding limit and the allocation limit, so the smaller one
    // counts.
    const uint64_t s = std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
    const uint64_t objects = s / kObjectRecordBytes;
    const uint64_t nodes = s / kNodeBytes;
    // Dividing by 3 stays within scene_bvh_reserve: room for 12 nodes allows 4 instances, which
    // reserve 9. The comparison keeps the unsigned subtraction from wrapping when the mesh alone
    // fills the buffer.
    const uint64_t bvh = (nodes > geometry.nodes.size() ? nodes - geometry.nodes.size() : 0) / 3;
    // The light list shares the geometry buffer, so it is left out of the room for transforms.
    const uint64_t used = geometry.triangles.size() * kTriangleBytes + light_capacity * kLightDataBytes;
    const uint64_t previous = (s > used ? s - used : 0) / kInstanceGeometryBytes;
    // The tightest of the three buffers decides, and the result is 0 when any of them has no room.
    return std::min({objects, bvh, previous});
}

gpu::BindGroup create_scene_bind_group(gpu::Device& device, gpu::BindGroupLayout layout,
                                       const SceneBindings& b) {
    gpu::BindGroupDesc desc{"Scene", layout, {}};
    auto buffer = [&](uint32_t binding, gpu::Buffer buffer) {
        desc.entries.push_back({binding, gpu::BufferBinding{buffer, 0, 0}});
    };
    buffer(0, b.camera);
    buffer(1, b.objects);
    buffer(2, b.nodes);
    buffer(3, b.geometry);
    buffer(7, b.secondary_particles);
    buffer(8, b.transient_lights);
    desc.entries.push_back({9, b.sprites});
    desc.entries.push_back({10, b.sprite_sampler});
    buffer(11, b.atmosphere);
    desc.entries.push_back({12, b.sky});
    desc.entries.push_back({13, b.backdrop});
    // Bindings 4 and 5 are added only when their handles are set, so the descriptor can leave
    // either out.
    if (b.scene_acceleration) desc.entries.push_back({4, b.scene_acceleration});
    if (b.dynamic_acceleration) desc.entries.push_back({5, b.dynamic_acceleration});
    // Binds the same three buffers a second time under the texel binding numbers; no data is
    // copied.
    if (b.texel_reads) {
        buffer(kSceneObjectTexels, b.objects);
        buffer(kSceneCameraTexels, b.camera);
        buffer(kSceneAtmosphereTexels, b.atmosphere);
    }
    return device.create_bind_group(desc);
}

}  // namespace zerel::render
