// The material texture set uploaded in one go: per map type the shared and the second array, the
// samplers, the "Material layers" buffer and the "Material textures" bind group, with the path →
// slot maps the packed records read and the residency report rows.
#pragma once

#include <array>
#include <filesystem>
#include <span>

#include "core/result.h"
#include "render/resources/material_arrays.h"
#include "render/resources/texture_residency.h"
#include "render/scene/packed_records.h"

namespace zerel {
struct Scene;
}

namespace zerel::render {

inline constexpr uint64_t kMaterialLayersBytes = 57'344;

struct MaterialTextureSet {
    // Shared arrays of map types 0 to 4, then the second arrays: index tier × 5 + map type.
    std::array<MaterialMapArray, 10> arrays{};
    MaterialSamplers samplers;
    gpu::Buffer material_layers;  // "Material layers"
    gpu::BindGroup bind_group;    // "Material textures"
    TextureLayerMaps layers;      // path → slot per map kind
    std::vector<ResidencyReportRow> report;
    uint64_t budget = 0;
    uint32_t max_side = 0;
};

// Every texture of the scene (and the extra stand-in textures) decoded and written now; slots 1..64
// address the shared array, 65 + n layer n of the second array (the hero image, or the secondary
// tier). Any failure releases what was created and leaves nothing behind.
Result<MaterialTextureSet> build_material_texture_set(gpu::Device& device, gpu::BindGroupLayout layout,
                                                      const Scene& scene, std::span<const ExtraTexture> extra,
                                                      const std::filesystem::path& project_root,
                                                      uint64_t budget, uint32_t requested_edge);

// Creates the samplers and the "Material layers" buffer of a set whose arrays exist, and binds them all.
void bind_material_texture_set(gpu::Device& device, gpu::BindGroupLayout layout, MaterialTextureSet& set,
                               std::string_view label);

void destroy_material_texture_set(gpu::Device& device, const MaterialTextureSet& set);

// The map-kind table of a slot map: albedo, normal, material, emissive, occlusion.
TextureLayerMap& layer_map(TextureLayerMaps& maps, size_t map_type);

// Whether any map has a texture in the second arrays (slot 65 on).
bool uses_second_arrays(const TextureLayerMaps& maps);

// One array straight from decoded images, one layer each (at least one layer), at the planned edge;
// 16-bit float texels when any image has more than 8 bits per channel.
MaterialMapArray build_image_array(gpu::Device& device, std::vector<Image> images, uint32_t edge,
                                   gpu::TextureFormat format);

// Writes every level of a chain into one layer of an array, counting the bytes with the throttle.
class UploadThrottle;
void write_mip_chain(gpu::Device& device, const MaterialMapArray& array, uint32_t layer,
                     const std::vector<struct MipLevel>& chain, UploadThrottle& throttle);

}  // namespace zerel::render
