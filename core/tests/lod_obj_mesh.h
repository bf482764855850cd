// Meshes for level-of-detail tests and benchmarks: a tiny OBJ reader (v, vt,
// vn and polygon faces, fanned; one vertex per distinct v/vt/vn triple; vertex
// normals from the faces when the file has none) and a large generated surface.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/model_asset.h"
#include "core/tests/lod_test_meshes.h"

namespace zerel::test {

// Vertex normals from the area-weighted face normals.
inline void finish_lod_normals(MeshPart& part) {
    using P3 = std::array<double, 3>;
    // Widens to double before the subtractions and products, so small faces lose less precision.
    const auto position = [&](uint32_t v) {
        const auto& p = part.vertices[v].position;
        return P3{p[0], p[1], p[2]};
    };
    // One sum per vertex, not per position: vertices at the same place with different uv get
    // separate normals, each from its own faces.
    std::vector<P3> sums(part.vertices.size(), P3{0, 0, 0});
    // Written as i + 2 < size so that an empty list, or one or two leftover indices, never reads
    // past the end.
    for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
        const P3 a = position(part.indices[i]);
        const P3 b = position(part.indices[i + 1]);
        const P3 c = position(part.indices[i + 2]);
        const P3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const P3 e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product is left unnormalised. Its length is twice the triangle's area, which
        // is what gives larger faces more weight in the sum.
        const P3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k) {
            P3& s = sums[part.indices[i + k]];
            for (int axis = 0; axis < 3; ++axis) s[axis] += n[axis];
        }
    }
    for (size_t v = 0; v < sums.size(); ++v) {
        const double length =
            std::sqrt(sums[v][0] * sums[v][0] + sums[v][1] * sums[v][1] + sums[v][2] * sums[v][2]);
        // A vertex without faces, or whose face normals cancel out, has no direction; it keeps the
        // normal it had instead of dividing by zero.
        if (length > 0) {
            for (int axis = 0; axis < 3; ++axis)
                part.vertices[v].normal[axis] = float(sums[v][axis] / length);
        }
    }
}

// Empty when the file cannot be read.
inline MeshPart read_lod_obj(const char* path) {
    MeshPart part;
    // If opening fails, the first getline fails too, so the loop is skipped and the part stays
    // empty.
    std::ifstream file(path);
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    // Maps the three numbers of a corner, as written in the file, to the vertex already made for
    // them.
    std::map<std::tuple<int, int, int>, uint32_t> seen;
    std::string line;
    bool has_normals = false;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "v") {
            std::array<float, 3> p{};
            in >> p[0] >> p[1] >> p[2];
            positions.push_back(p);
        } else if (word == "vn") {
            std::array<float, 3> n{};
            in >> n[0] >> n[1] >> n[2];
            normals.push_back(n);
        } else if (word == "vt") {
            std::array<float, 2> t{};
            in >> t[0] >> t[1];
            uvs.push_back(t);
        } else if (word == "f") {
            std::vector<uint32_t> polygon;
            std::string corner;
            while (in >> corner) {
                // Numbers that sscanf does not reach stay 0, which stands for absent: "7" gives
                // (7, 0, 0) and "7/2" gives (7, 2, 0).
                int v = 0, t = 0, n = 0;
                std::sscanf(corner.c_str(), "%d/%d/%d", &v, &t, &n);
                const auto key = std::make_tuple(v, t, n);
                auto it = seen.find(key);
                if (it == seen.end()) {
                    MeshVertex vertex;
                    // OBJ numbers start at 1. Faces may only name positions read before them; at()
                    // throws for a number beyond those, and for 0 or less, which becomes a huge
                    // unsigned index.
                    vertex.position = positions.at(v - 1);
                    if (t > 0) vertex.uv = uvs.at(t - 1);
                    if (n > 0) {
                        vertex.normal = normals.at(n - 1);
                        has_normals = true;
                    }
                    // The size is taken before the push_back below, so it is the index the new
                    // vertex will get. Swapping the two steps would shift every new index by one.
                    it = seen.emplace(key, uint32_t(part.vertices.size())).first;
                    part.vertices.push_back(vertex);
                }
                polygon.push_back(it->second);
            }
            // Fans from the first corner: a quad 0 1 2 3 gives (0, 1, 2) and (0, 2, 3). Fewer than
            // three corners give nothing, and the fan fits convex polygons only.
            for (size_t i = 2; i < polygon.size(); ++i) {
                part.indices.insert(part.indices.end(), {polygon[0], polygon[i - 1], polygon[i]});
            }
        }
    }
    // One face corner with a normal is enough to keep the file's normals for the whole part.
    if (!has_normals) finish_lod_normals(part);
    return part;
}

// A closed bumpy sphere of 2 × segments × (rings − 1) triangles (250,000 by default), one vertex
// per position, uv from its angles.
inline MeshPart lod_bumpy_surface(int kRings = 251, int kSegments = 500) {
    const double pi = 3.14159265358979323846;
    MeshPart mesh;
    mesh.name = "surface";
    // The two waves add at most 0.08 + 0.02, so the radius stays between 0.9 and 1.1. Being
    // positive in every direction, it keeps the surface from crossing itself.
    const auto radius = [](double theta, double phi) {
        return 1.0 + 0.08 * std::sin(7 * theta) * std::cos(9 * phi) + 0.02 * std::sin(31 * theta + 17 * phi);
    };
    const auto vertex = [&](double theta, double phi) {
        const double r = radius(theta, phi);
        MeshVertex v;
        v.position = {float(r * std::sin(theta) * std::cos(phi)), float(r * std::sin(theta) * std::sin(phi)),
                      float(r * std::cos(theta))};
        v.uv = {float(phi / (2 * pi)), float(theta / pi)};
        return v;
    };
    // At a pole every phi gives the same direction, so one vertex stands for the whole ring.
    mesh.vertices.push_back(vertex(0, 0));
    for (int r = 1; r < kRings; ++r) {
        // Stops before phi reaches 2π. The triangle builder wraps the last segment to the first,
        // and an extra column would put two vertices at one position.
        for (int s = 0; s < kSegments; ++s)
            mesh.vertices.push_back(vertex(pi * r / kRings, 2 * pi * s / kSegments));
    }
    mesh.vertices.push_back(vertex(pi, 0));
    // Relies on the order built above: north pole, rings from north to south, south pole. The
    // defaults make 250 × 500 + 2 = 125,002 vertices.
    append_sphere_triangles(mesh.indices, kRings, kSegments);
    // Must follow the triangles, since the normals are summed from them.
    finish_lod_normals(mesh);
    return mesh;
}

}  // namespace zerel::test
