// Counting the path tracer's triangles before they are built.
#include "core/model/traced_geometry.h"

#include <set>
#include <tuple>

#include <fmt/format.h>

namespace zerel {

namespace {

constexpr uint64_t kMiBytes = 1ull << 20;

}  // namespace

// `part` must be a valid index into the asset's parts; it is not checked here. With 300 indices
// and levels of 150 and 60, finest is 100 and with_levels 170, or 100 for both when the asset has
// a rig.
PartTriangles part_triangles(const ModelAsset& asset, std::size_t part) {
    const MeshPart& mesh = asset.parts[part];
    PartTriangles counts;
    counts.finest = mesh.indices.size() / 3;
    counts.with_levels = counts.finest;
    if (!asset.rig)
        for (const MeshLod& lod : mesh.lods) counts.with_levels += lod.indices.size() / 3;
    return counts;
}

TracedGeometry scene_traced_geometry(std::span<const Object> objects, const PartTriangleLookup& lookup,
                                     bool levels_uploaded) {
    TracedGeometry geometry;
    // The keys view the path text instead of copying it, so the objects must stay unchanged during
    // the count.
    std::set<std::tuple<std::string_view, uint64_t, std::optional<uint32_t>>> seen;
    for (const Object& object : objects) {
        if (object.collision_only || !object.mesh) continue;
        // Left empty for unanimated objects, so those sharing path and part collapse into one
        // entry, while the id keeps each animated one apart. Three static and two animated objects
        // of one part count as three meshes.
        std::optional<uint32_t> own;
        if (object.animation) own = object.id;
        // Marked as seen before the lookup, so a static mesh that cannot be found is looked up
        // only once.
        if (!seen.emplace(object.mesh->path, object.mesh->part, own).second) continue;
        const std::optional<PartTriangles> part = lookup(*object.mesh);
        if (!part) continue;
        ++geometry.meshes;
        geometry.triangles += levels_uploaded && !object.animation ? part->with_levels : part->finest;
    }
    return geometry;
}

// With levels off only `finest` is read; the second number just fills the struct.
TracedGeometry scene_stored_geometry(std::span<const Object> objects) {
    return scene_traced_geometry(
        objects,
        [](const MeshRef& ref) {
            return std::optional(PartTriangles{ref.triangles, ref.triangles});
        },
        false);
}

std::optional<std::string> scene_geometry_overflow(std::span<const Object> objects,
                                                   const PartTriangleLookup& lookup, bool levels_uploaded,
                                                   uint64_t binding_bytes) {
    // `lookup` is not called when the stored counts alone are already too large.
    if (auto stored = traced_geometry_overflow(scene_stored_geometry(objects).triangles, binding_bytes))
        return stored;
    return traced_geometry_overflow(scene_traced_geometry(objects, lookup, levels_uploaded).triangles,
                                    binding_bytes);
}

std::optional<std::string> traced_geometry_overflow(uint64_t triangles, uint64_t binding_bytes) {
    if (kTracedTriangleBytes * triangles <= binding_bytes) return std::nullopt;
    // Rounded up: 1,000,000 triangles are 192,000,000 bytes, reported as 184 MiB.
    const uint64_t need = (kTracedTriangleBytes * triangles + kMiBytes - 1) / kMiBytes;
    // The suggested count keeps 8 MiB back, so it is lower than what the test above accepts: 128
    // MiB gives 655360 triangles. The comparison keeps the unsigned subtraction from wrapping for
    // small bindings, which report 0.
    const uint64_t room =
        binding_bytes > 8 * kMiBytes ? (binding_bytes - 8 * kMiBytes) / kTracedTriangleBytes : 0;
    return fmt::format(
        "Mesh geometry exceeds the GPU storage-buffer limit: {} unique triangles need {} MiB, but one "
        "binding holds {} MiB (about {} triangles). Instance repeated meshes, reduce unique geometry, or "
        "create the device with `zerel_render::configure_device` (see docs/performance.md, \"Geometry "
        "budget\")",
        triangles, need, binding_bytes / kMiBytes, room);
}

}  // namespace zerel
