// The alpha-cutout stage of an imported-mesh upload: split every level of the alpha-cut meshes
// against its texture's alpha grid, reusing unchanged splits from the previous upload's cache.
#include <cstdio>
#include <set>

#include "render/renderer/imported_meshes.h"

namespace zerel::render {

namespace {

// The grid and UV transform a level is split with, or none when the level stays unsplit.
std::optional<std::pair<const AlphaGrid*, CutoutGroup>> level_grid(const ImportedMeshLevel& level,
                                                                   const AlphaCutout& cutout,
                                                                   const AlphaGridMap& grids,
                                                                   const AlphaGrid& own) {
    if (!level.standin_albedo) return std::pair{&own, cutout_group(cutout)};
    if (level.standin_source != cutout.texture) return std::nullopt;
    const auto albedo = grids.find(*level.standin_albedo);
    if (albedo == grids.end()) return std::nullopt;
    CutoutGroup group;
    group.opacity = cutout.opacity;
    group.cutoff = cutout.cutoff;
    return std::pair{&albedo->second, group};
}

}  // namespace

void split_alpha_cutouts(ImportedMeshSet& set, std::span<const Object> objects, const AlphaSplitInputs& alpha,
                         const gpu::Limits& limits) {
    // Stored ahead of the early return, so a set built without hardware ray tracing still
    // remembers its grids; update_animated_meshes passes them back in on a rebuild.
    set.alpha_grids = alpha.grids;
    set.proxies = alpha.proxies;
    if (!alpha.hardware_rt || !alpha.grids) return;
    const AlphaGridMap& grids = *alpha.grids;
    const uint64_t storage = std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
    const AlphaCellSwitch cell_switch = alpha.env ? alpha_cell_switch(*alpha.env) : AlphaCellSwitch{};
    const bool log = alpha.env && (*alpha.env)("ZEREL_ALPHA_LOG").has_value();
    std::set<AlphaCutout, AlphaCutoutLess> handled;
    for (const Object& object : objects) {
        const std::optional<AlphaCutout> cutout = alpha_cutout_of_material(object);
        // The insert fails for a cutout already seen, so objects that share one cause a single
        // round of splitting.
        if (!cutout || !handled.insert(*cutout).second) continue;
        const auto mesh = set.meshes.find({cutout->mesh_key, cutout->part});
        const auto own = grids.find(cutout->texture);
        if (mesh == set.meshes.end() || own == grids.end()) continue;
        const auto model = set.models.find(object.mesh->path);
        const std::shared_ptr<const ModelAsset> asset = model != set.models.end() ? model->second : nullptr;
        const bool proxy_wanted = alpha.proxies || cutout->shadow_proxy;
        for (uint32_t i = 0; i < mesh->second->levels.size(); ++i) {
            const ImportedMeshLevel& level = mesh->second->levels[i];
            const auto chosen = level_grid(level, *cutout, grids, own->second);
            if (!chosen) continue;
            const uint64_t budget =
                split_record_budget(storage, limits.max_blas_primitive_count, set.geometry.triangles.size(),
                                    level.triangle_count, cell_switch.set);
            // The budget and the proxy choice are part of the key because split_level takes both:
            // a split made under another budget is not found here.
            const SplitCacheKey key{*cutout, i, budget, proxy_wanted};
            SplitCacheEntry entry;
            const auto cached = alpha.previous ? alpha.previous->find(key) : SplitCache::const_iterator{};
            // The asset is compared by pointer, so a model loaded again misses the cache even if
            // its contents are equal. A hit copies the whole entry, and the split keeps its
            // identity across uploads.
            if (alpha.previous && cached != alpha.previous->end() && cached->second.asset == asset &&
                cached->second.grids == alpha.grids) {
                entry = cached->second;
            } else {
                // This view into the shared triangle list ends with the branch, before write_split
                // is handed the list itself.
                const std::span<const TriangleRecord> triangles(
                    set.geometry.triangles.data() + level.first_triangle, level.triangle_count);
                auto split =
                    split_level(triangles, *chosen->first, chosen->second, budget, proxy_wanted, cell_switch);
                // A level that split_level declines is stored with a null split, so the next
                // upload does not try it again.
                entry = {asset, alpha.grids,
                         split ? std::make_shared<const SplitMesh>(std::move(*split)) : nullptr,
                         next_geometry_identity()};
            }
            // Stored before the empty check below, so that null and empty results reach the next
            // upload's cache too.
            set.split_cache[key] = entry;
            if (!entry.split || entry.split->tested.size() + entry.split->opaque.size() == 0) continue;
            SplitPlacement placement = write_split(set.geometry.triangles, *entry.split, level.first_triangle,
                                                   level.first_node, proxy_wanted, cutout->shadow_proxy != 0);
            // A level whose identity is 0 passes that 0 on to its split, whatever identity the
            // cache entry holds.
            placement.split_identity = level.identity != 0 ? entry.identity : 0;
            set.splits[{*cutout, i}] = placement;
            if (log)
                std::fputs(
                    (alpha_split_log_line(*cutout, i, level.triangle_count, *entry.split, placement) + "\n")
                        .c_str(),
                    stderr);
        }
    }
}

}  // namespace zerel::render
