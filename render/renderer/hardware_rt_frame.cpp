// The frame recording's hardware ray-tracing steps.
#include "render/renderer/hardware_rt_frame.h"

#include <bit>
#include <optional>
#include <set>
#include <utility>

#include "render/renderer/renderer.h"

namespace zerel::render {

namespace {

// Feeds the scene's packed records and mesh placements to the ray-tracing state in r.rt and keeps
// the scene bind group in step with its TLASes. Level switches can wait: offer_lod_job queues a
// TLAS job for them and parks them in deferred_lods, and take_back_tlas_job applies or drops them
// once the job has finished. maintain_hardware_rt does the work that stays in the frame and
// returns its command buffers. rekey_hardware_blases follows a mesh upload and makes the next
// active maintenance look for missing level BLASes again.
constexpr const char* kFrameEncoder = "ZEREL viewport";

// Keeps the order of the packed records, so LodInstance::object indexes this list as well.
std::vector<ObjectRecord> packed_objects(const Renderer& r) {
    std::vector<ObjectRecord> objects;
    objects.reserve(r.scene_upload->records.size());
    for (const PackedObject& p : r.scene_upload->records) objects.push_back(p.record);
    return objects;
}

// One record per packed object: the packed scene's table, or all absent when it is empty.
std::vector<SplitProxyRecord> split_proxies_of(const Renderer& r) {
    std::vector<SplitProxyRecord> proxies = r.scene_upload->split_proxies;
    proxies.resize(r.scene_upload->records.size());
    return proxies;
}

// The scene bind group names the TLAS objects; a replaced one needs a new group.
void rebind_when_replaced(Renderer& r) {
    const auto bound = std::pair{GpuAccelDevice::handle_of(r.rt->static_tlas()),
                                 GpuAccelDevice::handle_of(r.rt->dynamic_tlas())};
    // A change of either handle is enough to rebuild, so this has to run after any step that may
    // swap a TLAS.
    if (bound == r.bound_accelerations) return;
    r.rebuild_scene_bind_group();
}

}  // namespace

std::vector<RtMeshPart> collect_rt_mesh_parts(const ImportedMeshSet& set) {
    std::vector<RtMeshPart> parts;
    for (const auto& [key, mesh] : set.meshes)
        for (const ImportedMeshLevel& level : mesh->levels)
            parts.push_back(
                {{level.first_node, level.first_triangle, level.triangle_count, 0}, level.identity});
    // Proxy identities are their split's with the top bit set; counters never reach it.
    constexpr uint64_t kProxyIdentity = 1ull << 63;
    // A proxy's 64-bit word is cut into the last two fields: 0x0000000200000005 gives a count of 5
    // and a flag word of 2. A split identity of 0 stays 0 for its proxy, since setting the top bit
    // on it would give all such proxies the same identity.
    for (const auto& [key, p] : set.splits) {
        parts.push_back({{p.first_node, p.first_record_slot, p.record_count, p.flag_word}, p.split_identity});
        if (p.proxy_present)
            parts.push_back({{p.proxy_node, p.proxy_first_slot, static_cast<uint32_t>(p.proxy_word),
                              static_cast<uint32_t>(p.proxy_word >> 32)},
                             p.split_identity != 0 ? p.split_identity | kProxyIdentity : 0});
    }
    return parts;
}

std::pair<size_t, size_t> rekey_hardware_blases(Renderer& r) {
    if (!r.rt) return {0, 0};
    const auto counts = r.rt->rekey_mesh_blases(collect_rt_mesh_parts(r.imported), r.mesh_geometry.triangles);
    r.rt->rebuild_animated_set(animated_first_nodes(r));
    // Clearing the remembered hash makes the next active maintenance run level_blas_requests even
    // if rt_key_hash is the same as before the upload.
    r.rt_levels_checked.reset();
    return counts;
}

std::string_view hardware_rt_status(const Renderer& r) {
    if (r.hardware_traversal_active())
        return r.imported.splits.empty() ? "Active: Vulkan hardware ray queries"
                                         : "Active: Vulkan hardware triangles with alpha cutouts";
    return r.hardware_rt() ? "Available: portable traversal selected or raster mode"
                           : "Unavailable: using portable compute traversal";
}

void take_back_tlas_job(Renderer& r) {
    if (!r.rt) return;
    if (!r.tlas_jobs->empty()) {
        // Runs on each call while a job is held; an unfinished job leaves the deferred switches
        // waiting for a later call.
        r.tlas_jobs->start();
        if (r.tlas_jobs->finished()) {
            auto done = r.tlas_jobs->finish();
            if (done && r.rt->take_back_lod_job(done->job, std::move(done->tlas))) {
                // The records take the new levels only now, together with the TLAS that was built
                // for them, so raster and traced geometry switch in the same frame.
                r.update_instance_lods(r.deferred_lods);
                r.scene_upload->lod.raster_order_changed = true;
                rebind_when_replaced(r);
            } else {
                // The job failed or no longer fits, so its switches are lost; the selection has to
                // run again to find the levels still wanted.
                r.lod_selection.reevaluate = true;
            }
            r.deferred_lods.clear();
        }
    }
    // Runs on every call with hardware state, whether or not a job was taken back.
    r.rt->catch_up_back_copy();
}

bool lod_job_pending(const Renderer& r) { return r.tlas_jobs && !r.tlas_jobs->empty(); }

bool offer_lod_job(Renderer& r, const std::vector<LodChange>& changes) {
    // One job at a time: deferred_lods holds a single set of switches, and a second job would
    // overwrite those of the first.
    if (!r.switches.lod_thread || !r.lod_selection.changes_may_wait() || !r.hardware_traversal_active() ||
        lod_job_pending(r))
        return false;
    SceneUpload& up = *r.scene_upload;
    std::vector<RtLodChange> rt_changes;
    for (const LodChange& change : changes) {
        const LodInstance& instance = up.lod.instances[change.instance];
        const ObjectRecord& current = up.records[instance.object].record;
        const LodLevel& level = up.lod.mesh_levels[instance.mesh][change.level];
        // The record for the new level goes into rt_changes alone; up.records keeps the old level
        // while the job is pending.
        rt_changes.push_back(
            {instance.object,
             build_lod_object_record(instance, level, current, r.settings.lod_tint, change.level),
             level.proxy});
    }
    const std::vector<ObjectRecord> objects = packed_objects(r);
    const std::vector<SplitProxyRecord> proxies = split_proxies_of(r);
    // The last field is false and new_split_proxies is not cleared here, so the flag still reaches
    // the next maintain call.
    auto job = r.rt->prepare_lod_job(
        {objects, proxies, up.rt_key_hash, static_cast<uint32_t>(r.scene_buffers.instance_capacity), false},
        rt_changes);
    if (!job) return false;
    r.tlas_jobs->queue(std::move(*job));
    // Stored only after the job is accepted; a refusal returns earlier and leaves the switches to
    // the caller.
    r.deferred_lods = changes;
    return true;
}

namespace {

// The template of one level placement (first node, first triangle, count with the split bit).
std::optional<PartTemplate> part_of(UVec4 geometry, std::span<const TriangleRecord> tris) {
    // Bit 31 of the count word marks an alpha-cut part and the low 31 bits are the count. A count
    // of 0 yields no template, even for an alpha-cut part.
    const uint32_t count = geometry.z & 0x7FFFFFFFu;
    if (count == 0) return std::nullopt;
    if (!(geometry.z & 0x80000000u)) return PartTemplate{geometry.x, geometry.y, count, 0};
    // An alpha-cut part: the header slot holds the opaque-core count; the records are the
    // coverage-tested ones followed by the core.
    if (geometry.y == 0 || geometry.y > tris.size()) return std::nullopt;
    // The slot before the first record holds an integer in a float's bits, hence bit_cast and not
    // a conversion. With z = 0x80000064 and a core of 40, the template covers 100 + 40 = 140
    // records and its flag word is 0x40000028.
    const uint32_t core = std::bit_cast<uint32_t>(tris[geometry.y - 1].a.x);
    return PartTemplate{geometry.x, geometry.y, count + core, 0x40000000u | core};
}

}  // namespace

std::vector<PartTemplate> rt_parts_of(std::span<const ObjectRecord> objects,
                                      std::span<const TriangleRecord> tris) {
    std::vector<PartTemplate> parts;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const ObjectRecord& o : objects) {
        // The material test comes first, so a record that is not a mesh part never enters seen and
        // cannot hide a part with the same node and triangle.
        if (o.material.w != 2.0f || !seen.insert({o.geometry.x, o.geometry.y}).second) continue;
        if (auto part = part_of(o.geometry, tris)) parts.push_back(*part);
    }
    return parts;
}

std::vector<BlasBuildRequest> level_blas_requests(const Renderer& r) {
    const SceneUpload& up = *r.scene_upload;
    const auto& tris = r.mesh_geometry.triangles;
    std::vector<BlasBuildRequest> requests;
    std::set<BlasKey> met;
    for (const LodInstance& instance : up.lod.instances) {
        if (instance.object >= up.records.size() || instance.mesh >= up.lod.mesh_levels.size()) continue;
        const uint8_t variant = blas_variant(up.records[instance.object].record);
        for (const LodLevel& level : up.lod.mesh_levels[instance.mesh]) {
            // The variant is part of the key: two instances of one mesh with different variants
            // need separate BLASes, while instances that agree on it share one request.
            const BlasKey key{level.geometry.x, level.geometry.y, variant};
            if (level.standin || r.rt->has_blas(key) || !met.insert(key).second) continue;
            if (auto part = part_of(level.geometry, tris)) requests.push_back({*part, variant});
        }
    }
    return requests;
}

// Lists levels[0] alone, which is the single level an animated mesh is uploaded with.
std::vector<uint32_t> animated_first_nodes(const Renderer& r) {
    std::vector<uint32_t> nodes;
    for (const auto& [key, mesh] : r.imported.meshes)
        if (mesh->animation && !mesh->levels.empty()) nodes.push_back(mesh->levels[0].first_node);
    return nodes;
}

std::vector<gpu::CommandBuffer> maintain_hardware_rt(Renderer& r) {
    if (!r.rt) return {};
    if (r.hardware_traversal_active()) {
        const std::vector<ObjectRecord> objects = packed_objects(r);
        const std::vector<SplitProxyRecord> proxies = split_proxies_of(r);
        const auto& tris = r.mesh_geometry.triangles;
        // Replaces the part templates before maintain runs, so that it works with the parts of the
        // current records.
        r.rt->set_part_map(rt_parts_of(objects, tris));
        // Every level of a multi-level mesh gets its BLAS once, so level switches can stay incremental.
        if (r.rt_levels_checked != r.scene_upload->rt_key_hash) {
            // Remembered before the requests are made, so the scan runs once per key hash and not
            // each frame.
            r.rt_levels_checked = r.scene_upload->rt_key_hash;
            if (auto requests = level_blas_requests(r); !requests.empty()) {
                r.rt->full_invalidation();
                r.rt->build_mesh_blases(std::move(requests), tris);
            }
        }
        // The exchange reads and clears the flag in one step, so new split proxies are announced
        // to a single maintain call.
        const RtScene scene{objects, proxies, r.scene_upload->rt_key_hash,
                            static_cast<uint32_t>(r.scene_buffers.instance_capacity),
                            std::exchange(r.scene_upload->new_split_proxies, false)};
        r.rt_switches =
            r.rt->maintain(scene, {r.switches.alpha_twins, r.switches.alpha_cone}, tris, kFrameEncoder);
    } else {
        r.rt->build_pending_initial(kFrameEncoder);
        r.rt_switches = {};
    }
    // Both branches can leave new TLAS objects behind, so the check follows them and comes before
    // the frame's own work uses the group.
    rebind_when_replaced(r);
    return r.accel_device->take_commands(kFrameEncoder);
}

}  // namespace zerel::render
