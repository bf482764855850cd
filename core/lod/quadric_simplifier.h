// Quadric edge-collapse simplification of one ordinary mesh part: welded
// positions are merged onto neighbouring positions (half-edge collapses), so a
// level is an index list over the part's own vertices. The state carries over
// from one level to the next; the level error measurement reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/large_buffer.h"
#include "core/lod/vec3d.h"
#include "core/model/model_asset.h"

namespace zerel {

class WorkerPool;

// Area-weighted sum of squared plane distances; value xᵀAx + 2b·x + c, w the area.
struct PositionQuadric {
    double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0;
    double b0 = 0, b1 = 0, b2 = 0, c = 0, w = 0;
};

// From this many positions on, a pool sums the quadrics and fills the first
// queue (prime) with several threads.
inline constexpr size_t kParallelPrimePositions = 16384;

inline constexpr int kLodAttributes = 5;  // half the normal, then u and v scaled
// Texture coordinates that all scale to zero weigh nothing (their gradients
// stay zero): such a part keeps the normal's three attributes only.
inline constexpr int kLodNormalAttributes = 3;

// Area-weighted attribute error: a linear field per attribute over each
// merged triangle; one matrix, vector and constant summed over the attributes.
template <int Attributes>
struct AttributeQuadric {
    std::array<std::array<double, 4>, Attributes> gradients{};  // gx, gy, gz, gd per attribute
    double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0;
    double b0 = 0, b1 = 0, b2 = 0, c = 0, weight = 0;
};

// Each vertex at the source position and the vertex at the target that replaces it.
struct VertexMapping {
    struct Pair {
        uint32_t source_vertex;
        uint32_t target_vertex;
    };
    std::array<Pair, 2> pairs{};
    uint32_t count = 0;
};

struct CollapseCost {
    double cost = 0;
    double geometric = 0;
};

// A position sharing live triangles with another, and how many.
struct PositionNeighbour {
    uint32_t position = 0;
    uint32_t shared = 0;
};

// Reads the part's vertices and indices while it works: they must outlive it.
class QuadricSimplifier {
public:
    // With a pool, its threads sum a large part's quadrics and find its
    // locked positions side by side (the same state either way).
    QuadricSimplifier(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices,
                      WorkerPool* pool = nullptr);
    QuadricSimplifier(std::vector<MeshVertex>&& vertices, std::span<const uint32_t> indices,
                      WorkerPool* pool = nullptr) = delete;
    QuadricSimplifier(std::span<const MeshVertex> vertices, std::vector<uint32_t>&& indices,
                      WorkerPool* pool = nullptr) = delete;

    // S: the largest axis extent of the positions, at least 1e-12.
    double scale() const { return scale_; }
    // L: the triangles whose corners lie at three different positions.
    uint64_t live_count() const { return live_count_; }

    // Stores the square of `bound` (normalised units); set before priming.
    void set_error_bound(double bound);
    bool primed() const { return primed_; }
    // Queues the best collapse of every position, once; with a pool, its
    // threads work out the rings and costs of a large part side by side (the
    // same queue either way).
    void prime(WorkerPool* pool = nullptr);
    // Collapses while more than `target` triangles live and the queue holds candidates.
    void collapse_until(uint64_t target);
    // The live triangles in the part's triangle order, three vertex indices each.
    std::vector<uint32_t> current_indices() const;

    // The steps of a collapse, as the level-error measurement and tests use them.
    void position_neighbours(uint32_t position, std::vector<PositionNeighbour>& out) const;
    std::optional<VertexMapping> map_collapse_vertices(uint32_t source, uint32_t target);
    CollapseCost collapse_cost(uint32_t source, uint32_t target, const VertexMapping& mapping) const;
    bool collapse_allowed(uint32_t source, uint32_t target);
    // Pushes the cheapest admissible collapse of `position`, if any; older
    // candidates of the position become stale.
    void queue_best_collapse(uint32_t position);
    void apply_collapse(uint32_t source, uint32_t target, const VertexMapping& mapping);

    // Read-only views of the state.
    size_t position_count() const { return positions_.size(); }
    const Vec3d& position(uint32_t id) const { return positions_[id]; }
    uint32_t position_of(uint32_t vertex) const { return position_of_[vertex]; }
    const std::array<uint32_t, 3>& triangle(uint32_t t) const { return triangles_[t].vertices; }
    // The positions of the triangle's current vertices, in the same order.
    const std::array<uint32_t, 3>& triangle_positions(uint32_t t) const { return triangles_[t].positions; }
    bool live(uint32_t t) const { return triangles_[t].live != 0; }
    std::span<const uint32_t> adjacency(uint32_t position) const;
    bool locked(uint32_t position) const { return states_[position].locked != 0; }
    bool removed(uint32_t position) const { return states_[position].removed != 0; }
    bool used(uint32_t position) const { return states_[position].used != 0; }
    uint32_t remap(uint32_t position) const { return remap_[position]; }
    // The part's triangles as built: the positions of their corners, or none
    // where two corners share a position (never live).
    size_t built_triangle_count() const { return indices_.size() / 3; }
    std::optional<std::array<uint32_t, 3>> built_triangle(size_t t) const {
        const std::array<uint32_t, 3> corners = {position_of_[indices_[3 * t]],
                                                 position_of_[indices_[3 * t + 1]],
                                                 position_of_[indices_[3 * t + 2]]};
        if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
            return std::nullopt;
        return corners;
    }

    // Points every remap entry straight at the end of its chain.
    void resolve_remap();

private:
    // Adjacency lists live in one pool; a list that outgrows its room moves to the end.
    struct ListRoom {
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t capacity = 0;
    };
    // Rooms handed back (a removed position's, one outgrown), by capacity,
    // for the next room of about that size: the pools stop growing once
    // collapses free as much as they ask for.
    class RoomShelf {
    public:
        void put(uint32_t offset, uint32_t capacity);
        // A room of `capacity` up to `capacity + slack`, or false.
        bool take(uint32_t capacity, uint32_t slack, ListRoom& room);

    private:
        std::vector<std::vector<uint32_t>> offsets_;  // by capacity
    };
    // One triangle of a position's adjacency list, seen from that position:
    // its vertex there and the other two corners, in triangle order.
    struct RingTriangle {
        uint8_t corner;  // where the position sits in the triangle
        bool live;
        uint32_t source_vertex;
        uint32_t positions[2];
        uint32_t vertices[2];  // the corners after it, in cyclic order
    };
    // A position's adjacency list gathered once for the mapping, cost and
    // collapse test of all its targets.
    struct Ring {
        // Grows without clearing: every entry is written before it is read.
        LargeVector<RingTriangle> triangles;
        uint32_t source_vertices[2];
        uint32_t source_vertex_count = 0;           // 3 means three or more: the position cannot move
        std::vector<PositionNeighbour> neighbours;  // in the order met, not sorted
        // The vertex mapping onto each neighbour, in neighbour order; a
        // count of 0 means there is none.
        std::vector<VertexMapping> mappings;
        // The cost of each admissible collapse in neighbour order; infinity
        // where there is no mapping or the collapse is not admissible. A cost
        // read from the cache is rounded (flagged) until exact_ring_cost.
        std::vector<double> costs;
        std::vector<uint8_t> rounded;
    };
    // Queue entries order by cost, then source, then version; (source,
    // version) is unique, so the target is kept per position beside the heap.
    struct QueueEntry {
        uint64_t cost_bits;       // costs are never negative: bit order is number order
        uint64_t source_version;  // source in the high half
    };
    // A 4-ary min-heap laid out so that the four children of a node fill one
    // cache line: the root takes the last slot of the first line.
    class CandidateHeap {
    public:
        bool empty() const { return size_ == 0; }
        const QueueEntry& front() const { return slots()[0]; }
        void push(const QueueEntry& entry);
        QueueEntry pop();

    private:
        struct alignas(64) Line {
            Line() {}  // left unset: the heap grows without clearing
            QueueEntry entries[4];
        };
        static constexpr size_t kLead = 3;
        // Moves `entry` up from the free slot `i` to its place.
        void sift_up(size_t i, const QueueEntry& entry);
        QueueEntry* slots() { return reinterpret_cast<QueueEntry*>(lines_.data()) + kLead; }
        const QueueEntry* slots() const { return reinterpret_cast<const QueueEntry*>(lines_.data()) + kLead; }

        LargeVector<Line> lines_;
        size_t size_ = 0;
    };

    // `marks` is ring_marks_ or, for a walk beside others, null: the
    // neighbours are then found by search, in the same order.
    void gather_ring(uint32_t position, Ring& ring, uint32_t* marks);
    void gather_ring(uint32_t position, Ring& ring) { gather_ring(position, ring, ring_marks_.data()); }
    struct IdRange {
        uint32_t first;
        uint32_t end;
    };
    // The welding, the positions, the triangles and their lists, and the
    // positions' quadrics cleared; the lists' total length.
    uint32_t build_lists();
    // The texture coordinates' scale, whether the part keeps the normal's
    // attributes only, and its vertices' attribute quadrics cleared.
    void prepare_attributes();
    // Adds each live triangle's plane and attribute quadrics to its corners
    // in `positions` and its vertices in `vertices`, in triangle order.
    void add_triangle_quadrics(IdRange positions, IdRange vertices);
    // queue_best_collapse over a ring already gathered.
    void queue_ring_best(uint32_t position, Ring& ring);
    struct Candidate {
        double cost;
        uint32_t target;
    };
    // Notes the ring's vertex count and asks for the quadrics its costs read.
    void prepare_ring_costs(uint32_t position, const Ring& ring);
    // The cheapest admissible collapse of a ring whose costs are filled in, if any.
    std::optional<Candidate> ring_best(uint32_t position, Ring& ring) const;
    // queue_best_collapse of a neighbour of a collapse target, where only its cost
    // onto the target can have changed; false where that does not hold.
    bool requeue_onto_target(uint32_t position, uint32_t source, uint32_t target);
    // Makes the queued candidates of `position` stale.
    void drop_candidates(uint32_t position);
    // The neighbour list of `position` in the order met (counts as
    // position_neighbours gives them). A long list also leaves each neighbour
    // marked with its place plus one until clear_marks: true then.
    bool mark_neighbours(uint32_t position, std::vector<PositionNeighbour>& out);
    void clear_marks(const std::vector<PositionNeighbour>& neighbours);
    // Fills ring.costs, from the position's cached costs where the target
    // and the mapping are the same, and caches the result.
    void ring_costs(uint32_t position, Ring& ring);
    // ring_costs with `marks` as gather_ring takes them, the costs written
    // from `room_for(mapped)` on, where `mapped` counts the neighbours with a
    // mapping (the room's size is the caller's to set).
    template <typename RoomFor>
    void fill_ring_costs(uint32_t position, Ring& ring, uint32_t* marks, RoomFor&& room_for);
    // Replaces the rounded cost of neighbour `i` by its exact cost.
    void exact_ring_cost(uint32_t position, Ring& ring, size_t i) const;
    std::optional<VertexMapping> ring_mapping(const Ring& ring, uint32_t target) const;
    bool ring_collapse_allowed(uint32_t source, const Ring& ring, uint32_t target);
    void adjacency_append(uint32_t position, uint32_t triangle);
    // Returns how many entries it removed.
    uint32_t remove_dead_triangles(uint32_t position) {
        // Most lists hold none: the test is inlined, the cleaning is not.
        return states_[position].has_dead ? clean_list(position) : 0;
    }
    uint32_t clean_list(uint32_t position);
    // The corner (0..2) of triangle t whose vertex lies at `position`, or -1.
    int corner_at(uint32_t t, uint32_t position) const;
    bool admissible(const CollapseCost& cost) const;
    void push(double cost, uint32_t source, uint32_t target);

    double scale_ = 1e-12;
    LargeVector<Vec3d> positions_;
    LargeVector<uint32_t> position_of_;
    // The part's vertices, read for their attributes: widened and scaled
    // when read, the same numbers a copy would hold.
    std::span<const MeshVertex> vertices_;
    std::span<const uint32_t> indices_;
    double uv_factor_ = 0.0;
    std::array<double, kLodAttributes> attributes(uint32_t vertex) const {
        const MeshVertex& v = vertices_[vertex];
        return {static_cast<double>(v.normal[0]) * 0.5, static_cast<double>(v.normal[1]) * 0.5,
                static_cast<double>(v.normal[2]) * 0.5, static_cast<double>(v.uv[0]) * uv_factor_,
                static_cast<double>(v.uv[1]) * uv_factor_};
    }
    // Everything a walk around a position reads of a triangle, in one place:
    // its current vertices, their positions and its live flag.
    struct TriangleState {
        std::array<uint32_t, 3> vertices;
        std::array<uint32_t, 3> positions;
        uint32_t live;
    };
    LargeVector<TriangleState> triangles_;
    uint64_t live_count_ = 0;
    // What the collapse loop reads and writes of a position, in one record:
    // a collapse visits a few neighbouring positions, each then costs one
    // cache line instead of one per list. 48 bytes.
    struct PositionState {
        double queued_cost;      // of the valid queued candidate, when `queued`
        uint32_t queued_target;  // likewise
        uint32_t version;
        ListRoom room;       // the adjacency list
        ListRoom cost_room;  // the cached costs
        // The adjacency list may still hold dead triangles; lists without
        // any need no cleaning.
        uint8_t has_dead;
        uint8_t used;  // a corner of a live triangle as built
        uint8_t locked;
        uint8_t removed;
        uint8_t queued;       // a valid candidate of the position is in the queue
        uint8_t queued_best;  // it is the position's best collapse (not a re-evaluated one)
        uint8_t touched;      // a corner of the collapsing source's triangles (1) or left alone (2)
        // How many vertices the triangles of its list had here when its costs were last
        // looked at (3: three or more). Lists never gain a vertex, so the same number
        // later means the same vertices.
        uint8_t vertex_count;
    };
    static_assert(sizeof(PositionState) == 48);
    LargeVector<PositionState> states_;
    LargeVector<uint32_t> adjacency_pool_;
    RoomShelf list_shelf_;
    LargeVector<uint32_t> remap_;
    LargeVector<PositionQuadric> position_quadrics_;
    // Per vertex, with the attributes the part has: one of the two is empty.
    LargeVector<AttributeQuadric<kLodAttributes>> attribute_quadrics_;
    LargeVector<AttributeQuadric<kLodNormalAttributes>> normal_quadrics_;
    bool normals_only_ = false;
    // Calls `use` with the vertices' attribute quadrics.
    template <typename Use>
    decltype(auto) with_attribute_quadrics(Use&& use) {
        return normals_only_ ? use(normal_quadrics_) : use(attribute_quadrics_);
    }
    // Asks for every cache line of a vertex's attribute quadric.
    void prefetch_attribute_quadric(uint32_t vertex) const;
    // collapse_cost with the vertices' attribute quadrics.
    template <int Attributes>
    CollapseCost collapse_cost(const LargeVector<AttributeQuadric<Attributes>>& quadrics, uint32_t source,
                               uint32_t target, const VertexMapping& mapping) const;
    // A collapse's cost depends only on the source's quadrics, the target's
    // position and the vertex mapping; the source's quadrics change only when
    // it is a collapse target, which empties its cache. Each position's
    // costs of its last visit sit in a room of one pool, by target.
    //
    // The mapping onto a target is read from the triangles of the source's
    // list that have a corner there, so a cost goes stale only when that
    // subsequence changes: a triangle gains a corner at the target (a
    // neighbour collapses onto it) or leaves the list (a dead one is cleaned
    // out). Both drop the entry (forget_cost); a list only gains triangles at
    // a collapse target, and a vertex at the source changes only when it
    // moves. A cost is kept rounded to a float, which keeps the order of
    // costs: only the least need their exact cost, computed again. 8 bytes a
    // cost.
    struct CachedCost {
        CachedCost() {}  // left unset: the pool grows without clearing
        float cost;      // rounded_cost: infinity when not admissible
        uint32_t target;
    };
    static_assert(sizeof(CachedCost) == 8);
    // Drops the cached cost of `position` onto `target`, if it holds one.
    void forget_cost(uint32_t position, uint32_t target);
    LargeVector<CachedCost> cost_pool_;
    RoomShelf cost_shelf_;
    // Per position, its place in the ring being gathered plus one; 0 outside
    // a ring walk.
    LargeVector<uint32_t> ring_marks_;
    // Small parts find ring neighbours by their marks at every list length.
    bool marks_in_cache_ = false;
    // Large parts ask for the lines a collapse reads before it reads them.
    bool prefetch_ = true;
    CandidateHeap queue_;
    double error_bound_;
    bool primed_ = false;

    // The positions whose touched mark is set.
    std::vector<uint32_t> touched_list_;

    // Scratch state, kept to avoid allocating per collapse.
    Ring queue_ring_;
    Ring pass_ring_;
    Ring target_ring_;
    std::vector<PositionNeighbour> target_neighbours_;
    std::vector<uint32_t> moved_triangles_;
    struct Option {
        double cost;
        uint32_t target;
        VertexMapping mapping;
    };
    std::vector<Option> options_;
};

}  // namespace zerel
