// The renderer's two built-in meshes (unit cube and sphere of radius 0.5) and the vertex and index
// buffers every raster mesh is drawn from.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/model_asset.h"
#include "render/gpu/gpu.h"

namespace zerel::render {

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

// 6 faces × 4 vertices, 36 indices wound counter-clockwise from outside; spans −0.5 … 0.5.
MeshData unit_cube_mesh();
// 33 rings × 49 segments (seam repeated): 1,617 vertices, 9,216 indices.
MeshData unit_sphere_mesh();
// The cube's indices for ray tracing: the 36, then every triangle again with reversed winding.
std::vector<uint32_t> double_sided_indices(const std::vector<uint32_t>& indices);

struct MeshBuffers {
    gpu::Buffer vertices;  // "Mesh vertices", 64 bytes a vertex
    gpu::Buffer indices;   // "Mesh indices", u32
    uint64_t vertex_count = 0;
    uint64_t index_count = 0;
    uint64_t finest_index_count = 0;  // end of level 0's index range
};

MeshBuffers create_mesh_buffers(gpu::Device& device, std::vector<MeshVertex> vertices,
                                std::vector<uint32_t> indices, uint64_t finest_index_count);
void destroy_mesh_buffers(gpu::Device& device, const MeshBuffers& buffers);

// The vertex stream layout of the built-in and imported meshes (locations 0 to 4).
std::vector<gpu::VertexAttribute> mesh_vertex_attributes();
// The raster scene pass's per-instance stream: each record's twenty 16-byte rows as locations 5 to 24.
std::vector<gpu::VertexAttribute> instance_record_attributes();

}  // namespace zerel::render
