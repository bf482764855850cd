// Stand-in baking: detailed (usually alpha-tested) parts of one model replaced
// by a handful of textured cards sharing one square atlas. The caller picks
// the parts, decodes their textures and writes the two images; the baker
// touches no file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/result.h"
#include "core/standin/standin_cards.h"
#include "core/standin/standin_packing.h"
#include "core/standin/standin_tree.h"

namespace zerel {

struct StandInOptions {
    uint64_t min_triangles = 64;  // below 3 acts as 2
    StandInKind kind = StandInKind::Planes;
    uint32_t around_count = 3;   // Planes: vertical cards; Shell: sectors (at least 3)
    uint32_t along_count = 1;    // Planes: horizontal slices; Shell: bands (at least 1)
    uint32_t atlas_size = 2048;  // a power of two in 64..=8192
    uint32_t texel_samples = 2;  // n x n sub-samples per texel
    bool operator==(const StandInOptions&) const = default;
};

// One part to bake, in the caller's order.
struct StandInSource {
    std::string source_texture;
    StandInMaterial material;
    uint64_t part = 0;  // below the model's part count
};

struct BakedStandIn {
    uint64_t part = 0;
    std::vector<uint32_t> indices;
    std::vector<MeshVertex> vertices;
    std::string albedo;
    std::string source;
    std::string normal;
    float depth = 0;  // world units of the normal image's full depth
    float error = 0;
};

struct StandInReport {
    std::string name;
    uint64_t part_index = 0;
    uint64_t source_triangles = 0;
    uint64_t source_pieces = 0;
    uint64_t standin_triangles = 0;
    float source_coverage = 0;
    float standin_coverage = 0;
    float error = 0;
    float texel_size = 0;
    Vec3 colour_ratio;
};

struct StandInBake {
    std::vector<BakedStandIn> standins;
    std::vector<uint8_t> albedo_rgba8;  // atlas_size x atlas_size texels, row 0 first
    std::vector<uint8_t> normal_rgba8;
    uint64_t atlas_size = 0;
    std::vector<StandInReport> reports;
};

// Bakes every source that qualifies; sources that cannot get a stand-in are
// skipped silently. `workers` 0 uses the machine's processors (at most 8);
// the result does not depend on it.
Result<StandInBake> bake_standins(const ModelAsset& model, std::span<const StandInSource> sources,
                                  const StandInOptions& options, std::string_view albedo_path,
                                  std::string_view normal_path, unsigned workers = 0);

// Connected pieces of a part's triangles (vertices joined by shared indices).
uint64_t count_source_pieces(std::span<const uint32_t> indices, size_t vertex_count);

// The stand-in mesh of a part's charts: grid vertices with their atlas
// coordinates and two triangles per quad, chart after chart.
struct StandInMesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};
StandInMesh build_standin_mesh(std::span<const StandInChart> charts,
                               std::span<const ChartPlacement> placements, uint32_t atlas_size);

}  // namespace zerel
