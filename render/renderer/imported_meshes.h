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
#include "core/model/traced_geometry.h"
#include "core/records/object.h"
#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/lib/environment.h"
#include "render/renderer/builtin_meshes.h"
#include "render/renderer/lod_selection.h"
#include "render/renderer/scene_state.h"
#include "render/scene/alpha_split.h"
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
    BvhNodes bvh;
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

// Alpha grids of the cutout textures by path; shared, and a new object only when they change.
using AlphaGridMap = std::map<std::string, AlphaGrid, std::less<>>;

struct SplitIndexLess {
    bool operator()(const std::pair<AlphaCutout, uint32_t>& a,
                    const std::pair<AlphaCutout, uint32_t>& b) const {
        if (AlphaCutoutLess{}(a.first, b.first)) return true;
        if (AlphaCutoutLess{}(b.first, a.first)) return false;
        return a.second < b.second;
    }
};
// (cutout, level index) → where that level's split sits in the shared triangle list.
using SplitIndex = std::map<std::pair<AlphaCutout, uint32_t>, SplitPlacement, SplitIndexLess>;

struct SplitCacheKey {
    AlphaCutout cutout;
    uint32_t level = 0;
    uint64_t record_budget = 0;
    bool proxy_wanted = false;
};
struct SplitCacheKeyLess {
    bool operator()(const SplitCacheKey& a, const SplitCacheKey& b) const {
        if (AlphaCutoutLess{}(a.cutout, b.cutout)) return true;
        if (AlphaCutoutLess{}(b.cutout, a.cutout)) return false;
        return std::tie(a.level, a.record_budget, a.proxy_wanted) <
               std::tie(b.level, b.record_budget, b.proxy_wanted);
    }
};
struct SplitCacheEntry {
    std::shared_ptr<const ModelAsset> asset;    // compared by identity
    std::shared_ptr<const AlphaGridMap> grids;  // compared by identity
    std::shared_ptr<const SplitMesh> split;     // none: the level stays unsplit
    uint64_t identity = 0;
};
using SplitCache = std::map<SplitCacheKey, SplitCacheEntry, SplitCacheKeyLess>;

// What the alpha-cutout splitting at the end of an upload reads.
struct AlphaSplitInputs {
    bool hardware_rt = false;  // without it nothing is split
    std::shared_ptr<const AlphaGridMap> grids;
    const SplitCache* previous = nullptr;
    bool proxies = false;              // ZEREL_ALPHA_CONE
    const Environment* env = nullptr;  // ZEREL_ALPHA_CELL, ZEREL_ALPHA_LOG
};

struct ImportedMeshSet {
    MeshGeometry geometry;
    std::vector<uint32_t> animated_ids;
    ModelMap models;
    std::map<MeshKey, std::shared_ptr<ImportedMesh>> meshes;
    MeshCache cache;
    std::shared_ptr<const AlphaGridMap> alpha_grids;
    SplitIndex splits;
    SplitCache split_cache;
    bool levels_uploaded = true;
    bool proxies = false;
    // Why the first animated part that its state could not pose is drawn at rest.
    std::optional<std::string> pose_error;
    // Why the first object whose reference its model cannot draw is left out.
    std::optional<std::string> reference_error;

    // The packed records' view of the set: bounds and the finest level's placement.
    MeshTable mesh_table() const;
    // The level lists of multi-level meshes, for the level-of-detail tables.
    std::map<MeshKey, std::vector<LodLevel>> lod_levels(const TextureLayerMaps& layers) const;
};

inline constexpr std::chrono::seconds kMeshCacheKeep{120};

// The set for `objects`; on error nothing of `previous` changes. The levels' trees are built on
// `pool` when one is given.
Result<ImportedMeshSet> upload_imported_models(
    gpu::Device& device, std::span<const Object> objects, const ModelMap& models, const MeshCache& previous,
    bool levels_uploaded, const AlphaSplitInputs& alpha = {}, WorkerPool* pool = nullptr,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The splitting step of an upload: every level of an alpha-cut mesh whose texture has a grid gets
// its split records appended to the shared triangle list and an entry in the split index.
void split_alpha_cutouts(ImportedMeshSet& set, std::span<const Object> objects, const AlphaSplitInputs& alpha,
                         const gpu::Limits& limits);

// A fresh nonzero identity for a mesh level or a split, unique in this process.
uint64_t next_geometry_identity();

// One triangle record per index triple (a trailing incomplete triple is ignored), with a box each.
std::vector<BvhBox> gather_mesh_triangles(std::span<const MeshVertex> vertices,
                                          std::span<const uint32_t> indices,
                                          std::vector<TriangleRecord>& triangles);

std::vector<uint32_t> model_mesh_object_ids(std::span<const Object> objects);

// The limit checks on the shared lists: the triangle message with its four figures, then the BVH message.
Status check_mesh_storage(const gpu::Limits& limits, uint64_t triangles, uint64_t nodes);

// The room one binding of the shared triangle list has on this device.
uint64_t mesh_storage_bytes(const gpu::Limits& limits);

// The triangles an upload of `objects` will gather, counted from the loaded models before anything
// is built; objects whose model or part is missing are left out (the upload refuses them).
TracedGeometry planned_mesh_geometry(std::span<const Object> objects, const ModelMap& models,
                                     bool levels_uploaded);

}  // namespace zerel::render
