// Closest points on triangles by region tests, item distances, and the split
// of the items over worker threads.
#include "core/lod/level_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/math/ignoring_nan.h"
#include "core/thread/named_thread.h"
#include "core/thread/step_trace.h"

namespace zerel {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr size_t kMinChunkItems = 4096;
constexpr unsigned kMaxErrorWorkers = 8;
// Every this many items are measured ahead of the rest.
constexpr size_t kSampleStride = 61;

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

}  // namespace

double distance_to_position_triangles(const QuadricSimplifier& simplifier, const Vec3d& point,
                                      uint32_t position, double enough) {
    double best = kInfinity;
    for (uint32_t t : simplifier.adjacency(position)) {
        if (!simplifier.live(t)) continue;
        const auto& corners = simplifier.triangle_positions(t);
        const Vec3d& a = simplifier.position(corners[0]);
        const Vec3d& b = simplifier.position(corners[1]);
        const Vec3d& c = simplifier.position(corners[2]);
        const Vec3d offset = point - closest_point_on_triangle(point, a, b, c);
        const double distance = std::sqrt(dot(offset, offset));
        if (distance <= enough) return distance;
        if (distance < best) best = distance;
    }
    return best;
}

double measure_level_error_chunk(const QuadricSimplifier& simplifier, size_t first, size_t end) {
    const StepPiece piece("lod-level-error");
    const size_t positions = simplifier.position_count();
    std::vector<PositionNeighbour> neighbours;
    double largest = 0.0;
    // The largest distance over the items, whatever their order: an item's
    // ring is walked only when its representatives leave it above the
    // running maximum, and then its own distance is all it can raise it to.
    const auto raise = [&](size_t item) {
        Vec3d x;
        uint32_t nearest[3];
        uint32_t nearest_count = 0;
        if (item < positions) {
            const auto p = static_cast<uint32_t>(item);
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
            for (uint32_t corner : corners) nearest[nearest_count++] = simplifier.remap(corner);
        }
        // An item counts only while its distance could still raise the
        // running maximum: a triangle no farther than that ends its walk.
        double distance = kInfinity;
        for (uint32_t i = 0; i < nearest_count && !(distance <= largest); ++i) {
            distance = min_ignoring_nan(distance,
                                        distance_to_position_triangles(simplifier, x, nearest[i], largest));
        }
        // The ring around the first representative likewise.
        if (!(distance <= largest)) {
            simplifier.position_neighbours(nearest[0], neighbours);
            for (const PositionNeighbour& n : neighbours) {
                distance = min_ignoring_nan(
                    distance, distance_to_position_triangles(simplifier, x, n.position, largest));
                if (distance <= largest) break;
            }
        }
        if (std::isfinite(distance) && distance > largest) largest = distance;
    };
    // A sparse pass first raises the maximum close to its end, so that most
    // items of the full pass stop at their first triangle.
    for (size_t item = first; item < end; item += kSampleStride) raise(item);
    for (size_t item = first; item < end; ++item) raise(item);
    return largest;
}

ErrorChunks level_error_chunks(size_t items, unsigned processors) {
    if (items == 0) return {};
    const size_t workers = std::clamp<size_t>(processors, 1, kMaxErrorWorkers);
    const size_t size = std::max((items + workers - 1) / workers, kMinChunkItems);
    return {size, (items + size - 1) / size};
}

Result<double> measure_level_error(QuadricSimplifier& simplifier, unsigned processors) {
    simplifier.resolve_remap();
    const size_t items = simplifier.position_count() + simplifier.built_triangle_count();
    const ErrorChunks chunks = level_error_chunks(items, processors);
    if (chunks.count <= 1) return measure_level_error_chunk(simplifier, 0, items);

    std::vector<double> results(chunks.count, 0.0);
    std::vector<NamedThread> workers;
    workers.reserve(chunks.count);
    const QuadricSimplifier& reader = simplifier;
    for (size_t i = 0; i < chunks.count; ++i) {
        const size_t first = i * chunks.size;
        const size_t end = std::min(first + chunks.size, items);
        auto worker =
            NamedThread::spawn(fmt::format("zerel-lod-error-{}", i), [&reader, &results, i, first, end] {
                results[i] = measure_level_error_chunk(reader, first, end);
            });
        if (!worker.ok()) {
            for (auto& started : workers) started.join();
            return std::move(worker).error().context("Starting a level-error worker");
        }
        workers.push_back(std::move(worker).value());
    }
    double largest = 0.0;
    for (size_t i = 0; i < chunks.count; ++i) {
        workers[i].join();
        if (results[i] > largest) largest = results[i];
    }
    return largest;
}

}  // namespace zerel
