// Bounding volume hierarchies of the portable path tracer: the binned
// surface-area builder and the median builder (binary trees, one item per
// leaf, pre-order), and the collapse into the 4-wide layout the GPU walks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/large_buffer.h"
#include "core/result.h"
#include "render/scene/gpu_records.h"

namespace zerel {

struct BvhBox {
    Vec3 min;
    Vec3 max;

    bool operator==(const BvhBox&) const = default;
};

inline constexpr uint32_t BVH_LEAF = 0x80000000u;
inline constexpr uint32_t BVH_EMPTY = 0xFFFFFFFFu;
inline constexpr uint32_t MAX_DEPTH = 24;
inline constexpr uint32_t BVH_STACK = 37;
inline constexpr size_t kMaxSahBvhLeaves = size_t(1) << MAX_DEPTH;

// Refuses more than 2^24 items: "BVH exceeds 2^24 leaves".
Status check_bvh_leaf_count(size_t count);

// A binary tree's nodes; the builders' output, on huge pages where it is large.
using BvhNodes = LargeVector<Node>;

// Binary node helpers; `data` is (item or left child, right child, 0, leaf flag).
inline bool is_leaf(const Node& node) { return node.data.w == 1; }

class WorkerPool;

// Quality builder: 16 bins per axis, no split that would let a leaf sink below
// depth 24. Zero boxes give an empty tree. With a pool, large ranges build
// their halves in parallel; the tree is the same either way.
Result<BvhNodes> build_sah_bvh(std::span<const BvhBox> boxes, WorkerPool* pool = nullptr);

// Splits every range at the median of the longest axis; depth ⌈log2 n⌉.
BvhNodes build_median_bvh(std::span<const BvhBox> boxes);

// The wide tree of a binary tree, root in slots 0..2; inner references are
// `node_base` + slot position, leaves BVH_LEAF | (`primitive_base` + item).
std::vector<Node> collapse_to_wide_bvh(std::span<const Node> nodes, uint32_t node_base,
                                       uint32_t primitive_base);

// A wide node's child boxes are half floats rounded outward, so that a walk reads a node in four
// 16-byte rows where full floats take seven: slot 0's low row holds the x planes, its high row the y
// planes, slot 1's low row the z planes, each as the words (low of lanes 0 and 1, low of lanes 2 and
// 3, high of lanes 0 and 1, high of lanes 2 and 3), the first lane of a word in its low half; slot 0's
// data holds the references. The rest of the three slots is zero.
struct WideChildBox {
    Vec3 low;
    Vec3 high;
};
WideChildBox wide_child_box(std::span<const Node> wide, size_t node, int lane);

// Slots reserved for a wide tree over `leaves` items.
inline uint64_t wide_capacity(uint64_t leaves) {
    return leaves == 0 ? 0 : 3 * std::max<uint64_t>(leaves, 2) - 3;
}

}  // namespace zerel
