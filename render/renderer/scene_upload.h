// Scene upload: the packed scene of one snapshot, in its draw order, with the side tables other
// passes hang off that order, and the three levels of work (nothing, instance-only, full rebuild).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scene/scene.h"
#include "render/accel/hardware_rt.h"
#include "render/renderer/lod_selection.h"
#include "render/renderer/scene_state.h"
#include "render/scene/alpha_split.h"
#include "render/scene/decals.h"
#include "render/scene/packed_records.h"

namespace zerel {
class WorkerPool;
}

namespace zerel::render {

struct Draw {
    uint64_t object = 0;    // index into the scene's object list
    uint32_t instance = 0;  // 0: the object itself, k: its instance k − 1
    bool operator==(const Draw&) const = default;
};

struct MeshDrawRun {
    std::string key;
    uint64_t part = 0;
    uint32_t first = 0;
    uint32_t end = 0;
    bool operator==(const MeshDrawRun&) const = default;
};

// What a full rebuild was made for; a step that matches it needs no rebuild.
struct ChangeRecord {
    bool rebuilt = false;
    std::optional<uint32_t> selection;
    uint64_t geometry_revision = 0;
    bool path_trace = false;
    uint64_t instance_limit = 0;
    uint64_t scene_objects = 0;
};

enum class UploadLevel : uint8_t { Skipped, InstancesOnly, Rebuilt };

// What the packing reads besides the scene: the imported meshes and the texture layers.
struct PackInputs {
    const MeshTable* meshes = nullptr;
    const std::map<std::pair<std::string, uint64_t>, std::vector<LodLevel>>* mesh_levels = nullptr;
    const TextureLayerMaps* layers = nullptr;
    bool path_trace = false;
    bool ray_reconstruction = false;
    // Placement of the alpha-cut levels: (cutout, level) → split, from the imported meshes.
    std::function<const SplitPlacement*(const AlphaCutout&, uint32_t)> split_of;
};

// Previous-transform upload state read by the frame recording.
enum class PreviousTransformUpload : uint8_t { WriteList = 0, WriteModels = 1, Current = 2 };

class SceneUpload {
public:
    // `limits` decide the instance limit; `on_buffers_replaced` re-creates the "Scene" bind group.
    SceneUpload(gpu::Device& device, SceneBuffers& buffers, const MeshGeometry& geometry,
                std::function<void()> on_buffers_replaced);

    UploadLevel update_scene(const Scene& scene, std::optional<uint32_t> selection, WorkerPool* pool,
                             bool skip_if_clean, bool instances_only, const PackInputs& inputs);
    void rebuild_packed_scene(const Scene& scene, std::optional<uint32_t> selection, WorkerPool* pool,
                              uint64_t limit, const PackInputs& inputs);
    void update_instances(const Scene& scene, const PackInputs& inputs);
    // The next update rebuilds: new mesh geometry, textures or materials.
    void invalidate_mesh_geometry();
    uint64_t current_instance_limit() const;

    // State read by the frame recording and the level-of-detail pass.
    ChangeRecord change;
    uint64_t geometry_revision = 0;
    std::vector<Draw> draws;
    std::vector<Transform> transforms;
    std::vector<PackedObject> records;
    uint32_t cube_count = 0;
    std::vector<MeshDrawRun> mesh_runs;
    std::vector<Mat4> previous_transforms;
    std::map<std::pair<uint32_t, uint32_t>, Mat4> previous_by_draw;
    PreviousTransformUpload previous_upload = PreviousTransformUpload::WriteList;
    LodTables lod;
    bool viewmodel_present = false, any_water = false, any_thin_glass = false, any_traced_water = false;
    bool any_tile_blend = false;
    // A metallic-roughness, emissive or occlusion map, named or arrived: the raster variants do not
    // change when streamed maps arrive.
    bool any_extra_maps = false;
    // Per record, 1 where its material names an albedo or a normal map (shared_draw_bits).
    std::vector<uint8_t> named_maps;
    bool meshes_or_cutouts = false;
    uint32_t uv_mode_bits = 0;
    uint64_t instance_hash = 0, rt_key_hash = 0, material_hash = 0;
    std::optional<uint64_t> upload_key;
    DecalSet decals;
    // One split proxy record per record when a drawn object's split has a proxy, else empty; the
    // flag tells the hardware structures that a rebuild made a new list.
    std::vector<SplitProxyRecord> split_proxies;
    bool new_split_proxies = false;
    std::vector<Vec4> material_layer_rows;
    // Frame-recording keys cleared when the buffers are replaced or the geometry changes.
    std::optional<uint64_t> scene_bvh_key, light_list_key;

    // The flag word of record i with its decal start node.
    uint32_t receiver_bits_of(const Scene& scene, size_t record) const {
        return receiver_bits(scene, record);
    }

private:
    uint32_t receiver_bits(const Scene& scene, size_t record) const;

    gpu::Device& device_;
    SceneBuffers& buffers_;
    const MeshGeometry& geometry_;
    std::function<void()> on_buffers_replaced_;
};

// (start, end) ranges of consecutive opaque viewmodel records in [first, end).
std::vector<std::pair<uint32_t, uint32_t>> viewmodel_instance_runs(const std::vector<PackedObject>& records,
                                                                   uint32_t first, uint32_t end);

// The draw list of a scene: cubes, then spheres, then meshes (regrouped by mesh key and part), at
// most `limit` entries.
std::vector<Draw> scene_draw_list(const Scene& scene, uint64_t limit);

// The capacity a buffer set grows to for `needed` records: the next power of two, within the limit.
uint64_t grown_capacity(uint64_t needed, uint64_t limit);

}  // namespace zerel::render
