// Turning scene objects into their packed GPU records: `pack_object_record`,
// the layered-material table, and the per-record hashes that drive uploads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/records/object.h"
#include "render/scene/gpu_records.h"

namespace zerel {

// Project path → texture-array layer, one map per material map type.
using TextureLayerMap = std::map<std::string, uint32_t, std::less<>>;
struct TextureLayerMaps {
    TextureLayerMap albedo;
    TextureLayerMap normal;
    TextureLayerMap material;  // metallic-roughness and splat maps
    TextureLayerMap emissive;
    TextureLayerMap occlusion;  // occlusion and height maps
};

// The layer of an optional texture path as a record float; 0 = no texture.
float texture_layer(const TextureLayerMap& map, const std::optional<std::string>& path);

// What the packed scene needs of an imported mesh part: its object-space box
// and the finest level's first BVH slot, first triangle and triangle count.
struct MeshTableEntry {
    Vec3 min;
    Vec3 max;
    uint32_t first_node = 0;
    uint32_t first_triangle = 0;
    uint32_t triangle_count = 0;
};
using MeshTable = std::map<std::pair<std::string, uint64_t>, MeshTableEntry>;

// The part of an alpha-split placement the object record carries.
struct SplitGeometry {
    uint32_t first_node = 0;
    uint32_t first_record_slot = 0;
    uint32_t test_geometry_count = 0;
};

struct PackContext {
    std::span<const MaterialLayers* const> layered_materials;
    const MeshTable* meshes = nullptr;
    const std::map<uint32_t, SplitGeometry>* splits = nullptr;  // by object id
    bool path_trace = false;
    std::optional<uint32_t> selection;
    const TextureLayerMaps* layers = nullptr;
};

// u and v each clamped to 0..1, fractional part, × 65535, rounded, u | v << 16.
uint32_t pack_uv_offset(const Float2& offset);

// The mesh table key of an object: its model path, with "#<id>" for an animated object.
std::string mesh_cache_key(const Object& object);

// Draw k = 0 is the object itself, k ≥ 1 its instance k − 1.
Mat4 draw_model_matrix(const Object& object, size_t k);

PackedObject pack_object_record(const Object& object, size_t k, const PackContext& context);

// Distinct `layers` records of drawn objects, in first-seen order.
std::vector<const MaterialLayers*> unique_layered_materials(std::span<const Object> objects);

// The 14 rows of every layered material, in list order.
std::vector<Vec4> material_layer_rows(std::span<const MaterialLayers* const> materials,
                                      const TextureLayerMaps& layers);
// SipHash-1-3 of the rows' bytes; 0 when there are none.
uint64_t material_layers_hash(std::span<const Vec4> rows);

// The walk record of an object record: its fields the walks read, as the shaders read them from it.
WalkRecord walk_record(const ObjectRecord& record);

uint64_t instance_record_hash(uint64_t index, const ObjectRecord& record);
// Only what the hardware instances depend on: placement, geometry, shape and traced flags.
uint64_t instance_rt_key_hash(uint64_t index, const ObjectRecord& record);

}  // namespace zerel
