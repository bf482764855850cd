// The two BVH builders and the wide collapse. Both builders append a node
// before its subtree, so the left child of node i is i + 1 and the right child
// follows the whole left subtree (2·left count − 1 nodes later).
#include "render/scene/bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/saturating_cast.h"

namespace zerel {
namespace {

constexpr int kBins = 16;

// A key whose unsigned order is the IEEE total order of the float.
inline uint32_t total_order_key(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

inline float half_area(Vec3 lo, Vec3 hi) {
    const float ex = std::max(hi.x - lo.x, 0.0f);
    const float ey = std::max(hi.y - lo.y, 0.0f);
    const float ez = std::max(hi.z - lo.z, 0.0f);
    return ex * ey + ex * ez + ey * ez;
}

Node leaf_node(Vec3 lo, Vec3 hi, uint32_t item) {
    return Node{{lo.x, lo.y, lo.z, 0.0f}, {hi.x, hi.y, hi.z, 0.0f}, {item, 0, 0, 1}};
}

Node inner_node(Vec3 lo, Vec3 hi, uint32_t left, uint32_t right) {
    return Node{{lo.x, lo.y, lo.z, 0.0f}, {hi.x, hi.y, hi.z, 0.0f}, {left, right, 0, 0}};
}

// Box union by the builders' rule: NaN coordinates never replace a number.
inline void grow(Vec3& lo, Vec3& hi, Vec3 min, Vec3 max) {
    lo = {std::min(lo.x, min.x), std::min(lo.y, min.y), std::min(lo.z, min.z)};
    hi = {std::max(hi.x, max.x), std::max(hi.y, max.y), std::max(hi.z, max.z)};
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Items travel with their boxes so that binning reads memory in order.
struct Item {
    Vec3 min;
    Vec3 max;
    uint32_t index;
    Vec3 centroid() const { return min + max; }
};

class SahBuilder {
public:
    explicit SahBuilder(std::span<const BvhBox> boxes) : nodes_(2 * boxes.size() - 1) {
        items_.reserve(boxes.size());
        for (uint32_t i = 0; i < boxes.size(); ++i) items_.push_back({boxes[i].min, boxes[i].max, i});
    }

    std::vector<Node> build() {
        uint32_t next = 0;
        build_range(0, items_.size(), 0, next);
        return std::move(nodes_);
    }

private:
    struct Bin {
        uint32_t count = 0;
        Vec3 lo{kInf, kInf, kInf};
        Vec3 hi{-kInf, -kInf, -kInf};
    };

    void build_range(size_t begin, size_t end, uint32_t depth, uint32_t& next) {
        const uint32_t node = next++;
        const size_t count = end - begin;
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        Vec3 clo{kInf, kInf, kInf}, chi{-kInf, -kInf, -kInf};
        for (size_t i = begin; i < end; ++i) {
            const Item& item = items_[i];
            grow(lo, hi, item.min, item.max);
            const Vec3 c = item.centroid();
            grow(clo, chi, c, c);
        }
        if (count == 1) {
            nodes_[node] = leaf_node(lo, hi, items_[begin].index);
            return;
        }
        if (count == 2) {
            const uint32_t left = next++;
            const uint32_t right = next++;
            nodes_[left] = leaf_node(items_[begin].min, items_[begin].max, items_[begin].index);
            nodes_[right] = leaf_node(items_[begin + 1].min, items_[begin + 1].max, items_[begin + 1].index);
            nodes_[node] = inner_node(lo, hi, left, right);
            return;
        }

        size_t middle = split(begin, end, depth, clo, chi);
        const uint32_t left = next;
        build_range(begin, middle, depth + 1, next);
        const uint32_t right = next;
        build_range(middle, end, depth + 1, next);
        nodes_[node] = inner_node(lo, hi, left, right);
    }

    // Partitions the range and returns where the right side starts.
    size_t split(size_t begin, size_t end, uint32_t depth, Vec3 clo, Vec3 chi) {
        const size_t count = end - begin;
        float scale[3];
        for (int a = 0; a < 3; ++a) {
            const float extent = chi[a] - clo[a];
            scale[a] = extent > 0.0f ? float(kBins) / extent : 0.0f;
        }
        Bin bins[3][kBins];
        for (size_t i = begin; i < end; ++i) {
            const Item& item = items_[i];
            const Vec3 c = item.centroid();
            for (int a = 0; a < 3; ++a) {
                if (scale[a] == 0.0f) continue;
                Bin& bin = bins[a][bin_of(c[a], clo[a], scale[a])];
                ++bin.count;
                grow(bin.lo, bin.hi, item.min, item.max);
            }
        }

        // Neither side may hold more items than a subtree that ends at depth 24 can.
        const uint64_t side_limit = depth <= 23 ? uint64_t(1) << (23 - depth) : 0;
        float best_cost = kInf;
        int best_axis = -1, best_k = 0;
        for (int a = 0; a < 3; ++a) {
            if (scale[a] == 0.0f) continue;
            // Right-side sweep first: right_count[k] and right_area[k] for bins k..15.
            uint32_t right_count[kBins];
            float right_area[kBins];
            Vec3 rlo{kInf, kInf, kInf}, rhi{-kInf, -kInf, -kInf};
            uint32_t running = 0;
            for (int k = kBins - 1; k >= 1; --k) {
                running += bins[a][k].count;
                grow(rlo, rhi, bins[a][k].lo, bins[a][k].hi);
                right_count[k] = running;
                right_area[k] = half_area(rlo, rhi);
            }
            Vec3 llo{kInf, kInf, kInf}, lhi{-kInf, -kInf, -kInf};
            uint32_t left_count = 0;
            for (int k = 1; k < kBins; ++k) {
                left_count += bins[a][k - 1].count;
                grow(llo, lhi, bins[a][k - 1].lo, bins[a][k - 1].hi);
                const uint32_t rc = right_count[k];
                if (left_count == 0 || rc == 0 || left_count > side_limit || rc > side_limit) continue;
                const float cost = float(left_count) * half_area(llo, lhi) + float(rc) * right_area[k];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_axis = a;
                    best_k = k;
                }
            }
        }

        if (best_axis >= 0 && best_cost < kInf) {
            const int a = best_axis;
            size_t left = begin, right = end;
            while (left < right) {
                if (bin_of(items_[left].centroid()[a], clo[a], scale[a]) < best_k) {
                    ++left;
                } else {
                    --right;
                    std::swap(items_[left], items_[right]);
                }
            }
            return left;
        }

        // No admissible split: halve the range in centroid order.
        const Vec3 ext = chi - clo;
        const int axis = (ext.x >= ext.y && ext.x >= ext.z) ? 0 : (ext.z > ext.y ? 2 : 1);
        std::sort(items_.begin() + begin, items_.begin() + end, [axis](const Item& p, const Item& q) {
            const uint32_t kp = total_order_key(p.centroid()[axis]);
            const uint32_t kq = total_order_key(q.centroid()[axis]);
            return kp != kq ? kp < kq : p.index < q.index;
        });
        return begin + count / 2;
    }

    static int bin_of(float c, float cmin, float scale) {
        return std::min(saturating_cast<int>(std::floor((c - cmin) * scale)), kBins - 1);
    }

    std::vector<Item> items_;
    std::vector<Node> nodes_;
};

class MedianBuilder {
public:
    explicit MedianBuilder(std::span<const BvhBox> boxes) : boxes_(boxes), nodes_(2 * boxes.size() - 1) {
        order_.resize(boxes.size());
        for (uint32_t i = 0; i < boxes.size(); ++i) order_[i] = i;
    }

    std::vector<Node> build() {
        uint32_t next = 0;
        build_range(0, order_.size(), next);
        return std::move(nodes_);
    }

private:
    void build_range(size_t begin, size_t end, uint32_t& next) {
        const uint32_t node = next++;
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        for (size_t i = begin; i < end; ++i) grow(lo, hi, boxes_[order_[i]].min, boxes_[order_[i]].max);
        if (end - begin == 1) {
            nodes_[node] = leaf_node(lo, hi, order_[begin]);
            return;
        }
        const Vec3 ext = hi - lo;
        const int axis = (ext.x >= ext.y && ext.x >= ext.z) ? 0 : (ext.y >= ext.z ? 1 : 2);
        const auto key = [this, axis](uint32_t i) {
            return total_order_key(boxes_[i].min[axis] + boxes_[i].max[axis]);
        };
        std::sort(order_.begin() + begin, order_.begin() + end,
                  [&key](uint32_t p, uint32_t q) { return key(p) < key(q); });
        const size_t middle = begin + (end - begin) / 2;
        const uint32_t left = next;
        build_range(begin, middle, next);
        const uint32_t right = next;
        build_range(middle, end, next);
        nodes_[node] = inner_node(lo, hi, left, right);
    }

    std::span<const BvhBox> boxes_;
    std::vector<uint32_t> order_;
    std::vector<Node> nodes_;
};

inline void set_lane(UVec4& v, int lane, uint32_t value) {
    switch (lane) {
        case 0:
            v.x = value;
            break;
        case 1:
            v.y = value;
            break;
        case 2:
            v.z = value;
            break;
        default:
            v.w = value;
            break;
    }
}

class WideCollapse {
public:
    WideCollapse(std::span<const Node> nodes, uint32_t node_base, uint32_t primitive_base)
        : nodes_(nodes), node_base_(node_base), primitive_base_(primitive_base) {}

    std::vector<Node> collapse() {
        out_.assign(3, Node{});
        convert(0, 0);
        return std::move(out_);
    }

private:
    void convert(uint32_t binary, size_t position) {
        uint32_t lanes[4];
        int lane_count = 0;
        const Node& node = nodes_[binary];
        if (is_leaf(node)) {
            lanes[lane_count++] = binary;
        } else {
            for (uint32_t child : {node.data.x, node.data.y}) {
                const Node& c = nodes_[child];
                if (is_leaf(c)) {
                    lanes[lane_count++] = child;
                } else {
                    lanes[lane_count++] = c.data.x;
                    lanes[lane_count++] = c.data.y;
                }
            }
        }
        size_t reserved[4] = {};
        for (int k = 0; k < lane_count; ++k) {
            if (is_leaf(nodes_[lanes[k]])) continue;
            reserved[k] = out_.size();
            out_.resize(out_.size() + 3);
        }
        Node slots[3] = {};
        for (int k = 0; k < 4; ++k) {
            uint32_t reference = BVH_EMPTY;
            if (k < lane_count) {
                const Node& lane = nodes_[lanes[k]];
                for (int axis = 0; axis < 3; ++axis) {
                    slots[axis].low[k] = lane.low[axis];
                    slots[axis].high[k] = lane.high[axis];
                }
                reference = is_leaf(lane) ? BVH_LEAF | (primitive_base_ + lane.data.x)
                                          : node_base_ + static_cast<uint32_t>(reserved[k]);
            }
            set_lane(slots[0].data, k, reference);
        }
        for (int s = 0; s < 3; ++s) out_[position + s] = slots[s];
        for (int k = 0; k < lane_count; ++k) {
            if (!is_leaf(nodes_[lanes[k]])) convert(lanes[k], reserved[k]);
        }
    }

    std::span<const Node> nodes_;
    uint32_t node_base_;
    uint32_t primitive_base_;
    std::vector<Node> out_;
};

}  // namespace

Status check_bvh_leaf_count(size_t count) {
    if (count > kMaxSahBvhLeaves) return make_error("BVH exceeds 2^{} leaves", MAX_DEPTH);
    return {};
}

Result<std::vector<Node>> build_sah_bvh(std::span<const BvhBox> boxes) {
    ZEREL_TRY(check_bvh_leaf_count(boxes.size()));
    if (boxes.empty()) return std::vector<Node>{};
    return SahBuilder(boxes).build();
}

std::vector<Node> build_median_bvh(std::span<const BvhBox> boxes) {
    if (boxes.empty()) return {};
    return MedianBuilder(boxes).build();
}

std::vector<Node> collapse_to_wide_bvh(std::span<const Node> nodes, uint32_t node_base,
                                       uint32_t primitive_base) {
    if (nodes.empty()) return {};
    return WideCollapse(nodes, node_base, primitive_base).collapse();
}

}  // namespace zerel
