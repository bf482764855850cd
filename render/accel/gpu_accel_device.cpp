// Acceleration structures of the maintenance on the GPU layer.
#include "render/accel/gpu_accel_device.h"

#include <cstring>

namespace zerel::render {

namespace {

uint32_t geometry_flags(GeometryFlags flags) {
    switch (flags) {
        case GeometryFlags::Opaque:
            return gpu::GeometryFlag::Opaque;
        case GeometryFlags::NoDuplicateAnyHit:
            return gpu::GeometryFlag::NoDuplicateAnyHit;
        case GeometryFlags::None:
            return 0;
    }
    // Reached only by a value outside the enumerators. With no `default` above, compilers can warn
    // when a new flag is left unhandled.
    return 0;
}

// A structure of the device, released when the last reference goes.
template <typename Base>
struct GpuStructure final : Base {
    // Keeps a reference to the device for the destructor, so the device must outlive each
    // structure. The handle may start empty and be filled in later, as `build_blas` does.
    GpuStructure(gpu::Device& device, gpu::AccelerationStructure handle) : device(device), handle(handle) {}
    ~GpuStructure() override { device.destroy(handle); }
    gpu::Device& device;
    gpu::AccelerationStructure handle;
};
using GpuBlas = GpuStructure<Blas>;
using GpuTlas = GpuStructure<Tlas>;

// Gives an empty handle for a null reference or for a `Blas` of another device class, such as one
// from `RecordingAccelDevice`.
gpu::AccelerationStructure blas_handle(const BlasRef& blas) {
    const auto* gpu_blas = dynamic_cast<const GpuBlas*>(blas.get());
    return gpu_blas ? gpu_blas->handle : gpu::AccelerationStructure{};
}

}  // namespace

GpuAccelDevice::GpuAccelDevice(gpu::Device& device) : device_(device) {
    const gpu::Limits& l = device.limits();
    limits_.max_blas_primitives = l.max_blas_primitive_count;
    limits_.max_blas_geometries = l.max_blas_geometry_count;
    limits_.max_instances = l.max_tlas_instance_count;
}

GpuAccelDevice::~GpuAccelDevice() {
    for (gpu::Buffer b : retired_positions_) device_.destroy(b);
    if (positions_) device_.destroy(positions_);
}

// Returns the open encoder of this label, creating it on first use, so later calls append to the
// same commands. The reference ends when `take_commands` erases the entry.
gpu::CommandEncoder& GpuAccelDevice::encoder(const std::string& label) {
    // `build_blas` already holds this mutex when it calls here, and `submit` holds it around
    // `take_commands`, so it has to be a recursive one.
    std::lock_guard lock(mutex_);
    return encoders_.try_emplace(label, label).first->second;
}

void GpuAccelDevice::upload_positions(const std::string& label, const std::vector<Vec3>& positions) {
    // The previous list may still be read by a submitted build: it goes with the next submit.
    std::lock_guard lock(mutex_);
    if (positions_) retired_positions_.push_back(positions_);
    std::vector<float> xyz;
    xyz.reserve(positions.size() * 3);
    // Flattened to three floats per vertex, so the buffer layout doesn't depend on that of `Vec3`.
    for (const Vec3& p : positions) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    // Room for at least one vertex (12 bytes), so an empty list never asks for a buffer of size
    // zero; five positions take 60.
    positions_ = device_.create_buffer({label, std::max<uint64_t>(xyz.size() * sizeof(float), 12),
                                        gpu::BufferUsage::AccelerationInput | gpu::BufferUsage::CopyDst});
    device_.write_buffer(positions_, 0, std::as_bytes(std::span(xyz)));
}

// Reads from whichever position buffer is current, so `upload_positions` has to come first and the
// vertex ranges must refer to that list.
BlasRef GpuAccelDevice::build_blas(const std::string& label, const std::vector<BlasGeometry>& geometries) {
    std::lock_guard lock(mutex_);
    gpu::AccelerationStructureDesc desc{label, gpu::AccelLevel::Bottom, {}, {}, 0};
    auto blas_record = std::make_shared<GpuBlas>(device_, gpu::AccelerationStructure{});
    for (const BlasGeometry& g : geometries) {
        desc.triangles.push_back({positions_, g.first_vertex, g.vertex_count, geometry_flags(g.flags)});
        // Vertices are not indexed, three to a triangle: 36 vertices count as 12 primitives.
        blas_record->primitives += g.vertex_count / 3;
    }
    blas_record->geometries = static_cast<uint32_t>(geometries.size());
    blas_record->handle = device_.create_acceleration_structure(desc);
    // The label must stay identical to the one in `take_commands`, or these builds would not go
    // out ahead of the TLAS. The same triangle list describes the structure and its build.
    encoder("Build shared mesh BLASes").build_blas({blas_record->handle, desc.triangles, {}});
    return blas_record;
}

BlasRef GpuAccelDevice::build_box_blas(const std::string& label) {
    const gpu::BoxGeometry box{{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}, 0};
    auto blas_record = std::make_shared<GpuBlas>(
        device_, device_.create_acceleration_structure({label, gpu::AccelLevel::Bottom, {}, {box}, 0}));
    // A box counts as one primitive in one geometry, and needs no position buffer.
    blas_record->primitives = blas_record->geometries = 1;
    encoder("Build shared mesh BLASes").build_blas({blas_record->handle, {}, {box}});
    return blas_record;
}

std::unique_ptr<Tlas> GpuAccelDevice::create_tlas(const std::string& label, uint32_t capacity) {
    auto tlas = std::make_unique<GpuTlas>(
        device_, device_.create_acceleration_structure({label, gpu::AccelLevel::Top, {}, {}, capacity}));
    tlas->label = label;
    // Slots start empty and match the capacity the structure was created with.
    tlas->slots.resize(capacity);
    return tlas;
}

std::vector<gpu::cmd::AccelInstance> GpuAccelDevice::instance_records(const Tlas& tlas) {
    std::vector<gpu::cmd::AccelInstance> records(tlas.slots.size());
    // A record's index equals its slot's, so empty slots keep a default record instead of being
    // squeezed out. The custom value is cut to the 24 bits an instance has for it: 0x01000002
    // becomes 2.
    for (size_t i = 0; i < tlas.slots.size(); ++i)
        if (const auto& slot = tlas.slots[i])
            records[i] = gpu::cmd::AccelInstance{slot->transform, slot->custom & 0xFFFFFFu, slot->mask,
                                                 blas_handle(slot->blas)};
    return records;
}

// Takes a snapshot of the slots at the time of the call; later slot changes need another build.
// Nothing reaches the device until `submit` is called with the same label.
void GpuAccelDevice::build_tlas(Tlas& tlas, const std::string& label) {
    auto build = gpu::cmd::BuildTlas{handle_of(tlas), instance_records(tlas)};
    encoder(label).build_tlas(std::move(build));
}

gpu::AccelerationStructure GpuAccelDevice::handle_of(const Tlas& tlas) {
    const auto* gpu_tlas = dynamic_cast<const GpuTlas*>(&tlas);
    return gpu_tlas ? gpu_tlas->handle : gpu::AccelerationStructure{};
}

std::vector<gpu::CommandBuffer> GpuAccelDevice::take_commands(const std::string& label) {
    // BLAS builds recorded under their own encoder go first, with the first submit that follows them.
    std::lock_guard lock(mutex_);
    std::vector<gpu::CommandBuffer> buffers;
    for (const std::string& name : {std::string("Build shared mesh BLASes"), label}) {
        auto it = encoders_.find(name);
        // A label without recorded commands is skipped, as is a second lookup of the BLAS label,
        // whose entry is gone by then.
        if (it == encoders_.end()) continue;
        // Finishing consumes the encoder, so the entry is erased and the next use of the label
        // starts a new one.
        buffers.push_back(std::move(it->second).finish());
        encoders_.erase(it);
    }
    return buffers;
}

void GpuAccelDevice::submit(const std::string& label) {
    std::lock_guard lock(mutex_);
    std::vector<gpu::CommandBuffer> buffers = take_commands(label);
    // With nothing recorded, the retired position buffers stay until a later submit that does send
    // commands.
    if (buffers.empty()) return;
    device_.submit(std::move(buffers));
    for (gpu::Buffer b : retired_positions_) device_.destroy(b);
    retired_positions_.clear();
}

}  // namespace zerel::render
