// Small meshes for the level-of-detail tests: flat grids, a sphere, a cube
// with hard edges, separate quads and a closed tetrahedron.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/model/model_asset.h"

namespace zerel::test {

inline MeshVertex lod_vertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 1, float u = 0,
                             float v = 0) {
    MeshVertex vertex;
    vertex.position = {x, y, z};
    vertex.normal = {nx, ny, nz};
    vertex.uv = {u, v};
    return vertex;
}

// A grid of `columns` × `rows` quads, two triangles each, uv following x and
// y; flat in z = 0 unless `amplitude` raises waves.
inline MeshPart lod_grid(int columns, int rows, float amplitude = 0.0f) {
    MeshPart part;
    part.name = "grid";
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x) {
            const float z = amplitude * float(std::sin(0.7 * x) * std::cos(0.5 * y));
            part.vertices.push_back(
                lod_vertex(float(x), float(y), z, 0, 0, 1, float(x) / columns, float(y) / rows));
        }
    }
    const auto at = [&](int x, int y) { return uint32_t(y * (columns + 1) + x); };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            part.indices.insert(part.indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            part.indices.insert(part.indices.end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
    return part;
}

// The triangles of a closed sphere whose vertices are, in order, the north
// pole, `rings` − 1 rings of `segments` and the south pole.
inline void append_sphere_triangles(std::vector<uint32_t>& indices, int rings, int segments) {
    const uint32_t south = uint32_t(1 + (rings - 1) * segments);
    const auto at = [&](int r, int s) { return uint32_t(1 + (r - 1) * segments + (s % segments)); };
    for (int s = 0; s < segments; ++s) indices.insert(indices.end(), {0u, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            indices.insert(indices.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            indices.insert(indices.end(), {at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    }
    for (int s = 0; s < segments; ++s) indices.insert(indices.end(), {at(rings - 1, s), south, at(rings - 1, s + 1)});
}

// A closed sphere of `rings` × `segments` with one vertex per position and
// smooth normals; 2 × segments × (rings − 1) triangles.
inline MeshPart lod_sphere(int rings, int segments, float radius = 1.0f) {
    MeshPart part;
    part.name = "sphere";
    const double pi = 3.14159265358979323846;
    part.vertices.push_back(lod_vertex(0, 0, radius, 0, 0, 1));
    for (int r = 1; r < rings; ++r) {
        const double theta = pi * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2 * pi * s / segments;
            const float nx = float(std::sin(theta) * std::cos(phi));
            const float ny = float(std::sin(theta) * std::sin(phi));
            const float nz = float(std::cos(theta));
            part.vertices.push_back(lod_vertex(nx * radius, ny * radius, nz * radius, nx, ny, nz));
        }
    }
    part.vertices.push_back(lod_vertex(0, 0, -radius, 0, 0, -1));
    append_sphere_triangles(part.indices, rings, segments);
    return part;
}

// A closed cube from -1 to 1 whose six faces are `n` × `n` grids with their
// own vertices and normals: every edge is a seam, every corner a hard corner.
inline MeshPart lod_hard_cube(int n) {
    MeshPart part;
    part.name = "cube";
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int face = 0; face < 6; ++face) {
        const float side = face % 2 == 0 ? 1.0f : -1.0f;
        const int u_axis = axes[face][0];
        const int v_axis = axes[face][1];
        const int n_axis = axes[face][2];
        const uint32_t base = uint32_t(part.vertices.size());
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                float p[3];
                float normal[3] = {0, 0, 0};
                p[u_axis] = -1.0f + 2.0f * i / n;
                p[v_axis] = -1.0f + 2.0f * j / n;
                p[n_axis] = side;
                normal[n_axis] = side;
                part.vertices.push_back(lod_vertex(p[0], p[1], p[2], normal[0], normal[1], normal[2],
                                                   float(i) / n, float(j) / n));
            }
        }
        const auto at = [&](int i, int j) { return base + uint32_t(j * (n + 1) + i); };
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // Outward winding: flip the faces on the negative side.
                if (side > 0) {
                    part.indices.insert(part.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                    part.indices.insert(part.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
                } else {
                    part.indices.insert(part.indices.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j)});
                    part.indices.insert(part.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1)});
                }
            }
        }
    }
    return part;
}

// A closed tetrahedron, one vertex per corner.
inline MeshPart lod_tetrahedron() {
    MeshPart part;
    part.name = "tetrahedron";
    part.vertices = {lod_vertex(0, 0, 0), lod_vertex(1, 0, 0), lod_vertex(0, 1, 0), lod_vertex(0, 0, 1)};
    part.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return part;
}

// Appends a separate axis-aligned quad of side `size` at (x, y, z) (two triangles).
inline void add_lod_quad(MeshPart& part, float x, float y, float z, float size) {
    const uint32_t base = uint32_t(part.vertices.size());
    part.vertices.push_back(lod_vertex(x, y, z));
    part.vertices.push_back(lod_vertex(x + size, y, z));
    part.vertices.push_back(lod_vertex(x + size, y + size, z));
    part.vertices.push_back(lod_vertex(x, y + size, z));
    part.indices.insert(part.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

}  // namespace zerel::test
