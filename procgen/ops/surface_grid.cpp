// Gathering and bucketing the triangles of a surface.
#include "procgen/ops/surface_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "procgen/mesh/mesh_builder.h"
#include "procgen/ops/op_request.h"

namespace zerel {

namespace {

// floor((bound - origin) / size), saturated to i32 (NaN as 0), clamped to the grid.
uint32_t cell_coordinate(float bound, float origin, float size, uint32_t resolution) {
    const float scaled = std::floor((bound - origin) / size);
    int64_t cell = 0;
    if (std::isnan(scaled)) {
        cell = 0;
    } else if (scaled >= 2147483647.0f) {
        // Converting a float outside the integer's range is undefined, so large values are caught
        // before the cast. The float literal in the test rounds to 2147483648.
        cell = std::numeric_limits<int32_t>::max();
    } else if (scaled <= -2147483648.0f) {
        cell = std::numeric_limits<int32_t>::min();
    } else {
        cell = static_cast<int64_t>(scaled);
    }
    // The clamp also takes in the far edge: a bound at the grid's maximum scales to about
    // resolution, one past the end, and lands in the last cell. Resolution must be at least 1.
    return static_cast<uint32_t>(std::clamp<int64_t>(cell, 0, resolution - 1));
}

}  // namespace

// Works in two passes: first every shown entity's local triangles are placed in the caller's
// space, then the grid is sized from their bounds and filled. A mesh that cannot be loaded fails
// the whole build instead of being left out.
Result<SurfaceGrid> SurfaceGrid::build(const OpRequest& request, uint32_t surface, const Mat4& matrix) {
    const Scene& scene = request.scene;
    const std::vector<WorldEntry> worlds = scene.world_matrices();
    std::unordered_map<uint32_t, size_t> first_index;
    // try_emplace keeps the first object of a repeated id, the same one OpRequest::input would
    // pick. The index serves both scene.objects and worlds, which run in parallel.
    for (size_t i = 0; i < scene.objects.size(); ++i) first_index.try_emplace(scene.objects[i].id, i);

    SurfaceGrid grid;
    std::vector<std::array<Vec3, 3>> shape;
    for (uint32_t id : scene.with_descendants(std::span(&surface, 1))) {
        const size_t index = first_index.at(id);
        const Object& object = scene.objects[index];
        if (!worlds[index].visible || !object.visible || object.collision_only) continue;
        // The buffer is shared by all entities, so it must be emptied before each one.
        shape.clear();
        if (object.primitive == PrimitiveKind::Mesh) {
            if (!object.mesh) return Error("Mesh entity without a mesh");
            std::shared_ptr<const ModelAsset> asset = ZEREL_TRY(request.load_model(object.mesh->path));
            if (object.mesh->part >= asset->parts.size()) return Error("Missing mesh part");
            const MeshPart& part = asset->parts[object.mesh->part];
            // A leftover of one or two indices at the end forms no triangle and is ignored.
            for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
                std::array<Vec3, 3> triangle;
                for (int c = 0; c < 3; ++c) {
                    const auto& p = part.vertices[part.indices[i + c]].position;
                    triangle[c] = {p[0], p[1], p[2]};
                }
                shape.push_back(triangle);
            }
        } else if (object.primitive == PrimitiveKind::Cube) {
            MeshBuilder cube;
            // The cube is built in local space like a mesh part, so both take the same placement
            // steps below.
            cube.add_box({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0.0f, {1.0f, 1.0f, 1.0f}, Mat4::identity());
            for (const MeshTriangle& triangle : cube.triangles) shape.push_back(triangle.corners);
        } else {
            continue;
        }
        std::vector<Mat4> placements;
        const Mat4& world = worlds[index].matrix;
        // An entity without instances is placed once even when draw_base is false. With three
        // instances it gives three placements, or four when draw_base is set.
        if (object.draw_base || object.instances.empty()) placements.push_back(matrix * world);
        for (const Instance& instance : object.instances)
            placements.push_back(matrix * (world * instance_matrix(instance)));
        for (const Mat4& placement : placements) {
            for (const auto& triangle : shape) {
                grid.triangles.push_back({transform_point(placement, triangle[0]),
                                          transform_point(placement, triangle[1]),
                                          transform_point(placement, triangle[2])});
            }
        }
    }
    // Past this point there is at least one triangle, so the bounds below do not stay at infinity.
    if (grid.triangles.empty()) return Error("The surface has no visible meshes or cubes");

    const float inf = std::numeric_limits<float>::infinity();
    Vec2 low{inf, inf};
    Vec2 high{-inf, -inf};
    for (const auto& triangle : grid.triangles) {
        for (const Vec3& p : triangle) {
            low = {std::min(low.x, p.x), std::min(low.y, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.z)};
        }
    }
    // The side is the square root of the triangle count, which gives about one cell per triangle:
    // 500 triangles make 22 x 22 cells. From 65536 triangles on it stays at 256, which bounds the
    // memory for cells.
    const auto root = static_cast<uint64_t>(std::sqrt(static_cast<double>(grid.triangles.size())));
    grid.resolution = static_cast<uint32_t>(std::clamp<uint64_t>(root, 1, 256));
    grid.origin = low;
    const float n = static_cast<float>(grid.resolution);
    // A surface with no extent along X or Z, such as an upright wall, would otherwise have a cell
    // size of zero, and cell_coordinate divides by it.
    grid.cell_size = {std::max((high.x - low.x) / n, 0.0001f), std::max((high.y - low.y) / n, 0.0001f)};
    grid.cells.assign(static_cast<size_t>(grid.resolution) * grid.resolution, {});
    // Each triangle is listed in every cell its X and Z bounding box touches: columns 2 to 3 and
    // rows 0 to 1 make four entries. A listed triangle may therefore miss the cell itself, and a
    // lookup still has to test the triangle.
    for (size_t t = 0; t < grid.triangles.size(); ++t) {
        const auto& [a, b, c] = grid.triangles[t];
        const auto column = [&](float x) {
            return cell_coordinate(x, grid.origin.x, grid.cell_size.x, grid.resolution);
        };
        const auto row = [&](float z) {
            return cell_coordinate(z, grid.origin.y, grid.cell_size.y, grid.resolution);
        };
        const uint32_t c0 = column(std::min({a.x, b.x, c.x}));
        const uint32_t c1 = column(std::max({a.x, b.x, c.x}));
        const uint32_t r0 = row(std::min({a.z, b.z, c.z}));
        const uint32_t r1 = row(std::max({a.z, b.z, c.z}));
        for (uint32_t r = r0; r <= r1; ++r) {
            for (uint32_t col = c0; col <= c1; ++col) {
                // The row comes first in the index, as described for cells; lookups must use the
                // same order.
                grid.cells[static_cast<size_t>(r) * grid.resolution + col].push_back(
                    static_cast<uint32_t>(t));
            }
        }
    }
    return grid;
}

}  // namespace zerel
