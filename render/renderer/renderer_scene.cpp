// The renderer's scene operations: the per-step scene update, the scene resource upload with its
// caches, texture-set installation and the level switches of the level-of-detail pass.
#include <cstdio>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/effects/effect_validation.h"
#include "core/fs/contained_path.h"
#include "core/model/model_files.h"
#include "render/renderer/hardware_rt_frame.h"
#include "render/renderer/path_trace_record.h"
#include "render/renderer/renderer.h"
#include "render/resources/alpha_coverage.h"
#include "render/resources/project_files.h"
#include "render/scene/sip_hash.h"

namespace zerel::render {

namespace {

// What an upload failure names first: the kind of file that failed.
constexpr const char* kEffectsFailed = "Effects";
constexpr const char* kModelsFailed = "Models";
constexpr const char* kTexturesFailed = "Material textures";
constexpr const char* kSkyFailed = "Sky";

// XORed into the finished geometry signature when the alpha cone switch is on, so flipping that
// switch alone makes the cached signature differ and the geometry is built again.
constexpr uint64_t kAlphaConeSignature = 0x5bd1e995c0de0001ull;
// How long the compiles an edit's upload starts wait for the edit's picture: its raster frame and the
// window's paint of it take up to about a quarter second beside busy programs on a CPU device.
constexpr std::chrono::milliseconds kEditedScenePrewarmHold{300};

// A file rewritten within the clock's step still shows a new size: both say whether it changed.
void hash_stamp(SipHasher13& hasher, const std::optional<TextureStamp>& stamp) {
    // The presence byte keeps an absent stamp apart from a stamp whose time and size are both
    // zero.
    hasher.write_u8(stamp ? 1 : 0);
    if (stamp) {
        hasher.write_u64(stamp->modified);
        hasher.write_u64(stamp->size);
    }
}

// The length goes in first so that neighbouring strings cannot run together: "ab" then "c" and "a"
// then "bc" would otherwise feed the same bytes.
void hash_text(SipHasher13& hasher, const std::string& text) {
    hasher.write_u64(text.size());
    hasher.write(text.data(), text.size());
}

// The stand-in images of alpha-tested mesh objects whose level chain pictures their base colour.
std::vector<ExtraTexture> standin_textures(const Scene& scene, const ModelMap& models) {
    // The set only answers whether an entry was seen; the list keeps the order of first use, so
    // the result follows the order of the scene's objects and holds no duplicates.
    std::set<ExtraTexture> seen;
    std::vector<ExtraTexture> list;
    auto add = [&](ExtraTexture entry) {
        if (seen.insert(entry).second) list.push_back(std::move(entry));
    };
    for (const Object& o : scene.objects) {
        const Material& m = o.material;
        if (o.primitive != PrimitiveKind::Mesh || o.animation || o.collision_only || o.viewmodel || o.decal ||
            !o.mesh)
            continue;
        // Only cut-out or stochastically transparent materials with automatic texture coordinates
        // go on. Water, thin glass, anything emissive and materials without a base colour texture
        // are left out.
        if (!(m.alpha_cutoff > 0.0f || m.stochastic_opacity) || m.uv_mode != UvMode::Auto || m.water ||
            m.thin_glass || m.emission > 0.0f || m.emissive_texture || !m.base_color_texture)
            continue;
        const auto model = models.find(o.mesh->path);
        // A model that failed to load is absent from the map, and a part index may exceed what the
        // file now holds; both are passed over here before `parts` is indexed.
        if (model == models.end() || model->second->rig || o.mesh->part >= model->second->parts.size())
            continue;
        for (const MeshLod& lod : model->second->parts[o.mesh->part].lods)
            if (lod.standin && lod.standin->source == *m.base_color_texture) {
                // The first member is the map kind, numbered as in apply_streamed_textures: 0 for
                // base colour, 1 for normal. cutout_inputs relies on it to pick out the albedos.
                add({0, lod.standin->albedo});
                if (lod.standin->normal) add({1, *lod.standin->normal});
            }
    }
    return list;
}

void hash_cutout(SipHasher13& hasher, const AlphaCutout& c) {
    hash_text(hasher, c.mesh_key);
    hasher.write_u64(c.part);
    hash_text(hasher, c.texture);
    for (float f : {c.opacity, c.cutoff, c.scale}) hasher.write_f32(f);
    hasher.write_u32(c.packed_uv_offset);
    hasher.write_u32(c.shadow_proxy);
}

// The resident edge and precision of a base-colour texture in the report rows, when listed.
std::optional<std::pair<uint32_t, bool>> base_color_residency(std::span<const ResidencyReportRow> rows,
                                                              const std::string& path) {
    // A linear search where the first matching row wins. A texture without a row gives an empty
    // result, which hash_residency records as a state of its own.
    for (const ResidencyReportRow& row : rows)
        if (row.map == "base_color" && row.path == path) return std::pair{row.edge, row.high_precision};
    return std::nullopt;
}

// Edge and precision are hashed because the grids are loaded against the same rows: a texture that
// becomes resident at another edge changes the signature even though its file did not change.
void hash_residency(SipHasher13& hasher, const std::optional<std::pair<uint32_t, bool>>& residency) {
    hasher.write_u8(residency ? 1 : 0);
    if (!residency) return;
    hasher.write_u32(residency->first);
    hasher.write_u8(residency->second ? 1 : 0);
}

// What the alpha grids depend on: per cutout texture (and stand-in albedo) its file time, path and
// residency. `entries` hashes the cutout descriptions too, for the geometry signature.
struct CutoutInputs {
    // Keyed and ordered by the cutout itself, so objects sharing one cutout count once and the
    // hash does not depend on the order of the objects.
    std::map<AlphaCutout, std::optional<std::pair<uint32_t, bool>>, AlphaCutoutLess> entries;
    // Keyed by path alone: two materials that use one texture with different cutoffs make two
    // `entries` but a single item here. The narrower cutout signature is built from this map.
    std::map<std::string, std::optional<std::pair<uint32_t, bool>>> textures;
    std::vector<std::string> standin_albedos;
};

CutoutInputs cutout_inputs(const Scene& scene, std::span<const ExtraTexture> standins,
                           std::span<const ResidencyReportRow> rows) {
    CutoutInputs in;
    for (const Object& o : scene.objects) {
        if (!o.mesh || o.collision_only) continue;
        if (const auto cutout = alpha_cutout_of_material(o)) {
            const auto residency = base_color_residency(rows, cutout->texture);
            in.entries.emplace(*cutout, residency);
            in.textures.emplace(cutout->texture, residency);
        }
    }
    for (const ExtraTexture& standin : standins) {
        if (standin.first != 0) continue;
        AlphaCutout only_path;
        only_path.texture = standin.second;
        const auto residency = base_color_residency(rows, standin.second);
        in.entries.emplace(only_path, residency);
        in.textures.emplace(standin.second, residency);
        in.standin_albedos.push_back(standin.second);
    }
    return in;
}

}  // namespace

// Loads one model named by the scene after checking that its path stays inside the project. The
// result is shared and immutable, so the model cache and the maps built during an upload can refer
// to one copy.
Result<std::shared_ptr<const ModelAsset>> load_scene_model(const std::filesystem::path& project_root,
                                                           const std::string& path) {
    const std::filesystem::path full = project_file_path(project_root, path);
    // The root is made canonical before the comparison. A root that cannot be resolved fails the
    // load here, before the model file is read.
    const std::filesystem::path root = ZEREL_TRY(canonical_path(project_root));
    const Containment where = ZEREL_TRY(check_contained(root, std::filesystem::absolute(full)));
    if (where == Containment::Escapes)
        return Error(fmt::format("{} lies outside the project folder", full.string()));
    ModelAsset asset = ZEREL_TRY(load_model_asset(full));
    return std::make_shared<const ModelAsset>(std::move(asset));
}

// Brings the packed scene up to date for one step. Delivered textures and animated meshes come
// first, because the packing below reads the layer map and mesh tables through pointers and must
// see their newest state. The returned level tells the caller how much was redone.
UploadLevel Renderer::update_scene(const Scene& scene, std::optional<uint32_t> selection, WorkerPool* pool,
                                   bool skip_if_clean, bool instances_only) {
    apply_streamed_textures(scene);
    update_animated_meshes(scene);
    const PackInputs inputs{&mesh_table,
                            &mesh_levels,
                            &materials.layers,
                            settings.path_trace,
                            settings.nvidia_denoise,
                            [this](const AlphaCutout& cutout, uint32_t level) -> const SplitPlacement* {
                                // The returned pointer refers into `imported.splits`, so it is
                                // good only until the next geometry install replaces `imported`. A
                                // null result means this cutout has no split at that level.
                                const auto found = imported.splits.find({cutout, level});
                                return found != imported.splits.end() ? &found->second : nullptr;
                            }};
    const UploadLevel level =
        scene_upload->update_scene(scene, selection, pool, skip_if_clean, instances_only, inputs);
    if (level == UploadLevel::Rebuilt) {
        texture_users.reset();  // built again from the new draw list when next needed
        // A rebuild packs the records afresh, so the earlier level choices no longer describe
        // them. The state hash restarts at zero because it gathers only the differences made by
        // switches since the rebuild.
        lod_selection.reset();
        lod_state_hash = 0;
        if (!scene_upload->material_layer_rows.empty())
            device_->write_buffer(materials.material_layers, 0,
                                  std::as_bytes(std::span(scene_upload->material_layer_rows)));
    }
    return level;
}

// Needed after meshes or textures were replaced: upload_scene_materials calls it once the new
// resources are in place, since mesh geometry derived from the old ones no longer fits.
void Renderer::invalidate_scene_caches() { scene_upload->invalidate_mesh_geometry(); }

// Takes ownership of `set` and destroys the installed one first, so `set` must not share resources
// with `materials`. The scene bind group still names the destroyed textures afterwards; both
// callers follow with rebuild_scene_bind_group.
void Renderer::install_material_textures(MaterialTextureSet set) {
    destroy_material_texture_set(*device_, materials);
    materials = std::move(set);
    texture_report = residency_report_line(materials.report);
    if (texture_report) std::fputs(texture_report->c_str(), stderr);
    // Marks everything keyed on the geometry revision as out of date, although only textures
    // changed here.
    ++scene_upload->geometry_revision;
}

// Asks the selection which instances change for this view and applies just those. A frame without
// changes writes nothing to the device.
void Renderer::update_levels_of_detail(Vec3 eye, float fov_degrees, uint32_t viewport_height,
                                       LodSelection::Clock::time_point now) {
    const LodView view{
        eye, fov_degrees, viewport_height, settings.lod_pixel_error, settings.mesh_lod, settings.lod_tint};
    const auto changes = lod_selection.step(view, scene_upload->lod, scene_upload->records, now);
    if (!changes.empty()) update_instance_lods(changes);
}

// Applies level changes to the packed records, the running hashes and the device buffer without
// packing the scene again. Each change replaces one record; afterwards only the touched records
// are written.
void Renderer::update_instance_lods(const std::vector<LodChange>& changes) {
    SceneUpload& up = *scene_upload;
    // Taken before the hashes move. If the device already held these records, the key may follow
    // the new hash at the end, since the writes below keep both sides equal; if not, the mismatch
    // has to stay.
    const bool current = up.upload_key == up.instance_hash;
    std::vector<uint32_t> changed;
    for (const LodChange& change : changes) {
        LodInstance& instance = up.lod.instances[change.instance];
        PackedObject& p = up.records[instance.object];
        // The current record is itself an input to the new one, so it may be overwritten only
        // after this call.
        const ObjectRecord next =
            build_lod_object_record(instance, up.lod.mesh_levels[instance.mesh][change.level], p.record,
                                    settings.lod_tint, change.level);
        // The scene hash is an XOR of one term per record, so a record is exchanged without
        // hashing the rest: from a^b^c, XOR with b and then with b' gives a^b'^c. The old term
        // must be computed before the record is overwritten.
        const uint64_t old_term = instance_record_hash(instance.object, p.record);
        up.instance_hash ^= old_term;
        // Receives the same differences but started from zero, so it reflects the switches alone:
        // an instance that moves to another level and back to an identical record cancels out.
        lod_state_hash ^= old_term;
        up.rt_key_hash ^= instance_rt_key_hash(instance.object, p.record);
        p.record = next;
        const uint64_t new_term = instance_record_hash(instance.object, p.record);
        up.instance_hash ^= new_term;
        lod_state_hash ^= new_term;
        up.rt_key_hash ^= instance_rt_key_hash(instance.object, p.record);
        // A change may name the level the instance already has. Its record is still refreshed, but
        // it does not count as a switch and leaves the proxy table alone.
        if (change.level != instance.level) {
            const SplitProxyRecord& proxy = up.lod.mesh_levels[instance.mesh][change.level].proxy;
            // The table stays empty until some level has a proxy. Once it exists, absent proxies
            // are stored as well, otherwise the proxy of the previous level would remain in the
            // slot.
            if (proxy.is_present() || !up.split_proxies.empty()) {
                up.split_proxies.resize(up.records.size());
                up.split_proxies[instance.object] = proxy;
                up.new_split_proxies = true;
            }
            ++lod_switches_this_frame;
            up.lod.levels[instance.object] = change.level;
            instance.level = change.level;
        }
        changed.push_back(instance.object);
    }
    // Sorted and without duplicates, as the search for runs below needs: a repeated index would
    // end a run early.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // Neighbouring records share one write. With changed indices 3, 4, 5 and 9, the first pass
    // stops at b = 3 and writes three records at record offset 3; the second writes one at offset
    // 9.
    for (size_t a = 0; a < changed.size();) {
        size_t b = a + 1;
        while (b < changed.size() && changed[b] == changed[b - 1] + 1) ++b;
        std::vector<ObjectRecord> run;
        for (uint32_t i = changed[a]; i <= changed[b - 1]; ++i) run.push_back(up.records[i].record);
        // The index is widened to 64 bits before the multiplication so that the byte offset is not
        // computed in 32 bits.
        device_->write_buffer(scene_buffers.packed_scene, uint64_t{changed[a]} * kObjectRecordBytes,
                              std::as_bytes(std::span(run)));
        a = b;
    }
    if (current) up.upload_key = up.instance_hash;
}

// Moves finished texture decodes to the device in small slices and patches the records that use
// them. The active stream is served first, then a background set if one is being filled; when the
// background set has nothing pending it replaces the active one.
void Renderer::apply_streamed_textures(const Scene& scene) {
    const auto start = std::chrono::steady_clock::now();
    // One budget of two milliseconds covers both loops. It is tested before each event, so a
    // single slow delivery can overrun it, and the background set gets only what the active stream
    // left over.
    auto in_time = [&] { return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2); };
    auto keep_error = [&](const DecoderEvent& event) {
        // At most 32 messages are kept, so a scene full of broken textures cannot grow the list on
        // each step.
        if (texture_errors.size() >= 32) return;
        if (auto* error = std::get_if<Error>(&event))
            texture_errors.push_back(error->context(kTexturesFailed).one_line());
        if (auto* failed = std::get_if<DecodeFailure>(&event))
            texture_errors.push_back(texture_use_error(failed->error, scene, failed->map_type, failed->path)
                                         .context(kTexturesFailed)
                                         .one_line());
    };
    std::vector<Delivered> delivered;
    if (active_stream)
        while (in_time()) {
            DecoderEvent event = join_texture_decoders(*active_stream, materials, *device_);
            if (std::holds_alternative<NothingToDeliver>(event)) break;
            keep_error(event);
            if (auto* d = std::get_if<Delivered>(&event)) delivered.push_back(std::move(*d));
        }
    SceneUpload& up = *scene_upload;
    // Draws refer to objects by index, so patching needs a scene with the object count of the last
    // recorded change; otherwise `draws[i].object` could point at another object or past the end.
    if (!delivered.empty() && scene.objects.size() == up.change.scene_objects && up.change.rebuilt) {
        // An index from map kind and path to the draws that use it, built on the first delivery
        // and kept while textures are pending. Without it each delivery would have to search every
        // draw.
        if (!texture_users) {
            texture_users.emplace();
            for (uint32_t i = 0; i < up.draws.size(); ++i) {
                const Material& m = scene.objects[up.draws[i].object].material;
                // The order of this array is the numbering of `map_type`. The two arrays of record
                // fields below must list the maps in the same order, or a delivered normal map
                // would land in, say, the emissive slot.
                const std::optional<std::string>* fields[kMapTypeCount] = {
                    &m.base_color_texture, &m.normal_texture, &m.metallic_roughness_texture,
                    &m.emissive_texture, &m.occlusion_texture};
                for (size_t k = 0; k < kMapTypeCount; ++k)
                    if (*fields[k]) (*texture_users)[k][**fields[k]].push_back(i);
            }
        }
        const bool current = up.upload_key == up.instance_hash;
        std::vector<uint32_t> changed;
        for (const Delivered& d : delivered) {
            const auto& slots = layer_map(materials.layers, d.map_type);
            const auto found = slots.find(d.path);
            // Layer 0 stands in for a path without a layer of its own.
            const float layer = found != slots.end() ? static_cast<float>(found->second) : 0.0f;
            const auto users = (*texture_users)[d.map_type].find(d.path);
            if (users == (*texture_users)[d.map_type].end()) continue;
            for (uint32_t i : users->second) {
                // Draws past the end of the index table are treated like those without a
                // level-of-detail instance.
                const uint32_t instance =
                    i < up.lod.instance_index.size() ? up.lod.instance_index[i] : kNoLodInstance;
                float* instance_slot = nullptr;
                if (instance != kNoLodInstance) {
                    LodInstance& li = up.lod.instances[instance];
                    float* slots_of_kind[kMapTypeCount] = {&li.texture_info.x, &li.texture_info.z,
                                                           &li.material_maps.x, &li.material_maps.y,
                                                           &li.material_maps.z};
                    // The instance's own copy is updated whatever level is shown, because
                    // update_instance_lods builds later records from the instance; an old layer
                    // here would come back at the next switch.
                    instance_slot = slots_of_kind[d.map_type];
                    *instance_slot = layer;
                    if (up.lod.mesh_levels[li.mesh][li.level].standin) continue;
                }
                ObjectRecord& r = up.records[i].record;
                float* fields[kMapTypeCount] = {&r.texture_info.x, &r.texture_info.z, &r.material_maps.x,
                                                &r.material_maps.y, &r.material_maps.z};
                // The same exchange as in update_instance_lods: the old term leaves the hash
                // before the field is written, and the new term enters after it.
                up.instance_hash ^= instance_record_hash(i, r);
                *fields[d.map_type] = layer;
                up.instance_hash ^= instance_record_hash(i, r);
                changed.push_back(i);
            }
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        // Runs of neighbouring indices are again joined into single writes.
        for (size_t a = 0; a < changed.size();) {
            size_t b = a + 1;
            while (b < changed.size() && changed[b] == changed[b - 1] + 1) ++b;
            std::vector<ObjectRecord> run;
            for (uint32_t i = changed[a]; i <= changed[b - 1]; ++i) run.push_back(up.records[i].record);
            device_->write_buffer(scene_buffers.packed_scene, uint64_t{changed[a]} * kObjectRecordBytes,
                                  std::as_bytes(std::span(run)));
            a = b;
        }
        if (current) up.upload_key = up.instance_hash;
        // What else reads texture layers: the material layer table and the decals.
        if (up.uv_mode_bits & (1u << 4)) {
            // The rows are derived again as a whole from the objects and the current layer map,
            // and the table is rewritten from its start.
            const auto layered = unique_layered_materials(scene.objects);
            up.material_layer_rows = material_layer_rows(layered, materials.layers);
            device_->write_buffer(materials.material_layers, 0,
                                  std::as_bytes(std::span(up.material_layer_rows)));
        }
        const uint64_t limit = up.current_instance_limit();
        // Decals get the room the object records leave under the instance limit. The comparison
        // guards the unsigned subtraction: with a limit of 1000 and 1200 records it gives 0
        // instead of wrapping to a huge number.
        pack_decals(up.decals, scene.objects, materials.layers,
                    limit > up.records.size() ? limit - up.records.size() : 0);
        up.decals.uploaded.reset();
    }
    // With nothing left to deliver the index has no further use; a later stream builds its own
    // from the draw list of that time.
    if (!active_stream || active_stream->pending == 0) texture_users.reset();
    if (background_textures) {
        while (in_time()) {
            DecoderEvent event =
                join_texture_decoders(background_textures->stream, background_textures->set, *device_);
            if (std::holds_alternative<NothingToDeliver>(event)) break;
            keep_error(event);
        }
        // The background set is swapped in only when complete, so until then the picture keeps the
        // old textures rather than a half-filled set.
        if (background_textures->stream.pending == 0) {
            active_stream = std::move(background_textures->stream);
            install_material_textures(std::move(background_textures->set));
            background_textures.reset();
            texture_users.reset();
            // The new set may number its layers differently, so the packed records, the scene
            // hierarchy and the light list must not pass as current. Clearing the keys makes each
            // of them mismatch.
            up.upload_key.reset();
            up.scene_bvh_key.reset();
            up.light_list_key.reset();
            rebuild_scene_bind_group();
        }
    }
    // Both streams count, so the figure reaches zero only when the installed set and any set in
    // preparation are finished.
    pending_textures = (active_stream ? active_stream->pending : 0) +
                       (background_textures ? background_textures->stream.pending : 0);
}

// Loads what the scene needs in two phases. Effects, models, textures and geometry are first
// prepared in local variables, where an error returns early and leaves the installed ones in use;
// the install phase then swaps in whatever was rebuilt. Signatures and file stamps decide what is
// kept.
Status Renderer::upload_scene_materials(const Scene& scene, const std::filesystem::path& project_root,
                                        uint64_t budget, uint32_t max_side, bool stream_textures) {
    gpu::Device& device = *device_;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    UploadStatistics stats;
    // Becomes true again only at the end of the install. A sky failure returns an error with it
    // true, which lets a caller tell a partly successful upload from one that installed nothing.
    last_upload_installed = false;
    ZEREL_TRY(scene.validate());
    SceneResourceCaches& caches = resource_caches;
    // The scene's paths are resolved against the project folder, so the same path may now mean
    // another file. Signatures are forgotten, and a background set begun for the old project is
    // destroyed before its owner is reset.
    if (caches.project_root && *caches.project_root != project_root) {
        caches.geometry_signature.reset();
        caches.cutout_signature.reset();
        caches.effects_loaded = false;
        if (background_textures) {
            destroy_material_texture_set(device, background_textures->set);
            background_textures.reset();
        }
    }

    // Effect templates, reloaded when the list or any file they read changed.
    bool reload = !caches.effects_loaded || caches.effect_list != scene.effects;
    // Once a reload is certain the remaining files are not stamped. A file that has vanished also
    // differs from its recorded stamp and causes a reload.
    for (const auto& [file, modified] : caches.effect_files)
        if (!reload && read_file_stamp(file) != modified) reload = true;
    std::optional<LoadedSceneEffects> effects;
    if (reload) {
        effects = ZEREL_TRY_CONTEXT(kEffectsFailed, load_effect_asset(project_root, scene));
        for (const auto& [id, asset] : effects->templates)
            ZEREL_TRY_CONTEXT(kEffectsFailed, validate_effect_asset(*asset));
    }

    // These times all run from the start of the upload, not from the previous step: with 5 ms of
    // preparation and 20 ms of texture work, `textures_ms` reads 25.
    stats.preparation_ms = elapsed_ms();
    // The finest levels alone, as the references store them, may be more than the device holds:
    // then no model is read for them.
    ZEREL_TRY_CONTEXT(kModelsFailed,
                      check_mesh_storage(device.limits(), scene_stored_geometry(scene.objects).triangles, 0));
    // Models by modification time. One that does not load leaves its objects out of the picture and is
    // told; the scene's other models are still drawn.
    std::map<std::string, SceneResourceCaches::CachedModel, std::less<>> models;
    // Keeps a broken model used by many objects from being loaded and reported once per object.
    // The set lives for this upload only, so the next one tries the file again.
    std::set<std::string, std::less<>> failed_models;
    for (const Object& o : scene.objects) {
        if (!o.mesh || o.collision_only || models.contains(o.mesh->path) ||
            failed_models.contains(o.mesh->path))
            continue;
        // The stamp is read before the file. If the file is rewritten during the load, the older
        // stamp is stored and the next upload sees a difference and loads it again.
        const auto modified = read_file_stamp(project_file_path(project_root, o.mesh->path));
        const auto cached = caches.models.find(o.mesh->path);
        if (cached != caches.models.end() && cached->second.modified == modified) {
            models.emplace(o.mesh->path, cached->second);
            continue;
        }
        Result<std::shared_ptr<const ModelAsset>> asset = load_scene_model(project_root, o.mesh->path);
        if (!asset) {
            failed_models.insert(o.mesh->path);
            if (texture_errors.size() < 32)
                texture_errors.push_back(std::move(asset).error().context(kModelsFailed).one_line());
            continue;
        }
        models.emplace(o.mesh->path, SceneResourceCaches::CachedModel{std::move(*asset), modified});
    }
    ModelMap model_map;
    for (const auto& [path, cached] : models) model_map.emplace(path, cached.asset);

    // Stand-in textures, then the material textures: kept while the same files back them.
    const std::vector<ExtraTexture> standins =
        switches.mesh_lod ? standin_textures(scene, model_map) : std::vector<ExtraTexture>{};
    // At most one of `textures` and `new_background` gets a value: the first replaces the
    // installed set in this upload, the second is filled over later steps. If both stay empty, the
    // installed set is kept.
    std::optional<MaterialTextureSet> textures;
    std::optional<TextureStream> new_stream;
    std::optional<BackgroundTextures> new_background;
    bool keep_background = false;
    const auto now = StreamClock::now();
    if (stream_textures) {
        // When the active stream already fits, `keep_background` stays false, so a background set
        // prepared for some other state is destroyed during the install.
        const bool current =
            active_stream && ZEREL_TRY_CONTEXT(kTexturesFailed, streaming_state_is_current(
                                                                    *active_stream, device, scene, standins,
                                                                    project_root, budget, max_side, now));
        if (!current) {
            keep_background =
                background_textures &&
                ZEREL_TRY_CONTEXT(kTexturesFailed,
                                  streaming_state_is_current(background_textures->stream, device, scene,
                                                             standins, project_root, budget, max_side, now));
            if (!keep_background) {
                // The active stream and installed set are passed in as a source for the new state.
                // Only a state that is ready at once is installed now; otherwise
                // apply_streamed_textures completes it in the background.
                StreamedTextures built = ZEREL_TRY_CONTEXT(
                    kTexturesFailed,
                    build_texture_streaming_state(
                        device, layouts[LayoutId::MaterialTextures], scene, standins, project_root, budget,
                        max_side, active_stream ? &*active_stream : nullptr, &materials, now,
                        texture_load_delay(text_value(env_, "ZEREL_TEXTURE_LOAD_DELAY_MS"))));
                if (built.ready) {
                    textures = std::move(built.set);
                    new_stream = std::move(built.stream);
                } else {
                    new_background = BackgroundTextures{std::move(built.stream), std::move(built.set)};
                }
            }
        }
    } else {
        // Without streaming the whole set is built here. `new_stream` stays empty, so installing
        // the set also ends any stream that was active.
        textures = ZEREL_TRY_CONTEXT(
            kTexturesFailed, build_material_texture_set(device, layouts[LayoutId::MaterialTextures], scene,
                                                        standins, project_root, budget, max_side));
    }
    // The new sets own device resources that are not yet installed, so an error return after this
    // point has to destroy them by hand.
    auto drop_new = [&] {
        if (textures) destroy_material_texture_set(device, *textures);
        if (new_background) destroy_material_texture_set(device, new_background->set);
    };

    stats.textures_ms = elapsed_ms();
    // Geometry signature over every mesh use.
    SipHasher13 hasher;
    std::vector<const Object*> uses;
    for (const Object& o : scene.objects)
        if (o.mesh && !o.collision_only) uses.push_back(&o);
    hasher.write_u64(uses.size());
    for (const Object* o : uses) {
        // Paths, parts, stored sizes and bounds all enter the hash, together with the model's file
        // stamp. A model that failed counts as having no stamp, so its later success changes the
        // signature.
        hash_text(hasher, mesh_cache_key(*o));
        hasher.write_u64(o->mesh->part);
        hasher.write_u64(o->mesh->triangles);
        for (float f :
             {o->mesh->min.x, o->mesh->min.y, o->mesh->min.z, o->mesh->max.x, o->mesh->max.y, o->mesh->max.z})
            hasher.write_f32(f);
        const auto found = models.find(o->mesh->path);
        hash_stamp(hasher, found != models.end() ? found->second.modified : std::nullopt);
    }
    // Cutouts, in coverage mode only, against the newest texture state's residency.
    const bool coverage_mode = hardware_rt() && switches.alpha_cores;
    // Takes the report of whichever texture state this upload will lead to: one ready now, one new
    // in the background, the background set kept, or else the installed one.
    const std::vector<ResidencyReportRow>& rows =
        textures ? textures->report
                 : (new_background ? new_background->set.report
                                   : (keep_background ? background_textures->set.report : materials.report));
    const CutoutInputs cutouts = coverage_mode ? cutout_inputs(scene, standins, rows) : CutoutInputs{};
    std::map<std::string, std::optional<TextureStamp>> texture_times;
    // Each file is stamped once and the result serves both signatures, so they cannot disagree
    // about a file that changes in between. The paths in `entries` all occur in `textures` too, so
    // the lookup below finds them.
    for (const auto& [path, residency] : cutouts.textures)
        texture_times[path] = read_file_stamp(project_file_path(project_root, path));
    for (const auto& [cutout, residency] : cutouts.entries) {
        hash_cutout(hasher, cutout);
        hash_residency(hasher, residency);
        hash_stamp(hasher, texture_times[cutout.texture]);
    }
    hasher.write_u8(coverage_mode ? 1 : 0);
    hasher.write_u8(switches.mesh_lod ? 1 : 0);
    const uint64_t signature = hasher.finish() ^ (switches.alpha_cone ? kAlphaConeSignature : 0);
    std::optional<ImportedMeshSet> geometry;
    std::optional<uint64_t> cutout_signature;
    std::shared_ptr<const AlphaGridMap> alpha_grids;
    if (caches.geometry_signature != signature) {
        // This narrower signature covers just the texture files and their residency. Moving a
        // cutoff or adding a mesh changes the geometry signature but not this one, and the decoded
        // alpha grids are reused.
        SipHasher13 cutout_hasher;
        cutout_hasher.write_u8(coverage_mode ? 1 : 0);
        for (const auto& [path, residency] : cutouts.textures) {
            hash_stamp(cutout_hasher, texture_times[path]);
            hash_text(cutout_hasher, path);
            hash_residency(cutout_hasher, residency);
        }
        cutout_signature = cutout_hasher.finish();
        if (caches.cutout_signature == cutout_signature && caches.alpha_grids) {
            alpha_grids = caches.alpha_grids;
        } else {
            // Outside coverage mode the map stays empty but is still created, so the splitting
            // step receives a valid pointer either way.
            auto grids = std::make_shared<AlphaGridMap>();
            if (coverage_mode)
                for (auto& [path, coverage] :
                     load_alpha_coverage(project_root, scene.objects, cutouts.standin_albedos, rows))
                    grids->emplace(path, AlphaGrid{coverage.edge, std::move(coverage.alphas)});
            alpha_grids = std::move(grids);
        }
        const AlphaSplitInputs alpha{hardware_rt(), alpha_grids, &imported.split_cache, switches.alpha_cone,
                                     &env_};
        // The existing import and split caches are handed in, so a rebuild can draw on earlier
        // work; `imported` itself is replaced only in the install phase.
        auto set = upload_imported_models(device, scene.objects, model_map, imported.cache, switches.mesh_lod,
                                          alpha, geometry_pool);
        if (!set) {
            drop_new();
            return set.error().context(kModelsFailed);
        }
        geometry = std::move(*set);
    }

    // Sky textures. A sky image that fails keeps its texture and fails the upload, but only after
    // the rest is installed and the scene bind group names the textures that replaced the others.
    SkyUpdate sky_update = update_sky_textures(device, sky, scene, project_root);

    stats.geometry_ms = elapsed_ms();
    // Install.
    if (effects) {
        // The old array is destroyed after its replacement is stored, so `particles` does not hold
        // a destroyed array in between.
        const SpriteArray old = particles.sprite_array;
        particles.sprite_array =
            build_particle_sprite_array(device, layouts[LayoutId::ParticleSprites], effects->textures);
        destroy_sprite_array(device, old);
        particle_system.clear();  // the next snapshot starts from the new layers
        caches.effect_list = scene.effects;
        caches.effect_files.clear();
        for (const std::string& file : effects->dependencies) {
            const std::filesystem::path path = project_root / file;
            caches.effect_files[path] = read_file_stamp(path);
        }
        caches.effects_loaded = true;
    }
    caches.effects_reloaded = effects.has_value();
    if (geometry) {
        // The order matters: `imported` is replaced first, then its geometry moves to
        // `mesh_geometry` and the emptied member is cleared, leaving one owner. The buffers below
        // are sized from that new geometry.
        imported = std::move(*geometry);
        mesh_geometry = std::move(imported.geometry);
        imported.geometry = {};
        const BvhBuffers old = scene_buffers.bvh;
        scene_buffers.bvh = create_bvh_buffers(device, mesh_geometry, scene_buffers.instance_capacity,
                                               scene_buffers.light_capacity);
        device.destroy(old.nodes);
        device.destroy(old.geometry);
        // Stored only now that the geometry is installed. After a failed import the old signature
        // remains, so the next upload does not take the failed state for current.
        caches.geometry_signature = signature;
        caches.cutout_signature = cutout_signature;
        caches.alpha_grids = alpha_grids;
        std::tie(stats.rt_parts_reused, stats.rt_parts_built) = rekey_hardware_blases(*this);
    }
    caches.textures_replaced = textures.has_value();
    // Moving the value out above does not empty the optional, so `has_value` still tells whether
    // geometry was rebuilt.
    caches.geometry_rebuilt = geometry.has_value();
    if (textures) {
        install_material_textures(std::move(*textures));
        active_stream = std::move(new_stream);
        texture_users.reset();
    }
    // Settles the fate of the previous background set: replaced by a new one, kept because it
    // still fits, or destroyed as outdated. Its device resources are freed before the optional
    // lets go of it.
    if (new_background) {
        if (background_textures) destroy_material_texture_set(device, background_textures->set);
        background_textures = std::move(new_background);
    } else if (!keep_background && background_textures) {
        destroy_material_texture_set(device, background_textures->set);
        background_textures.reset();
    }
    materials.budget = budget;
    materials.max_side = max_side;
    // Both tables must be read after the installs above: the level table resolves its textures
    // through the layer map of the set now in `materials`.
    mesh_table = imported.mesh_table();
    mesh_levels = imported.lod_levels(materials.layers);
    rebuild_scene_bind_group();
    if (caches.geometry_rebuilt || caches.textures_replaced) invalidate_scene_caches();
    // Samples gathered with the old resources would mix into the new picture, so accumulation,
    // temporal history and the previous camera all start over. An upload that changed nothing
    // keeps them.
    if (caches.geometry_rebuilt || caches.textures_replaced || caches.effects_reloaded) {
        frame.accumulated_samples = 0;
        frame.temporal_history_valid = false;
        frame.previous_camera.reset();
    }
    // Replaces the cache with exactly the models this scene uses, which releases the cache's hold
    // on those no object refers to any more.
    caches.models = std::move(models);
    // Only rebuilt meshes are posed for this scene; kept ones are re-posed by update_animated_meshes.
    if (caches.geometry_rebuilt) animation_check = animation_state_hash(scene.objects);
    // Cleared on each installed upload, then set again only from a rebuild, whose posing may have
    // failed.
    scene_error.reset();
    if (caches.geometry_rebuilt) {
        scene_error = imported.pose_error;
        if (imported.reference_error && texture_errors.size() < 32)
            texture_errors.push_back(fmt::format("{}: {}", kModelsFailed, *imported.reference_error));
    }
    caches.standins = standins;
    caches.project_root = project_root;
    // The counter itself rises only at the end, so this upload's number is computed ahead; the
    // check below still sees how many uploads were completed before this one.
    stats.uploads = caches.uploads + 1;
    stats.textures_replaced = caches.textures_replaced;
    stats.geometry_rebuilt = caches.geometry_rebuilt;
    // Raster-only sessions compile of the path tracer only what earlier ones left in the caches. The
    // upload of a scene edited while it is traced is followed by the edit's picture: the variants the
    // edited scene may need later compile once that is drawn, not beside it (on a CPU device beside
    // busy programs a first edit's compiles took a quarter of the editor's processor share).
    const bool edited_while_traced = settings.path_trace && path_tracer_used && caches.uploads > 0;
    if (settings.path_trace || path_tracer_used)
        prewarm->prewarm(scene, settings, hardware_rt(), env_,
                         edited_while_traced ? kEditedScenePrewarmHold : std::chrono::milliseconds(0));
    else
        compile_traced_pipelines_ahead(*this, scene);
    compile_start_up_pipelines();
    stats.total_ms = elapsed_ms();
    upload_statistics = stats;
    ++caches.uploads;
    last_upload_installed = true;
    // Reported last on purpose: everything else is installed and counted by now, and only the sky
    // keeps its former texture.
    if (sky_update.error) return std::move(*sky_update.error).context(kSkyFailed);
    return ok_status();
}

}  // namespace zerel::render
