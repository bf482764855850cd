// Level-of-detail chains of mesh parts: coarser triangle lists over a part's
// own vertices, finest first, each about half the one before, with a
// geometric error that never decreases. Ordinary parts are simplified by
// quadric edge collapse; cutout parts drop whole pieces in pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

struct LodOptions {
    uint64_t min_triangles = 512;        // ordinary parts with fewer get no levels
    uint64_t min_level_triangles = 256;  // a chain goes on only while the last level has more
    uint64_t max_levels = 6;
    uint64_t cutout_min_triangles = 64;
    uint64_t cutout_min_level_triangles = 16;
    float error_scale = 0.1f;  // error limit, fraction of the bounding radius
    float cutout_error_scale = 0.5f;
    float min_reduction = 0.85f;  // a level keeping more than this fraction ends the chain
};

enum class LodMethod : uint8_t { Quadric = 0, Cutout = 1, None = 2 };

struct LodReport {
    std::string name;
    std::vector<uint64_t> triangles;  // the part's own count, then each level's
    std::vector<float> errors;        // each level's error
    LodMethod method = LodMethod::None;
};

// Alpha-tested: alpha_cutoff above 0 (a NaN is not) or stochastic opacity.
bool is_cutout_material(const Material& material);

// Half the diagonal of the part's position box, computed in f32.
double part_bounding_radius(const MeshPart& part);

// The report of a part given its new chain.
LodReport make_lod_report(const MeshPart& part, const std::vector<MeshLod>& chain, bool cutout);

// The chain of one part, finest first, possibly empty; the part is only read.
// `processors` sets how many threads may measure level errors and fill a
// large part's first queue (0: all the machine has); the chain does not
// depend on it. Fails only when a worker thread cannot be started.
Result<std::vector<MeshLod>> build_part_lods(const MeshPart& part, const LodOptions& options, bool cutout,
                                             unsigned processors = 0);

// Told of each simplified level of part `part` as its chain makes it, before
// its error is in (the chain may still end before it), on the thread that
// builds that chain.
using LodLevelMade = std::function<void(size_t part, const std::vector<uint32_t>& indices)>;

// The chains of several parts, `cutout[i]` choosing the method of part i,
// built side by side: one part per processor at a time, each with the level
// error workers `processors` allows. Each result is what build_part_lods
// gives for that part alone.
std::vector<Result<std::vector<MeshLod>>> build_parts_lods(std::span<const MeshPart> parts,
                                                           const LodOptions& options,
                                                           const std::vector<bool>& cutout,
                                                           unsigned processors = 0,
                                                           const LodLevelMade& made = {});

// Replaces the levels of every part (none for a rigged model) and reports
// each part in order. Fails only as build_part_lods does; the model is then
// left with the levels it had.
Result<std::vector<LodReport>> generate_model_lods(ModelAsset& model, const LodOptions& options,
                                                   unsigned processors = 0);

}  // namespace zerel
