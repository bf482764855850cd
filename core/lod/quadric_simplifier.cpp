// Contents: build (welding, normalisation, attributes, quadrics, locks);
// neighbour lists, vertex mapping, cost and collapse test; queueing, collapse
// and the pass loop; the current triangle list and the remap resolution.
#include "core/lod/quadric_simplifier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/lod/mesh_welding.h"
#include "core/lod/position_box.h"
#include "core/thread/worker_pool.h"

namespace zerel {

namespace {

constexpr double kTwoSqrt3 = 3.4641016151377544;

// Adjacency lists up to this long are searched linearly.
constexpr size_t kShortList = 16;
// Up to this many positions (1 MiB of marks, about a second-level cache) the
// marks beat a search.
constexpr size_t kMarksInCache = 262144;
// Up to this many positions the whole state stays in the caches: the loops
// that only ask for lines ahead cost more than they save.
constexpr size_t kPrefetchedPositions = 16384;

// Two doubles added in one instruction where the machine has one.
using Pair = double __attribute__((vector_size(16)));

Pair load_pair(const double* values) {
    Pair pair;
    std::memcpy(&pair, values, sizeof(pair));
    return pair;
}

// The matrix, vector and constant that both quadric kinds share lie side by
// side from a00 on, ten doubles: five pairs.
constexpr int kTermPairs = 5;
static_assert(offsetof(PositionQuadric, c) == offsetof(PositionQuadric, a00) + 9 * sizeof(double));
static_assert(offsetof(AttributeQuadric<kLodAttributes>, c) ==
              offsetof(AttributeQuadric<kLodAttributes>, a00) + 9 * sizeof(double));
static_assert(offsetof(AttributeQuadric<kLodNormalAttributes>, c) ==
              offsetof(AttributeQuadric<kLodNormalAttributes>, a00) + 9 * sizeof(double));

template <typename Q>
Pair load_term_pair(const Q& q, int pair) {
    Pair value;
    std::memcpy(&value, reinterpret_cast<const char*>(&q.a00) + pair * sizeof(Pair), sizeof(value));
    return value;
}

template <typename Q>
void store_term_pair(Q& q, int pair, const Pair& value) {
    std::memcpy(reinterpret_cast<char*>(&q.a00) + pair * sizeof(Pair), &value, sizeof(value));
}

// xᵀAx + 2b·x + c for the symmetric matrix and vector of a quadric, with
// a = Ax: a.x = a00·x + a01·y + a02·z (likewise a.y, a.z, b·x, each summed x, y,
// then z) and xᵀAx = x·a.x + y·a.y + z·a.z. Two of those sums side by side,
// each operation the IEEE operation of the scalar formula.
template <typename Q>
[[gnu::always_inline]] inline double quadric_value(const Q& q, const Vec3d& x) {
    const Pair a00_a01 = load_term_pair(q, 0);
    const Pair a02_a11 = load_term_pair(q, 1);
    const Pair a12_a22 = load_term_pair(q, 2);
    const Pair b0_b1 = load_term_pair(q, 3);
    const Pair b2_c = load_term_pair(q, 4);
    // Rows x and y of A; row z of A beside b.
    const Pair ax_ay = a00_a01 * x.x + __builtin_shufflevector(a00_a01, a02_a11, 1, 3) * x.y +
                       __builtin_shufflevector(a02_a11, a12_a22, 0, 2) * x.z;
    const Pair az_b = __builtin_shufflevector(a02_a11, b0_b1, 0, 2) * x.x +
                      __builtin_shufflevector(a12_a22, b0_b1, 0, 3) * x.y +
                      __builtin_shufflevector(a12_a22, b2_c, 1, 2) * x.z;
    const Pair xy = {x.x, x.y};
    const Pair products = xy * ax_ay;
    return products[0] + products[1] + x.z * az_b[0] + 2.0 * az_b[1] + b2_c[1];
}

// Adds the matrix, vector and constant that both quadric kinds share, two
// values per addition: each sum is still one IEEE addition.
template <typename Q>
void add_quadratic_terms(Q& into, const Q& from) {
#pragma GCC unroll 8
    for (int pair = 0; pair < kTermPairs; ++pair)
        store_term_pair(into, pair, load_term_pair(into, pair) + load_term_pair(from, pair));
}

void add_position_quadric(PositionQuadric& into, const PositionQuadric& from) {
    add_quadratic_terms(into, from);
    into.w += from.w;
}

// 2√3·|n| over the summed squared edge lengths: 1 for an equilateral triangle.
// The caller has |n| already (a square root is slow): it passes it in.
double triangle_quality(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, double normal_length) {
    const Vec3d e0 = p1 - p0;
    const Vec3d e1 = p2 - p1;
    const Vec3d e2 = p0 - p2;
    const double edges = dot(e0, e0) + dot(e1, e1) + dot(e2, e2);
    if (!(edges > 0.0)) return 0.0;
    return kTwoSqrt3 * normal_length / edges;
}

// Adds the pair (vs, vt) unless vs already has a pair; false when vs is
// paired with another vertex or a third source vertex turns up.
bool add_mapping_pair(VertexMapping& mapping, uint32_t vs, uint32_t vt) {
    for (uint32_t i = 0; i < mapping.count; ++i) {
        if (mapping.pairs[i].source_vertex == vs) return mapping.pairs[i].target_vertex == vt;
    }
    if (mapping.count == 2) return false;
    mapping.pairs[mapping.count++] = {vs, vt};
    return true;
}

// Whether `value` is one of the first `count` (at most two) of `values`:
// two comparisons, where std::find on so short a range costs several times more.
bool among_two(const uint32_t (&values)[2], uint32_t count, uint32_t value) {
    return (count > 0 && values[0] == value) || (count > 1 && values[1] == value);
}

// A cost as the cost cache keeps it: rounded to the nearest float, a finite
// cost beyond the floats' range at the largest float, infinity (no collapse)
// as itself. The rounding never reverses two costs: a < b gives
// rounded_cost(a) <= rounded_cost(b), so the least exact cost has the least
// rounded one.
float rounded_cost(double cost) {
    // A finite float comes only from a finite cost: one test in the usual case.
    const auto rounded = static_cast<float>(cost);
    if (std::fabs(rounded) <= std::numeric_limits<float>::max()) return rounded;
    return std::isfinite(cost) ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
}

// Per attribute k of a target vertex's values s: w·s²  − 2s·(g·x + gd), the
// terms of two attributes computed side by side, each operation the same
// IEEE operation as one at a time.
template <int Attributes>
void attribute_terms(const AttributeQuadric<Attributes>& q, const double* s, const Vec3d& x,
                     double (&terms)[Attributes]) {
    const Pair px = {x.x, x.x};
    const Pair py = {x.y, x.y};
    const Pair pz = {x.z, x.z};
    const Pair w = {q.weight, q.weight};
    const Pair two = {2.0, 2.0};
    int k = 0;
    for (; k + 1 < Attributes; k += 2) {
        const Pair first_xy = load_pair(&q.gradients[k][0]);
        const Pair second_xy = load_pair(&q.gradients[k + 1][0]);
        const Pair first_zd = load_pair(&q.gradients[k][2]);
        const Pair second_zd = load_pair(&q.gradients[k + 1][2]);
        const Pair gx = __builtin_shufflevector(first_xy, second_xy, 0, 2);
        const Pair gy = __builtin_shufflevector(first_xy, second_xy, 1, 3);
        const Pair gz = __builtin_shufflevector(first_zd, second_zd, 0, 2);
        const Pair gd = __builtin_shufflevector(first_zd, second_zd, 1, 3);
        const Pair sk = load_pair(s + k);
        const Pair term = w * sk * sk - two * sk * (gx * px + gy * py + gz * pz + gd);
        std::memcpy(&terms[k], &term, sizeof(term));
    }
    for (; k < Attributes; ++k) {
        const auto& g = q.gradients[k];
        terms[k] = q.weight * s[k] * s[k] - 2.0 * s[k] * (g[0] * x.x + g[1] * x.y + g[2] * x.z + g[3]);
    }
}

// A triangle's gradient rows and the matrix, vector and constant they add up
// to, each sum over the attributes in their order. Two values per operation,
// each the IEEE operation the scalar formulas make: the accumulators in pairs
// (a00 a01, a02 a11, a12 a22, b0 b1, b2 c), the gradient's x and y side by side.
template <int Attributes>
void triangle_attribute_terms(AttributeQuadric<Attributes>& quadric, double area, const Vec3d& x0,
                              const Vec3d& q1, const Vec3d& q2, const double* s0, const double* s1,
                              const double* s2) {
    const Pair q1_xy = {q1.x, q1.y};
    const Pair q2_xy = {q2.x, q2.y};
    const Pair x0_xy = {x0.x, x0.y};
    Pair sums[kTermPairs] = {};
    for (int k = 0; k < Attributes; ++k) {
        const double d1 = s1[k] - s0[k];
        const double d2 = s2[k] - s0[k];
        // g = q1·d1 + q2·d2; gd = s0 − g·x0, the dot product summed x, y, then z.
        const Pair g_xy = q1_xy * d1 + q2_xy * d2;
        const double gz = q1.z * d1 + q2.z * d2;
        const Pair along = g_xy * x0_xy;
        const double gd = s0[k] - (along[0] + along[1] + gz * x0.z);
        const Pair g_zd = {gz, gd};
        const Pair row_xy = area * g_xy;
        const Pair row_zd = area * g_zd;
        std::memcpy(&quadric.gradients[k][0], &row_xy, sizeof(row_xy));
        std::memcpy(&quadric.gradients[k][2], &row_zd, sizeof(row_zd));
        const Pair g_xx = __builtin_shufflevector(g_xy, g_xy, 0, 0);
        const Pair g_zy = __builtin_shufflevector(g_xy, g_zd, 2, 1);
        const Pair g_yz = __builtin_shufflevector(g_xy, g_zd, 1, 2);
        const Pair g_zz = {gz, gz};
        const double area_gd = area * gd;
        sums[0] += area * (g_xx * g_xy);
        sums[1] += area * (g_xy * g_zy);
        sums[2] += area * (g_yz * g_zz);
        sums[3] += area_gd * g_xy;
        sums[4] += area_gd * g_zd;
    }
    for (int pair = 0; pair < kTermPairs; ++pair) store_term_pair(quadric, pair, sums[pair]);
}

template <int Attributes>
void add_quadric(AttributeQuadric<Attributes>& into, const AttributeQuadric<Attributes>& from) {
    // Two values per addition: each sum is still one IEEE addition.
#pragma GCC unroll 8
    for (int k = 0; k < Attributes; ++k) {
#pragma GCC unroll 2
        for (int i = 0; i < 4; i += 2) {
            const Pair sum = load_pair(&into.gradients[k][i]) + load_pair(&from.gradients[k][i]);
            std::memcpy(&into.gradients[k][i], &sum, sizeof(sum));
        }
    }
    add_quadratic_terms(into, from);
    into.weight += from.weight;
}

}  // namespace

// ---------------------------------------------------------------- build

QuadricSimplifier::QuadricSimplifier(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                                     WorkerPool* pool)
    : vertices_(vertices), indices_(indices), error_bound_(std::numeric_limits<double>::infinity()) {
    uint32_t offset = 0;
    // The attributes' setup reads only the vertices: with a pool it runs
    // beside the welding and the lists, so that the first touch of its tens
    // of megabytes of quadrics falls on another processor.
    if (pool != nullptr && vertices.size() >= kParallelPrimePositions) {
        pool->parallel_for(2, 1, [&](size_t begin, size_t end) {
            for (size_t step = begin; step < end; ++step) {
                if (step == 0) {
                    offset = build_lists();
                } else {
                    prepare_attributes();
                }
            }
        });
    } else {
        offset = build_lists();
        prepare_attributes();
    }
    const size_t position_count = positions_.size();

    // Borders (an edge in one triangle) and non-manifold edges never move.
    ring_marks_.assign(position_count, 0);
    marks_in_cache_ = position_count <= kMarksInCache;
    prefetch_ = position_count > kPrefetchedPositions;
    const auto lock_range = [&](size_t begin, size_t end, bool beside_others) {
        std::vector<PositionNeighbour> neighbours;
        for (size_t p = begin; p < end; ++p) {
            const auto position = static_cast<uint32_t>(p);
            if (beside_others) {
                position_neighbours(position, neighbours);
            } else if (mark_neighbours(position, neighbours)) {
                clear_marks(neighbours);
            }
            bool lock = neighbours.empty();
            for (const PositionNeighbour& n : neighbours) lock = lock || n.shared != 2;
            states_[p].locked = lock ? 1 : 0;
        }
    };
    if (pool == nullptr || position_count < kParallelPrimePositions) {
        add_triangle_quadrics({0, static_cast<uint32_t>(position_count)},
                              {0, static_cast<uint32_t>(vertices.size())});
        lock_range(0, position_count, false);
    } else {
        // Each range of positions and of vertices sums its own quadrics over
        // the triangles in order, the sums of the walk over all triangles.
        const size_t ranges = std::min<size_t>(pool->thread_count() + 1, 16);
        const auto split = [&](size_t total, size_t r) { return static_cast<uint32_t>(total * r / ranges); };
        pool->parallel_for(ranges, 1, [&](size_t begin, size_t end) {
            for (size_t r = begin; r < end; ++r) {
                add_triangle_quadrics({split(position_count, r), split(position_count, r + 1)},
                                      {split(vertices.size(), r), split(vertices.size(), r + 1)});
            }
        });
        pool->parallel_for(position_count, 4096,
                           [&](size_t begin, size_t end) { lock_range(begin, end, true); });
    }

    remap_.resize(position_count);
    for (uint32_t p = 0; p < position_count; ++p) remap_[p] = p;
    cost_pool_.reserve(size_t{offset} * 2);
}

uint32_t QuadricSimplifier::build_lists() {
    PositionWelding welding = weld_positions(vertices_);
    const std::vector<uint32_t> representative = weld_vertices(vertices_, welding);
    position_of_.assign(welding.position_of.begin(), welding.position_of.end());
    const size_t position_count = welding.first_vertex.size();

    const PositionBox box = position_box(vertices_);
    const auto& low = box.low;
    float extent = 0.0f;
    for (int axis = 0; axis < 3; ++axis) extent = std::max(extent, box.extent(axis));
    scale_ = std::max(static_cast<double>(extent), 1e-12);

    positions_.resize(position_count);
    for (size_t id = 0; id < position_count; ++id) {
        const auto& p = vertices_[welding.first_vertex[id]].position;
        positions_[id] = {(static_cast<double>(p[0]) - static_cast<double>(low[0])) / scale_,
                          (static_cast<double>(p[1]) - static_cast<double>(low[1])) / scale_,
                          (static_cast<double>(p[2]) - static_cast<double>(low[2])) / scale_};
    }

    const size_t triangle_count = indices_.size() / 3;
    triangles_.assign(triangle_count, TriangleState{});
    std::vector<uint32_t> incidence(position_count, 0);
    for (size_t t = 0; t < triangle_count; ++t) {
        auto& triangle = triangles_[t].vertices;
        for (int i = 0; i < 3; ++i) triangle[i] = representative[indices_[3 * t + i]];
        const uint32_t p0 = position_of_[triangle[0]];
        const uint32_t p1 = position_of_[triangle[1]];
        const uint32_t p2 = position_of_[triangle[2]];
        triangles_[t].positions = {p0, p1, p2};
        if (p0 == p1 || p1 == p2 || p0 == p2) continue;
        triangles_[t].live = 1;
        ++live_count_;
        ++incidence[p0];
        ++incidence[p1];
        ++incidence[p2];
    }

    states_.assign(position_count, PositionState{});
    uint32_t offset = 0;
    for (size_t p = 0; p < position_count; ++p) {
        states_[p].room = {offset, 0, incidence[p]};
        offset += incidence[p];
    }
    // Lists that outgrow their room move to the end of the pool, and costs get a room each on
    // the first visit: room for both up front, so neither pool is copied while it grows. Pages
    // never reached are never touched.
    adjacency_pool_.reserve(size_t{offset} * 2);
    adjacency_pool_.resize(offset);
    position_quadrics_.assign(position_count, PositionQuadric{});

    for (size_t t = 0; t < triangle_count; ++t) {
        if (!triangles_[t].live) continue;
        for (uint32_t corner : triangles_[t].positions) {
            ListRoom& room = states_[corner].room;
            adjacency_pool_[room.offset + room.size++] = static_cast<uint32_t>(t);
            states_[corner].used = 1;
        }
    }
    return offset;
}

void QuadricSimplifier::prepare_attributes() {
    // Texture coordinates are scaled by their larger range so that both
    // attribute kinds weigh about the same.
    double uv_low[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double uv_high[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const MeshVertex& vertex : vertices_) {
        for (int i = 0; i < 2; ++i) {
            const double value = vertex.uv[i];
            if (std::isnan(value)) continue;
            uv_low[i] = std::min(uv_low[i], value);
            uv_high[i] = std::max(uv_high[i], value);
        }
    }
    const double u_range = uv_high[0] - uv_low[0];
    const double v_range = uv_high[1] - uv_low[1];
    const double larger = u_range > v_range ? u_range : v_range;
    uv_factor_ = larger > 1e-9 ? 1.0 / larger : 0.0;
    // Finite coordinates times a factor of zero are zeros: their rows would
    // only ever add zeros, which change no sum. Others (not finite) stay.
    const bool finite_uv = std::ranges::all_of(
        vertices_, [](const MeshVertex& v) { return std::isfinite(v.uv[0]) && std::isfinite(v.uv[1]); });
    normals_only_ = uv_factor_ == 0.0 && finite_uv;

    with_attribute_quadrics([&](auto& quadrics) { quadrics.assign(vertices_.size(), {}); });
}

void QuadricSimplifier::add_triangle_quadrics(IdRange positions, IdRange vertices) {
    for (size_t t = 0; t < triangles_.size(); ++t) {
        if (!triangles_[t].live) continue;
        const auto& triangle = triangles_[t].vertices;
        const auto& p = triangles_[t].positions;
        const auto in = [](const IdRange& range, uint32_t id) { return id >= range.first && id < range.end; };
        const bool some_position = in(positions, p[0]) || in(positions, p[1]) || in(positions, p[2]);
        const bool some_vertex =
            in(vertices, triangle[0]) || in(vertices, triangle[1]) || in(vertices, triangle[2]);
        if (!some_position && !some_vertex) continue;
        const Vec3d x0 = positions_[p[0]];
        const Vec3d e1 = positions_[p[1]] - x0;
        const Vec3d e2 = positions_[p[2]] - x0;
        const Vec3d n = cross(e1, e2);
        const double n_length = length(n);
        const double area = n_length / 2.0;
        if (!(area > 1e-30)) continue;

        const Vec3d u = n / n_length;
        const double d = dot(u, x0);
        const PositionQuadric plane{area * (u.x * u.x), area * (u.x * u.y), area * (u.x * u.z),
                                    area * (u.y * u.y), area * (u.y * u.z), area * (u.z * u.z),
                                    area * (-u.x * d),  area * (-u.y * d),  area * (-u.z * d),
                                    area * (d * d),     area * 1.0};
        for (uint32_t corner : p) {
            if (in(positions, corner)) add_position_quadric(position_quadrics_[corner], plane);
        }
        if (!some_vertex) continue;

        const double g11 = dot(e1, e1);
        const double g12 = dot(e1, e2);
        const double g22 = dot(e2, e2);
        const double det = g11 * g22 - g12 * g12;
        const double inv = std::abs(det) > 1e-300 ? 1.0 / det : 0.0;
        const Vec3d q1 = (e1 * g22 - e2 * g12) * inv;
        const Vec3d q2 = (e2 * g11 - e1 * g12) * inv;
        const auto s0 = attributes(triangle[0]);
        const auto s1 = attributes(triangle[1]);
        const auto s2 = attributes(triangle[2]);
        with_attribute_quadrics([&](auto& quadrics) {
            typename std::remove_reference_t<decltype(quadrics)>::value_type quadric;
            triangle_attribute_terms(quadric, area, x0, q1, q2, s0.data(), s1.data(), s2.data());
            quadric.weight = area;
            for (uint32_t v : triangle) {
                if (in(vertices, v)) add_quadric(quadrics[v], quadric);
            }
        });
    }
}

void QuadricSimplifier::set_error_bound(double bound) {
    error_bound_ = bound * bound;
    // Cached costs carry their admissibility under the old bound.
    for (PositionState& state : states_) state.cost_room.size = 0;
}

// ---------------------------------------------------------------- adjacency and neighbours

namespace {

// Larger rooms are rare (poles, fans): they are not kept.
constexpr uint32_t kLargestShelvedRoom = 64;

}  // namespace

void QuadricSimplifier::RoomShelf::put(uint32_t offset, uint32_t capacity) {
    if (capacity == 0 || capacity > kLargestShelvedRoom) return;
    if (offsets_.size() <= capacity) offsets_.resize(capacity + 1);
    offsets_[capacity].push_back(offset);
}

bool QuadricSimplifier::RoomShelf::take(uint32_t capacity, uint32_t slack, ListRoom& room) {
    const size_t end = std::min<size_t>(offsets_.size(), size_t{capacity} + slack + 1);
    for (size_t c = capacity; c < end; ++c) {
        if (offsets_[c].empty()) continue;
        room.offset = offsets_[c].back();
        room.capacity = static_cast<uint32_t>(c);
        offsets_[c].pop_back();
        return true;
    }
    return false;
}

std::span<const uint32_t> QuadricSimplifier::adjacency(uint32_t position) const {
    const ListRoom& room = states_[position].room;
    return {adjacency_pool_.data() + room.offset, room.size};
}

void QuadricSimplifier::adjacency_append(uint32_t position, uint32_t triangle) {
    ListRoom& room = states_[position].room;
    if (room.size == room.capacity) {
        const ListRoom old = room;
        const uint32_t capacity = std::max<uint32_t>(8, room.capacity * 2);
        if (!list_shelf_.take(capacity, 0, room)) {
            room.offset = static_cast<uint32_t>(adjacency_pool_.size());
            room.capacity = capacity;
            adjacency_pool_.resize(adjacency_pool_.size() + capacity);
        }
        std::copy_n(adjacency_pool_.begin() + old.offset, old.size, adjacency_pool_.begin() + room.offset);
        list_shelf_.put(old.offset, old.capacity);
    }
    adjacency_pool_[room.offset + room.size++] = triangle;
}

uint32_t QuadricSimplifier::clean_list(uint32_t position) {
    states_[position].has_dead = 0;
    ListRoom& room = states_[position].room;
    uint32_t* list = adjacency_pool_.data() + room.offset;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < room.size; ++i) {
        const TriangleState& triangle = triangles_[list[i]];
        if (triangle.live) {
            list[kept++] = list[i];
            continue;
        }
        // The mappings onto its corners lose the pairs it gave them.
        for (uint32_t corner : triangle.positions) {
            if (corner != position) forget_cost(position, corner);
        }
    }
    const uint32_t removed = room.size - kept;
    room.size = kept;
    return removed;
}

void QuadricSimplifier::forget_cost(uint32_t position, uint32_t target) {
    const ListRoom& room = states_[position].cost_room;
    CachedCost* costs = cost_pool_.data() + room.offset;
    for (uint32_t i = 0; i < room.size; ++i) {
        if (costs[i].target == target) {
            costs[i] = costs[room.size - 1];
            --states_[position].cost_room.size;
            return;
        }
    }
}

int QuadricSimplifier::corner_at(uint32_t t, uint32_t position) const {
    const auto& corners = triangles_[t].positions;
    for (int i = 0; i < 3; ++i) {
        if (corners[i] == position) return i;
    }
    return -1;
}

namespace {

// Asks for every cache line of a record (quadrics span several). Always
// inlined, as is every function that only calls it: the compiler counts a
// call that does nothing but prefetch as one without effect, and drops it.
template <typename T>
[[gnu::always_inline]] inline void prefetch_all(const T& record) {
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (size_t offset = 0; offset < sizeof(T); offset += 64) __builtin_prefetch(bytes + offset);
    __builtin_prefetch(bytes + sizeof(T) - 1);
}

// The slot of `position` in the first `count` neighbours, or `count`.
uint32_t neighbour_slot(const PositionNeighbour* neighbours, uint32_t count, uint32_t position) {
    // No early exit: a search without branches on the data predicts well.
    uint32_t slot = count;
    for (uint32_t i = 0; i < count; ++i) slot = neighbours[i].position == position ? i : slot;
    return slot;
}

// Lists are short (a handful of entries): insertion sort beats a general sort.
void sort_neighbours(std::vector<PositionNeighbour>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const PositionNeighbour moving = list[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].position > moving.position; --j) list[j] = list[j - 1];
        list[j] = moving;
    }
}

// The place of `q` in `list` plus one, or 0: a search while the list is
// short (marks lie far apart in memory), the marks set for it past that.
uint32_t neighbour_mark(const std::vector<PositionNeighbour>& list, bool marked, const uint32_t* marks,
                        uint32_t q) {
    if (marked) return marks[q];
    const auto count = static_cast<uint32_t>(list.size());
    const uint32_t slot = neighbour_slot(list.data(), count, q);
    return slot < count ? slot + 1 : 0;
}

}  // namespace

[[gnu::always_inline]] inline void QuadricSimplifier::prefetch_attribute_quadric(uint32_t vertex) const {
    if (normals_only_) return prefetch_all(normal_quadrics_[vertex]);
    prefetch_all(attribute_quadrics_[vertex]);
}

void QuadricSimplifier::position_neighbours(uint32_t position, std::vector<PositionNeighbour>& out) const {
    out.clear();
    const std::span<const uint32_t> list = adjacency(position);
    if (list.size() > kShortList) {
        // Long lists (a pole, a fan): sort the corners and count the runs.
        for (uint32_t t : list) {
            const TriangleState& triangle = triangles_[t];
            if (!triangle.live) continue;
            for (uint32_t q : triangle.positions) {
                if (q != position) out.push_back({q, 1});
            }
        }
        std::sort(out.begin(), out.end(), [](const PositionNeighbour& a, const PositionNeighbour& b) {
            return a.position < b.position;
        });
        size_t kept = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (kept > 0 && out[kept - 1].position == out[i].position) {
                ++out[kept - 1].shared;
            } else {
                out[kept++] = out[i];
            }
        }
        out.resize(kept);
        return;
    }
    for (uint32_t t : list) {
        const TriangleState& triangle = triangles_[t];
        if (!triangle.live) continue;
        for (uint32_t q : triangle.positions) {
            if (q == position) continue;
            const uint32_t slot = neighbour_slot(out.data(), static_cast<uint32_t>(out.size()), q);
            if (slot < out.size()) {
                ++out[slot].shared;
            } else {
                out.push_back({q, 1});
            }
        }
    }
    sort_neighbours(out);
}

bool QuadricSimplifier::mark_neighbours(uint32_t position, std::vector<PositionNeighbour>& out) {
    out.clear();
    const std::span<const uint32_t> list = adjacency(position);
    const bool marked = marks_in_cache_ || list.size() > kShortList;
    for (uint32_t t : list) {
        const TriangleState& triangle = triangles_[t];
        if (!triangle.live) continue;
        for (uint32_t q : triangle.positions) {
            if (q == position) continue;
            const uint32_t mark = neighbour_mark(out, marked, ring_marks_.data(), q);
            if (mark != 0) {
                ++out[mark - 1].shared;
            } else {
                out.push_back({q, 1});
                if (marked) ring_marks_[q] = static_cast<uint32_t>(out.size());
            }
        }
    }
    return marked;
}

void QuadricSimplifier::clear_marks(const std::vector<PositionNeighbour>& neighbours) {
    for (const PositionNeighbour& n : neighbours) ring_marks_[n.position] = 0;
}

// ---------------------------------------------------------------- mapping, cost, collapse test

void QuadricSimplifier::gather_ring(uint32_t position, Ring& ring, uint32_t* marks) {
    // A mapping that failed holds this count until the end.
    constexpr uint32_t kFailed = 0xff;
    const auto add_pair = [&](VertexMapping& mapping, uint32_t vs, uint32_t vt) {
        if (mapping.count != kFailed && !add_mapping_pair(mapping, vs, vt)) mapping.count = kFailed;
    };
    const std::span<const uint32_t> list = adjacency(position);
    ring.triangles.resize(list.size());
    ring.neighbours.clear();
    ring.mappings.clear();
    ring.source_vertex_count = 0;
    const bool marked = marks != nullptr && (marks_in_cache_ || list.size() > kShortList);
    // The triangles lie far apart in memory: ask for all of them at once.
    if (prefetch_) {
        for (uint32_t t : list) prefetch_all(triangles_[t]);
    }
    size_t count = 0;
    // Pairs go into the mappings in triangle order, during the walk until
    // the first dead triangle: its corners may be neighbours only through
    // later triangles, so from there a second walk adds them.
    size_t first_dead = list.size();
    for (uint32_t t : list) {
        const TriangleState& triangle = triangles_[t];
        int corner = 0;
        while (corner < 3 && triangle.positions[corner] != position) ++corner;
        if (corner == 3) {
            ring.source_vertex_count = 3;  // not expected; such a position never moves
            continue;
        }
        const int next = corner == 2 ? 0 : corner + 1;
        const int last = next == 2 ? 0 : next + 1;
        RingTriangle& entry = ring.triangles[count];
        entry.corner = static_cast<uint8_t>(corner);
        entry.live = triangle.live != 0;
        entry.source_vertex = triangle.vertices[corner];
        entry.positions[0] = triangle.positions[next];
        entry.positions[1] = triangle.positions[last];
        entry.vertices[0] = triangle.vertices[next];
        entry.vertices[1] = triangle.vertices[last];
        // At most two vertices are told apart: a third means three or more.
        const uint32_t seen = ring.source_vertex_count;
        if (seen < 3 && !among_two(ring.source_vertices, seen, entry.source_vertex)) {
            if (seen == 2) {
                ring.source_vertex_count = 3;
            } else {
                ring.source_vertices[ring.source_vertex_count++] = entry.source_vertex;
            }
        }
        if (!entry.live) {
            first_dead = std::min(first_dead, count);
        } else {
            for (int k = 0; k < 2; ++k) {
                const uint32_t q = entry.positions[k];
                uint32_t mark = neighbour_mark(ring.neighbours, marked, marks, q);
                if (mark != 0) {
                    ++ring.neighbours[mark - 1].shared;
                } else {
                    ring.neighbours.push_back({q, 1});
                    ring.mappings.push_back(VertexMapping{});
                    mark = static_cast<uint32_t>(ring.neighbours.size());
                    if (marked) marks[q] = mark;
                }
                if (count < first_dead)
                    add_pair(ring.mappings[mark - 1], entry.source_vertex, entry.vertices[k]);
            }
        }
        ++count;
    }
    ring.triangles.resize(count);
    for (size_t i = first_dead; i < count; ++i) {
        const RingTriangle& entry = ring.triangles[i];
        for (int k = 0; k < 2; ++k) {
            const uint32_t mark = neighbour_mark(ring.neighbours, marked, marks, entry.positions[k]);
            if (mark != 0) add_pair(ring.mappings[mark - 1], entry.source_vertex, entry.vertices[k]);
        }
    }
    if (marked) {
        for (const PositionNeighbour& n : ring.neighbours) marks[n.position] = 0;
    }

    // Every vertex at the source needs its replacement (a seam moves only
    // along itself), and three or more can never all have one. A count of 0
    // means there is no mapping.
    for (VertexMapping& mapping : ring.mappings) {
        if (ring.source_vertex_count > 2 || mapping.count != ring.source_vertex_count) mapping.count = 0;
    }
}

std::optional<VertexMapping> QuadricSimplifier::ring_mapping(const Ring& ring, uint32_t target) const {
    // Three or more vertices at the source (a hard corner, crossing seams)
    // can never all have a replacement.
    if (ring.source_vertex_count > 2) return std::nullopt;
    VertexMapping mapping;
    for (const RingTriangle& entry : ring.triangles) {
        uint32_t vt;
        if (entry.positions[0] == target) {
            vt = entry.vertices[0];
        } else if (entry.positions[1] == target) {
            vt = entry.vertices[1];
        } else {
            continue;
        }
        if (!add_mapping_pair(mapping, entry.source_vertex, vt)) return std::nullopt;
    }
    // Every vertex at the source needs its replacement: a seam moves only along itself.
    if (mapping.count != ring.source_vertex_count) return std::nullopt;
    return mapping;
}

std::optional<VertexMapping> QuadricSimplifier::map_collapse_vertices(uint32_t source, uint32_t target) {
    Ring ring;
    gather_ring(source, ring);
    return ring_mapping(ring, target);
}

CollapseCost QuadricSimplifier::collapse_cost(uint32_t source, uint32_t target,
                                              const VertexMapping& mapping) const {
    return normals_only_ ? collapse_cost(normal_quadrics_, source, target, mapping)
                         : collapse_cost(attribute_quadrics_, source, target, mapping);
}

template <int Attributes>
CollapseCost QuadricSimplifier::collapse_cost(const LargeVector<AttributeQuadric<Attributes>>& quadrics,
                                              uint32_t source, uint32_t target,
                                              const VertexMapping& mapping) const {
    const Vec3d& x = positions_[target];
    CollapseCost result;
    const PositionQuadric& plane = position_quadrics_[source];
    if (plane.w > 0.0) {
        const double error = quadric_value(plane, x) / plane.w;
        result.geometric = error < 0.0 ? 0.0 : error;
    }
    double cost = result.geometric;
    for (uint32_t i = 0; i < mapping.count; ++i) {
        const AttributeQuadric<Attributes>& q = quadrics[mapping.pairs[i].source_vertex];
        const auto s = attributes(mapping.pairs[i].target_vertex);
        const double w = q.weight;
        if (!(w > 0.0)) continue;
        double terms[Attributes];
        attribute_terms(q, s.data(), x, terms);
        double value = quadric_value(q, x);
        for (int k = 0; k < Attributes; ++k) value += terms[k];
        const double error = value / w;
        cost += error < 0.0 ? 0.0 : error;
    }
    result.cost = cost;
    return result;
}

void QuadricSimplifier::ring_costs(uint32_t position, Ring& ring) {
    fill_ring_costs(position, ring, ring_marks_.data(), [&](uint32_t mapped) {
        PositionState& state = states_[position];
        if (mapped > state.cost_room.capacity) {
            // Outgrown: a room from the shelf or the end of the pool (its costs are all in the ring).
            cost_shelf_.put(state.cost_room.offset, state.cost_room.capacity);
            if (!cost_shelf_.take(mapped, 2, state.cost_room)) {
                state.cost_room.capacity = mapped + 2;
                state.cost_room.offset = static_cast<uint32_t>(cost_pool_.size());
                cost_pool_.resize(cost_pool_.size() + state.cost_room.capacity);
            }
        }
        state.cost_room.size = mapped;
        return cost_pool_.data() + state.cost_room.offset;
    });
}

template <typename RoomFor>
void QuadricSimplifier::fill_ring_costs(uint32_t position, Ring& ring, uint32_t* marks, RoomFor&& room_for) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const auto count = static_cast<uint32_t>(ring.neighbours.size());
    // NaN marks a cost not known yet; a cached cost is never NaN.
    ring.costs.assign(count, std::numeric_limits<double>::quiet_NaN());
    ring.rounded.assign(count, 0);
    const PositionState& state = states_[position];
    if (state.cost_room.size > 0) {
        const bool marked = marks != nullptr && (marks_in_cache_ || count > kShortList);
        if (marked) {
            for (uint32_t i = 0; i < count; ++i) marks[ring.neighbours[i].position] = i + 1;
        }
        const CachedCost* cached_room = cost_pool_.data() + state.cost_room.offset;
        for (uint32_t j = 0; j < state.cost_room.size; ++j) {
            const CachedCost& cached = cached_room[j];
            const uint32_t mark = neighbour_mark(ring.neighbours, marked, marks, cached.target);
            if (mark == 0) continue;
            if (ring.mappings[mark - 1].count == 0) continue;
            ring.costs[mark - 1] = cached.cost;
            ring.rounded[mark - 1] = std::isfinite(cached.cost) ? 1 : 0;
        }
        if (marked) {
            for (uint32_t i = 0; i < count; ++i) marks[ring.neighbours[i].position] = 0;
        }
    }

    // The costs still to compute read each target's position and the
    // attributes of its vertices, far apart in memory: ask for them first.
    uint32_t mapped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const VertexMapping& mapping = ring.mappings[i];
        if (mapping.count == 0) continue;
        ++mapped;
        if (!std::isnan(ring.costs[i])) continue;
        __builtin_prefetch(&positions_[ring.neighbours[i].position]);
        for (uint32_t k = 0; k < mapping.count; ++k) prefetch_all(vertices_[mapping.pairs[k].target_vertex]);
    }
    CachedCost* room = room_for(mapped);
    for (uint32_t i = 0; i < count; ++i) {
        const VertexMapping& mapping = ring.mappings[i];
        if (mapping.count == 0) {
            ring.costs[i] = kNone;
            continue;
        }
        if (std::isnan(ring.costs[i])) {
            const CollapseCost cost = collapse_cost(position, ring.neighbours[i].position, mapping);
            ring.costs[i] = admissible(cost) ? cost.cost : kNone;
        }
        CachedCost& entry = *room++;
        entry.cost = rounded_cost(ring.costs[i]);
        entry.target = ring.neighbours[i].position;
    }
}

void QuadricSimplifier::exact_ring_cost(uint32_t position, Ring& ring, size_t i) const {
    if (!ring.rounded[i]) return;
    ring.rounded[i] = 0;
    // The queued candidate and the cached costs come from the same walk, and
    // every walk requeues: a cost still cached onto the queued target is the
    // queued cost, and needs none of the quadrics the cache saves reading.
    const PositionState& state = states_[position];
    const uint32_t target = ring.neighbours[i].position;
    if (state.queued && state.queued_target == target) {
        ring.costs[i] = state.queued_cost;
        return;
    }
    // A cached finite cost was admissible, and what decides it has not changed since.
    ring.costs[i] = collapse_cost(position, target, ring.mappings[i]).cost;
}

bool QuadricSimplifier::admissible(const CollapseCost& cost) const {
    return std::isfinite(cost.cost) && error_bound_ >= cost.geometric;
}

bool QuadricSimplifier::collapse_allowed(uint32_t source, uint32_t target) {
    Ring ring;
    gather_ring(source, ring);
    return ring_collapse_allowed(source, ring, target);
}

bool QuadricSimplifier::ring_collapse_allowed(uint32_t source, const Ring& ring, uint32_t target) {
    // Geometry first: it needs no further lists and refuses most often.
    const Vec3d& moved = positions_[target];
    for (const RingTriangle& entry : ring.triangles) {
        if (entry.positions[0] == target || entry.positions[1] == target) continue;
        // The corners in the triangle's own order, the source at its corner.
        Vec3d before[3];
        before[entry.corner] = positions_[source];
        before[(entry.corner + 1) % 3] = positions_[entry.positions[0]];
        before[(entry.corner + 2) % 3] = positions_[entry.positions[1]];
        Vec3d after[3] = {before[0], before[1], before[2]};
        after[entry.corner] = moved;
        const Vec3d nb = cross(before[1] - before[0], before[2] - before[0]);
        const Vec3d na = cross(after[1] - after[0], after[2] - after[0]);
        const double na_squared = dot(na, na);
        if (na_squared <= 1e-30) return false;
        const double nb_length = length(nb);
        const double na_length = std::sqrt(na_squared);
        if (0.2 * nb_length * na_length >= dot(nb, na)) return false;
        const double quality_after = triangle_quality(after[0], after[1], after[2], na_length);
        if (quality_after < 0.05 &&
            triangle_quality(before[0], before[1], before[2], nb_length) > quality_after) {
            return false;
        }
    }

    uint32_t apexes[2];
    uint32_t apex_count = 0;
    for (const RingTriangle& entry : ring.triangles) {
        if (entry.positions[0] != target && entry.positions[1] != target) continue;
        for (uint32_t p : entry.positions) {
            if (p == source || p == target) continue;
            if (among_two(apexes, apex_count, p)) continue;
            if (apex_count == 2) return false;
            apexes[apex_count++] = p;
        }
    }

    const bool marked = mark_neighbours(target, target_neighbours_);
    const auto at_target = [&](uint32_t p) {
        return neighbour_mark(target_neighbours_, marked, ring_marks_.data(), p) != 0;
    };
    uint32_t common = 0;
    size_t valence = target_neighbours_.size() - (at_target(source) ? 1 : 0);
    for (const PositionNeighbour& n : ring.neighbours) {
        if (at_target(n.position)) {
            ++common;
        } else if (n.position != target) {
            ++valence;
        }
    }
    if (marked) clear_marks(target_neighbours_);
    return common == apex_count && valence > 2;
}

// ---------------------------------------------------------------- queue and collapse

namespace {

// One 128-bit comparison: no branch on which half decides.
bool entry_less(uint64_t a_cost, uint64_t a_order, uint64_t b_cost, uint64_t b_order) {
    using Key = unsigned __int128;
    return ((Key{a_cost} << 64) | a_order) < ((Key{b_cost} << 64) | b_order);
}

}  // namespace

void QuadricSimplifier::push(double cost, uint32_t source, uint32_t target) {
    states_[source].queued = 1;
    states_[source].queued_cost = cost;
    states_[source].queued_target = target;
    // Adding +0 turns a negative zero into zero, so bit order is number order.
    queue_.push({std::bit_cast<uint64_t>(cost + 0.0),
                 (static_cast<uint64_t>(source) << 32) | states_[source].version});
}

void QuadricSimplifier::CandidateHeap::push(const QueueEntry& entry) {
    if (kLead + size_ >= lines_.size() * 4) lines_.resize(std::max<size_t>(64, lines_.size() * 2));
    sift_up(size_++, entry);
}

void QuadricSimplifier::CandidateHeap::sift_up(size_t i, const QueueEntry& entry) {
    QueueEntry* heap = slots();
    while (i > 0) {
        const size_t parent = (i - 1) / 4;
        if (!entry_less(entry.cost_bits, entry.source_version, heap[parent].cost_bits,
                        heap[parent].source_version)) {
            break;
        }
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = entry;
}

QuadricSimplifier::QueueEntry QuadricSimplifier::CandidateHeap::pop() {
    QueueEntry* heap = slots();
    const QueueEntry top = heap[0];
    const size_t size = --size_;
    if (size == 0) return top;
    const QueueEntry last = heap[size];
    // The hole left by the top moves down along the least children to a
    // leaf, then the last entry moves up from there: the last entry belongs
    // near the bottom, so this saves a comparison with it on every level.
    // Keys are unique, so the order of pops is that of any other heap.
    size_t i = 0;
    for (;;) {
        const size_t first_child = 4 * i + 1;
        if (first_child >= size) break;
        size_t best = first_child;
        // Below the top levels every line is a cache miss: ask for the four
        // lines of grandchildren (from 4 * first_child + 1 on) while the
        // children are compared; a prefetch past the end reads nothing.
        const QueueEntry* grandchildren = heap + 4 * first_child + 1;
        for (int line = 0; line < 4; ++line) __builtin_prefetch(grandchildren + 4 * line);
        const auto less = [&](size_t a, size_t b) {
            return entry_less(heap[a].cost_bits, heap[a].source_version, heap[b].cost_bits,
                              heap[b].source_version);
        };
        if (first_child + 4 <= size) {
            // Four children: two pairs side by side, then their winners (keys are unique:
            // the least is the same whichever way it is found).
            const size_t left = less(first_child + 1, first_child) ? first_child + 1 : first_child;
            const size_t right = less(first_child + 3, first_child + 2) ? first_child + 3 : first_child + 2;
            best = less(right, left) ? right : left;
        } else {
            for (size_t c = first_child + 1; c < size; ++c) best = less(c, best) ? c : best;
        }
        heap[i] = heap[best];
        i = best;
    }
    sift_up(i, last);
    return top;
}

void QuadricSimplifier::drop_candidates(uint32_t position) {
    ++states_[position].version;
    states_[position].queued = 0;
}

void QuadricSimplifier::queue_best_collapse(uint32_t position) {
    if (states_[position].locked || states_[position].removed) return drop_candidates(position);
    gather_ring(position, queue_ring_);
    queue_ring_best(position, queue_ring_);
}

void QuadricSimplifier::queue_ring_best(uint32_t position, Ring& ring) {
    if (states_[position].locked || states_[position].removed) return drop_candidates(position);
    prepare_ring_costs(position, ring);
    ring_costs(position, ring);
    const std::optional<Candidate> best = ring_best(position, ring);
    if (!best) return drop_candidates(position);
    const double best_cost = best->cost;
    const uint32_t best_target = best->target;
    // A queued candidate equal to the new best keeps its place: the fresh
    // copy would only follow it in the queue, after it went stale.
    if (states_[position].queued && states_[position].queued_cost == best_cost &&
        states_[position].queued_target == best_target) {
        return;
    }
    ++states_[position].version;
    push(best_cost, position, best_target);
    states_[position].queued_best = 1;
}

void QuadricSimplifier::prepare_ring_costs(uint32_t position, const Ring& ring) {
    states_[position].vertex_count = static_cast<uint8_t>(std::min<uint32_t>(ring.source_vertex_count, 3));
    // Any cost computed next, or made exact, reads the position's quadrics:
    // asked for while the cached costs are read.
    prefetch_all(position_quadrics_[position]);
    for (uint32_t i = 0; i < ring.source_vertex_count && i < 2; ++i)
        prefetch_attribute_quadric(ring.source_vertices[i]);
}

std::optional<QuadricSimplifier::Candidate> QuadricSimplifier::ring_best(uint32_t position,
                                                                         Ring& ring) const {
    // The best collapse has the least rounded cost: only the costs rounded
    // to that need to be exact.
    float least = std::numeric_limits<float>::infinity();
    for (const double cost : ring.costs) least = std::min(least, rounded_cost(cost));
    if (std::isinf(least)) return std::nullopt;
    std::optional<Candidate> best;
    for (size_t i = 0; i < ring.neighbours.size(); ++i) {
        if (rounded_cost(ring.costs[i]) != least) continue;
        exact_ring_cost(position, ring, i);
        const double cost = ring.costs[i];
        const uint32_t q = ring.neighbours[i].position;
        // The order of the ring does not matter: equal costs go to the lower id.
        if (!best || cost < best->cost || (cost == best->cost && q < best->target)) best = Candidate{cost, q};
    }
    return best;
}

bool QuadricSimplifier::requeue_onto_target(uint32_t position, uint32_t source, uint32_t target) {
    // A corner of the source's triangles keeps its quadrics. Its triangles with a corner at
    // the source now have it at the target, and those with both died: of its mappings only
    // those onto the source and the target changed, unless the cleaning took the last
    // triangle of one of its vertices (which would make or break mappings onto others). So
    // with the same vertices here, its queued best, when that is onto a third position, is
    // still the best of the rest; one onto the target stays the best while its new cost
    // there is no greater.
    PositionState& state = states_[position];
    if (state.touched != 1 || state.locked || !state.queued || !state.queued_best ||
        state.queued_target == source || state.vertex_count == 0 || state.vertex_count > 2) {
        return false;
    }
    const bool onto_target = state.queued_target == target;
    uint32_t here_vertices[2];
    uint32_t vertex_count = 0;
    VertexMapping mapping;
    bool mapped = true;
    for (uint32_t t : adjacency(position)) {
        const TriangleState& triangle = triangles_[t];
        const uint32_t vertex = triangle.vertices[corner_at(t, position)];
        if (!among_two(here_vertices, vertex_count, vertex)) {
            if (vertex_count == 2) return false;
            here_vertices[vertex_count++] = vertex;
        }
        const int at_target = corner_at(t, target);
        if (at_target >= 0 && mapped)
            mapped = add_mapping_pair(mapping, vertex, triangle.vertices[at_target]);
    }
    if (vertex_count != state.vertex_count) return false;
    if (!mapped || mapping.count != vertex_count) return !onto_target;
    const CollapseCost cost = collapse_cost(position, target, mapping);
    const double value = admissible(cost) ? cost.cost : std::numeric_limits<double>::infinity();
    if (onto_target && !(value <= state.queued_cost)) return false;
    // Cached where the room allows, as a ring walk would have.
    if (state.cost_room.size < state.cost_room.capacity) {
        CachedCost& entry = cost_pool_[state.cost_room.offset + state.cost_room.size++];
        entry.cost = rounded_cost(value);
        entry.target = target;
    }
    if (!std::isfinite(value)) return true;
    if (value < state.queued_cost || (value == state.queued_cost && target < state.queued_target)) {
        ++state.version;
        push(value, position, target);
        state.queued_best = 1;
    }
    return true;
}

void QuadricSimplifier::prime(WorkerPool* pool) {
    if (primed_) return;
    primed_ = true;
    if (pool == nullptr || positions_.size() < kParallelPrimePositions) {
        for (uint32_t p = 0; p < positions_.size(); ++p) queue_best_collapse(p);
        return;
    }
    // The rings and costs of separate positions read only what no other
    // position's walk writes: blocks of positions are walked side by side,
    // each block's cost rooms laid out in a buffer of its own as the walk in
    // position order lays them out in the pool, then appended in block order,
    // and the candidates queued in position order.
    constexpr size_t kBlock = 4096;
    struct Block {
        std::vector<CachedCost> costs;
        std::vector<std::optional<Candidate>> best;
    };
    const size_t count = positions_.size();
    std::vector<Block> blocks((count + kBlock - 1) / kBlock);
    pool->parallel_for(blocks.size(), 1, [&](size_t begin, size_t end) {
        Ring ring;
        for (size_t b = begin; b < end; ++b) {
            Block& block = blocks[b];
            const size_t first = b * kBlock;
            const size_t last = std::min(first + kBlock, count);
            block.best.resize(last - first);
            for (size_t p = first; p < last; ++p) {
                const auto position = static_cast<uint32_t>(p);
                PositionState& state = states_[position];
                if (state.locked || state.removed) continue;
                gather_ring(position, ring, nullptr);
                prepare_ring_costs(position, ring);
                // Every room is empty before the first walk, and the shelf holds none.
                fill_ring_costs(position, ring, nullptr, [&](uint32_t mapped) {
                    state.cost_room.size = mapped;
                    if (mapped > 0) {
                        state.cost_room.capacity = mapped + 2;
                        state.cost_room.offset = static_cast<uint32_t>(block.costs.size());
                        block.costs.resize(block.costs.size() + state.cost_room.capacity);
                    }
                    return block.costs.data() + state.cost_room.offset;
                });
                block.best[p - first] = ring_best(position, ring);
            }
        }
    });
    // The copies into the pool touch its pages first: the blocks are copied
    // side by side, each to where the walk in block order would put it.
    std::vector<uint32_t> bases(blocks.size());
    size_t filled = cost_pool_.size();
    for (size_t b = 0; b < blocks.size(); ++b) {
        bases[b] = static_cast<uint32_t>(filled);
        filled += blocks[b].costs.size();
    }
    cost_pool_.resize(filled);
    pool->parallel_for(blocks.size(), 1, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            Block& block = blocks[b];
            std::copy(block.costs.begin(), block.costs.end(), cost_pool_.begin() + bases[b]);
            std::vector<CachedCost>().swap(block.costs);
            for (size_t i = 0; i < block.best.size(); ++i) {
                PositionState& state = states_[b * kBlock + i];
                if (state.cost_room.capacity > 0) state.cost_room.offset += bases[b];
            }
        }
    });
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        for (size_t i = 0; i < block.best.size(); ++i) {
            const auto position = static_cast<uint32_t>(b * kBlock + i);
            PositionState& state = states_[position];
            if (const std::optional<Candidate>& best = block.best[i]) {
                ++state.version;
                push(best->cost, position, best->target);
                state.queued_best = 1;
            } else {
                drop_candidates(position);
            }
        }
        blocks[b] = Block{};
    }
}

void QuadricSimplifier::apply_collapse(uint32_t source, uint32_t target, const VertexMapping& mapping) {
    const std::span<const uint32_t> source_list = adjacency(source);
    moved_triangles_.assign(source_list.begin(), source_list.end());
    // A removed position never lists or caches again.
    list_shelf_.put(states_[source].room.offset, states_[source].room.capacity);
    cost_shelf_.put(states_[source].cost_room.offset, states_[source].cost_room.capacity);
    states_[source].room = ListRoom{};
    states_[source].cost_room = ListRoom{};
    // The corners around the source are requeued below, most of them with
    // one new cost each: ask for their records, then once per corner for its
    // quadrics, position, vertex and cached costs.
    if (prefetch_) {
        for (uint32_t t : moved_triangles_) {
            for (uint32_t p : triangles_[t].positions) __builtin_prefetch(&states_[p]);
        }
    }
    for (uint32_t t : moved_triangles_) {
        const TriangleState& triangle = triangles_[t];
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = triangle.positions[k];
            if (states_[p].touched) continue;
            states_[p].touched = 1;
            touched_list_.push_back(p);
            __builtin_prefetch(cost_pool_.data() + states_[p].cost_room.offset);
            prefetch_all(position_quadrics_[p]);
            prefetch_attribute_quadric(triangle.vertices[k]);
            __builtin_prefetch(&positions_[p]);
            prefetch_all(vertices_[triangle.vertices[k]]);
        }
    }

    for (uint32_t t : moved_triangles_) {
        if (corner_at(t, target) >= 0) {
            if (triangles_[t].live) {
                triangles_[t].live = 0;
                --live_count_;
                // It stays listed at the target and at its third corner.
                for (uint32_t p : triangles_[t].positions) {
                    if (p != source) states_[p].has_dead = 1;
                }
            }
            continue;
        }
        if (!triangles_[t].live) states_[target].has_dead = 1;
        const int at_source = corner_at(t, source);
        triangles_[t].positions[at_source] = target;
        uint32_t& vertex = triangles_[t].vertices[at_source];
        for (uint32_t i = 0; i < mapping.count; ++i) {
            if (mapping.pairs[i].source_vertex == vertex) {
                vertex = mapping.pairs[i].target_vertex;
                break;
            }
        }
        adjacency_append(target, t);
    }

    add_position_quadric(position_quadrics_[target], position_quadrics_[source]);
    states_[target].cost_room.size = 0;
    for (uint32_t i = 0; i < mapping.count; ++i) {
        with_attribute_quadrics([&](auto& quadrics) {
            add_quadric(quadrics[mapping.pairs[i].target_vertex], quadrics[mapping.pairs[i].source_vertex]);
        });
    }
    states_[source].removed = 1;
    remap_[source] = target;
    states_[source].queued = 0;

    remove_dead_triangles(target);
    // The target's ring gives its neighbours now and its requeue at the end:
    // the requeues between change no list of the target's. They go in the
    // order met: each reads and writes only its own position's state, and
    // queue entries order by their keys whatever the order of pushes.
    gather_ring(target, target_ring_);
    const std::vector<PositionNeighbour>& neighbours = target_ring_.neighbours;
    // The neighbours' records lie far apart: ask for them, then for their
    // lists and cached costs, before the walks below need them.
    if (prefetch_) {
        for (const PositionNeighbour& n : neighbours) {
            __builtin_prefetch(&states_[n.position]);
            __builtin_prefetch(&positions_[n.position]);
        }
        for (const PositionNeighbour& n : neighbours) {
            const PositionState& state = states_[n.position];
            __builtin_prefetch(adjacency_pool_.data() + state.room.offset);
            __builtin_prefetch(cost_pool_.data() + state.cost_room.offset);
        }
    }
    // The source's triangles gave their other corners a corner at the target.
    for (uint32_t p : touched_list_) {
        if (p != source && p != target) forget_cost(p, target);
    }
    // Cleaning and requeueing the neighbours walks their triangles, most of
    // them outside the target's ring: ask for them all at once.
    if (prefetch_) {
        for (const PositionNeighbour& n : neighbours) {
            for (uint32_t t : adjacency(n.position)) __builtin_prefetch(&triangles_[t]);
        }
    }
    for (const PositionNeighbour& n : neighbours) {
        // A neighbour that shared no triangle with the source and lost no
        // dead entry keeps its triangles, mappings and costs: queued with its
        // best collapse, it would queue that same candidate again.
        const bool unchanged = remove_dead_triangles(n.position) == 0 && !states_[n.position].touched;
        if (unchanged && states_[n.position].queued && states_[n.position].queued_best) {
            states_[n.position].touched = 2;
            touched_list_.push_back(n.position);
        }
    }
    for (const PositionNeighbour& n : neighbours) {
        if (states_[n.position].touched == 2) continue;
        if (!requeue_onto_target(n.position, source, target)) queue_best_collapse(n.position);
    }
    queue_ring_best(target, target_ring_);
    for (uint32_t p : touched_list_) states_[p].touched = 0;
    touched_list_.clear();
}

void QuadricSimplifier::collapse_until(uint64_t target_count) {
    while (live_count_ > target_count) {
        if (queue_.empty()) return;
        const QueueEntry top = queue_.pop();
        const auto s = static_cast<uint32_t>(top.source_version >> 32);
        // The next candidate is most often the next collapse, or a stale one whose record
        // the next turn reads: its record is asked for now, its list and triangles once the
        // record is in.
        const uint32_t next = queue_.empty() ? s : static_cast<uint32_t>(queue_.front().source_version >> 32);
        __builtin_prefetch(&states_[next]);
        const auto version = static_cast<uint32_t>(top.source_version);
        if (version != states_[s].version || states_[s].removed) continue;
        states_[s].queued = 0;
        const double top_cost = states_[s].queued_cost;
        const uint32_t top_target = states_[s].queued_target;
        // The collapse test walks the target's list: its record now, its list and
        // triangles after the source's ring.
        __builtin_prefetch(&states_[top_target]);

        gather_ring(s, pass_ring_);
        if (prefetch_) {
            for (uint32_t t : adjacency(top_target)) prefetch_all(triangles_[t]);
            for (uint32_t t : adjacency(next)) prefetch_all(triangles_[t]);
        }
        // A collapse reads the records of the positions around the source and the
        // target: those of the source's now, the target's once the test has listed them.
        if (prefetch_) {
            for (const PositionNeighbour& n : pass_ring_.neighbours) __builtin_prefetch(&states_[n.position]);
        }
        if (const auto mapping = ring_mapping(pass_ring_, top_target)) {
            if (ring_collapse_allowed(s, pass_ring_, top_target)) {
                for (const PositionNeighbour& n : target_neighbours_)
                    __builtin_prefetch(&states_[n.position]);
                apply_collapse(s, top_target, *mapping);
                continue;
            }
        }

        // The queued collapse went stale: look at every target afresh.
        options_.clear();
        ring_costs(s, pass_ring_);
        for (size_t i = 0; i < pass_ring_.neighbours.size(); ++i) {
            exact_ring_cost(s, pass_ring_, i);
            const double cost = pass_ring_.costs[i];
            if (std::isfinite(cost))
                options_.push_back({cost, pass_ring_.neighbours[i].position, pass_ring_.mappings[i]});
        }
        std::sort(options_.begin(), options_.end(), [](const Option& a, const Option& b) {
            return a.cost != b.cost ? a.cost < b.cost : a.target < b.target;
        });
        bool handled = false;
        for (const Option& option : options_) {
            if (!ring_collapse_allowed(s, pass_ring_, option.target)) continue;
            handled = true;
            if (option.cost > top_cost * 1.000000001 + 1e-30 && !queue_.empty() &&
                option.cost > std::bit_cast<double>(queue_.front().cost_bits)) {
                ++states_[s].version;
                push(option.cost, s, option.target);
                states_[s].queued_best = 0;
            } else {
                const VertexMapping mapping = option.mapping;
                apply_collapse(s, option.target, mapping);
            }
            break;
        }
        if (!handled) ++states_[s].version;
    }
}

// ---------------------------------------------------------------- results

std::vector<uint32_t> QuadricSimplifier::current_indices() const {
    std::vector<uint32_t> indices;
    indices.reserve(live_count_ * 3);
    for (size_t t = 0; t < triangles_.size(); ++t) {
        if (!triangles_[t].live) continue;
        indices.insert(indices.end(), triangles_[t].vertices.begin(), triangles_[t].vertices.end());
    }
    return indices;
}

void QuadricSimplifier::resolve_remap() {
    for (uint32_t p = 0; p < remap_.size(); ++p) {
        uint32_t end = p;
        while (remap_[end] != end) end = remap_[end];
        uint32_t walk = p;
        while (remap_[walk] != end && walk != end) {
            const uint32_t next = remap_[walk];
            remap_[walk] = end;
            walk = next;
        }
    }
}

}  // namespace zerel
