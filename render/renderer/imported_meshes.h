// Imported model meshes: per distinct (mesh key, part) the raster vertex and index buffers, the
// triangles and BVH of every level in the shared lists, and the mesh cache that keeps the GPU
// buffers of unchanged meshes across uploads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/model/model_asset.h"
#include "core/records/object.h"
#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/renderer/builtin_meshes.h"
#include "render/renderer/lod_selection.h"
#include "render/renderer/scene_state.h"
#include "render/scene/bvh.h"
#include "render/scene/packed_records.h"

namespace zerel::render {

struct ImportedMeshLevel {
    std::optional<std::string> standin_albedo;
    std::optional<std::string> standin_source;
    std::optional<std::string> standin_normal;
    float standin_depth = 0.0f;
    uint32_t first_node = 0;
    uint32_t first_triangle = 0;
    uint32_t triangle_count = 0;
    uint32_t first_index = 0, end_index = 0;
    uint64_t identity = 0;  // 0 for animated meshes
    float error = 0.0f;
};

// A mesh's prepared geometry: per level its triangles and binary BVH, kept for re-placement.
struct PreparedLevel {
    std::vector<TriangleRecord> triangles;
    std::vector<Node> bvh;
};

// GPU buffers destroyed with the last mesh that holds them.
struct SharedMeshBuffers {
    SharedMeshBuffers(gpu::Device& device, MeshBuffers buffers) : device(device), buffers(buffers) {}
    ~SharedMeshBuffers() { destroy_mesh_buffers(device, buffers); }
    gpu::Device& device;
    MeshBuffers buffers;
};

struct ImportedMesh {
    std::vector<ImportedMeshLevel> levels;
    std::vector<PreparedLevel> prepared;
    std::shared_ptr<SharedMeshBuffers> buffers;
    uint32_t finest_first_node = 0, finest_first_triangle = 0, finest_triangles = 0, finest_node_slots = 0;
    Vec3 min, max;
    std::optional<AnimationState> animation;
};

using ModelMap = std::map<std::string, std::shared_ptr<const ModelAsset>, std::less<>>;
using MeshKey = std::pair<std::string, uint64_t>;

struct MeshCacheEntry {
    std::shared_ptr<const ModelAsset> asset;  // compared by identity
    std::shared_ptr<ImportedMesh> mesh;
    std::chrono::steady_clock::time_point last_used;
};
using MeshCache = std::map<MeshKey, MeshCacheEntry>;

struct ImportedMeshSet {
    MeshGeometry geometry;
    std::vector<uint32_t> animated_ids;
    ModelMap models;
    std::map<MeshKey, std::shared_ptr<ImportedMesh>> meshes;
    MeshCache cache;
    bool levels_uploaded = true;

    // The packed records' view of the set: bounds and the finest level's placement.
    MeshTable mesh_table() const;
    // The level lists of multi-level meshes, for the level-of-detail tables.
    std::map<MeshKey, std::vector<LodLevel>> lod_levels(const TextureLayerMaps& layers) const;
};

inline constexpr std::chrono::seconds kMeshCacheKeep{120};

// The set for `objects`; on error nothing of `previous` changes.
Result<ImportedMeshSet> upload_imported_meshes(
    gpu::Device& device, std::span<const Object> objects, const ModelMap& models, const MeshCache& previous,
    bool levels_uploaded, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// One triangle record per index triple (a trailing incomplete triple is ignored), with a box each.
std::vector<BvhBox> gather_mesh_triangles(std::span<const MeshVertex> vertices,
                                          std::span<const uint32_t> indices,
                                          std::vector<TriangleRecord>& triangles);

std::vector<uint32_t> model_mesh_object_ids(std::span<const Object> objects);

// The limit checks on the shared lists: the triangle message with its four figures, then the BVH message.
Status check_mesh_storage(const gpu::Limits& limits, uint64_t triangles, uint64_t nodes);

}  // namespace zerel::render
