// Built-in meshes and mesh buffers.
#include "render/renderer/builtin_meshes.h"

#include <cassert>
#include <cmath>
#include <numbers>

#include "render/device/device_config.h"

namespace zerel::render {

namespace {

using V3 = std::array<float, 3>;

// A cube face: its outward normal and two in-plane axes. In the table below u × v equals n, which
// makes the corner order counter-clockwise seen from outside; a new or edited row must keep this.
struct Face {
    V3 n, u, v;
};
constexpr Face kCubeFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
};
constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

}  // namespace

// Corners are not shared between faces, because each face needs its own flat normal.
MeshData unit_cube_mesh() {
    MeshData mesh;
    for (uint32_t f = 0; f < 6; ++f) {
        const Face& face = kCubeFaces[f];
        for (const auto& [a, b] : kCorners) {
            MeshVertex vertex;
            // For the first face and corner (-1, -1) this gives 0.5 * (1, -1, 1), the point (0.5,
            // -0.5, 0.5).
            for (int i = 0; i < 3; ++i)
                vertex.position[i] = 0.5f * (face.n[i] + a * face.u[i] + b * face.v[i]);
            vertex.normal = face.n;
            mesh.vertices.push_back(vertex);
        }
        // Splits the quad along its 0–2 diagonal; face 1 yields 4, 5, 6 and 4, 6, 7.
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(4 * f + i);
    }
    return mesh;
}

// Rings run from the pole at y = 0.5 down to the one at y = -0.5. A pole is a whole ring of
// coinciding vertices, so one triangle of each quad touching it collapses.
MeshData unit_sphere_mesh() {
    constexpr uint32_t kRings = 32, kSegments = 48;
    const float pi = std::numbers::pi_v<float>;
    MeshData mesh;
    for (uint32_t i = 0; i <= kRings; ++i) {
        const float phi = static_cast<float>(i) * pi / kRings;
        for (uint32_t j = 0; j <= kSegments; ++j) {
            const float theta = static_cast<float>(j) * 2.0f * pi / kSegments;
            const V3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            MeshVertex vertex;
            vertex.position = {0.5f * n[0], 0.5f * n[1], 0.5f * n[2]};
            vertex.normal = n;
            mesh.vertices.push_back(vertex);
        }
    }
    for (uint32_t i = 0; i < kRings; ++i)
        for (uint32_t j = 0; j < kSegments; ++j) {
            const uint32_t a = (kSegments + 1) * i + j;
            // The literals 49 and 50 are kSegments + 1 and kSegments + 2, the steps to the ring
            // below, and must change with kSegments. For i = 1 and j = 0 the quad is 49, 50, 98
            // and 50, 99, 98.
            for (uint32_t index : {a, a + 1, a + 49, a + 1, a + 50, a + 49}) mesh.indices.push_back(index);
        }
    return mesh;
}

std::vector<uint32_t> double_sided_indices(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> out = indices;
    // Swapping the last two corners reverses a triangle: 0, 1, 2 gains 0, 2, 1. The t + 2 form
    // copes with an empty list, and leftover indices short of a triangle are not repeated.
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (size_t k : {0, 2, 1}) out.push_back(indices[t + k]);
    return out;
}

// The counts keep the real sizes, even 0, while the buffers have a minimum size. The caller owns
// both buffers and frees them with destroy_mesh_buffers.
MeshBuffers create_mesh_buffers(gpu::Device& device, std::vector<MeshVertex> vertices,
                                std::vector<uint32_t> indices, uint64_t finest_index_count) {
    MeshBuffers buffers;
    buffers.vertex_count = vertices.size();
    buffers.index_count = indices.size();
    buffers.finest_index_count = finest_index_count;
    // Zero-sized buffers are invalid; an empty mesh keeps one element's room.
    buffers.vertices = device.create_buffer({"Mesh vertices", std::max<uint64_t>(vertices.size(), 1) * 64,
                                             gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    buffers.indices = device.create_buffer({"Mesh indices", std::max<uint64_t>(indices.size(), 1) * 4,
                                            gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
    if (!vertices.empty()) device.write_buffer(buffers.vertices, 0, std::as_bytes(std::span(vertices)));
    if (!indices.empty()) device.write_buffer(buffers.indices, 0, std::as_bytes(std::span(indices)));
    return buffers;
}

// Skips unset handles but does not clear the ones it destroys, so the caller must drop its copy.
void destroy_mesh_buffers(gpu::Device& device, const MeshBuffers& buffers) {
    if (buffers.vertices) device.destroy(buffers.vertices);
    if (buffers.indices) device.destroy(buffers.indices);
}

// The offsets are tightly packed, and the last attribute ends at 48 + 16 = 64, the vertex size
// create_mesh_buffers allocates by.
std::vector<gpu::VertexAttribute> mesh_vertex_attributes() {
    return {{gpu::VertexFormat::Float32x3, 0, 0},
            {gpu::VertexFormat::Float32x3, 12, 1},
            {gpu::VertexFormat::Float32x2, 24, 2},
            {gpu::VertexFormat::Float32x4, 32, 3},
            {gpu::VertexFormat::Float32x4, 48, 4}};
}

std::vector<gpu::VertexAttribute> instance_record_attributes() {
    std::vector<gpu::VertexAttribute> rows;
    // Row 19 lies at byte 304 and takes location 24, right after the mesh's own locations 0 to 4
    // and the earlier rows.
    for (uint32_t row = 0; row < 20; ++row) rows.push_back({gpu::VertexFormat::Float32x4, 16 * row, 5 + row});
    assert(5 + rows.size() == kSceneVertexAttributes);  // the device is asked for that many
    return rows;
}

}  // namespace zerel::render
