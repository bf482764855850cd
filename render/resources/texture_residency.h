// Texture budget and residency: which images of a scene go to which map type, the resident edge of
// every image planned against a byte budget, the two material samplers and the report line.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "render/gpu/gpu.h"

namespace zerel {
struct Scene;
}

namespace zerel::render {

inline constexpr size_t kMapTypeCount = 5;
// "base_color", "normal", "metallic_roughness", "emissive", "occlusion".
std::string_view map_type_name(size_t map_type);

// The budget and edge limit the renderer plans every material array with.
inline constexpr uint64_t kTextureBudget = 805'306'368;
inline constexpr uint32_t kRequestedMaxEdge = 8192;

// Texels of a full mip chain of edge s: s² + (s/2)² + ... + 1.
uint64_t mip_chain_texels(uint32_t edge);

struct LayerRequest {
    uint32_t largest_side = 0;
    bool high_precision = false;
};

struct LayerAssignment {
    uint32_t tier = 0;  // 0 shared, 1 secondary
    uint32_t layer = 0;
    bool operator==(const LayerAssignment&) const = default;
};

struct ResidencyPlan {
    std::vector<LayerAssignment> assignments;  // in request order
    uint32_t shared_edge = 1;
    uint32_t secondary_edge = 1;
    uint32_t shared_layers = 1;  // with the reserved layer 0
    uint32_t secondary_layers = 0;
    bool shared_high_precision = false;
    bool secondary_high_precision = false;
    // Mip levels lost over all requests and the bytes of both arrays.
    uint64_t loss = 0;
    uint64_t bytes = 0;
};

Result<ResidencyPlan> plan_texture_residency(std::span<const LayerRequest> requests, uint32_t max_edge,
                                             uint64_t budget, bool secondary_allowed);

// The edge of a single-tier array of `images` (largest side, high precision) with no reserved layer.
Result<uint32_t> plan_image_array_size(std::span<const LayerRequest> images, uint32_t device_max_layers,
                                       uint32_t device_max_edge, uint64_t budget, uint32_t max_edge);

// A (map type, path) pair the scene does not name itself: the stand-in images of model levels.
using ExtraTexture = std::pair<size_t, std::string>;

struct MapImageSets {
    std::set<std::string> hero;
    std::set<std::string> shared;
};

Result<MapImageSets> collect_map_images(const Scene& scene, std::span<const ExtraTexture> extra,
                                        size_t map_type);

// `error` of a material texture that does not read, named by its path, the map it fills and the
// first object whose material names it there.
Error texture_use_error(Error error, const Scene& scene, size_t map_type, const std::string& path);

struct MaterialSamplers {
    gpu::Sampler repeating;  // binding 1, anisotropic
    gpu::Sampler secondary;  // binding 11, trilinear
};
MaterialSamplers create_material_samplers(gpu::Device& device);

struct ResidencyReportRow {
    std::string path;
    std::string map;
    std::string tier;  // "hero", "secondary" or "shared"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t edge = 0;
    bool high_precision = false;
};

// The line written when a set is installed with images below their authored size, else none.
std::optional<std::string> residency_report_line(std::span<const ResidencyReportRow> rows);

}  // namespace zerel::render
