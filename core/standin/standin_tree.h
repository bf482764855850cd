// The triangle tree of the stand-in baker: a bounding volume hierarchy over
// one part's triangles with full vertex copies, an alpha-tested closest-hit
// ray cast, and the shading of a hit (albedo and normal-mapped normal).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/standin/standin_texture.h"

namespace zerel {

// The textures and material values one part is sampled with.
struct StandInMaterial {
    LinearTexture albedo;
    std::optional<LinearTexture> normal;
    std::array<float, 2> uv_offset{0, 0};
    float normal_strength = 0;
    // The alpha cutoff, or -1 - cutoff for stochastic opacity.
    float alpha_cutoff_code = 0;
    float opacity = 1;
    float uv_scale = 1;
};

// The code itself when not negative, else max(-1 - code, 0.5).
float effective_alpha_cutoff(float alpha_cutoff_code);

struct TreeNode {
    Vec3 min;
    Vec3 max;
    uint32_t first = 0;
    uint32_t count = 0;         // triangles of a leaf; 0 for an inner node
    uint32_t second_child = 0;  // the first child is the next node
};

struct StandInTriangle {
    std::array<MeshVertex, 3> corners;
};

// What the ray walk reads of a node, one cache line each: an inner node holds
// the boxes of both children (lane 0 the first child, lane 1 the second); a
// leaf holds its range of `order` and its first block of triangle edges.
struct alignas(64) WalkNode {
    float min_x[2], min_y[2], min_z[2];
    float max_x[2], max_y[2], max_z[2];
    uint32_t second_child = 0;
    uint32_t first = 0;
    uint32_t count = 0;  // 0 for an inner node
    uint32_t block = 0;
};

// The ray test's view of up to four triangles of one leaf, lane by lane:
// corner 0 and the two edges from it; unused lanes have zero edges.
struct alignas(16) TriangleBlock {
    float p0[3][4];
    float e1[3][4];
    float e2[3][4];
};

struct StandInTriangleTree {
    std::vector<StandInTriangle> triangles;
    std::vector<TreeNode> nodes;
    std::vector<uint32_t> order;
    std::vector<WalkNode> walk;         // entry i: node i
    std::vector<TriangleBlock> blocks;  // one per leaf, in node order
    StandInMaterial material;
    float cutoff = 0;
};

struct RayHit {
    bool hit = false;
    uint64_t triangle = 0;
    float b1 = 0;
    float b2 = 0;
    float t = 0;
};

struct HitShading {
    Vec3 albedo;
    Vec3 normal;
};

StandInTriangleTree build_standin_tree(std::span<const MeshVertex> vertices,
                                       std::span<const uint32_t> indices, const StandInMaterial& material);

// The closest hit within tmax whose texel passes the alpha test; of hits at
// the same distance, the one earliest in the tree's order (the one a walk of
// first children before second children meets first). Nearer children are
// walked first, which finds the same hit sooner.
RayHit cast_standin_ray(const StandInTriangleTree& tree, Vec3 origin, Vec3 direction, float tmax);

HitShading shade_standin_hit(const StandInTriangleTree& tree, uint64_t triangle, float b1, float b2,
                             Vec3 direction);

// v times the reciprocal of its length, or nothing when that reciprocal is
// not a finite positive number.
std::optional<Vec3> try_normalize(Vec3 v);

}  // namespace zerel
