// The two BVH builders and the wide collapse. Both builders append a node
// before its subtree, so the left child of node i is i + 1 and the right child
// follows the whole left subtree (2·left count − 1 nodes later).
#include "render/scene/bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/math/binary16.h"
#include "core/math/ray.h"
#include "core/thread/step_trace.h"
#include "core/thread/worker_pool.h"

namespace zerel {
namespace {

constexpr int kBins = 16;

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

// The surface-area builder works on four-lane vectors (x, y, z, unused): one
// instruction per box union. Lane order and the NaN rule match `grow`.
typedef float V4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

inline V4 v4(Vec3 v) { return V4{v.x, v.y, v.z, 0.0f}; }
inline V4 lane_min(V4 lo, V4 v) { return v < lo ? v : lo; }
inline V4 lane_max(V4 hi, V4 v) { return v > hi ? v : hi; }
inline float half_area(V4 lo, V4 hi) {
    const V4 e = lane_max(hi - lo, V4{0, 0, 0, 0});
    return e[0] * e[1] + e[0] * e[2] + e[1] * e[2];
}
inline Node v4_node(V4 lo, V4 hi, UVec4 data) {
    return Node{{lo[0], lo[1], lo[2], 0.0f}, {hi[0], hi[1], hi[2], 0.0f}, data};
}

// A split may leave `left` and `right` items on its sides when neither is empty and neither holds
// more than `side_limit`.
inline bool admissible_split(uint64_t left, uint64_t right, uint64_t side_limit) {
    return left != 0 && right != 0 && left <= side_limit && right <= side_limit;
}

// Items travel with their boxes so that binning reads memory in order. The
// index rides in the unused lane of `max` (as a float, exact below 2^24), so
// an item is two vectors: 32 bytes that every level of the build reads and
// moves, where a separate index would pad it to 48.
struct Item {
    V4 min;
    V4 max;
    uint32_t index() const { return uint32_t(max[3]); }
    V4 centroid() const { return min + max; }
};
static_assert(sizeof(Item) == 32);

struct Bounds {
    V4 lo{kInf, kInf, kInf, kInf};
    V4 hi{-kInf, -kInf, -kInf, -kInf};

    void add(V4 min, V4 max) {
        lo = lane_min(lo, min);
        hi = lane_max(hi, max);
    }
};

// Ranges at least this long are binned into two sets of bins.
constexpr size_t kTwoBinSets = 256;

// Fallback ranges up to this long are sorted in place, longer ones through keys.
constexpr size_t kSortInPlace = 64;

// Ranges at least this long build their two halves on two pool threads.
constexpr size_t kParallelRange = 4096;

class SahBuilder {
public:
    SahBuilder(std::span<const BvhBox> boxes, WorkerPool* pool)
        : pool_(pool),
          nodes_(2 * boxes.size() - 1) {
        keys_[0].resize(boxes.size());
        keys_[1].resize(boxes.size());
        moved_.resize(boxes.size());
        items_.reserve(boxes.size());
        for (uint32_t i = 0; i < boxes.size(); ++i) {
            const Vec3 high = boxes[i].max;
            items_.push_back({v4(boxes[i].min), V4{high.x, high.y, high.z, float(i)}});
        }
    }

    BvhNodes build() {
        Bounds box, centroids;
        for (const Item& item : items_) add(box, centroids, item);
        build_range(0, items_.size(), 0, 0, box, centroids);
        return std::move(nodes_);
    }

private:
    struct Bin {
        Bounds box;
        uint32_t count = 0;
    };

    static void add(Bounds& box, Bounds& centroids, const Item& item) {
        box.add(item.min, item.max);
        const V4 c = item.centroid();
        centroids.add(c, c);
    }

    // The node of a range is written at `node`; its left subtree follows it and
    // its right subtree starts after the 2·left − 1 nodes of the left one.
    void build_range(size_t begin, size_t end, uint32_t depth, uint32_t node, const Bounds& box,
                     const Bounds& centroids) {
        const size_t count = end - begin;
        if (count == 1) {
            nodes_[node] = v4_node(box.lo, box.hi, {items_[begin].index(), 0, 0, 1});
            return;
        }
        if (count == 2) {
            const Item& first = items_[begin];
            const Item& second = items_[begin + 1];
            nodes_[node + 1] = v4_node(first.min, first.max, {first.index(), 0, 0, 1});
            nodes_[node + 2] = v4_node(second.min, second.max, {second.index(), 0, 0, 1});
            nodes_[node] = v4_node(box.lo, box.hi, {node + 1, node + 2, 0, 0});
            return;
        }

        Bounds sides[2][2];  // [left, right][box, centroids], filled by the split
        const size_t middle = split(begin, end, depth, centroids, sides);
        const uint32_t left = node + 1;
        const uint32_t right = node + uint32_t(2 * (middle - begin));
        nodes_[node] = v4_node(box.lo, box.hi, {left, right, 0, 0});
        const auto build_side = [&](size_t side) {
            if (side == 0) {
                build_range(begin, middle, depth + 1, left, sides[0][0], sides[0][1]);
            } else {
                build_range(middle, end, depth + 1, right, sides[1][0], sides[1][1]);
            }
        };
        if (pool_ != nullptr && count >= kParallelRange) {
            pool_->parallel_for(2, 1, [&](size_t first, size_t last) {
                for (size_t side = first; side < last; ++side) {
                    const StepPiece piece("bvh");
                    build_side(side);
                }
            });
        } else {
            build_side(0);
            build_side(1);
        }
    }

    // Partitions the range, returns where the right side starts and fills the
    // box and centroid bounds of both sides.
    size_t split(size_t begin, size_t end, uint32_t depth, const Bounds& centroids, Bounds (&sides)[2][2]) {
        const size_t count = end - begin;
        const V4 clo = centroids.lo;
        const V4 extent = centroids.hi - clo;
        V4 scale{0, 0, 0, 0};
        for (int a = 0; a < 3; ++a) scale[a] = extent[a] > 0.0f ? float(kBins) / extent[a] : 0.0f;
        // Neither side may hold more items than a subtree that ends at depth 24 can.
        const uint64_t side_limit = depth <= 23 ? uint64_t(1) << (23 - depth) : 0;
        // Ranges near that size (the fallback's halves, mostly) rarely have a
        // bin boundary the rule admits: counting first spares binning their
        // boxes when there is none.
        if (2 * side_limit <= count + count / 16 && !admits_a_split(begin, end, clo, scale, side_limit))
            return halve(begin, end, extent, sides);
        Bin bins[3][kBins];
        const auto put = [&](Bin(&into)[3][kBins], const Item& item) {
            const I4 bin = bins_of(item.centroid(), clo, scale);
            for (int a = 0; a < 3; ++a) {
                Bin& b = into[a][bin[a]];
                ++b.count;
                b.box.add(item.min, item.max);
            }
        };
        if (count >= kTwoBinSets) {
            // Neighbouring items often share a bin; alternating between two
            // sets of bins lets one item's update start before the last one's
            // is stored.
            Bin odd[3][kBins];
            size_t i = begin;
            for (; i + 1 < end; i += 2) {
                put(bins, items_[i]);
                put(odd, items_[i + 1]);
            }
            if (i < end) put(bins, items_[i]);
            for (int a = 0; a < 3; ++a) {
                for (int k = 0; k < kBins; ++k) {
                    bins[a][k].count += odd[a][k].count;
                    bins[a][k].box.add(odd[a][k].box.lo, odd[a][k].box.hi);
                }
            }
        } else {
            for (size_t i = begin; i < end; ++i) put(bins, items_[i]);
        }

        float best_cost = kInf;
        int best_axis = -1, best_k = 0;
        for (int a = 0; a < 3; ++a) {
            if (scale[a] == 0.0f) continue;  // all centroids on one plane: not considered
            uint32_t right_count[kBins];
            float right_area[kBins];
            Bounds right;
            uint32_t running = 0;
            for (int k = kBins - 1; k >= 1; --k) {
                running += bins[a][k].count;
                right.add(bins[a][k].box.lo, bins[a][k].box.hi);
                right_count[k] = running;
                right_area[k] = half_area(right.lo, right.hi);
            }
            Bounds left;
            uint32_t left_count = 0;
            for (int k = 1; k < kBins; ++k) {
                left_count += bins[a][k - 1].count;
                left.add(bins[a][k - 1].box.lo, bins[a][k - 1].box.hi);
                const uint32_t rc = right_count[k];
                if (!admissible_split(left_count, rc, side_limit)) continue;
                const float cost =
                    float(left_count) * half_area(left.lo, left.hi) + float(rc) * right_area[k];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_axis = a;
                    best_k = k;
                }
            }
        }

        if (best_axis >= 0) {
            // Without branches on the side an item takes (half of them would be
            // mispredicted): each item is swapped to the end of the left part
            // and moves it on when it belongs there, and is added to both sides'
            // bounds, to the other side's as an empty box.
            const int a = best_axis;
            const V4 none_lo{kInf, kInf, kInf, kInf}, none_hi = -none_lo;
            Bounds left_box, left_centroids, right_box, right_centroids;
            size_t left = begin;
            for (size_t i = begin; i < end; ++i) {
                const Item item = items_[i];
                const V4 c = item.centroid();
                const int32_t goes_left = -int32_t(bins_of(c, clo, scale)[a] < best_k);
                const I4 mask{goes_left, goes_left, goes_left, goes_left};
                items_[i] = items_[left];
                items_[left] = item;
                left -= size_t(int64_t(goes_left));
                left_box.add(mask ? item.min : none_lo, mask ? item.max : none_hi);
                left_centroids.add(mask ? c : none_lo, mask ? c : none_hi);
                right_box.add(mask ? none_lo : item.min, mask ? none_hi : item.max);
                right_centroids.add(mask ? none_lo : c, mask ? none_hi : c);
            }
            sides[0][0] = left_box, sides[0][1] = left_centroids;
            sides[1][0] = right_box, sides[1][1] = right_centroids;
            return left;
        }

        return halve(begin, end, extent, sides);
    }

    // Whether some bin boundary on an axis the split considers leaves both
    // sides within `side_limit` items.
    bool admits_a_split(size_t begin, size_t end, V4 clo, V4 scale, uint64_t side_limit) const {
        uint32_t counts[3][kBins] = {};
        for (size_t i = begin; i < end; ++i) {
            const I4 bin = bins_of(items_[i].centroid(), clo, scale);
            for (int a = 0; a < 3; ++a) ++counts[a][bin[a]];
        }
        const uint64_t count = end - begin;
        for (int a = 0; a < 3; ++a) {
            if (scale[a] == 0.0f) continue;
            uint64_t left = 0;
            for (int k = 1; k < kBins; ++k) {
                left += counts[a][k - 1];
                if (admissible_split(left, count - left, side_limit)) return true;
            }
        }
        return false;
    }

    // No admissible split: halves the range in centroid order.
    size_t halve(size_t begin, size_t end, V4 extent, Bounds (&sides)[2][2]) {
        const int axis =
            (extent[0] >= extent[1] && extent[0] >= extent[2]) ? 0 : (extent[2] > extent[1] ? 2 : 1);
        sort_by_centroid(begin, end, axis);
        const size_t middle = begin + (end - begin) / 2;
        for (size_t i = begin; i < end; ++i)
            add(sides[i < middle ? 0 : 1][0], sides[i < middle ? 0 : 1][1], items_[i]);
        return middle;
    }

    // Sorts the range by (centroid on `axis` in the total order of floats, item
    // index): short ranges in place; long ones by a radix sort of the
    // centroids' 32-bit keys, then runs of equal keys by index, then each item
    // moves once. Ranges that reach the depth rule fall back here, some of
    // millions of items, so the work stays linear.
    void sort_by_centroid(size_t begin, size_t end, int axis) {
        const auto key_of = [axis](const Item& item) { return total_order_key(item.centroid()[axis]); };
        if (end - begin <= kSortInPlace) {
            std::sort(items_.begin() + begin, items_.begin() + end, [&](const Item& p, const Item& q) {
                const uint32_t kp = key_of(p), kq = key_of(q);
                return kp < kq || (kp == kq && p.index() < q.index());
            });
            return;
        }
        // The scratch is the builder's, at the range's own positions: ranges
        // built at once on other threads never overlap.
        Keyed* keys[2] = {keys_[0].data() + begin, keys_[1].data() + begin};
        Item* moved = moved_.data() + begin;
        const Item* range = items_.data() + begin;
        const size_t count = end - begin;
        constexpr int kDigits = 4;
        uint32_t counts[kDigits][256] = {};
        bool sorted = true;  // as the halves of a range sorted on the same axis are
        for (size_t i = 0; i < count; ++i) {
            const uint32_t key = key_of(range[i]);
            keys[0][i] = {key, uint32_t(i)};
            sorted = sorted && (i == 0 || keys[0][i - 1].key < key ||
                                (keys[0][i - 1].key == key && range[i - 1].index() < range[i].index()));
            for (int d = 0; d < kDigits; ++d) ++counts[d][(key >> (8 * d)) & 0xff];
        }
        if (sorted) return;
        int side = 0;
        for (int d = 0; d < kDigits; ++d) {
            if (counts[d][(keys[side][0].key >> (8 * d)) & 0xff] == count) continue;  // one value: no pass
            uint32_t next[256];
            uint32_t sum = 0;
            for (int b = 0; b < 256; ++b) next[b] = sum, sum += counts[d][b];
            const Keyed* read = keys[side];
            Keyed* write = keys[side ^ 1];
            for (size_t i = 0; i < count; ++i) write[next[(read[i].key >> (8 * d)) & 0xff]++] = read[i];
            side ^= 1;
        }
        Keyed* sorted_keys = keys[side];
        for (size_t run = 0; run < count;) {
            size_t run_end = run + 1;
            while (run_end < count && sorted_keys[run_end].key == sorted_keys[run].key) ++run_end;
            if (run_end - run > 1) {
                std::sort(sorted_keys + run, sorted_keys + run_end, [&](const Keyed& p, const Keyed& q) {
                    return range[p.position].index() < range[q.position].index();
                });
            }
            run = run_end;
        }
        std::copy(range, range + count, moved);
        for (size_t i = 0; i < count; ++i) items_[begin + i] = moved[sorted_keys[i].position];
    }

    // Unsigned keys in the total order of floats: negative values have their
    // magnitude bits flipped, then the sign bit is flipped for unsigned order.
    static uint32_t total_order_key(float f) {
        const auto bits = std::bit_cast<int32_t>(f);
        return uint32_t(bits < 0 ? bits ^ std::numeric_limits<int32_t>::max() : bits) ^ 0x80000000u;
    }

    // floor((c − cmin)·scale) per axis, clamped to the bins; negative and NaN
    // give bin 0 (the conversion saturates).
    static I4 bins_of(V4 c, V4 cmin, V4 scale) {
        V4 x = (c - cmin) * scale;
        x = x >= V4{1, 1, 1, 1} ? x : V4{0, 0, 0, 0};
        x = x >= V4{kBins - 1, kBins - 1, kBins - 1, kBins - 1}
                ? V4{kBins - 1, kBins - 1, kBins - 1, kBins - 1}
                : x;
        return __builtin_convertvector(x, I4);
    }

    struct Keyed {
        uint32_t key;
        uint32_t position;
    };

    WorkerPool* pool_;
    // The builder's arrays are large buffers: at millions of items their first
    // touches on small pages were a sixth of the build.
    LargeVector<Item> items_;
    BvhNodes nodes_;
    // Per item position, for the fallback's sort: the keys twice (a radix pass
    // reads one and writes the other) and a copy of the item. Left
    // uninitialised: only the pages of ranges that fall back are touched.
    LargeVector<Keyed> keys_[2];
    LargeVector<Item> moved_;
};

class MedianBuilder {
public:
    explicit MedianBuilder(std::span<const BvhBox> boxes) : boxes_(boxes), nodes_(2 * boxes.size() - 1) {
        order_.resize(boxes.size());
        for (uint32_t i = 0; i < boxes.size(); ++i) order_[i] = i;
    }

    BvhNodes build() {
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
        const auto centre = [this, axis](uint32_t i) { return boxes_[i].min[axis] + boxes_[i].max[axis]; };
        std::sort(order_.begin() + begin, order_.begin() + end,
                  [&centre](uint32_t p, uint32_t q) { return total_order_less(centre(p), centre(q)); });
        const size_t middle = begin + (end - begin) / 2;
        const uint32_t left = next;
        build_range(begin, middle, next);
        const uint32_t right = next;
        build_range(middle, end, next);
        nodes_[node] = inner_node(lo, hi, left, right);
    }

    std::span<const BvhBox> boxes_;
    std::vector<uint32_t> order_;
    BvhNodes nodes_;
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

// The half nearest `value` on the side that keeps a box whole: at or below it for a low plane, at or
// above it for a high one (beyond the largest half, the largest half or infinity).
uint16_t outward_half(float value, bool up) {
    uint16_t bits = f32_to_binary16(value);
    const float rounded = binary16_to_f32(bits);
    if (up ? rounded >= value : rounded <= value) return bits;
    if ((bits & 0x7fffu) == 0) return up ? 0x0001u : 0x8001u;
    // Away from zero when the step's direction is the value's sign.
    const bool away = ((bits & 0x8000u) != 0) != up;
    return static_cast<uint16_t>(away ? bits + 1 : bits - 1);
}

float half_value(uint32_t word, int half) {
    return binary16_to_f32(static_cast<uint16_t>(word >> (16 * half)));
}

// The rows of one axis: four words of half pairs, stored in a row of floats' bits.
Vec4 axis_row(const float (&low)[4], const float (&high)[4]) {
    auto pair = [](float a, float b, bool up) {
        return std::bit_cast<float>(uint32_t(outward_half(a, up)) | uint32_t(outward_half(b, up)) << 16);
    };
    return {pair(low[0], low[1], false), pair(low[2], low[3], false), pair(high[0], high[1], true),
            pair(high[2], high[3], true)};
}

const Vec4& axis_row_of(std::span<const Node> wide, size_t node, int axis) {
    return axis == 0 ? wide[node].low : axis == 1 ? wide[node].high : wide[node + 1].low;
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
        float low[3][4] = {}, high[3][4] = {};
        for (int k = 0; k < 4; ++k) {
            uint32_t reference = BVH_EMPTY;
            if (k < lane_count) {
                const Node& lane = nodes_[lanes[k]];
                for (int axis = 0; axis < 3; ++axis) {
                    low[axis][k] = lane.low[axis];
                    high[axis][k] = lane.high[axis];
                }
                reference = is_leaf(lane) ? BVH_LEAF | (primitive_base_ + lane.data.x)
                                          : node_base_ + static_cast<uint32_t>(reserved[k]);
            }
            set_lane(slots[0].data, k, reference);
        }
        slots[0].low = axis_row(low[0], high[0]);
        slots[0].high = axis_row(low[1], high[1]);
        slots[1].low = axis_row(low[2], high[2]);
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

Result<BvhNodes> build_sah_bvh(std::span<const BvhBox> boxes, WorkerPool* pool) {
    ZEREL_TRY(check_bvh_leaf_count(boxes.size()));
    if (boxes.empty()) return BvhNodes{};
    return SahBuilder(boxes, pool).build();
}

BvhNodes build_median_bvh(std::span<const BvhBox> boxes) {
    if (boxes.empty()) return {};
    return MedianBuilder(boxes).build();
}

WideChildBox wide_child_box(std::span<const Node> wide, size_t node, int lane) {
    WideChildBox box;
    for (int axis = 0; axis < 3; ++axis) {
        const Vec4& row = axis_row_of(wide, node, axis);
        box.low[axis] = half_value(std::bit_cast<uint32_t>(row[lane / 2]), lane % 2);
        box.high[axis] = half_value(std::bit_cast<uint32_t>(row[2 + lane / 2]), lane % 2);
    }
    return box;
}

std::vector<Node> collapse_to_wide_bvh(std::span<const Node> nodes, uint32_t node_base,
                                       uint32_t primitive_base) {
    if (nodes.empty()) return {};
    return WideCollapse(nodes, node_base, primitive_base).collapse();
}

}  // namespace zerel
