// Light tree construction: bucketed splits by the orientation-aware surface
// area heuristic down to depth 40, median splits below; and the bottom-up refit.
#include "render/scene/light_tree.h"

#include "core/math/ignoring_nan.h"
#include "core/math/ray.h"
#include "render/scene/scene_math.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zerel {
namespace {

// Builds or refits a binary tree over the lights whose power is positive and encodes every node
// for the GPU. build_light_tree first tries refit, which keeps the node layout and recomputes
// bounds from the last node to the first; if that yields nothing, LightTreeBuilder makes a new
// tree from the root down. Both merge boxes, powers and cones with LightBounds::unite and write
// nodes through encode_light_node. Siblings sit in adjacent slots behind their parent, an order
// that refit depends on.
constexpr int kBuckets = 12;
// From this depth on the entry count is halved at each level, so up to 2^24 entries left at depth
// 40 are single leaves by depth 64.
constexpr uint32_t kSahDepth = 40;
// Nodes with more entries than this test just the axis of widest centroid spread: 4096 entries try
// up to three axes, 4097 try one.
constexpr size_t kAllAxesLimit = 4096;

// Rounding can push a cosine slightly past ±1, where acos would return NaN.
float clamp_cos(float c) { return std::clamp(c, -1.0f, 1.0f); }

// acos by its polynomial fit, as the cone union needs it.
float approx_acos(float x) {
    // The fit covers |x| and negative x is mirrored as π − r, so x = 0 gives 1.5707963 and x = −1
    // gives π. Outside −1..1 the square root would be NaN, hence callers clamp first.
    const float a = std::fabs(x);
    const float poly = 1.5707963f - 0.2145988f * a + 0.08897899f * a * a - 0.050174303f * a * a * a +
                       0.03089188f * a * a * a * a - 0.017088126f * a * a * a * a * a +
                       0.00667009f * a * a * a * a * a * a - 0.0012624911f * a * a * a * a * a * a * a;
    const float r = std::sqrt(1.0f - a) * poly;
    return x < 0.0f ? kScenePi - r : r;
}

// Rodrigues' rotation of v by `angle` about the unit axis k.
Vec3 rotate_about(Vec3 v, Vec3 k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1.0f - c));
}

float orientation_measure(const LightBounds& b) {
    // Measures the directions the cone covers, with full weight inside θ_o and a falloff out to
    // θ_w. All directions (cosines −1 and 0) give 4π, while one flat emitter (1 and 0) gives π, so
    // grouping lights that face alike costs less.
    const float theta_o = std::acos(clamp_cos(b.cos_theta_o));
    const float theta_e = std::acos(clamp_cos(b.cos_theta_e));
    const float theta_w = std::min(theta_o + theta_e, kScenePi);
    const float sin_o = std::sin(theta_o);
    return 2.0f * kScenePi * (1.0f - std::cos(theta_o)) +
           kScenePi / 2.0f *
               (2.0f * theta_w * sin_o - std::cos(theta_o - 2.0f * theta_w) - 2.0f * theta_o * sin_o +
                std::cos(theta_o));
}

float split_cost(const LightBounds& b, float largest) {
    // The padding of a thousandth of the largest side keeps flat or line-like boxes from having no
    // area, which would make cuts through a row of lights cost the same.
    const Vec3 e = b.max - b.min + Vec3{0.001f * largest, 0.001f * largest, 0.001f * largest};
    return b.power * orientation_measure(b) * 2.0f * (e.x * e.y + e.x * e.z + e.y * e.z);
}

uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

LightBounds unite_all(std::span<const LightBounds> bounds, std::span<const uint32_t> entries) {
    // Requires at least one entry. The fold runs in entry order, and another order may give a
    // different cone.
    LightBounds result = bounds[entries[0]];
    for (size_t i = 1; i < entries.size(); ++i) result = LightBounds::unite(result, bounds[entries[i]]);
    return result;
}

int bucket_of(float centroid, float cmin, float extent) {
    // With cmin 0 and extent 6, a centroid at 3 lands in bucket 6, and one at 6 gives 12, which is
    // held to bucket 11.
    const float x = std::floor((centroid - cmin) / extent * float(kBuckets));
    // Written as a negated test so that NaN goes to bucket 0 too; converting NaN to int is
    // undefined.
    if (!(x >= 0.0f)) return 0;
    return x >= float(kBuckets - 1) ? kBuckets - 1 : int(x);
}

class LightTreeBuilder {
public:
    explicit LightTreeBuilder(std::span<const LightBounds> bounds) : bounds_(bounds) {}

    std::optional<LightTree> build() {
        LightTree tree;
        tree.leaf_of_entry.assign(bounds_.size(), -1);
        std::vector<uint32_t> positive;
        for (uint32_t i = 0; i < bounds_.size(); ++i)
            if (bounds_[i].power > 0.0f) positive.push_back(i);
        // With no light of positive power there is no root to make.
        if (positive.empty()) return std::nullopt;

        tree.nodes.resize(1);
        struct Work {
            uint32_t node;
            std::vector<uint32_t> entries;
            uint32_t depth;
            LightBounds bounds;
            uint32_t parent;
        };
        std::vector<Work> stack;
        const LightBounds root = unite_all(bounds_, positive);
        // The root names itself as parent, so a parent word of 0 is shared by the root and its two
        // children.
        stack.push_back({0, std::move(positive), 0, root, 0});
        while (!stack.empty()) {
            Work item = std::move(stack.back());
            stack.pop_back();
            // This reference is invalid once the vector grows below, so the code past the leaf
            // case indexes tree.nodes again.
            LightNode& node = tree.nodes[item.node];
            encode_light_node(node, item.bounds);
            node.info.w = item.parent;
            if (item.entries.size() == 1) {
                // The top bit marks a leaf and the rest holds the entry: entry 5 becomes
                // 0x80000005. Entry indices must therefore stay below 2^31.
                node.info.z = LIGHT_LEAF | item.entries[0];
                tree.leaf_of_entry[item.entries[0]] = int32_t(item.node);
                continue;
            }
            const size_t middle = split(item.entries, item.depth, item.bounds);
            // One index is enough for both children, as they take adjacent slots; the root's are 1
            // and 2. A child's index is always greater than its parent's.
            const uint32_t child = uint32_t(tree.nodes.size());
            tree.nodes[item.node].info.z = child;
            tree.nodes.resize(tree.nodes.size() + 2);
            std::vector<uint32_t> left(item.entries.begin(), item.entries.begin() + middle);
            std::vector<uint32_t> right(item.entries.begin() + middle, item.entries.end());
            const LightBounds left_bounds = unite_all(bounds_, left);
            const LightBounds right_bounds = unite_all(bounds_, right);
            // The right side goes on the stack first so that the left subtree is finished before
            // the right one begins.
            stack.push_back({child + 1, std::move(right), item.depth + 1, right_bounds, item.node});
            stack.push_back({child, std::move(left), item.depth + 1, left_bounds, item.node});
        }
        return tree;
    }

private:
    // Reorders `entries` and returns the size of the left side.
    size_t split(std::vector<uint32_t>& entries, uint32_t depth, const LightBounds& box) {
        Vec3 cmin{INFINITY, INFINITY, INFINITY}, cmax{-INFINITY, -INFINITY, -INFINITY};
        for (uint32_t e : entries) {
            const Vec3 c = bounds_[e].centroid();
            cmin = component_min(cmin, c);
            cmax = component_max(cmax, c);
        }
        const Vec3 cext = cmax - cmin;
        const int dominant = (cext.z > cext.x && cext.z > cext.y) ? 2 : (cext.y > cext.x ? 1 : 0);
        const Vec3 ext = box.max - box.min;
        const float largest = std::max({ext.x, ext.y, ext.z});
        // When the centroids coincide no bucket can separate them, but halving by count still
        // leaves both sides filled. The negated test sends a NaN spread the same way.
        if (depth >= kSahDepth || !(cext[dominant] > 0.0f)) return median_split(entries, dominant);

        float best_cost = INFINITY;
        int best_axis = -1, best_k = 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (entries.size() > kAllAxesLimit && axis != dominant) continue;
            if (!(cext[axis] > 0.0f)) continue;
            bool filled[kBuckets] = {};
            LightBounds buckets[kBuckets];
            for (uint32_t e : entries) {
                const int b = bucket_of(bounds_[e].centroid()[axis], cmin[axis], cext[axis]);
                buckets[b] = filled[b] ? LightBounds::unite(buckets[b], bounds_[e]) : bounds_[e];
                filled[b] = true;
            }
            // Penalises cuts across short sides: a box of 10 × 2 × 1 has factor 1 on x, 5 on y and
            // 10 on z.
            const float kr = largest / std::max(ext[axis], 1e-30f);
            // The left side grows bucket by bucket; the right side is folded in
            // bucket order for every k, as a union is not associative.
            std::optional<LightBounds> left;
            for (int k = 0; k < kBuckets - 1; ++k) {
                if (filled[k]) left = left ? LightBounds::unite(*left, buckets[k]) : buckets[k];
                std::optional<LightBounds> right;
                for (int b = k + 1; b < kBuckets; ++b) {
                    if (filled[b]) right = right ? LightBounds::unite(*right, buckets[b]) : buckets[b];
                }
                if (!left || !right) continue;
                const float cost = kr * (split_cost(*left, largest) + split_cost(*right, largest));
                // The strict comparison keeps the earlier axis and lower cut on a tie, and a NaN
                // cost can't win.
                if (cost < best_cost) {
                    best_cost = cost;
                    best_axis = axis;
                    best_k = k;
                }
            }
        }
        if (best_axis < 0) return median_split(entries, dominant);

        // Partitions in place with the same bucket_of inputs as the cost pass. After a swap, left
        // stays put because the entry brought in hasn't been tested yet.
        size_t left = 0, right = entries.size();
        while (left < right) {
            const int b =
                bucket_of(bounds_[entries[left]].centroid()[best_axis], cmin[best_axis], cext[best_axis]);
            if (b <= best_k) {
                ++left;
            } else {
                std::swap(entries[left], entries[--right]);
            }
        }
        // An empty side would make unite_all read entries[0] of an empty list.
        if (left == 0 || left == entries.size()) return median_split(entries, dominant);
        return left;
    }

    size_t median_split(std::vector<uint32_t>& entries, int axis) {
        // Callers pass two or more entries, so neither side is empty; five entries split into two
        // and three.
        const size_t middle = entries.size() / 2;
        std::nth_element(
            entries.begin(), entries.begin() + middle, entries.end(),
            [&](uint32_t i, uint32_t j) { return compare_light_centroids(bounds_, i, j, axis); });
        return middle;
    }

    // A view, so the caller's bounds must outlive the builder.
    std::span<const LightBounds> bounds_;
};

std::optional<LightTree> refit(std::span<const LightBounds> bounds, const LightTree& kept) {
    if (kept.nodes.empty() || kept.leaf_of_entry.size() != bounds.size()) return std::nullopt;
    // Leaves must match the positive powers exactly. A light that was switched on or off changes
    // the set, and the caller then builds anew.
    for (size_t i = 0; i < bounds.size(); ++i)
        if ((bounds[i].power > 0.0f) != (kept.leaf_of_entry[i] != -1)) return std::nullopt;
    LightTree tree = kept;
    std::vector<LightBounds> node_bounds(tree.nodes.size());
    // Children have higher indices than their parent, so walking backwards has both child bounds
    // ready before they are united.
    for (size_t n = tree.nodes.size(); n-- > 0;) {
        const uint32_t child = tree.nodes[n].info.z;
        node_bounds[n] = (child & LIGHT_LEAF)
                             ? bounds[child & ~LIGHT_LEAF]
                             : LightBounds::unite(node_bounds[child], node_bounds[child + 1]);
        encode_light_node(tree.nodes[n], node_bounds[n]);
    }
    return tree;
}

}  // namespace

LightBounds LightBounds::unite(const LightBounds& a, const LightBounds& b) {
    // A side without power adds nothing, not even its box. If neither has power, a is returned.
    if (!(b.power > 0.0f)) return a;
    if (!(a.power > 0.0f)) return b;
    LightBounds r;
    if (a.cos_theta_o <= -1.0f) {
        r.axis = a.axis, r.cos_theta_o = -1.0f;
    } else if (b.cos_theta_o <= -1.0f) {
        r.axis = b.axis, r.cos_theta_o = -1.0f;
    } else if (a.axis == b.axis) {
        r.axis = a.axis, r.cos_theta_o = std::min(a.cos_theta_o, b.cos_theta_o);
    } else {
        const float theta_a = std::acos(clamp_cos(a.cos_theta_o));
        const float theta_b = std::acos(clamp_cos(b.cos_theta_o));
        const float d = clamp_cos(dot(a.axis, b.axis) / (length(a.axis) * length(b.axis)));
        const float theta_d = approx_acos(d);
        // One cone already holds the other: with θ_a 90°, θ_b 10° and axes 30° apart, b reaches
        // 40° from a's axis, so a's cone is kept.
        if (theta_a >= std::min(theta_d + theta_b, kScenePi)) {
            r.axis = a.axis, r.cos_theta_o = a.cos_theta_o;
        } else if (theta_b >= std::min(theta_d + theta_a, kScenePi)) {
            r.axis = b.axis, r.cos_theta_o = b.cos_theta_o;
        } else {
            // The new cone spans both outer edges. For θ_a 10°, θ_b 20° and axes 60° apart, θ_o is
            // 45° and the axis turns 35° from a towards b.
            const float theta_o = (theta_a + theta_d + theta_b) / 2.0f;
            const Vec3 k = cross(a.axis, b.axis);
            const float inv = 1.0f / length(k);
            // Opposite axes have no cross product to turn about, so the union falls back to all
            // directions.
            if (theta_o >= kScenePi || !(std::isfinite(inv) && inv > 0.0f)) {
                r.axis = a.axis, r.cos_theta_o = -1.0f;
            } else {
                r.axis = rotate_about(a.axis, k * inv, theta_o - theta_a);
                r.cos_theta_o = std::cos(theta_o);
            }
        }
    }
    r.min = component_min(a.min, b.min);
    r.max = component_max(a.max, b.max);
    r.power = a.power + b.power;
    // The smaller cosine is the wider angle.
    r.cos_theta_e = min_ignoring_nan(a.cos_theta_e, b.cos_theta_e);
    r.range = max_ignoring_nan(a.range, b.range);
    return r;
}

bool compare_light_centroids(std::span<const LightBounds> bounds, uint32_t i, uint32_t j, int axis) {
    return total_order_less(bounds[i].centroid()[axis], bounds[j].centroid()[axis]);
}

uint32_t snorm16(float c) {
    // Flooring moves a cosine down, which widens the cone: 0.5 gives 16383 and −0.5 gives −16384,
    // stored as 0xC000. NaN becomes 0.
    const float scaled = std::floor(clamp_cos(c) * 32767.0f);
    const int32_t v = std::clamp(int32_t(std::isnan(scaled) ? 0.0f : scaled), -32768, 32767);
    return uint32_t(v) & 0xFFFFu;
}

void encode_light_node(LightNode& node, const LightBounds& b) {
    const Vec3 centre = (b.min + b.max) * 0.5f;
    // Half the diagonal reaches the box corners, and the factor just above one leaves slack for
    // rounding.
    const float radius = length(b.max - b.min) / 2.0f * 1.0000009536743164f;
    node.sphere = {centre.x, centre.y, centre.z, radius};
    node.axis_power = {b.axis.x, b.axis.y, b.axis.z, b.power};
    // The cap keeps the stored emission angle above zero, so a cosine of 1 is stored as 32763
    // instead of 32767.
    node.info.x = snorm16(b.cos_theta_o) | (snorm16(std::min(b.cos_theta_e, 0.9999f)) << 16);
    node.info.y = float_bits(b.range);
}

std::optional<LightTree> build_light_tree(std::span<const LightBounds> bounds, const LightTree* kept) {
    if (kept != nullptr)
        if (auto refitted = refit(bounds, *kept)) return refitted;
    return LightTreeBuilder(bounds).build();
}

}  // namespace zerel
