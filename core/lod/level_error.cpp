// Closest points on triangles by region tests, item distances, and the split
// of the items over worker threads.
#include "core/lod/level_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/lod/level_error_queue.h"
#include "core/math/ignoring_nan.h"
#include "core/thread/step_trace.h"

namespace zerel {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr size_t kMinChunkItems = 4096;
// Every this many items are measured ahead of the rest.
constexpr size_t kSampleStride = 61;

// Tests the corner and edge regions in turn and falls through to the interior. The order matters,
// as each edge test relies on the corners checked before it. With a = (0,0,0), b = (4,0,0), c =
// (0,4,0) and p = (1,1,5), vc = 64, vb = 64 and va = 128, so the result is a + ab / 4 + ac / 4 =
// (1,1,0).
Vec3d closest_point_on_triangle(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    const Vec3d ab = b - a;
    const Vec3d ac = c - a;
    const Vec3d ap = p - a;
    const double d1 = dot(ab, ap);
    const double d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return a;
    const Vec3d bp = p - b;
    const double d3 = dot(ab, bp);
    const double d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // Here d1 - d3 is the squared length of ab, so the quotient is the fraction along that edge.
    // In the triangle above, p = (1,-2,0) gives 4 / (4 + 12) = 0.25 and the point (1,0,0).
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + ab * (d1 / (d1 - d3));
    const Vec3d cp = p - c;
    const double d5 = dot(ab, cp);
    const double d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    const double f = 1.0 / (va + vb + vc);
    return a + ab * (vb * f) + ac * (vc * f);
}

// Works on the live simplifier as well as on a LevelSnapshot, which offer the same accessors.
template <typename State>
double distance_to_triangles(const State& simplifier, const Vec3d& point, uint32_t position, double enough) {
    double best = kInfinity;
    for (uint32_t t : simplifier.adjacency(position)) {
        if (!simplifier.live(t)) continue;
        const auto& corners = simplifier.triangle_positions(t);
        const Vec3d& a = simplifier.position(corners[0]);
        const Vec3d& b = simplifier.position(corners[1]);
        const Vec3d& c = simplifier.position(corners[2]);
        const Vec3d offset = point - closest_point_on_triangle(point, a, b, c);
        const double distance = std::sqrt(dot(offset, offset));
        // Any triangle this close proves that the minimum is no larger than `enough`, so the exact
        // minimum no longer matters to the caller. With `enough` at minus infinity this does not
        // trigger and the whole list is walked.
        if (distance <= enough) return distance;
        // A NaN distance, as a triangle with coinciding corners can give, fails both comparisons
        // and leaves the best as it was.
        if (distance < best) best = distance;
    }
    return best;
}

template <typename State>
double level_error_chunk(const State& simplifier, size_t first, size_t end, double floor) {
    const StepPiece piece("lod-level-error");
    const size_t positions = simplifier.position_count();
    std::vector<PositionNeighbour> neighbours;
    double largest = floor;
    // The largest distance over the items, whatever their order: an item's
    // ring is walked only when its representatives leave it above the
    // running maximum, and then its own distance is all it can raise it to.
    const auto raise = [&](size_t item) {
        Vec3d x;
        uint32_t nearest[3];
        uint32_t nearest_count = 0;
        if (item < positions) {
            const auto p = static_cast<uint32_t>(item);
            // A position that stands for itself has not moved, so it adds no error.
            if (simplifier.remap(p) == p || !simplifier.used(p)) return;
            x = simplifier.position(p);
            nearest[nearest_count++] = simplifier.remap(p);
        } else {
            const auto built = simplifier.built_triangle(item - positions);
            if (!built) return;
            const auto& corners = *built;
            x = (simplifier.position(corners[0]) + simplifier.position(corners[1]) +
                 simplifier.position(corners[2])) /
                3.0;
            // The three corners may share a representative; walking its list twice costs time but
            // does not change the minimum.
            for (uint32_t corner : corners) nearest[nearest_count++] = simplifier.remap(corner);
        }
        // An item counts only while its distance could still raise the
        // running maximum: a triangle no farther than that ends its walk.
        double distance = kInfinity;
        // Written as !(distance <= largest) so that a NaN does not end the walk. With a running
        // maximum of 0.5, a first representative at 0.4 settles the item and the others are not
        // visited.
        for (uint32_t i = 0; i < nearest_count && !(distance <= largest); ++i) {
            distance = min_ignoring_nan(distance, distance_to_triangles(simplifier, x, nearest[i], largest));
        }
        // The ring around the first representative likewise.
        if (!(distance <= largest)) {
            simplifier.position_neighbours(nearest[0], neighbours);
            for (const PositionNeighbour& n : neighbours) {
                distance =
                    min_ignoring_nan(distance, distance_to_triangles(simplifier, x, n.position, largest));
                if (distance <= largest) break;
            }
        }
        // An infinite distance means that no measurable triangle was found around the
        // representatives; it must not become the level's error.
        if (std::isfinite(distance) && distance > largest) largest = distance;
    };
    // A sparse pass first raises the maximum close to its end, so that most
    // items of the full pass stop at their first triangle.
    for (size_t item = first; item < end; item += kSampleStride) raise(item);
    for (size_t item = first; item < end; ++item) raise(item);
    return largest;
}

}  // namespace

LevelSnapshot::LevelSnapshot(QuadricSimplifier& simplifier, std::vector<uint32_t>& indices)
    : simplifier_(&simplifier) {
    // Must come before the copy below, which stores what remap() returns as the final
    // representatives.
    simplifier.resolve_remap();
    remap_.resize(simplifier.position_count());
    for (uint32_t p = 0; p < remap_.size(); ++p) remap_[p] = simplifier.remap(p);
    indices.clear();
    indices.reserve(simplifier.live_count() * 3);
    corners_.reserve(simplifier.live_count());
    // Dead triangles are skipped, so the snapshot numbers the live ones without gaps: live
    // triangles 0, 2 and 5 become 0, 1 and 2. `indices` holds vertex ids and corners_ position
    // ids, both in this order.
    for (size_t t = 0; t < simplifier.built_triangle_count(); ++t) {
        const auto id = static_cast<uint32_t>(t);
        if (!simplifier.live(id)) continue;
        const std::array<uint32_t, 3>& vertices = simplifier.triangle(id);
        indices.insert(indices.end(), vertices.begin(), vertices.end());
        corners_.push_back(simplifier.triangle_positions(id));
    }
}

// Packs the lists into one array by counting first. Triangles (0,1,2) and (0,2,3) give counts 2,
// 1, 2, 1, starts 0, 2, 3, 5, 6 and lists 0 1 | 0 | 0 1 | 1. Counts go one slot higher so that the
// running sum turns them into starts in place.
void LevelSnapshot::index() {
    list_starts_.assign(position_count() + 1, 0);
    for (const auto& corners : corners_)
        for (uint32_t p : corners) ++list_starts_[p + 1];
    for (size_t p = 0; p < position_count(); ++p) list_starts_[p + 1] += list_starts_[p];
    lists_.resize(corners_.size() * 3);
    // A separate write cursor per position, because adjacency() needs the starts unchanged.
    std::vector<uint32_t> filled(list_starts_.begin(), list_starts_.end() - 1);
    for (size_t t = 0; t < corners_.size(); ++t)
        for (uint32_t p : corners_[t]) lists_[filled[p]++] = static_cast<uint32_t>(t);
}

// A neighbour shared by several triangles is collected several times; sorting puts the copies side
// by side so that std::unique can drop them. The 1 is a fixed filler, not a count.
void LevelSnapshot::position_neighbours(uint32_t position, std::vector<PositionNeighbour>& out) const {
    out.clear();
    for (uint32_t t : adjacency(position))
        for (uint32_t q : corners_[t])
            if (q != position) out.push_back({q, 1});
    const auto by_position = [](const PositionNeighbour& a, const PositionNeighbour& b) {
        return a.position < b.position;
    };
    std::sort(out.begin(), out.end(), by_position);
    const auto same = [](const PositionNeighbour& a, const PositionNeighbour& b) {
        return a.position == b.position;
    };
    out.erase(std::unique(out.begin(), out.end(), same), out.end());
}

double distance_to_position_triangles(const QuadricSimplifier& simplifier, const Vec3d& point,
                                      uint32_t position, double enough) {
    return distance_to_triangles(simplifier, point, position, enough);
}

double measure_level_error_chunk(const LevelSnapshot& snapshot, size_t first, size_t end, double floor) {
    return level_error_chunk(snapshot, first, end, floor);
}

// Both divisions round up, so the last chunk may be shorter. 100000 items on 8 processors give 8
// chunks of 12500; 10000 items would give 1250 each, are raised to 4096 and make 3 chunks. Zero
// processors count as one, and zero items give zero chunks.
ErrorChunks level_error_chunks(size_t items, unsigned processors) {
    if (items == 0) return {};
    const size_t workers = std::clamp<size_t>(processors, 1, kMaxLevelErrorThreads);
    const size_t size = std::max((items + workers - 1) / workers, kMinChunkItems);
    return {size, (items + size - 1) / size};
}

// Runs a queue for a single level. The item count must match what the snapshot reports, as the
// chunks are cut from it. The index list that the snapshot fills is not used here.
Result<double> measure_level_error(QuadricSimplifier& simplifier, unsigned processors) {
    const size_t items = simplifier.position_count() + simplifier.built_triangle_count();
    std::unique_ptr<LevelErrorQueue> queue = ZEREL_TRY(LevelErrorQueue::start(items, processors));
    std::vector<uint32_t> indices;
    queue->add(std::make_unique<LevelSnapshot>(simplifier, indices));
    return queue->finish().front();
}

}  // namespace zerel
