// Triangle soups of generated geometry and their conversion into welded,
// smoothed and textured mesh parts; the wall cuts of the building shell.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

struct MeshTriangle {
    std::array<Vec3, 3> corners;  // front side towards (b - a) x (c - a)
    Vec3 color;
    float crease = 1.0f;  // cosine of the largest angle still smoothed across
};

inline constexpr size_t kMaxPartTriangles = 250000;

struct MeshBuilder {
    std::vector<MeshTriangle> triangles;
    float crease = 1.0f;

    MeshBuilder() = default;
    explicit MeshBuilder(float crease_cosine) : crease(crease_cosine) {}

    // Drops a degenerate triangle; turns it to face `facing` when given.
    void add_triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 color, std::optional<Vec3> facing = std::nullopt);
    // (a, b, c) and (a, c, d), both facing the given direction or the quad's own.
    void add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 color, std::optional<Vec3> facing = std::nullopt);
    // A box with 45-degree chamfers of width `bevel` (clamped to 0..0.9 of the
    // smallest half extent), each corner placed by `matrix`; 12 triangles
    // without bevel, 44 with.
    void add_box(Vec3 centre, Vec3 size, float bevel, Vec3 color, const Mat4& matrix);
};

// Welds the triangles into one part: normals smoothed by each triangle's
// crease, texture coordinates projected along the dominant axis and scaled,
// colours per vertex; then tangents and the part checks.
Result<MeshPart> build_mesh_part(std::span<const MeshTriangle> triangles, std::string name, Material material,
                                 float uv_scale);

// The values within low..=high, sorted, without values closer than 0.00001
// to the one kept before them.
std::vector<float> sorted_cuts_within(std::vector<float> values, float low, float high);

}  // namespace zerel
