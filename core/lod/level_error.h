// The geometric error of a level just simplified: the largest distance from a
// collapsed position, or from a triangle centroid of the part as built, to
// the live triangles around the positions that now stand for it.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "core/lod/quadric_simplifier.h"
#include "core/result.h"

namespace zerel {

// What a level's error reads of the state that collapses change, copied as
// the level is done, so that the next level's collapses go on while it is
// measured: the resolved remap list and the positions of the live triangles.
// The positions and the part as built are read from the simplifier, which
// never changes them once built: it must outlive the snapshot.
class LevelSnapshot {
public:
    // Resolves the simplifier's remap list, then copies; `indices` gets the
    // level's triangle list (current_indices) from the same walk.
    LevelSnapshot(QuadricSimplifier& simplifier, std::vector<uint32_t>& indices);

    // Lists each position's live triangles; once, before the first measurement.
    void index();

    // The state as the simplifier's accessors of the same names give it.
    size_t position_count() const { return simplifier_->position_count(); }
    const Vec3d& position(uint32_t id) const { return simplifier_->position(id); }
    bool used(uint32_t position) const { return simplifier_->used(position); }
    uint32_t remap(uint32_t position) const { return remap_[position]; }
    size_t built_triangle_count() const { return simplifier_->built_triangle_count(); }
    std::optional<std::array<uint32_t, 3>> built_triangle(size_t t) const {
        return simplifier_->built_triangle(t);
    }
    // Triangles are numbered among the live ones.
    bool live(uint32_t) const { return true; }
    const std::array<uint32_t, 3>& triangle_positions(uint32_t t) const { return corners_[t]; }
    std::span<const uint32_t> adjacency(uint32_t position) const {
        return std::span(lists_).subspan(list_starts_[position],
                                         list_starts_[position + 1] - list_starts_[position]);
    }
    // The simplifier's neighbours, by position; the measure reads no shared counts, none are kept.
    void position_neighbours(uint32_t position, std::vector<PositionNeighbour>& out) const;

private:
    const QuadricSimplifier* simplifier_;
    std::vector<uint32_t> remap_;
    std::vector<std::array<uint32_t, 3>> corners_;
    std::vector<uint32_t> list_starts_;
    std::vector<uint32_t> lists_;
};

// Smallest distance from `point` to the live triangles in the adjacency list
// of `position`; infinity when there is none. The walk stops at the first
// triangle no farther than `enough` and gives its distance: a caller after
// the largest of such minima needs no more than that.
double distance_to_position_triangles(const QuadricSimplifier& simplifier, const Vec3d& point,
                                      uint32_t position,
                                      double enough = -std::numeric_limits<double>::infinity());

// Largest finite item distance over items [first, end), or `floor` when
// larger: items below the position count are positions, the rest the part's
// triangles as built. A floor no larger than the level's error (that of
// another chunk) lets items stop sooner and leaves the largest over all
// chunks as it is. The snapshot must be indexed.
double measure_level_error_chunk(const LevelSnapshot& snapshot, size_t first, size_t end, double floor = 0.0);

// Resolves the remap list, then measures all items on up to min(processors, 8)
// threads in chunks of at least 4096 items. Normalised units. Fails
// only when a worker thread cannot be started.
Result<double> measure_level_error(QuadricSimplifier& simplifier, unsigned processors);

// The most threads that measure one part's levels at once.
inline constexpr unsigned kMaxLevelErrorThreads = 8;

// The chunk size and count for `items` items on `processors` processors.
struct ErrorChunks {
    size_t size = 0;
    size_t count = 0;
};
ErrorChunks level_error_chunks(size_t items, unsigned processors);

}  // namespace zerel
