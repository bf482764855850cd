// Animated meshes: re-posing changed parts in place, or rebuilding every model mesh when the set of
// animated objects changed.
#include "core/animation/skinning.h"
#include "render/renderer/hardware_rt_frame.h"
#include "render/renderer/renderer.h"
#include "render/scene/sip_hash.h"

namespace zerel::render {

namespace {

// The floats are compared exactly. Speed and playing count here although animation_state_hash
// leaves them out, so a change of those alone does not get past the hash check in
// update_animated_meshes.
bool same_pose(const AnimationState& a, const AnimationState& b) {
    return a.clip == b.clip && a.time == b.time && a.speed == b.speed && a.looping == b.looping &&
           a.playing == b.playing;
}

// A part waiting to be written back. It shares ownership of the mesh, and its pose is copied into
// the mesh only once the new geometry is in place.
struct Reposed {
    MeshKey key;
    std::shared_ptr<ImportedMesh> mesh;
    AnimationState pose;
};

}  // namespace

// Covers what selects a pose: object id, clip, time and looping. Objects without animation add
// nothing, and the result depends on the order of the objects.
uint64_t animation_state_hash(std::span<const Object> objects) {
    SipHasher13 hasher;
    for (const Object& o : objects) {
        if (!o.animation) continue;
        hasher.write_u32(o.id);
        hasher.write_u64(static_cast<uint64_t>(o.animation->clip));
        hasher.write_f32(o.animation->time);
        hasher.write_u8(o.animation->looping ? 1 : 0);
    }
    return hasher.finish();
}

// Runs in two stages after the hash check. If the set of animated ids changed, all model meshes
// are uploaded anew; otherwise the changed parts are posed, checked against their old layout and
// written over their existing slots. Failures are reported through scene_error.
void Renderer::update_animated_meshes(const Scene& scene) {
    const uint64_t hash = animation_state_hash(scene.objects);
    if (animation_check == hash || imported.models.empty()) return;
    // Stored before the work is done, so a failed update is tried again only when the animation
    // state next changes.
    animation_check = hash;
    gpu::Device& device = *device_;
    SceneUpload& up = *scene_upload;

    if (model_mesh_object_ids(scene.objects) != imported.animated_ids) {
        // These inputs point into the current imported set, whose split cache lets unchanged alpha
        // splits be reused. The upload must therefore finish before imported is replaced below.
        const AlphaSplitInputs alpha{hardware_rt(), imported.alpha_grids, &imported.split_cache,
                                     switches.alpha_cone, &env_};
        auto set = upload_imported_models(device, scene.objects, imported.models, imported.cache,
                                          switches.mesh_lod, alpha, geometry_pool);
        // On failure nothing has been replaced yet: the old meshes and buffers stay in use.
        if (!set) {
            scene_error = set.error().one_line();
            return;
        }
        // The old handles are kept until the scene bind group has been rebuilt on the new buffers,
        // and only then destroyed.
        const BvhBuffers old = scene_buffers.bvh;
        scene_buffers.bvh = create_bvh_buffers(device, set->geometry, scene_buffers.instance_capacity,
                                               scene_buffers.light_capacity);
        imported = std::move(*set);
        // The geometry moves out of the set into mesh_geometry, the CPU copy that the in-place
        // path edits later. The buffers above had to be created from it first.
        mesh_geometry = std::move(imported.geometry);
        imported.geometry = {};
        mesh_table = imported.mesh_table();
        mesh_levels = imported.lod_levels(materials.layers);
        rebuild_scene_bind_group();
        device.destroy(old.nodes);
        device.destroy(old.geometry);
        scene_error = imported.pose_error;
        rekey_hardware_blases(*this);
        up.invalidate_mesh_geometry();
        frame.reset();  // as a change of the denoise settings: Ray Reconstruction's history too
        return;
    }

    // Fast path: pose the changed parts, then write them back in place.
    std::vector<std::pair<Reposed, MeshPart>> work;
    // This loop only poses and checks. No mesh or buffer is touched until all changed parts have
    // passed, so an error here leaves the previous poses whole.
    for (const Object& o : scene.objects) {
        if (!o.animation || o.collision_only || !o.mesh) continue;
        const MeshKey key{mesh_cache_key(o), o.mesh->part};
        const auto found = imported.meshes.find(key);
        if (found == imported.meshes.end()) continue;  // left out: its model cannot draw it
        const std::shared_ptr<ImportedMesh>& mesh = found->second;
        if (mesh->animation && same_pose(*mesh->animation, *o.animation)) continue;
        const auto model = imported.models.find(o.mesh->path);
        if (model == imported.models.end()) {
            scene_error = "Model asset has not been loaded";
            return;
        }
        auto posed = animate_mesh_part(*model->second, o.mesh->part, o.animation);
        if (!posed) {
            scene_error = posed.error().one_line();
            return;
        }
        // The part has a fixed range in the shared triangle list. With 12 triangles in level 0, a
        // pose must again give 36 indices; more would run into the neighbouring range.
        if (posed->indices.size() / 3 != mesh->levels[0].triangle_count) {
            scene_error = "Animated mesh topology changed";
            return;
        }
        work.push_back({{key, mesh, *o.animation}, std::move(*posed)});
    }
    std::vector<Reposed> done;
    for (auto& [item, posed] : work) {
        ImportedMesh& mesh = *item.mesh;
        const ImportedMeshLevel& level = mesh.levels[0];
        std::vector<TriangleRecord> triangles;
        const auto boxes = gather_mesh_triangles(posed.vertices, posed.indices, triangles);
        std::copy(triangles.begin(), triangles.end(), mesh_geometry.triangles.begin() + level.first_triangle);
        // The tree is built for the level's own node and triangle offsets, so the result can be
        // copied straight over the old nodes.
        const auto wide = boxes.empty() ? std::vector<Node>{}
                                        : collapse_to_wide_bvh(build_median_bvh(boxes), level.first_node,
                                                               level.first_triangle);
        // The new tree must fill the reserved node slots exactly: a larger one would overwrite the
        // nodes behind it, a smaller one would leave old nodes in place.
        if (wide.size() != mesh.finest_node_slots) {
            scene_error = "Animated mesh BVH layout changed";
            return;
        }
        std::copy(wide.begin(), wide.end(), mesh_geometry.nodes.begin() + level.first_node);
        device.write_buffer(mesh.buffers->buffers.vertices, 0, std::as_bytes(std::span(posed.vertices)));
        // Starting from inverted infinities lets the first vertex set both bounds. For x values 2
        // and then -1, min.x becomes 2 and then -1, while max.x stays at 2.
        mesh.min = {INFINITY, INFINITY, INFINITY};
        mesh.max = {-INFINITY, -INFINITY, -INFINITY};
        for (const MeshVertex& v : posed.vertices) {
            mesh.min = {std::min(mesh.min.x, v.position[0]), std::min(mesh.min.y, v.position[1]),
                        std::min(mesh.min.z, v.position[2])};
            mesh.max = {std::max(mesh.max.x, v.position[0]), std::max(mesh.max.y, v.position[1]),
                        std::max(mesh.max.z, v.position[2])};
        }
        // From here on same_pose skips this part until its animation changes again.
        mesh.animation = item.pose;
        done.push_back(item);
    }
    if (!done.empty() && rt) {
        // Re-posed parts get their BLASes again; normally only the dynamic TLAS is rewritten.
        std::vector<PartTemplate> parts;
        for (const Reposed& item : done) {
            const ImportedMeshLevel& level = item.mesh->levels[0];
            parts.push_back({level.first_node, level.first_triangle, level.triangle_count, 0});
        }
        // Reads the CPU triangles, so it has to follow the copies made in the loop above.
        rt->rebuild_part_blases(parts, mesh_geometry.triangles);
    }
    if (!done.empty()) {
        // Taken before the hash changes below. It tells whether the GPU already held all the
        // records, in which case patching the affected runs keeps it complete.
        const bool current = up.upload_key == up.instance_hash;
        for (const Reposed& item : done) {
            const ImportedMesh& mesh = *item.mesh;
            const ImportedMeshLevel& level = mesh.levels[0];
            const auto nodes =
                std::span(mesh_geometry.nodes).subspan(level.first_node, mesh.finest_node_slots);
            const auto triangles =
                std::span(mesh_geometry.triangles).subspan(level.first_triangle, level.triangle_count);
            // The offset is widened to 64 bits before multiplying, so a large node index cannot
            // overflow.
            if (!nodes.empty())
                device.write_buffer(scene_buffers.bvh.nodes, uint64_t{level.first_node} * kNodeBytes,
                                    std::as_bytes(nodes));
            if (!triangles.empty())
                device.write_buffer(scene_buffers.bvh.geometry,
                                    uint64_t{level.first_triangle} * kTriangleBytes,
                                    std::as_bytes(triangles));
            mesh_table[item.key] = {mesh.min, mesh.max, level.first_node, level.first_triangle,
                                    level.triangle_count};
            for (const MeshDrawRun& run : up.mesh_runs) {
                if (run.key != item.key.first || run.part != item.key.second) continue;
                std::vector<ObjectRecord> records;
                for (uint32_t i = run.first; i < run.end; ++i) {
                    ObjectRecord& r = up.records[i].record;
                    // The hash combines its records by XOR, so one can be exchanged without
                    // visiting the others: from a^b, XOR with the old b leaves a, and XOR with the
                    // new c gives a^c. The old value must be taken out before the record is
                    // edited.
                    up.instance_hash ^= instance_record_hash(i, r);
                    up.rt_key_hash ^= instance_rt_key_hash(i, r);
                    // Only xyz is replaced; the w components are carried over from the old record.
                    r.bounds_min = {mesh.min.x, mesh.min.y, mesh.min.z, r.bounds_min.w};
                    r.bounds_max = {mesh.max.x, mesh.max.y, mesh.max.z, r.bounds_max.w};
                    r.water_absorption.w = static_cast<float>(up.receiver_bits_of(scene, i));
                    up.instance_hash ^= instance_record_hash(i, r);
                    up.rt_key_hash ^= instance_rt_key_hash(i, r);
                    records.push_back(r);
                }
                // A run's records are contiguous, so one write covers them: a run from 5 to 8
                // writes three records, starting five records in.
                device.write_buffer(scene_buffers.packed_scene, uint64_t{run.first} * kObjectRecordBytes,
                                    std::as_bytes(std::span(records)));
            }
        }
        // Moving the key along spares upload_scene_data a full rewrite. If the records were
        // already out of date, the key stays behind and that rewrite still happens.
        if (current) up.upload_key = up.instance_hash;
        frame.temporal_history_valid = false;
    }
    // Also reached when no part needed a new pose, which clears an earlier message.
    scene_error.reset();
}

}  // namespace zerel::render
