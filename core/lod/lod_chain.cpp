// The chain builder: common preconditions, then the ordinary (quadric) or
// the cutout method, each appending levels until a stopping rule holds.
#include "core/lod/lod_chain.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "core/lod/cutout_reduction.h"
#include "core/lod/level_error_queue.h"
#include "core/lod/position_box.h"
#include "core/lod/quadric_simplifier.h"
#include "core/math/ignoring_nan.h"
#include "core/thread/step_trace.h"
#include "core/thread/usable_processors.h"
#include "core/thread/worker_pool.h"

namespace zerel {

namespace {

// L (or K) converted to f32 is above prev converted to f32 times min_reduction.
bool reduced_too_little(uint64_t count, uint64_t previous, float min_reduction) {
    // The comparison is strict: with min_reduction 0.85 and 1000 triangles before, 900 kept is too
    // little and ends the chain, while 800 goes on.
    return static_cast<float>(count) > static_cast<float>(previous) * min_reduction;
}

// `made` is told of each level as it is made, where given.
using LevelMade = std::function<void(const std::vector<uint32_t>& indices)>;

// Works in two stages: the first loop makes levels while their errors are still being measured,
// and the last loop cuts the list at the first level over the limit. Which errors arrive early
// therefore changes only how many surplus levels are made, not the chain returned.
Result<std::vector<MeshLod>> build_quadric_lods(const MeshPart& part, const LodOptions& options,
                                                double radius, unsigned processors, WorkerPool* pool,
                                                const LevelMade& made) {
    QuadricSimplifier simplifier(part.vertices, part.indices, pool);
    const double scale = simplifier.scale();
    // The simplifier's positions are divided by its scale, so the limit is too: radius 5,
    // error_scale 0.1 and scale 10 give 0.5 in model units and a bound of 0.05.
    const double bound = radius * static_cast<double>(options.error_scale) / scale;
    // Must come before the first prime: setting the bound empties the cached costs but does not
    // judge again the candidates already queued.
    simplifier.set_error_bound(bound);
    // A NaN error compares false here, so it does not end the chain.
    const auto too_coarse = [&](double measured) { return measured * scale > scale * bound; };
    // Each level's error is measured beside the collapses of the next: the
    // levels are made until the counts end the chain, and it ends earlier
    // at the first level whose error is above the limit. Once one such error
    // is in, no later level is begun.
    std::unique_ptr<LevelErrorQueue> errors = ZEREL_TRY(
        LevelErrorQueue::start(simplifier.position_count() + simplifier.built_triangle_count(), processors));
    std::vector<MeshLod> levels;
    // Counts live triangles only: those with two corners at one position after welding are left
    // out, so this can be below a third of the part's index count.
    uint64_t previous = simplifier.live_count();
    for (;;) {
        if (levels.size() >= options.max_levels) break;
        if (previous <= options.min_level_triangles) break;
        bool ended = false;
        // Only errors already in are looked at. A level still being measured gives no value and
        // does not hold up the next one.
        for (size_t i = 0; i < levels.size() && !ended; ++i) {
            const std::optional<double> measured = errors->measured(i);
            ended = measured && too_coarse(*measured);
        }
        if (ended) break;
        // Only the first call fills the queue; on later rounds it returns at once and the queue
        // carries on from the level before.
        simplifier.prime(pool);
        // The target rounds down, 1001 giving 500. The queue may run empty before that, leaving
        // more triangles than asked for; the reduction test below then decides whether the level
        // still counts.
        simplifier.collapse_until(previous / 2);
        const uint64_t live = simplifier.live_count();
        if (live == 0 || reduced_too_little(live, previous, options.min_reduction)) break;
        MeshLod level;
        // The snapshot has to be taken before the next round, whose collapses change the
        // simplifier. One add per level keeps the queue's numbering equal to the index in levels.
        errors->add(std::make_unique<LevelSnapshot>(simplifier, level.indices));
        levels.push_back(std::move(level));
        if (made) made(levels.back().indices);
        previous = live;
    }
    const std::vector<double> measured = errors->finish();
    std::vector<MeshLod> chain;
    float previous_error = 0.0f;
    for (size_t i = 0; i < levels.size(); ++i) {
        // Everything after the first level over the limit is dropped too, even a later one that
        // measured lower.
        if (too_coarse(measured[i])) break;
        MeshLod& level = levels[i];
        // Back in model units, and raised to the error before it where it measured lower: 0.02
        // followed by 0.015 is stored as 0.02 twice.
        level.error = max_ignoring_nan(static_cast<float>(measured[i] * scale), previous_error);
        previous_error = level.error;
        chain.push_back(std::move(level));
    }
    return chain;
}

// Each step starts from the pieces the last one kept, so a level's pieces are drawn from those of
// the level before it.
std::vector<MeshLod> build_cutout_lods(const MeshPart& part, const LodOptions& options, double radius,
                                       uint64_t triangles) {
    std::vector<MeshLod> chain;
    std::vector<CutoutPiece> pieces = split_cutout_pieces(part.vertices, part.indices);
    if (pieces.size() < 2) return chain;
    order_cutout_pieces(pieces, cutout_part_bounds(part.vertices));
    // Piece radii are compared with this limit directly, with no division by a scale as in the
    // quadric method.
    const double limit = radius * static_cast<double>(options.cutout_error_scale);
    double running_error = 0.0;
    uint64_t previous = triangles;
    for (;;) {
        if (chain.size() >= options.max_levels) break;
        if (previous <= options.cutout_min_level_triangles) break;
        if (pieces.size() < 2) break;
        CutoutStep step = cutout_reduction_step(pieces);
        if (step.kept.empty() || step.kept_triangles == 0 ||
            reduced_too_little(step.kept_triangles, previous, options.min_reduction)) {
            break;
        }
        // The error is the largest dropped radius so far: steps dropping 0.2, 0.3 and 0.1 give
        // 0.2, 0.3 and 0.3.
        if (step.dropped_radius > running_error) running_error = step.dropped_radius;
        if (running_error > limit) break;
        MeshLod level;
        // Reads the kept pieces, so it must run before they are moved into the next round's list.
        level.indices = cutout_level_indices(step.kept, part.indices);
        level.error = static_cast<float>(running_error);
        chain.push_back(std::move(level));
        previous = step.kept_triangles;
        pieces = std::move(step.kept);
    }
    return chain;
}

// A part large enough for its first queue to be filled by several threads.
bool primes_in_parallel(const MeshPart& part) { return part.vertices.size() >= kParallelPrimePositions; }

// build_part_lods with the pool (or none) that fills a large part's first queue.
Result<std::vector<MeshLod>> build_part_lods_on(const MeshPart& part, const LodOptions& options, bool cutout,
                                                unsigned processors, WorkerPool* pool,
                                                const LevelMade& made = {}) {
    const uint64_t triangles = part.indices.size() / 3;
    // Even with a minimum of 0 in the options, a part needs two triangles to get levels.
    const uint64_t threshold =
        std::max<uint64_t>(cutout ? options.cutout_min_triangles : options.min_triangles, 2);
    if (triangles < threshold) return std::vector<MeshLod>{};
    if (part.vertices.empty()) return std::vector<MeshLod>{};
    const double radius = part_bounding_radius(part);
    // Written as a negation so that a NaN radius is turned away along with zero.
    if (!(radius > 0.0)) return std::vector<MeshLod>{};
    // The cutout method runs on the calling thread alone and does not report its levels through
    // made.
    if (cutout) return build_cutout_lods(part, options, radius, triangles);
    return build_quadric_lods(part, options, radius, processors, pool, made);
}

}  // namespace

bool is_cutout_material(const Material& material) {
    return material.alpha_cutoff > 0.0f || material.stochastic_opacity;
}

double part_bounding_radius(const MeshPart& part) {
    const PositionBox box = position_box(part.vertices);
    const float dx = box.extent(0);
    const float dy = box.extent(1);
    const float dz = box.extent(2);
    const float radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f;
    return static_cast<double>(radius);
}

// The triangle list is one longer than the errors: a part of 1000 with levels of 500 and 240 gives
// three counts and two errors. An empty chain reports None whichever method was chosen.
LodReport make_lod_report(const MeshPart& part, const std::vector<MeshLod>& chain, bool cutout) {
    LodReport report;
    report.name = part.name;
    report.triangles.push_back(part.indices.size() / 3);
    for (const MeshLod& level : chain) {
        report.triangles.push_back(level.indices.size() / 3);
        report.errors.push_back(level.error);
    }
    report.method = chain.empty() ? LodMethod::None : (cutout ? LodMethod::Cutout : LodMethod::Quadric);
    return report;
}

Result<std::vector<MeshLod>> build_part_lods(const MeshPart& part, const LodOptions& options, bool cutout,
                                             unsigned processors) {
    if (processors == 0) processors = usable_processors();
    std::unique_ptr<WorkerPool> pool;
    // The calling thread works too, hence one thread fewer in the pool. Without a pool the first
    // queue is filled serially, with the same result.
    if (processors > 1 && !cutout && primes_in_parallel(part)) {
        pool = ZEREL_TRY(build_worker_pool(processors - 1));
    }
    return build_part_lods_on(part, options, cutout, processors, pool.get());
}

std::vector<Result<std::vector<MeshLod>>> build_parts_lods(std::span<const MeshPart> parts,
                                                           const LodOptions& options,
                                                           const std::vector<bool>& cutout,
                                                           unsigned processors, const LodLevelMade& made) {
    if (processors == 0) processors = usable_processors();
    // Each slot starts as an empty chain and is then written by the one thread that builds that
    // part, so the results need no lock and keep the order of the parts.
    std::vector<Result<std::vector<MeshLod>>> chains(parts.size(), std::vector<MeshLod>{});
    // The collapses of one part run one after another, each level starting
    // from the one before: separate parts share the processors, and so do
    // the first queue's rings of a large part.
    bool large = false;
    for (size_t i = 0; i < parts.size(); ++i) large = large || (!cutout[i] && primes_in_parallel(parts[i]));
    std::unique_ptr<WorkerPool> pool;
    // With small parts only, threads beyond one per part would idle: 16 processors and 3 parts use
    // 3 threads. One large ordinary part is reason enough for all 16.
    const size_t threads = large ? processors : std::min<size_t>(processors, parts.size());
    if (threads > 1) {
        // A pool that cannot start is no error here: the parts are then built one after another on
        // the calling thread.
        if (auto built = build_worker_pool(threads - 1); built.ok()) pool = std::move(built).value();
    }
    auto build_range = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const StepPiece piece("lod-parts");
            LevelMade part_made;
            // Left empty when the caller gave no callback, so that the test for one further down
            // still works. With a pool, calls for different parts can come from several threads at
            // once, so the callback must allow for that.
            if (made) part_made = [&made, i](const std::vector<uint32_t>& indices) { made(i, indices); };
            // A large part uses this same pool from inside a job of it, so parallel_for has to
            // accept nested calls.
            chains[i] = build_part_lods_on(parts[i], options, cutout[i], processors, pool.get(), part_made);
        }
    };
    if (pool && parts.size() > 1) {
        pool->parallel_for(parts.size(), 1, build_range);
    } else {
        build_range(0, parts.size());
    }
    return chains;
}

Result<std::vector<LodReport>> generate_model_lods(ModelAsset& model, const LodOptions& options,
                                                   unsigned processors) {
    // Starts with an empty chain per part; a rigged model keeps these, which clears its levels
    // below.
    std::vector<std::vector<MeshLod>> chains(model.parts.size());
    std::vector<bool> cutout;
    for (const MeshPart& part : model.parts) cutout.push_back(is_cutout_material(part.material));
    if (!model.rig) {
        std::vector<Result<std::vector<MeshLod>>> built =
            build_parts_lods(model.parts, options, cutout, processors);
        // Returns the error of the first failed part in order, while the model is still untouched.
        for (size_t i = 0; i < built.size(); ++i) chains[i] = ZEREL_TRY(std::move(built[i]));
    }
    std::vector<LodReport> reports;
    for (size_t i = 0; i < chains.size(); ++i)
        reports.push_back(make_lod_report(model.parts[i], chains[i], cutout[i]));
    // Comes after the reports, which read the chains that are moved away here.
    for (size_t i = 0; i < chains.size(); ++i) model.parts[i].lods = std::move(chains[i]);
    return reports;
}

}  // namespace zerel
