// The checks every model asset passes before it is used, the finishing step of
// every built mesh part, and the check of a scene's mesh reference against the
// part it names.
#pragma once

#include <array>
#include <span>

#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

inline constexpr std::size_t kMaxPartVertices = 750000;
inline constexpr std::size_t kMaxModelTriangles = 250000;  // per part and per asset
inline constexpr std::size_t kMaxPartLods = 8;

struct Bounds {
    Vec3 min;
    Vec3 max;
};

// Version, whole-asset triangle budget, every part (with context "Part {i}
// ({name})"), then the rig.
Status validate_model_asset(const ModelAsset& asset);

// Counts, index range, levels of detail and stand-ins, vertices, layered
// material, then transform and material by the scene rules.
Status validate_mesh_part(const MeshPart& part);

// Finite components, colour ranges, unit-ish normal and tangent, tangent W ±1.
Status validate_mesh_vertices(std::span<const MeshVertex> vertices);

// Rewrites normals (from the faces when `recompute_normals`, else the existing
// ones repaired) and tangents from the first texture coordinate, then
// validates the part.
Status finalize_mesh_part(MeshPart& part, bool recompute_normals);

// Component-wise box of the positions; +inf..-inf for no vertices.
Bounds vertex_bounds(const MeshPart& part);

// The stored triangle count and bounds of `mesh_ref` against the part.
Status check_mesh_reference(const MeshRef& mesh_ref, const MeshPart& part);

// Each component within max(|stored|, |computed|) * 1e-5 + 1e-4; NaN fails.
bool bounds_approx_eq(Vec3 stored_min, Vec3 stored_max, Vec3 computed_min, Vec3 computed_max);

}  // namespace zerel
