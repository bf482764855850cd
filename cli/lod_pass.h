// The levels-of-detail pass over one model asset file: levels removed or
// rebuilt for every part (cutout parts as found by the scene scan or their own
// material), stand-ins baked for the alpha-tested parts, and the file written
// back in the encoding it was read in.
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
#include "core/standin/standin_bake.h"

namespace zerel::cli {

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
