// The geometric error of a level just simplified: the largest distance from a
// collapsed position, or from a triangle centroid of the part as built, to
// the live triangles around the positions that now stand for it.
#pragma once

#include <cstddef>
#include <limits>

#include "core/lod/quadric_simplifier.h"
#include "core/result.h"

namespace zerel {

// Smallest distance from `point` to the live triangles in the adjacency list
// of `position`; infinity when there is none. The walk stops at the first
// triangle no farther than `enough` and gives its distance: a caller after
// the largest of such minima needs no more than that.
double distance_to_position_triangles(const QuadricSimplifier& simplifier, const Vec3d& point,
                                      uint32_t position,
                                      double enough = -std::numeric_limits<double>::infinity());

// Largest finite item distance over items [first, end): items below the
// position count are positions, the rest the part's triangles as built.
// The remap list must be resolved.
double measure_level_error_chunk(const QuadricSimplifier& simplifier, size_t first, size_t end);

// Resolves the remap list, then measures all items on up to min(processors, 8)
// worker threads in chunks of at least 4096 items. Normalised units. Fails
// only when a worker thread cannot be started.
Result<double> measure_level_error(QuadricSimplifier& simplifier, unsigned processors);

// The chunk size and count for `items` items on `processors` processors.
struct ErrorChunks {
    size_t size = 0;
    size_t count = 0;
};
ErrorChunks level_error_chunks(size_t items, unsigned processors);

}  // namespace zerel
