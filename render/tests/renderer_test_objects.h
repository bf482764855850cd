// Small pieces the renderer tests build their scenes and devices from: a mesh object sized to its
// model, and the limits of a recording device with ray queries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/model/model_validation.h"
#include "core/records/object.h"
#include "render/gpu/gpu.h"

namespace zerel::test {

// A Mesh object showing `asset`'s first part from `path`, with its triangle count and bounds.
inline Object mesh_object(uint32_t id, const ModelAsset& asset, std::string path) {
    Object object;
    object.id = id;
    object.primitive = PrimitiveKind::Mesh;
    MeshRef ref;
    ref.path = std::move(path);
    ref.triangles = asset.parts[0].indices.size() / 3;
    const Bounds bounds = vertex_bounds(asset.parts[0]);
    ref.min = bounds.min;
    ref.max = bounds.max;
    object.mesh = ref;
    return object;
}

inline gpu::Limits ray_query_limits() {
    gpu::Limits l;
    l.max_blas_primitive_count = 750000;
    l.max_blas_geometry_count = 2;
    l.max_tlas_instance_count = 1u << 16;
    l.max_acceleration_structures_per_shader_stage = 2;
    return l;
}

}  // namespace zerel::test
