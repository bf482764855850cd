// Scene upload: change detection, the full rebuild and the instance-only update.
#include "render/renderer/scene_upload.h"

#include <algorithm>
#include <bit>

#include "core/saturating_cast.h"
#include "core/thread/worker_pool.h"
#include "render/scene/sip_hash.h"

namespace zerel::render {

namespace {

// Turns a scene snapshot into packed object records in a fixed draw order, and keeps the GPU copy
// of them and the side tables in step. Each update goes through update_scene, which either does
// nothing, patches moved instances in place, or repacks everything and may grow the buffers. A
// rebuild fills draws, transforms, records and previous_transforms with one entry per draw, so the
// instance-only path can address them by the same index. That path relies on the last rebuild: it
// compares against the stored transforms and adjusts the running hashes instead of recomputing
// them.
constexpr size_t kParallelPackDraws = 128;

// Gives the position of a shape in the draw order. Other kinds get -1, which matches no pass, so
// scene_draw_list leaves them out.
int shape_pass(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::Cube:
            return 0;
        case PrimitiveKind::Sphere:
            return 1;
        case PrimitiveKind::Mesh:
            return 2;
        default:
            return -1;
    }
}

// The sort key for regrouping meshes and the identity of a mesh run. An object without a mesh
// yields nullopt, which orders before every real key.
std::optional<std::pair<std::string, uint64_t>> draw_mesh_key(const Object& object) {
    if (!object.mesh) return std::nullopt;
    return std::pair{mesh_cache_key(object), static_cast<uint64_t>(object.mesh->part)};
}

// Writes records [first, end) in one call. The records sit inside larger PackedObject entries, so
// they are first copied into a contiguous array. The byte offset comes from kObjectRecordBytes, so
// first = 3 lands at byte 960, and ObjectRecord must have exactly that size.
void write_records(gpu::Device& device, gpu::Buffer buffer, const std::vector<PackedObject>& records,
                   size_t first, size_t end) {
    std::vector<ObjectRecord> range;
    range.reserve(end - first);
    for (size_t i = first; i < end; ++i) range.push_back(records[i].record);
    device.write_buffer(buffer, first * kObjectRecordBytes, std::as_bytes(std::span(range)));
}

// The record's material terms of the material hash.
void hash_material(SipHasher13& hasher, const PackedObject& p) {
    // The order of these writes is part of the hash. The w slots of geometry and the bounds are
    // hashed on their own, while the transforms and bounds corners stay out, so moving an object
    // does not count as a material change.
    const ObjectRecord& r = p.record;
    hasher.write_u32(p.id);
    hasher.write_u32(p.instance);
    for (const Vec4* v : {&r.color, &r.material, &r.texture_info})
        for (float f : {v->x, v->y, v->z, v->w}) hasher.write_f32(f);
    hasher.write_u32(r.geometry.w);
    hasher.write_f32(r.bounds_min.w);
    hasher.write_f32(r.bounds_max.w);
    for (float f : {r.emissive.x, r.emissive.y, r.emissive.z, r.emissive.w}) hasher.write_f32(f);
}

// Decides whether a record gives off light that secondary rays can see; the rebuild keeps such
// records out of level-of-detail selection.
bool secondary_emitter(const Object& object, const ObjectRecord& r) {
    if (r.surface_settings.w > 0.5f || !(record_flag_word(r) & kFlagSecondary)) return false;
    // Emission is the emissive colour plus material.z times the base colour, weighed with the Rec.
    // 709 luminance factors. With no emissive colour, material.z = 0.5 and pure red, this gives
    // 0.2126 * 0.5 = 0.1063, so the record counts as an emitter.
    const float lum = [&] {
        const Vec3 e{r.emissive.x + r.material.z * r.color.x, r.emissive.y + r.material.z * r.color.y,
                     r.emissive.z + r.material.z * r.color.z};
        return 0.2126f * e.x + 0.7152f * e.y + 0.0722f * e.z;
    }();
    (void)object;
    return lum > 0.0f;
}

}  // namespace

std::vector<Draw> scene_draw_list(const Scene& scene, uint64_t limit) {
    std::vector<Draw> draws;
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < scene.objects.size(); ++i) {
            const Object& object = scene.objects[i];
            if (shape_pass(object.primitive) != pass || !object.visible || object.collision_only ||
                object.decal)
                continue;
            // Entry 0 is the object itself and k is its instance k - 1. An object with three
            // instances and draw_base off yields 1, 2, 3; one without instances still yields 0,
            // whatever draw_base says.
            const size_t n = object.instances.size();
            const uint32_t first = n > 0 && !object.draw_base ? 1 : 0;
            for (uint32_t k = first; k <= n; ++k) draws.push_back({i, k});
        }
    // The cut comes before the regrouping, so what falls off the end is the last meshes in scene
    // order, not those with the largest keys.
    if (draws.size() > limit) draws.resize(limit);
    // Meshes regrouped by (mesh key, part), absent first, keeping scene order among equals.
    const auto first_mesh = std::find_if(draws.begin(), draws.end(), [&](const Draw& d) {
        return scene.objects[d.object].primitive == PrimitiveKind::Mesh;
    });
    // Meshes are the last pass, so everything from first_mesh on is a mesh. Equal keys become
    // neighbours here, which is what lets the rebuild collect them into single runs.
    std::stable_sort(first_mesh, draws.end(), [&](const Draw& a, const Draw& b) {
        return draw_mesh_key(scene.objects[a.object]) < draw_mesh_key(scene.objects[b.object]);
    });
    return draws;
}

// Doubling keeps small additions from reallocating each time. For a limit of 100, 5 needed gives
// 8, and 70 gives 100 because 128 is over the limit. The outer max keeps the result from ever
// being less than what is needed.
uint64_t grown_capacity(uint64_t needed, uint64_t limit) {
    const uint64_t power = needed < 2 ? 1 : std::bit_ceil(needed);
    return std::max(std::min(limit, power), needed);
}

std::vector<std::pair<uint32_t, uint32_t>> viewmodel_instance_runs(const std::vector<PackedObject>& records,
                                                                   uint32_t first, uint32_t end) {
    // A skipped record ends the current run. If records 2, 3 and 5 qualify, the result is {2, 4}
    // and {5, 6}.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t i = first; i < end; ++i) {
        const ObjectRecord& r = records[i].record;
        const bool translucent = r.surface_settings.x < 1.0f && r.surface_settings.y >= 0.0f;
        if (!(record_flag_word(r) & kFlagViewmodel) || translucent) continue;
        if (!runs.empty() && runs.back().second == i)
            runs.back().second = i + 1;
        else
            runs.emplace_back(i, i + 1);
    }
    return runs;
}

// Buffers, geometry and device are held by reference and must outlive this object. A rebuild that
// grows the buffers replaces the handles in the caller's SceneBuffers directly.
SceneUpload::SceneUpload(gpu::Device& device, SceneBuffers& buffers, const MeshGeometry& geometry,
                         std::function<void()> on_buffers_replaced)
    : device_(device),
      buffers_(buffers),
      geometry_(geometry),
      on_buffers_replaced_(std::move(on_buffers_replaced)) {}

uint64_t SceneUpload::current_instance_limit() const {
    return instance_limit(device_.limits(), geometry_, buffers_.light_capacity);
}

// Raising the revision makes the comparison in update_scene fail, which forces the rebuild. The
// cleared keys drop what was recorded about the earlier uploads.
void SceneUpload::invalidate_mesh_geometry() {
    upload_key.reset();
    scene_bvh_key.reset();
    light_list_key.reset();
    decals.uploaded.reset();
    ++geometry_revision;
}

UploadLevel SceneUpload::update_scene(const Scene& scene, std::optional<uint32_t> selection, WorkerPool* pool,
                                      bool skip_if_clean, bool instances_only, const PackInputs& inputs) {
    // The limit depends on the mesh geometry and the light capacity, so a change in either can
    // force a rebuild even when the scene stays the same.
    const uint64_t limit = current_instance_limit();
    const bool matches = change.rebuilt && change.selection == selection &&
                         change.path_trace == inputs.path_trace &&
                         change.geometry_revision == geometry_revision && change.instance_limit == limit &&
                         change.scene_objects == scene.objects.size();
    // Skipping wins when both flags are set. The comparison covers only the object count, not the
    // objects' contents, so the caller's flags must say truthfully that nothing, or only instance
    // data, has changed.
    if (matches && skip_if_clean) return UploadLevel::Skipped;
    if (matches && instances_only) {
        update_instances(scene, inputs);
        return UploadLevel::InstancesOnly;
    }
    // The change record is filled in after the rebuild, with the limit the rebuild was given. Its
    // scene_objects field is set inside rebuild_packed_scene.
    rebuild_packed_scene(scene, selection, pool, limit, inputs);
    change.rebuilt = true;
    change.selection = selection;
    change.path_trace = inputs.path_trace;
    change.geometry_revision = geometry_revision;
    change.instance_limit = limit;
    return UploadLevel::Rebuilt;
}

void SceneUpload::rebuild_packed_scene(const Scene& scene, std::optional<uint32_t> selection,
                                       WorkerPool* pool, uint64_t limit, const PackInputs& inputs) {
    const auto& objects = scene.objects;
    viewmodel_present =
        std::any_of(objects.begin(), objects.end(), [](const Object& o) { return o.visible && o.viewmodel; });
    records.clear();
    named_maps.clear();
    cube_count = 0;
    mesh_runs.clear();
    previous_transforms.clear();
    any_water = any_thin_glass = any_traced_water = any_tile_blend = any_extra_maps = false;
    uv_mode_bits = 0;

    draws = scene_draw_list(scene, limit);
    change.scene_objects = objects.size();
    transforms.clear();
    // Remembers the transform each draw was packed with; update_instances finds moved objects by
    // comparing against this list.
    for (const Draw& d : draws) transforms.push_back(objects[d.object].transform);
    const std::vector<const MaterialLayers*> layered = unique_layered_materials(objects);

    // Alpha-cut objects whose finest level was split draw its records.
    std::map<uint32_t, SplitPlacement> placements;
    // Both maps are keyed by object id and describe level 0 only; the coarser levels are resolved
    // per mesh run further down.
    std::map<uint32_t, SplitGeometry> split_geometry;
    if (inputs.split_of)
        for (const Object& o : objects)
            if (const auto cutout = alpha_cutout_of_material(o))
                if (const SplitPlacement* p = inputs.split_of(*cutout, 0)) {
                    placements[o.id] = *p;
                    split_geometry[o.id] = {p->first_node, p->first_record_slot, p->test_geometry_count};
                }

    static const TextureLayerMaps kNoLayers;
    PackContext context{layered,           inputs.meshes, placements.empty() ? nullptr : &split_geometry,
                        inputs.path_trace, selection,     inputs.layers ? inputs.layers : &kNoLayers};
    // Sized before packing so that each call writes only its own slot and nothing reallocates
    // while worker threads are running.
    records.resize(draws.size());
    auto pack = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            records[i] = pack_object_record(objects[draws[i].object], draws[i].instance, context);
    };
    // Short lists are packed on the calling thread; the pool is used from 128 draws on.
    if (pool && draws.size() >= kParallelPackDraws)
        pool->parallel_for(draws.size(), 64, pack);
    else
        pack(0, draws.size());

    // This pass stays serial: the material hash depends on record order, and each mesh run extends
    // the one before it.
    SipHasher13 material_hasher;
    std::map<std::pair<uint32_t, uint32_t>, Mat4> previous;
    for (size_t i = 0; i < records.size(); ++i) {
        const ObjectRecord& r = records[i].record;
        // emissive.w carries two separate marks: above 0.5 means water, below -0.5 means layered
        // material, which sets bit 4 of uv_mode_bits below.
        any_water |= r.emissive.w > 0.5f;
        any_thin_glass |= r.optics.x > 0.0f;
        any_tile_blend |= r.bounds_max.w > 0.5f;
        // Read as the shaders read a map: every layer not below one half.
        any_extra_maps |=
            !(r.material_maps.x < 0.5f) || !(r.material_maps.y < 0.5f) || !(r.material_maps.z < 0.5f);
        any_traced_water |= r.optics.y > 0.0f && r.emissive.w > 0.5f;
        // Bits 4 and 5 of the flag word hold the mapping mode. Mode 0 leaves no trace, and modes 1
        // to 3 set bits 0 to 2, so mode 2 adds the value 2.
        const uint32_t m = (record_flag_word(r) >> 4) & 3;
        if (m != 0) uv_mode_bits |= 1u << (m - 1);
        if (r.surface_settings.y != 0.0f) uv_mode_bits |= kUvAlphaTests;
        if (r.emissive.w < -0.5f) uv_mode_bits |= 1u << 4;
        const Object& object = objects[draws[i].object];
        const Material& material = object.material;
        named_maps.push_back(material.base_color_texture || material.normal_texture ? 1 : 0);
        any_extra_maps |=
            material.metallic_roughness_texture || material.emissive_texture || material.occlusion_texture;
        // A run grows only while key and part match and the draws are adjacent. Draws 4, 5 and 6
        // of one mesh part become a single run with first 4 and end 7.
        if (const auto key = draw_mesh_key(object)) {
            if (!mesh_runs.empty() && mesh_runs.back().key == key->first &&
                mesh_runs.back().part == key->second && mesh_runs.back().end == i)
                ++mesh_runs.back().end;
            else
                mesh_runs.push_back(
                    {key->first, key->second, static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)});
        }
        // The lookup uses id and instance, not the index, so a draw keeps its previous transform
        // when the order changes. A draw seen for the first time takes its current model and
        // therefore shows no motion.
        const std::pair<uint32_t, uint32_t> id{records[i].id, records[i].instance};
        const auto found = previous_by_draw.find(id);
        previous_transforms.push_back(found != previous_by_draw.end() ? found->second : r.model);
        previous[id] = r.model;
        if (r.material.w < 0.5f) ++cube_count;
        hash_material(material_hasher, records[i]);
    }
    meshes_or_cutouts = std::any_of(draws.begin(), draws.end(), [&](const Draw& d) {
        const Object& o = objects[d.object];
        return o.primitive == PrimitiveKind::Mesh || o.material.alpha_cutoff > 0.0f ||
               o.material.stochastic_opacity;
    });

    // Level-of-detail tables.
    lod = {};
    // Every record starts at level 0 and outside the level tables; only those that pass the checks
    // below get an instance index.
    lod.levels.assign(records.size(), 0);
    lod.instance_index.assign(records.size(), kNoLodInstance);
    lod.raster_order_changed = lod.mesh_geometry_changed = true;
    if (inputs.mesh_levels)
        for (const MeshDrawRun& run : mesh_runs) {
            const auto found = inputs.mesh_levels->find({run.key, run.part});
            // A mesh with a single level leaves nothing to choose between.
            if (found == inputs.mesh_levels->end() || found->second.size() < 2) continue;
            // One level list per distinct cutout of the run: split levels draw their records.
            std::vector<std::pair<std::optional<AlphaCutout>, uint32_t>> resolved;
            for (uint32_t i = run.first; i < run.end; ++i) {
                const Object& o = objects[draws[i].object];
                const ObjectRecord& r = records[i].record;
                // Animated, viewmodel, water and light-emitting draws stay at level 0.
                if (o.animation || o.viewmodel || r.emissive.w > 0.5f || secondary_emitter(o, r)) continue;
                const std::optional<AlphaCutout> cutout = alpha_cutout_of_material(o);
                auto list = std::find_if(resolved.begin(), resolved.end(),
                                         [&](const auto& entry) { return entry.first == cutout; });
                if (list == resolved.end()) {
                    // Works on a copy, because the imported levels are shared by all cutouts. A
                    // level without a split placement keeps its imported geometry.
                    std::vector<LodLevel> levels = found->second;
                    for (uint32_t level = 0; cutout && inputs.split_of && level < levels.size(); ++level)
                        if (const SplitPlacement* p = inputs.split_of(*cutout, level)) {
                            levels[level].geometry = {p->first_node, p->first_record_slot,
                                                      p->test_geometry_count | kGeometryAlphaSplit, 0};
                            if (p->proxy_present)
                                levels[level].proxy = {1, p->proxy_node, p->proxy_first_slot, p->proxy_word};
                        }
                    // The index is taken before the push, so it names the list about to be added.
                    // The iterator is fetched again afterwards because growing the vector may have
                    // invalidated it.
                    resolved.emplace_back(cutout, static_cast<uint32_t>(lod.mesh_levels.size()));
                    lod.mesh_levels.push_back(std::move(levels));
                    list = std::prev(resolved.end());
                }
                lod.instance_index[i] = static_cast<uint32_t>(lod.instances.size());
                lod.instances.push_back({r.texture_info, r.material_maps, r.geometry.w, r.bounds_min.w,
                                         static_cast<uint32_t>(i), list->second, r.color.xyz(), 0});
            }
        }

    // Either stays empty or gets exactly one entry per draw; draws without a proxy get a default
    // entry so that indices keep matching the records.
    split_proxies.clear();
    if (std::any_of(placements.begin(), placements.end(),
                    [](const auto& p) { return p.second.proxy_present; }))
        for (const Draw& d : draws) {
            const auto p = placements.find(objects[d.object].id);
            split_proxies.push_back(p == placements.end() || !p->second.proxy_present
                                        ? SplitProxyRecord{}
                                        : SplitProxyRecord{1, p->second.proxy_node,
                                                           p->second.proxy_first_slot, p->second.proxy_word});
        }
    new_split_proxies = true;

    // Replaced only after the loop above has read the old map. Draws that are gone are absent from
    // the new one, so it does not grow over time.
    previous_by_draw = std::move(previous);
    previous_upload = PreviousTransformUpload::WriteList;

    // Decals get the slots the draws leave free, and the check avoids unsigned wraparound when
    // none are left. They must be packed before the next loop, since receiver_bits reads them, and
    // that loop must run before the hashes are taken, since it changes the records.
    pack_decals(decals, objects, inputs.layers ? *inputs.layers : kNoLayers,
                limit > records.size() ? limit - records.size() : 0);
    for (size_t i = 0; i < records.size(); ++i)
        records[i].record.water_absorption.w = float(receiver_bits(scene, i));

    // Decal records share the instance capacity with the draws. The buffers only grow here; a
    // smaller scene keeps the larger ones.
    const uint64_t needed = records.size() + decals.records.size();
    if (buffers_.instance_capacity < needed) {
        const uint64_t capacity = grown_capacity(needed, limit);
        namespace BU = gpu::BufferUsage;
        const gpu::Buffer packed =
            device_.create_buffer({"Packed scene", capacity * kObjectRecordBytes, BU::Storage | BU::CopyDst});
        const BvhBuffers grown = [&] {
            BvhBuffers b;
            const uint32_t usage = BU::Storage | BU::CopyDst | BU::CopySrc;
            // Mesh nodes come first and the scene BVH reserve follows. A capacity of 8 reserves 3
            // * 7 = 21 nodes, or 1008 bytes.
            b.nodes = device_.create_buffer(
                {"Mesh and scene BVHs", (geometry_.nodes.size() + scene_bvh_reserve(capacity)) * kNodeBytes,
                 usage});
            b.geometry = device_.create_buffer({"Mesh triangles and previous transforms",
                                                capacity * kInstanceGeometryBytes +
                                                    geometry_.triangles.size() * kTriangleBytes +
                                                    buffers_.light_capacity * kLightDataBytes,
                                                usage});
            return b;
        }();
        // Only the mesh nodes and triangles at the start of each buffer are carried over.
        // Everything behind them has to be written again, which is why the keys below are cleared.
        gpu::CommandEncoder encoder("Grow scene buffers");
        if (!geometry_.nodes.empty())
            encoder.copy_buffer(buffers_.bvh.nodes, 0, grown.nodes, 0, geometry_.nodes.size() * kNodeBytes);
        if (!geometry_.triangles.empty())
            encoder.copy_buffer(buffers_.bvh.geometry, 0, grown.geometry, 0,
                                geometry_.triangles.size() * kTriangleBytes);
        std::vector<gpu::CommandBuffer> work;
        work.push_back(std::move(encoder).finish());
        device_.submit(std::move(work));
        // The old buffers are the source of the copy, so they are destroyed only after it has been
        // submitted. On the first growth some handles may still be null.
        for (gpu::Buffer old : {buffers_.packed_scene, buffers_.bvh.nodes, buffers_.bvh.geometry})
            if (old) device_.destroy(old);
        // All handles and the capacity are stored before the callback, so that it binds the new
        // buffers.
        buffers_.packed_scene = packed;
        buffers_.bvh = grown;
        buffers_.instance_capacity = capacity;
        if (on_buffers_replaced_) on_buffers_replaced_();
        upload_key.reset();
        scene_bvh_key.reset();
        light_list_key.reset();
        decals.uploaded.reset();
    }

    // Both hashes are XORs of one hash per record and its index. That lets update_instances take
    // out a record's old hash and put in the new one without visiting the others. The ray tracing
    // key also starts from the geometry revision, so new geometry changes it even with equal
    // records.
    instance_hash = 0;
    SipHasher13 revision;
    revision.write_u64(geometry_revision);
    rt_key_hash = revision.finish();
    for (size_t i = 0; i < records.size(); ++i) {
        instance_hash ^= instance_record_hash(i, records[i].record);
        rt_key_hash ^= instance_rt_key_hash(i, records[i].record);
    }
    material_hash = material_hasher.finish();
    material_layer_rows.clear();
    // Layer rows live outside the records, so their hash is mixed in separately; otherwise a
    // change in them alone would go unnoticed.
    if (uv_mode_bits & (1u << 4)) {
        material_layer_rows = zerel::material_layer_rows(layered, inputs.layers ? *inputs.layers : kNoLayers);
        const uint64_t h = material_layers_hash(material_layer_rows);
        instance_hash ^= h;
        material_hash ^= h;
    }
}

// Computes the flag word from the live object, then lets decal_receiver_bits add the decal
// information. If the index has no matching draw or object, the word already in the record is
// used.
uint32_t SceneUpload::receiver_bits(const Scene& scene, size_t i) const {
    const PackedObject& p = records[i];
    uint32_t w = record_flag_word(p.record);
    bool viewmodel = (w & kFlagViewmodel) != 0;
    if (i < draws.size() && draws[i].object < scene.objects.size()) {
        const Object& o = scene.objects[draws[i].object];
        viewmodel = o.viewmodel;
        w = viewmodel ? kFlagViewmodel
                      : (o.ray_visibility.primary ? 1u : 0u) | (o.ray_visibility.secondary ? 2u : 0u) |
                            (o.ray_visibility.shadows ? 4u : 0u);
        // The mapping mode goes to bit 4 and up, the refused decal layers to bits 8 to 15. Visible
        // to primary and shadow rays (5), mode 1 (16) and decal_layers 0x0F (refusing 0xF0) give
        // 0xF015.
        w |= static_cast<uint32_t>(o.material.uv_mode) << 4;
        if (!viewmodel) w |= static_cast<uint32_t>(static_cast<uint8_t>(~o.decal_layers)) << 8;
    }
    // The new word goes into a copy, so this method leaves the stored record alone and callers can
    // still compare against it.
    PackedObject probe = p;
    probe.record.water_absorption.w = static_cast<float>(w);
    const auto accepted = static_cast<uint8_t>(~(w >> 8));
    return decal_receiver_bits(probe, accepted, (w & kFlagViewmodel) != 0, decals);
}

// Patches the last rebuild's tables in place and writes only the records that changed. It indexes
// the scene through the stored draws, so the object list must be the same length and order as at
// that rebuild.
void SceneUpload::update_instances(const Scene& scene, const PackInputs& inputs) {
    const auto& objects = scene.objects;
    // Must run before any record is touched: at this point the models are still those of the
    // preceding update, which become the previous transforms.
    if (inputs.path_trace && inputs.ray_reconstruction)
        for (size_t i = 0; i < records.size() && i < previous_transforms.size(); ++i)
            previous_transforms[i] = records[i].record.model;
    bool decals_rebuilt = false;
    if (!decals.snapshots.empty() && decals_moved(decals, objects)) {
        static const TextureLayerMaps kNoLayers;
        const uint64_t limit = current_instance_limit();
        pack_decals(decals, objects, inputs.layers ? *inputs.layers : kNoLayers,
                    limit > records.size() ? limit - records.size() : 0);
        decals_rebuilt = true;
    }
    std::vector<uint32_t> changed;
    for (size_t i = 0; i < draws.size(); ++i) {
        const Object& object = objects[draws[i].object];
        // Only a changed transform is noticed here; other edits to an object need a full rebuild.
        if (object.transform == transforms[i]) continue;
        PackedObject& p = records[i];
        // The old hashes must be taken out before the record is modified, as they could not be
        // reproduced afterwards. The matching pair below adds the new ones.
        instance_hash ^= instance_record_hash(i, p.record);
        rt_key_hash ^= instance_rt_key_hash(i, p.record);
        p.record.model = draw_model_matrix(object, draws[i].instance);
        p.record.inverse_model = inverse(p.record.model);
        transforms[i] = object.transform;
        previous_by_draw[{p.id, p.instance}] = p.record.model;
        instance_hash ^= instance_record_hash(i, p.record);
        rt_key_hash ^= instance_rt_key_hash(i, p.record);
        changed.push_back(static_cast<uint32_t>(i));
    }
    // Repacked decals can affect any record, so all are checked; otherwise just the moved ones.
    // The list is separate from changed because the loop below appends to changed while iterating.
    std::vector<uint32_t> receivers;
    if (decals_rebuilt)
        for (uint32_t i = 0; i < records.size(); ++i) receivers.push_back(i);
    else
        receivers = changed;
    for (uint32_t i : receivers) {
        const float bits = static_cast<float>(receiver_bits(scene, i));
        if (bits == records[i].record.water_absorption.w) continue;
        // Only the instance hash is adjusted for a new flag word; the ray tracing key is left as
        // it is.
        instance_hash ^= instance_record_hash(i, records[i].record);
        records[i].record.water_absorption.w = bits;
        instance_hash ^= instance_record_hash(i, records[i].record);
        changed.push_back(i);
    }
    // A record that moved and also got a new flag word appears twice. The write loop below needs
    // ascending, unique indices to find neighbours.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (uint32_t i : changed)
        if (lod.instance_index[i] != kNoLodInstance) {
            lod.transforms_changed = true;
            lod.transform_changed.push_back(lod.instance_index[i]);
        }
    // Joins consecutive indices into one write each. Changed records 3, 4, 5 and 9 become [3, 6)
    // and [9, 10), that is 960 bytes at offset 960 and 320 bytes at offset 2880.
    for (size_t a = 0; a < changed.size();) {
        size_t b = a + 1;
        while (b < changed.size() && changed[b] == changed[b - 1] + 1) ++b;
        write_records(device_, buffers_.packed_scene, records, changed[a], changed[b - 1] + 1);
        a = b;
    }
    // The changed records have just been written, so the key takes the updated hash. With no
    // changes, both the key and the previous-transform state stay as they were.
    if (!changed.empty()) {
        upload_key = instance_hash;
        previous_upload = PreviousTransformUpload::WriteList;
    }
}

}  // namespace zerel::render
