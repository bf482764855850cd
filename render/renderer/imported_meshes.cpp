// Imported model meshes and the mesh cache.
#include "render/renderer/imported_meshes.h"

#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "core/animation/skinning.h"
#include "core/model/model_validation.h"

namespace zerel::render {

namespace {

// Turns the model parts that objects refer to into shared triangle and node lists for tracing,
// plus raster buffers per mesh. upload_imported_models first checks the planned triangle count
// against the device, then prepares each distinct mesh or takes it from the cache, and place_level
// appends its levels to the shared lists. Alpha cutouts are split after that, because their
// records go behind the placed meshes, and the final sizes are checked again. Offsets into the
// lists hold for one upload only; what the cache carries over is the prepared geometry, the GPU
// buffers and the level identities.
Vec4 with_w(const std::array<float, 3>& v, float w) { return {v[0], v[1], v[2], w}; }
Vec4 as_vec4(const std::array<float, 4>& v) { return {v[0], v[1], v[2], v[3]}; }

// Widens the box by one point. Callers start from +infinity and -infinity, so the first point sets
// both corners, and a box without points stays inverted.
void grow(Vec3& lo, Vec3& hi, const std::array<float, 3>& p) {
    lo = {std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2])};
    hi = {std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2])};
}

// Appends a prepared level to the shared lists and fills its placement.
uint32_t place_level(MeshGeometry& geometry, const PreparedLevel& prepared, ImportedMeshLevel& level) {
    // Offsets are read before the append: with 1000 records in the list and 200 to add,
    // first_triangle is 1000 and triangle_count 200.
    level.first_triangle = static_cast<uint32_t>(geometry.triangles.size());
    level.triangle_count = static_cast<uint32_t>(prepared.triangles.size());
    geometry.triangles.insert(geometry.triangles.end(), prepared.triangles.begin(), prepared.triangles.end());
    level.first_node = static_cast<uint32_t>(geometry.nodes.size());
    // A level without a tree takes no node slots, and its first_node is then just the current end
    // of the node list.
    if (prepared.bvh.empty()) return 0;
    // The wide nodes depend on both offsets, so they are made anew at each placement, while the
    // prepared binary tree stays free of offsets and can be reused.
    const auto wide = collapse_to_wide_bvh(prepared.bvh, level.first_node, level.first_triangle);
    geometry.nodes.insert(geometry.nodes.end(), wide.begin(), wide.end());
    return static_cast<uint32_t>(wide.size());
}

}  // namespace

// The increment comes before the read, so the first identity is 1 and 0 stays free to mean none.
// The atomic counter keeps values distinct across threads.
uint64_t next_geometry_identity() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

// Appends to triangles but returns a fresh box list, so box i belongs to triangle i only if the
// list was empty on entry, as it is for both uses below. Indices are not range-checked here.
std::vector<BvhBox> gather_mesh_triangles(std::span<const MeshVertex> vertices,
                                          std::span<const uint32_t> indices,
                                          std::vector<TriangleRecord>& triangles) {
    std::vector<BvhBox> boxes;
    // With 7 indices the loop runs for t = 0 and 3 and stops at 6, since 6 + 2 is not below 7: two
    // triangles, one index ignored.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const MeshVertex& a = vertices[indices[t]];
        const MeshVertex& b = vertices[indices[t + 1]];
        const MeshVertex& c = vertices[indices[t + 2]];
        TriangleRecord r;
        // The three texture coordinates fill the spare w components in the order a.u, a.v, b.u,
        // b.v, c.u, c.v across a, b, c, na, nb, nc. Code that reads a record has to use the same
        // order.
        r.a = with_w(a.position, a.uv[0]);
        r.b = with_w(b.position, a.uv[1]);
        r.c = with_w(c.position, b.uv[0]);
        r.na = with_w(a.normal, b.uv[1]);
        r.nb = with_w(b.normal, c.uv[0]);
        r.nc = with_w(c.normal, c.uv[1]);
        r.ta = as_vec4(a.tangent);
        r.tb = as_vec4(b.tangent);
        r.tc = as_vec4(c.tangent);
        r.ca = as_vec4(a.color);
        r.cb = as_vec4(b.color);
        r.cc = as_vec4(c.color);
        triangles.push_back(r);
        Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        for (const MeshVertex* v : {&a, &b, &c}) grow(lo, hi, v->position);
        // The margin gives an axis-aligned flat triangle a box with some thickness: one lying in y
        // = 0 spans -0.00001 to 0.00001 in y.
        boxes.push_back(
            {{lo.x - 1e-5f, lo.y - 1e-5f, lo.z - 1e-5f}, {hi.x + 1e-5f, hi.y + 1e-5f, hi.z + 1e-5f}});
    }
    return boxes;
}

std::vector<uint32_t> model_mesh_object_ids(std::span<const Object> objects) {
    std::vector<uint32_t> ids;
    for (const Object& object : objects)
        if (object.animation && object.mesh && !object.collision_only) ids.push_back(object.id);
    return ids;
}

// The triangle check comes first, so its message wins when both lists are too large. Passing 0
// nodes leaves the triangle check alone in force, which is how the upload uses it before any tree
// exists.
Status check_mesh_storage(const gpu::Limits& limits, uint64_t triangles, uint64_t nodes) {
    if (auto overflow = traced_geometry_overflow(triangles, mesh_storage_bytes(limits)))
        return Error(std::move(*overflow));
    if (kNodeBytes * nodes > limits.max_storage_buffer_binding_size)
        return Error("Mesh BVH exceeds the GPU storage-buffer limit");
    return ok_status();
}

// A binding can exceed neither the binding limit nor the buffer that backs it, so the smaller
// limit counts.
uint64_t mesh_storage_bytes(const gpu::Limits& limits) {
    return std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
}

TracedGeometry planned_mesh_geometry(std::span<const Object> objects, const ModelMap& models,
                                     bool levels_uploaded) {
    return scene_traced_geometry(
        objects,
        [&](const MeshRef& ref) -> std::optional<PartTriangles> {
            const auto model = models.find(ref.path);
            // An empty result makes the part count for nothing in the plan; the upload reports or
            // skips such objects itself.
            if (model == models.end() || ref.part >= model->second->parts.size()) return std::nullopt;
            return part_triangles(*model->second, ref.part);
        },
        levels_uploaded);
}

MeshTable ImportedMeshSet::mesh_table() const {
    MeshTable table;
    for (const auto& [key, mesh] : meshes)
        table[key] = {mesh->min, mesh->max, mesh->finest_first_node, mesh->finest_first_triangle,
                      mesh->finest_triangles};
    return table;
}

std::map<MeshKey, std::vector<LodLevel>> ImportedMeshSet::lod_levels(const TextureLayerMaps& layers) const {
    std::map<MeshKey, std::vector<LodLevel>> out;
    for (const auto& [key, mesh] : meshes) {
        // Meshes with a single level are left out of the map, as they have nothing to switch to.
        if (mesh->levels.size() < 2) continue;
        std::vector<LodLevel> levels;
        for (const ImportedMeshLevel& level : mesh->levels) {
            LodLevel l;
            l.standin = level.standin_albedo.has_value();
            if (l.standin)
                l.standin_texture_info = {texture_layer(layers.albedo, level.standin_albedo), 1.0f,
                                          texture_layer(layers.normal, level.standin_normal), 1.0f};
            l.standin_depth = level.standin_depth;
            // The count is stored without bit 31, so the ray-tracing side reads the level as an
            // ordinary part and not as an alpha-cut one.
            l.geometry = {level.first_node, level.first_triangle, level.triangle_count, 0};
            l.error = level.error;
            l.triangles = level.triangle_count;
            levels.push_back(l);
        }
        out.emplace(key, std::move(levels));
    }
    return out;
}

Result<ImportedMeshSet> upload_imported_models(gpu::Device& device, std::span<const Object> objects,
                                               const ModelMap& models, const MeshCache& previous,
                                               bool levels_uploaded, const AlphaSplitInputs& alpha,
                                               WorkerPool* pool, std::chrono::steady_clock::time_point now) {
    // Refused before a triangle is gathered: the records and trees of a scene too large for the
    // device would take many times its size in memory first.
    ZEREL_TRY(check_mesh_storage(device.limits(),
                                 planned_mesh_geometry(objects, models, levels_uploaded).triangles, 0));
    ImportedMeshSet set;
    set.models = models;
    set.levels_uploaded = levels_uploaded;
    set.animated_ids = model_mesh_object_ids(objects);
    for (const Object& object : objects) {
        if (object.collision_only || !object.mesh) continue;
        const MeshKey key{mesh_cache_key(object), object.mesh->part};
        // Objects with the same key share one mesh; the first drawable one uploads it and later
        // ones stop here.
        if (set.meshes.contains(key)) continue;
        const auto model = models.find(object.mesh->path);
        // A reference its model cannot draw leaves that object out and is told, instead of taking every
        // model of the scene out of the picture.
        if (model == models.end()) continue;  // the model did not load: its loader tells why
        const Status drawable =
            object.mesh->part >= model->second->parts.size()
                ? Error("Mesh part does not exist")
                : check_mesh_reference(*object.mesh, model->second->parts[object.mesh->part]);
        if (!drawable.ok()) {
            // Keeps the first message only; later objects that cannot be drawn are left out
            // without replacing it.
            if (!set.reference_error)
                set.reference_error = fmt::format("{}: {}", object.name, drawable.error().one_line());
            continue;
        }
        const ModelAsset& asset = *model->second;
        const MeshPart& part = asset.parts[object.mesh->part];
        auto mesh = std::make_shared<ImportedMesh>();

        if (object.animation) {
            // A missing rig fails the whole upload, unlike a state that the rig cannot take.
            if (!asset.rig) return Error("Animation requires a rigged model");
            // A state the rig cannot take (a clip it does not have) leaves this part at rest and is
            // told, instead of taking every model of the scene out of the picture.
            Result<MeshPart> posed_by_state = animate_mesh_part(asset, object.mesh->part, object.animation);
            if (!posed_by_state && !set.pose_error) set.pose_error = posed_by_state.error().one_line();
            // Passing no state gives the rest pose. If that fails too, the error ends the upload.
            const MeshPart posed = posed_by_state
                                       ? std::move(*posed_by_state)
                                       : ZEREL_TRY(animate_mesh_part(asset, object.mesh->part, std::nullopt));
            mesh->min = {INFINITY, INFINITY, INFINITY};
            mesh->max = {-INFINITY, -INFINITY, -INFINITY};
            for (const MeshVertex& v : posed.vertices) grow(mesh->min, mesh->max, v.position);
            ImportedMeshLevel level;
            PreparedLevel prepared;
            const auto boxes = gather_mesh_triangles(posed.vertices, posed.indices, prepared.triangles);
            // An animated mesh goes into neither mesh->prepared nor the cache, so it is posed and
            // built again on each upload, and its level keeps identity 0.
            prepared.bvh = build_median_bvh(boxes);
            mesh->finest_node_slots = place_level(set.geometry, prepared, level);
            level.end_index = static_cast<uint32_t>(posed.indices.size());
            mesh->levels.push_back(level);
            mesh->buffers = std::make_shared<SharedMeshBuffers>(
                device, create_mesh_buffers(device, posed.vertices, posed.indices, posed.indices.size()));
            mesh->animation = object.animation;
        } else {
            // The base part counts as a level: a part with 3 lods has 4 levels. Rigged models, and
            // uploads without levels, have just the base.
            const size_t level_count = levels_uploaded && !asset.rig ? part.lods.size() + 1 : 1;
            const auto cached = previous.find(key);
            // The asset is compared by pointer, so a reloaded model misses even under the same
            // path. A different level count misses as well, for instance after levels_uploaded was
            // toggled.
            if (cached != previous.end() && cached->second.asset == model->second &&
                cached->second.mesh->levels.size() == level_count) {
                // Copied because placing writes new offsets into the levels, and previous must
                // stay as it was. The GPU buffers are shared through their pointer, and the
                // identities come along, which lets BLASes be carried over.
                mesh = std::make_shared<ImportedMesh>(*cached->second.mesh);
            } else {
                std::vector<MeshVertex> vertices;
                if (asset.rig) {
                    const MeshPart rest =
                        ZEREL_TRY(animate_mesh_part(asset, object.mesh->part, std::nullopt));
                    vertices = rest.vertices;
                } else {
                    vertices = part.vertices;
                }
                const Bounds bounds = vertex_bounds(part);
                mesh->min = bounds.min;
                mesh->max = bounds.max;
                // The part's own vertices are not the posed ones, so for a rig the bounds are
                // taken again from the rest pose.
                if (asset.rig) {
                    mesh->min = {INFINITY, INFINITY, INFINITY};
                    mesh->max = {-INFINITY, -INFINITY, -INFINITY};
                    for (const MeshVertex& v : vertices) grow(mesh->min, mesh->max, v.position);
                }
                std::vector<uint32_t> indices;
                for (size_t i = 0; i < level_count; ++i) {
                    ImportedMeshLevel level;
                    std::vector<uint32_t> level_indices;
                    if (i == 0) {
                        level_indices = part.indices;
                    } else {
                        const MeshLod& lod = part.lods[i - 1];
                        level.error = lod.error;
                        level_indices = lod.indices;
                        if (lod.standin) {
                            const auto base = static_cast<uint32_t>(vertices.size());
                            for (const MeshVertex& v : lod.standin->vertices)
                                grow(mesh->min, mesh->max, v.position);
                            vertices.insert(vertices.end(), lod.standin->vertices.begin(),
                                            lod.standin->vertices.end());
                            for (uint32_t& index : level_indices) index += base;
                            level.standin_albedo = lod.standin->albedo;
                            level.standin_source = lod.standin->source;
                            level.standin_normal = lod.standin->normal;
                            level.standin_depth = lod.standin->depth;
                        }
                    }
                    // The level's range in the joint index buffer is half-open, from first_index
                    // up to but not including end_index.
                    level.first_index = static_cast<uint32_t>(indices.size());
                    indices.insert(indices.end(), level_indices.begin(), level_indices.end());
                    level.end_index = static_cast<uint32_t>(indices.size());
                    level.identity = next_geometry_identity();
                    PreparedLevel prepared;
                    const auto boxes = gather_mesh_triangles(vertices, level_indices, prepared.triangles);
                    // Unlike the animated branch, this build can fail and can use the pool; its
                    // result is kept in mesh->prepared for later uploads.
                    prepared.bvh = ZEREL_TRY(build_sah_bvh(boxes, pool));
                    mesh->levels.push_back(level);
                    mesh->prepared.push_back(std::move(prepared));
                }
                // The vertices are moved away here, after the loop, because each level's triangles
                // are gathered from them.
                mesh->buffers = std::make_shared<SharedMeshBuffers>(
                    device, create_mesh_buffers(device, std::move(vertices), std::move(indices),
                                                part.indices.size()));
            }
            // Fresh and cached meshes both pass through here, since the shared lists start empty
            // in each upload and old offsets mean nothing in them.
            for (size_t i = 0; i < mesh->levels.size(); ++i) {
                const uint32_t slots = place_level(set.geometry, mesh->prepared[i], mesh->levels[i]);
                if (i == 0) mesh->finest_node_slots = slots;
            }
            // Stamps the entry with now, which restarts its keep time. The entry and set.meshes
            // hold the same mesh object, so the fields set below appear in both.
            set.cache[key] = {model->second, mesh, now};
        }
        mesh->finest_first_node = mesh->levels[0].first_node;
        mesh->finest_first_triangle = mesh->levels[0].first_triangle;
        mesh->finest_triangles = mesh->levels[0].triangle_count;
        set.meshes.emplace(key, std::move(mesh));
    }
    // Entries not used by this upload keep their old stamp, so their time runs on: one last used
    // 119 seconds ago is kept, one at 120 is dropped. Its GPU buffers go once no other mesh holds
    // them.
    for (const auto& [key, entry] : previous)
        if (!set.cache.contains(key) && (entry.last_used > now || now - entry.last_used < kMeshCacheKeep))
            set.cache.emplace(key, entry);
    split_alpha_cutouts(set, objects, alpha, device.limits());
    // Counts real sizes, including split records and nodes, neither of which the check at the
    // start could see.
    ZEREL_TRY(check_mesh_storage(device.limits(), set.geometry.triangles.size(), set.geometry.nodes.size()));
    set.geometry.levels_uploaded = levels_uploaded;
    return set;
}

}  // namespace zerel::render
