// The light tree: a binary tree over the lights with positive power, each node
// bounding its lights' positions, power and cone of emission, so the path
// tracer can pick lights by their likely contribution to a shading point.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "render/scene/gpu_records.h"

namespace zerel {

inline constexpr uint32_t LIGHT_LEAF = 0x80000000u;
inline constexpr uint32_t LIGHT_TREE_DEPTH = 64;

struct LightBounds {
    Vec3 min;
    Vec3 max;
    float power = 0.0f;
    Vec3 axis{0.0f, 1.0f, 0.0f};
    float cos_theta_o = -1.0f;  // half angle of the cone of normals; −1 = all directions
    float cos_theta_e = 0.0f;   // extra emission angle beyond that cone
    float range = 0.0f;

    Vec3 centroid() const { return (min + max) * 0.5f; }
    // The cone union of the light BVH of Conty Estevez and Kulla (2018).
    static LightBounds unite(const LightBounds& a, const LightBounds& b);
};

struct LightTree {
    std::vector<LightNode> nodes;
    std::vector<int32_t> leaf_of_entry;  // −1 when the entry is not in the tree

    bool operator==(const LightTree&) const = default;
};

// Orders entries i and j by the centre of their box on `axis`, in the total order of floats.
bool compare_light_centroids(std::span<const LightBounds> bounds, uint32_t i, uint32_t j, int axis);

// ⌊clamp(c, −1, 1) × 32767⌋ as a 16-bit two's complement pattern.
uint32_t snorm16(float c);

// The GPU form of one node's bounds (its child word and parent are kept).
void encode_light_node(LightNode& node, const LightBounds& bounds);

// Refits `kept` when it holds exactly the positive-power entries of `bounds`,
// else builds a new tree; none when no entry has positive power.
std::optional<LightTree> build_light_tree(std::span<const LightBounds> bounds, const LightTree* kept);

}  // namespace zerel
