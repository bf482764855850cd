// The levels-of-detail pass over one model asset file: levels removed or
// rebuilt for every part (cutout parts as found by the scene scan or their own
// material), the file written back in the encoding it was read in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/lod/lod_chain.h"
#include "core/records/material.h"
#include "core/result.h"

namespace zerel::cli {

// The stand-in baker's settings as the levels-of-detail command fills them.
struct StandInOptions {
    enum class Kind { Planes, Shell };
    uint64_t min_triangles = 64;
    Kind kind = Kind::Planes;
    uint32_t first_count = 3;   // vertical cards V, or sectors S
    uint32_t second_count = 1;  // horizontal slices H, or bands B
    uint32_t atlas_size = 2048;
    uint32_t further_setting = 2;  // the baker's own, passed through unchanged
    bool operator==(const StandInOptions&) const = default;
};

// (canonical model asset path, part index) → the material of the first scene
// object that draws that part alpha-tested.
using AlphaTestedParts = std::map<std::pair<std::filesystem::path, uint64_t>, Material>;

enum class PartLodKind { Simplified, Cards, Skipped };
std::string_view part_lod_kind_name(PartLodKind kind);
PartLodKind part_lod_kind(LodMethod method);

struct PartLodReport {
    std::string name;
    std::vector<uint64_t> triangles;  // the part's own count, then each level's
    std::vector<float> errors;
    PartLodKind kind = PartLodKind::Skipped;
};

// Filled by the stand-in baker.
struct StandInReport {
    std::string name;
    uint64_t part_index = 0;
    uint64_t source_triangles = 0;
    uint64_t cards = 0;
    uint64_t standin_triangles = 0;
    float source_coverage = 0;
    float standin_coverage = 0;
    float standin_error = 0;
    float texel = 0;
    float colour[3] = {0, 0, 0};
};

struct LodPassReport {
    std::vector<PartLodReport> parts;  // empty for clear and for stand-ins only
    std::vector<StandInReport> standins;
    bool rigged = false;
};

struct LodPassFlags {
    bool clear = false;
    bool standins_only = false;
    bool standins = true;
};

// Rewrites the file at `path` (whose content is `bytes`); every failure
// leaves the file as it was.
Result<LodPassReport> run_lod_pass(const std::filesystem::path& path, const std::filesystem::path& project,
                                   const LodPassFlags& flags, const LodOptions& lod_options,
                                   const AlphaTestedParts& alpha_tested_parts,
                                   const StandInOptions& standin_options, std::string_view bytes);

}  // namespace zerel::cli
