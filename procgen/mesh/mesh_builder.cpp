// Triangle soups, chamfered boxes and the welding of mesh parts.
#include "procgen/mesh/mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/model/model_validation.h"

namespace zerel {

namespace {

// Collects coloured triangles and turns them into an indexed mesh part. The builder methods drop
// triangles without area and settle the winding as triangles come in, so later steps can read the
// front side from the corner order. build_mesh_part then makes passes that depend on each other:
// face normals first, next a table from rounded position to the triangles touching it, and last
// the corners, which are smoothed through that table and merged when their rounded attributes
// agree. The rounding helpers serve both the table and the merging, so both see the same
// positions.
float& axis(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
float axis(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// The three axis numbers must be 0, 1 and 2 in some order, so that each component gets set. For
// example on_axes(1, 5, 2, 6, 0, 7) gives (7, 5, 6).
Vec3 on_axes(int a, float va, int b, float vb, int c, float vc) {
    Vec3 v;
    axis(v, a) = va;
    axis(v, b) = vb;
    axis(v, c) = vc;
    return v;
}

// x * scale rounded half away from zero, saturated to i64; NaN gives 0.
int64_t quantise(float x, float scale) {
    const float r = std::round(x * scale);
    if (std::isnan(r)) return 0;
    // The largest int64 has no exact float, and this literal becomes 2^63, one past the range. The
    // test therefore includes equality; casting such a value would be undefined.
    if (r >= 9223372036854775807.0f) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

struct PositionKey {
    int64_t x, y, z;
    bool operator==(const PositionKey&) const = default;
};

// What must agree for two corners to share a vertex: position in three values, the normal packed
// in one, u, v, and the colour in two.
struct VertexKey {
    std::array<int64_t, 8> values;
    bool operator==(const VertexKey&) const = default;
};

// The result depends on the order of the values, so swapping x and y normally gives another hash.
// The arithmetic is unsigned and wraps without undefined behaviour.
uint64_t mix(uint64_t h, int64_t v) {
    h ^= static_cast<uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

struct PositionKeyHash {
    size_t operator()(const PositionKey& k) const { return mix(mix(mix(0, k.x), k.y), k.z); }
};

struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        uint64_t h = 0;
        for (int64_t v : k.values) h = mix(h, v);
        return h;
    }
};

// Positions count in steps of 0.0001: 1.23456 becomes 12346.
PositionKey position_key(Vec3 p) {
    return {quantise(p.x, 10000.0f), quantise(p.y, 10000.0f), quantise(p.z, 10000.0f)};
}

}  // namespace

void MeshBuilder::add_triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 color, std::optional<Vec3> facing) {
    const Vec3 n = cross(b - a, c - a);
    // The cross product is twice the area long and is squared here, so the limit is a length of
    // 1e-10.
    if (dot(n, n) < 1e-20f) return;
    // Swapping two corners reverses the winding and with it the normal. Only the sign of the dot
    // product counts, so `facing` need not have unit length.
    if (facing && dot(n, *facing) < 0.0f) std::swap(a, c);
    // The crease is copied now; changing the builder's crease later affects only triangles added
    // afterwards.
    triangles.push_back(MeshTriangle{{a, b, c}, color, crease});
}

void MeshBuilder::add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 color, std::optional<Vec3> facing) {
    Vec3 direction;
    if (facing) {
        direction = *facing;
    } else {
        const Vec3 n1 = cross(b - a, c - a);
        // When the first half has no area, as with a == b, the second half supplies the direction.
        // Both halves get the same one, so they cannot end up facing opposite ways.
        direction = dot(n1, n1) > 1e-20f ? n1 : cross(c - a, d - a);
    }
    add_triangle(a, b, c, color, direction);
    add_triangle(a, c, d, color, direction);
}

void MeshBuilder::add_box(Vec3 centre, Vec3 size, float bevel, Vec3 color, const Mat4& matrix) {
    const Vec3 h = size * 0.5f;
    // Staying under the smallest half extent keeps the flat faces from vanishing. Size (2, 1, 4)
    // with bevel 0.6 gives h = (1, 0.5, 2), a limit of 0.45 and k = (0.55, 0.05, 1.55).
    const float limit = 0.9f * std::min({h.x, h.y, h.z});
    const float b = std::min(std::max(bevel, 0.0f), limit);
    const Vec3 k = h - Vec3{b, b, b};

    // A separate builder, so that the placement at the end touches this box's triangles and not
    // those already in the list. The facing tests run in the box's own space, centred on zero,
    // where the outward directions are plain signs.
    MeshBuilder local(crease);
    const float signs[2] = {-1.0f, 1.0f};
    for (int d = 0; d < 3; ++d) {
        const int d1 = (d + 1) % 3;
        const int d2 = (d + 2) % 3;
        for (float s : signs) {
            const float face = s * axis(h, d);
            const Vec3 q0 = on_axes(d, face, d1, -axis(k, d1), d2, -axis(k, d2));
            const Vec3 q1 = on_axes(d, face, d1, axis(k, d1), d2, -axis(k, d2));
            const Vec3 q2 = on_axes(d, face, d1, axis(k, d1), d2, axis(k, d2));
            const Vec3 q3 = on_axes(d, face, d1, -axis(k, d1), d2, axis(k, d2));
            const Vec3 facing = on_axes(d, s, d1, 0.0f, d2, 0.0f);
            local.add_triangle(q0, q1, q2, color, facing);
            local.add_triangle(q0, q2, q3, color, facing);
        }
    }
    if (b > 0.0f) {
        const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (const auto& pair : pairs) {
            const int e = pair[0];
            const int f = pair[1];
            // The axis the edge runs along is the one left over: for the pair {1, 2} it is 0. Four
            // sign choices on three axes give 12 chamfers, 24 triangles.
            const int i = 3 - e - f;
            for (float se : signs) {
                for (float sf : signs) {
                    const Vec3 q0 = on_axes(i, -axis(k, i), e, se * axis(h, e), f, sf * axis(k, f));
                    const Vec3 q1 = on_axes(i, axis(k, i), e, se * axis(h, e), f, sf * axis(k, f));
                    const Vec3 q2 = on_axes(i, axis(k, i), e, se * axis(k, e), f, sf * axis(h, f));
                    const Vec3 q3 = on_axes(i, -axis(k, i), e, se * axis(k, e), f, sf * axis(h, f));
                    const Vec3 facing = on_axes(i, 0.0f, e, se, f, sf);
                    local.add_triangle(q0, q1, q2, color, facing);
                    local.add_triangle(q0, q2, q3, color, facing);
                }
            }
        }
        for (float sx : signs) {
            for (float sy : signs) {
                for (float sz : signs) {
                    // One triangle per corner joins the ends of three chamfers; these 8 bring the
                    // total to 12 + 24 + 8 = 44.
                    local.add_triangle({sx * h.x, sy * k.y, sz * k.z}, {sx * k.x, sy * h.y, sz * k.z},
                                       {sx * k.x, sy * k.y, sz * h.z}, color, Vec3{sx, sy, sz});
                }
            }
        }
    }
    for (MeshTriangle& triangle : local.triangles) {
        for (Vec3& corner : triangle.corners) corner = transform_point(matrix, corner + centre);
        triangles.push_back(triangle);
    }
}

Result<MeshPart> build_mesh_part(std::span<const MeshTriangle> triangles, std::string name, Material material,
                                 float uv_scale) {
    if (triangles.empty()) return make_error("Mesh part {} is empty", name);
    // The cap also keeps the triangle numbers and at most 750000 corner indices well within 32
    // bits.
    if (triangles.size() > kMaxPartTriangles) {
        return make_error("Mesh part {} has {} triangles, more than {}", name, triangles.size(),
                          kMaxPartTriangles);
    }
    std::vector<Vec3> raw(triangles.size());
    std::vector<Vec3> unit(triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
        const auto& [a, b, c] = triangles[t].corners;
        // The unnormalised normal grows with the area, so large triangles weigh more in a smoothed
        // normal; the unit one serves the angle test.
        raw[t] = cross(b - a, c - a);
        const float factor = 1.0f / length(raw[t]);
        // A length of zero gives an infinite factor, and the triangle then takes a zero normal
        // instead of NaN.
        unit[t] = (factor > 0.0f && std::isfinite(factor)) ? raw[t] * factor : Vec3{0.0f, 0.0f, 0.0f};
    }
    std::unordered_map<PositionKey, std::vector<uint32_t>, PositionKeyHash> corners;
    corners.reserve(triangles.size() * 3);
    // This table must be complete before the next loop, because a corner's normal depends on
    // triangles that may come later.
    for (size_t t = 0; t < triangles.size(); ++t) {
        for (const Vec3& p : triangles[t].corners)
            corners[position_key(p)].push_back(static_cast<uint32_t>(t));
    }

    MeshPart part;
    part.name = std::move(name);
    part.material = std::move(material);
    part.indices.reserve(triangles.size() * 3);
    std::unordered_map<VertexKey, uint32_t, VertexKeyHash> vertices;
    vertices.reserve(triangles.size() * 3);
    for (size_t t = 0; t < triangles.size(); ++t) {
        const MeshTriangle& triangle = triangles[t];
        const Vec3 n = unit[t];
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // Ties go to x before y and y before z, so a normal at exactly 45 degrees still picks one
        // projection.
        const int dominant = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
        for (const Vec3& p : triangle.corners) {
            const PositionKey pkey = position_key(p);
            Vec3 sum{0.0f, 0.0f, 0.0f};
            for (uint32_t other : corners[pkey]) {
                // The current triangle's own crease decides, so two triangles at an edge may
                // smooth differently. With a crease of 20 degrees (cosine 0.94) a neighbour at 15
                // degrees (0.97) joins in and one at 90 degrees (0) does not. The small tolerance
                // lets coplanar neighbours pass a crease of 1 despite rounding.
                if (dot(unit[other], n) >= triangle.crease - 0.000001f) sum = sum + raw[other];
            }
            const Vec3 normal = dot(sum, sum) > 1e-20f ? sum / length(sum) : n;
            float u = 0.0f;
            float v = 0.0f;
            if (dominant == 0) {
                // The signs follow the side the triangle faces: seen from its front, u runs to the
                // right and v downwards, so opposite faces are not mirrored.
                u = n.x < 0.0f ? p.z : -p.z;
                v = -p.y;
            } else if (dominant == 1) {
                u = p.x;
                v = n.y > 0.0f ? p.z : -p.z;
            } else {
                u = n.z > 0.0f ? p.x : -p.x;
                v = -p.y;
            }
            u *= uv_scale;
            v *= uv_scale;
            const Vec3 color = triangle.color;
            // Corners at one position stay separate vertices when their normal, texture
            // coordinates or colour differ, which keeps hard edges and texture seams.
            const VertexKey key{{pkey.x, pkey.y, pkey.z,
                                 quantise(normal.x, 1000.0f) * 4000000 + quantise(normal.y, 1000.0f) * 2000 +
                                     quantise(normal.z, 1000.0f),
                                 quantise(u, 20000.0f), quantise(v, 20000.0f),
                                 quantise(color.x, 1000.0f) * 1000000 + quantise(color.y, 1000.0f) * 1000,
                                 quantise(color.z, 1000.0f)}};
            // The index offered is the next free place in part.vertices, so it is right only if an
            // inserted key is followed at once by its vertex.
            auto [found, inserted] = vertices.try_emplace(key, static_cast<uint32_t>(part.vertices.size()));
            if (inserted) {
                MeshVertex vertex;
                vertex.position = {p.x, p.y, p.z};
                vertex.normal = {normal.x, normal.y, normal.z};
                vertex.uv = {u, v};
                vertex.tangent = {1.0f, 0.0f, 0.0f, 1.0f};
                vertex.color = {color.x, color.y, color.z, 1.0f};
                part.vertices.push_back(vertex);
            }
            part.indices.push_back(found->second);
        }
    }
    ZEREL_TRY(finalize_mesh_part(part, false));
    return part;
}

std::vector<float> sorted_cuts_within(std::vector<float> values, float low, float high) {
    // The negated test also removes NaN, which would break the ordering std::sort relies on.
    std::erase_if(values, [&](float v) { return !(low <= v && v <= high); });
    std::sort(values.begin(), values.end());
    std::vector<float> kept;
    for (float v : values) {
        // Measured from the last value kept, not the last one seen: 0, 0.000006 and 0.000012 leave
        // 0 and 0.000012.
        if (kept.empty() || !(v - kept.back() < 0.00001f)) kept.push_back(v);
    }
    return kept;
}

}  // namespace zerel
