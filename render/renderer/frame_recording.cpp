// Frame recording in raster mode.
#include "render/renderer/frame_recording.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "render/lib/pipeline_variants.h"
#include "render/ngx_bridge/ray_reconstruction_frame.h"
#include "render/renderer/hardware_rt_frame.h"
#include "render/renderer/path_trace_schedule.h"
#include "render/renderer/ray_traversal.h"
#include "render/renderer/renderer.h"
#include "render/renderer/transient_lights.h"
#include "render/scene/scene_lights.h"
#include "render/scene/sip_hash.h"

namespace zerel::render {

namespace {

using Clock = std::chrono::steady_clock;

float milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<float, std::milli>(Clock::now() - start).count();
}

// About this many mesh triangles go to a CPU device's rasteriser at a time (see raster_batch_break).
constexpr uint64_t kRasterBatchTriangles = 16384;

// Part of the raster pass pairs: 2 the pass, 3 the sky and 4 the geometry (in-pass queries).
constexpr uint32_t kRasterPair = 2, kSkyPair = 3, kGeometryPair = 4;
constexpr uint32_t kAccelerationPair = 1;

template <typename T>
void write_object(gpu::Device& device, gpu::Buffer buffer, uint64_t offset, const T& value) {
    device.write_buffer(buffer, offset, std::as_bytes(std::span(&value, 1)));
}

// The uploads whose keys changed: the packed records, then the decal records and their tree.
void upload_scene_data(Renderer& r) {
    SceneUpload& up = *r.scene_upload;
    gpu::Device& device = r.device();
    if (up.upload_key != up.instance_hash && !up.records.empty()) {
        std::vector<ObjectRecord> records;
        records.reserve(up.records.size());
        for (const PackedObject& p : up.records) records.push_back(p.record);
        device.write_buffer(r.scene_buffers.packed_scene, 0, std::as_bytes(std::span(records)));
        up.upload_key = up.instance_hash;
    }
    const uint64_t objects = up.records.size();
    // The decal tree follows the scene tree, which follows the mesh trees (camera offsets.x).
    const DecalUploadKey key{up.decals.hash, objects, decal_root(r.mesh_geometry.nodes.size(), objects)};
    if (!up.decals.records.empty() && up.decals.uploaded != key) {
        device.write_buffer(r.scene_buffers.packed_scene, objects * kObjectRecordBytes,
                            std::as_bytes(std::span(up.decals.records)));
        const std::vector<Node> tree = placed_decal_tree(up.decals, static_cast<uint32_t>(key.root));
        device.write_buffer(r.scene_buffers.bvh.nodes, key.root * kNodeBytes, std::as_bytes(std::span(tree)));
        up.decals.uploaded = key;
    }
}

// The mesh buffers of a mesh draw run, or none.
const MeshBuffers* run_buffers(Renderer& r, const MeshDrawRun& run) {
    const auto found = r.imported.meshes.find({run.key, run.part});
    if (found == r.imported.meshes.end() || !found->second || !found->second->buffers) return nullptr;
    return &found->second->buffers->buffers;
}

void bind_mesh(gpu::CommandEncoder& encoder, const MeshBuffers& mesh) {
    encoder.set_vertex_buffer(0, mesh.vertices);
    encoder.set_index_buffer(mesh.indices, gpu::IndexFormat::Uint32);
}

uint32_t finest_indices(const MeshBuffers& mesh) {
    return static_cast<uint32_t>(mesh.finest_index_count ? mesh.finest_index_count : mesh.index_count);
}

// Records [first, end) of the cube and sphere draws.
struct ShapeRanges {
    uint32_t cubes_end = 0;
    uint32_t spheres_end = 0;
};
ShapeRanges shape_ranges(const SceneUpload& up) {
    const uint32_t meshes_start =
        up.mesh_runs.empty() ? static_cast<uint32_t>(up.records.size()) : up.mesh_runs.front().first;
    uint32_t spheres_end = up.cube_count;
    while (spheres_end < meshes_start && up.records[spheres_end].record.material.w > 0.5f &&
           up.records[spheres_end].record.material.w < 1.5f)
        ++spheres_end;
    return {up.cube_count, spheres_end};
}

void raster_scene_pass(Renderer& r, FrameState& f, gpu::CommandEncoder& encoder, GpuTimings::Frame& timing,
                       uint32_t uv_modes) {
    const ViewportTargets& t = *r.targets;
    std::optional<gpu::TimestampWrites> writes;
    if (f.timings) writes = f.timings->pass_writes(timing, kRasterPair);
    encoder.begin_render_pass(
        {"Raster scene",
         {{t.hdr_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}},
         gpu::DepthAttachment{t.depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, 0.0f},
         writes});
    // The sprites of live particles test against the ground's depth, which only the background drawn
    // first writes; otherwise it is drawn last, shading only the pixels the scene left empty.
    const bool sky_first = !r.particle_system.idle();
    const uint32_t sky = (f.atmosphere ? sky_features(*f.atmosphere) : 0u) |
                         ((uv_modes & kUvNoPointLights) != 0 ? kSkyNoPointLights : 0u);
    f.draw_count = 0;
    encoder.set_bind_group(0, r.scene_bind_group);
    encoder.set_bind_group(1, r.materials.bind_group);
    encoder.set_bind_group(2, r.viewmodel_probe_sampling);
    auto draw_sky = [&](uint32_t features) {
        if (f.timings) f.timings->write(timing, encoder, kSkyPair, false, true);
        encoder.set_pipeline(r.sky_pipeline(features));
        encoder.draw(3, 1);
        ++f.draw_count;
        if (f.timings) f.timings->write(timing, encoder, kSkyPair, true, true);
    };
    if (sky_first) draw_sky(sky);
    if (f.timings) f.timings->write(timing, encoder, kGeometryPair, false, true);
    const SceneUpload& up = *r.scene_upload;
    encoder.set_vertex_buffer(1, r.raster_instance_records);
    encoder.set_vertex_buffer(2, r.raster_instance_order);
    // Each draw takes the variant of what its records share; a pipeline is bound again only when
    // that changes. Records no discard can reach go in draws of their own, which test depth before
    // shading; one-sided ones that a discard can reach in draws that cull back faces; those camera
    // rays do not see (first-person ones), which the pixel shader would discard whole, are not drawn.
    const std::vector<uint32_t>& order = f.raster_order.order;
    const std::optional<float> ground =
        f.atmosphere && f.atmosphere->ground.x > 0.5f ? std::optional(f.atmosphere->ground.y - kGroundBias)
                                                       : std::nullopt;
    const auto kind_of = [&](uint32_t i) {
        if (i >= order.size() || order[i] >= up.records.size()) return RasterDraw::kOther;
        return raster_draw_kind(up.records[order[i]].record, ground);
    };
    std::optional<uint32_t> bound_modes;
    // Draws instances [start, end) through `draw`, a run of records of one kind at a time.
    const auto draw_runs = [&](uint32_t start, uint32_t end, const auto& draw) {
        for (uint32_t run = start; run < end;) {
            const RasterDraw kind = kind_of(run);
            uint32_t stop = run + 1;
            while (stop < end && kind_of(stop) == kind) ++stop;
            if (kind != RasterDraw::kHidden) {
                const uint32_t modes = uv_modes |
                                       shared_draw_bits(up.records, order, run, stop, up.named_maps) |
                                       raster_draw_bits(kind);
                if (bound_modes != modes) encoder.set_pipeline(r.raster.scene->get(modes));
                bound_modes = modes;
                draw(run, stop);
                ++f.draw_count;
            }
            run = stop;
        }
    };
    const ShapeRanges shapes = shape_ranges(up);
    const std::pair<const MeshBuffers*, std::pair<uint32_t, uint32_t>> builtin[] = {
        {&r.cube, {0, shapes.cubes_end}}, {&r.sphere, {shapes.cubes_end, shapes.spheres_end}}};
    for (const auto& [mesh, range] : builtin) {
        if (range.first == range.second) continue;
        bind_mesh(encoder, *mesh);
        // Named again: a lambda may not capture a structured binding in clang 14.
        const uint32_t index_count = static_cast<uint32_t>(mesh->index_count);
        draw_runs(range.first, range.second, [&](uint32_t run, uint32_t stop) {
            encoder.draw_indexed(index_count, stop - run, 0, 0, run);
        });
    }
    std::optional<uint64_t> bound;
    // The shapes go to the rasteriser before the first mesh, and the meshes in batches.
    uint64_t unbroken = kRasterBatchTriangles;
    uint32_t breaks = 0;  // past the set's last query the batches just grow
    for (const RasterRange& range : f.raster_order.ranges) {
        if (range.draw_record >= up.mesh_runs.size()) continue;
        const MeshDrawRun& run = up.mesh_runs[range.draw_record];
        const MeshBuffers* mesh = run_buffers(r, run);
        if (!mesh) continue;
        if (bound != range.draw_record) bind_mesh(encoder, *mesh);
        bound = range.draw_record;
        uint32_t first = 0, count = finest_indices(*mesh);
        const auto found = r.imported.meshes.find({run.key, run.part});
        const auto& levels = found->second->levels;
        if (range.level > 0 && range.level < levels.size()) {
            first = levels[range.level].first_index;
            count = levels[range.level].end_index - levels[range.level].first_index;
        }
        if (r.raster_batch_break && unbroken >= kRasterBatchTriangles && breaks < Renderer::kRasterBatchBreaks) {
            encoder.write_timestamp(r.raster_batch_break, breaks++);
            unbroken = 0;
        }
        unbroken += uint64_t{count / 3} * (range.end - range.start);
        draw_runs(range.start, range.end, [&](uint32_t start, uint32_t stop) {
            encoder.draw_indexed(count, stop - start, first, 0, start);
        });
    }
    if (f.timings) f.timings->write(timing, encoder, kGeometryPair, true, true);
    if (!sky_first) draw_sky(sky | kSkyBehindScene);
    encoder.end_pass();
}

void record_frame_particles(Renderer& r, gpu::CommandEncoder& encoder, GpuTimings::Frame& timing,
                            const FrameInputs& in, const CameraRecord& camera,
                            const AtmosphereRecord& atmosphere, uint32_t width, uint32_t height) {
    ParticleViewInputs view = particle_view_for(in.camera, width, height);
    view.path_traced = r.settings.path_trace;
    // The frame's own cameras: the sprites' reversed depths must agree with the scene pass's (its far
    // plane follows the scene's trace distance), and viewmodel sprites follow the viewmodel camera.
    view.projection = camera.view_projection;
    view.far = std::bit_cast<float>(camera.offsets.w);
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1u));
    view.viewmodel_projection = viewmodel_camera_record(camera, *in.scene, in.camera, aspect).view_projection;
    view.viewmodel_near = in.scene->viewmodel.near;
    view.viewmodel_far = in.scene->viewmodel.far;
    // The sun that lights the media the sprites pass draws.
    view.sun_direction = camera.sun.xyz();
    view.sun_intensity = camera.sun.w;
    view.sun_color = atmosphere.sun_color.xyz();
    const double now = std::chrono::duration<double>(Clock::now() - r.created).count();
    const float sun = in.scene->sun_intensity;
    r.particle_system.record(
        r.device(), encoder, r.particles, view, r.particles.sprite_array.layers, now,
        [&](gpu::CommandEncoder& e, const EmitterRecords& records) {
            if (wants_volume_sun_shadows(records, view.path_traced, sun))
                record_volume_sun_shadows(r, e, records.highest_end);
        },
        [&](uint32_t pair) { return r.frame.timings->pass_writes(timing, pair); });
}

// The world layer carries its timestamp pair; the viewmodel layer none. `guides` are those this frame's
// trace wrote.
void draw_frame_particles(Renderer& r, gpu::CommandEncoder& encoder, GpuTimings::Frame& timing,
                          gpu::Buffer guides, bool viewmodel) {
    const ViewportTargets& t = *r.targets;
    std::optional<gpu::TimestampWrites> writes;
    if (!viewmodel && !r.particle_system.idle())
        writes = r.frame.timings->pass_writes(timing, kWorldSpritesPair);
    r.particle_system.draw(r.device(), encoder, r.particles, r.layouts[LayoutId::ParticleDepthAndGuides],
                           t.hdr_view, t.depth_view, guides, writes, viewmodel);
}

void viewmodel_pass(Renderer& r, FrameState& f, gpu::CommandEncoder& encoder, const FrameInputs& in,
                    const CameraRecord& camera, uint32_t uv_modes) {
    gpu::Device& device = r.device();
    const ViewportTargets& t = *r.targets;
    const float aspect =
        static_cast<float>(t.size().width) / static_cast<float>(std::max(t.size().height, 1u));
    const CameraRecord view = viewmodel_camera_record(camera, *in.scene, in.camera, aspect);
    write_object(device, r.viewmodel_camera, 0, view);
    if (f.viewmodel_scene_group) r.objects.release(f.viewmodel_scene_group);
    SceneBindings bindings{r.viewmodel_camera, r.scene_buffers.packed_scene, r.scene_buffers.bvh.nodes,
                           r.scene_buffers.bvh.geometry, r.particles.ray_list, r.viewmodel_lights,
                           r.particles.sprite_array.view, r.particles.sprite_array.sampler,
                           r.atmosphere, r.sky.equirect.view, r.sky.backdrop.view};
    bindings.texel_reads = r.layouts.texel_reads;
    f.viewmodel_scene_group =
        r.objects.keep(create_scene_bind_group(device, r.layouts[LayoutId::Scene], bindings));

    encoder.begin_render_pass(
        {"First-person viewmodels",
         {{t.hdr_view, gpu::LoadOp::Load, gpu::StoreOp::Store}},
         gpu::DepthAttachment{t.viewmodel_depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, 0.0f}});
    encoder.set_bind_group(0, f.viewmodel_scene_group);
    encoder.set_bind_group(1, r.materials.bind_group);
    encoder.set_bind_group(2, r.viewmodel_probe_sampling);
    encoder.set_pipeline(r.raster.viewmodel->get(uv_modes));
    const SceneUpload& up = *r.scene_upload;
    const ShapeRanges shapes = shape_ranges(up);
    auto draw_runs = [&](const MeshBuffers& mesh, uint32_t first, uint32_t end) {
        const auto runs = viewmodel_instance_runs(up.records, first, end);
        if (runs.empty()) return;
        bind_mesh(encoder, mesh);
        for (const auto& [start, stop] : runs) {
            encoder.draw_indexed(finest_indices(mesh), stop - start, 0, 0, start);
            ++f.draw_count;
        }
    };
    draw_runs(r.cube, 0, shapes.cubes_end);
    draw_runs(r.sphere, shapes.cubes_end, shapes.spheres_end);
    for (const MeshDrawRun& run : up.mesh_runs)
        if (const MeshBuffers* mesh = run_buffers(r, run)) draw_runs(*mesh, run.first, run.end);

    // Translucent parts, farthest first: the tint multiplies what lies behind, the glass adds the lit
    // surface.
    std::vector<ObjectRecord> records;
    records.reserve(up.records.size());
    for (const PackedObject& p : up.records) records.push_back(p.record);
    const Vec3 eye = in.camera.eye();
    for (uint32_t index : translucent_viewmodel_order(records, eye)) {
        const MeshBuffers* mesh = index < shapes.cubes_end     ? &r.cube
                                  : index < shapes.spheres_end ? &r.sphere
                                                               : nullptr;
        for (const MeshDrawRun& run : up.mesh_runs)
            if (!mesh && index >= run.first && index < run.end) mesh = run_buffers(r, run);
        if (!mesh) continue;
        bind_mesh(encoder, *mesh);
        for (RasterVariants* table : {r.raster.viewmodel_tint.get(), r.raster.viewmodel_glass.get()}) {
            encoder.set_pipeline(table->get(uv_modes));
            encoder.draw_indexed(finest_indices(*mesh), 1, 0, 0, index);
            ++f.draw_count;
        }
    }
    encoder.end_pass();
}

}  // namespace

std::vector<gpu::CommandBuffer> record_frame(Renderer& r, const FrameInputs& in) {
    r.compile_start_up_pipelines();
    FrameState& f = r.frame;
    gpu::Device& device = r.device();
    const Scene& scene = *in.scene;
    bool path_traced = r.settings.path_trace;
    // 1. A failed device records nothing.
    if (r.error_slot().flagged()) {
        f.draw_count = 0;
        return {};
    }
    // 2. Pipeline-cache autosave.
    r.cache_autosave->attempt(r.pipeline_cache, Clock::now());
    // 3-4. (Streamed textures and animated meshes come with their own work.) Frame counters.
    const auto instance_start = Clock::now();
    ++f.frame_number;
    f.instance_stage_ms = f.scene_stage_ms = f.recording_ms = 0.0f;
    r.lod_switches_this_frame = 0;
    if (r.settings.nvidia_denoise != f.remembered_nvidia_denoise) {
        f.reset();
        f.remembered_nvidia_denoise = r.settings.nvidia_denoise;
    }
    // 5. Reconstruction status.
    if (f.reconstruction_status.starts_with("Active:") &&
        !(r.settings.nvidia_denoise && r.settings.path_trace))
        f.reconstruction_status = kRrReadyWhenEnabled;
    // 6. Scene upload check.
    r.update_scene(scene, in.highlighted, in.pool, in.skip_when_unchanged, in.instances_only);
    SceneUpload& up = *r.scene_upload;
    // 9. Level of detail.
    const RenderSize size = r.targets->size();
    LodView lod_view{in.camera.eye(),     in.camera.fov_degrees, size.height, r.settings.lod_pixel_error,
                     r.settings.mesh_lod, r.settings.lod_tint};
    // 7-8. A finished level-of-detail TLAS job, and the back copy's catch-up.
    take_back_tlas_job(r);
    const std::vector<LodChange> changes =
        lod_job_pending(r) ? std::vector<LodChange>{}
                           : r.lod_selection.step(lod_view, up.lod, up.records, Clock::now());
    if (!changes.empty() && !offer_lod_job(r, changes)) {
        r.update_instance_lods(changes);
        up.lod.raster_order_changed = true;
    }
    // 10. Stage clock and the hardware ray-tracing status.
    f.instance_stage_ms = milliseconds_since(instance_start);
    const auto scene_start = Clock::now();
    f.hardware_rt_status = hardware_rt_status(r);
    // 11. The camera's base fields.
    CameraInputs camera_inputs{size.width,
                               size.height,
                               r.settings.grid,
                               static_cast<uint32_t>(up.records.size()),
                               static_cast<uint32_t>(up.decals.records.size()),
                               static_cast<uint32_t>(r.mesh_geometry.nodes.size()),
                               static_cast<uint32_t>(r.mesh_geometry.triangles.size())};
    camera_inputs.instance_capacity = r.scene_buffers.instance_capacity;
    CameraRecord camera = camera_record(scene, in.camera, camera_inputs);
    // 12. Atmosphere, written only when it changed.
    const SkyImagesLoaded loaded{
        scene.atmosphere.sky.hdri && r.sky.equirect_source.path == scene.atmosphere.sky.hdri,
        scene.atmosphere.sky.backdrop && r.sky.backdrop_source.path == scene.atmosphere.sky.backdrop};
    const AtmosphereRecord atmosphere = atmosphere_record(scene, loaded);
    if (!f.atmosphere || !(*f.atmosphere == atmosphere)) {
        write_object(device, r.atmosphere, 0, atmosphere);
        f.atmosphere = atmosphere;
    }
    // 13. Scene data whose keys changed: in path-trace mode the light list first and the scene tree last.
    const std::vector<AuthoredLight> authored = gather_authored_lights(scene.objects);
    if (path_traced) {
        update_light_list(r, scene, authored);
        camera.lights = f.light_list.lights;
        camera.light_sampling.w = f.light_list.tree_node;
    }
    FrameKeys keys = frame_keys(r, camera, atmosphere, authored);
    upload_scene_data(r);
    if (path_traced) {
        if (!r.hardware_traversal_active()) update_scene_tree(r);
        // 14. Temporal validity.
        check_temporal_validity(f, keys.temporal.finish(), keys.reconstruction,
                                path_trace_settings(r.settings), in.camera);
    }
    // 15. Water time.
    if (up.any_water) camera.position.w = std::chrono::duration<float>(Clock::now() - r.created).count();
    // 16. Transient lights. The snapshot waits for the particle intake, and a waiting one keeps a
    // converged view recording.
    std::vector<EffectLightCandidate> effect;
    if (in.effects) {
        if (check_particle_budget(*in.effects)) {  // a refused snapshot lights nothing
            f.effect_lights.update(*in.effects);
            if (in.effects->lights)
                effect = select_effect_lights(effect_light_candidates(
                    *in.effects->lights, f.effect_lights.start_times(), in.effects->time, in.camera.eye()));
        }
        r.particle_system.accept_snapshot(std::make_shared<EffectSnapshot>(*in.effects));
    }
    const TransientLightBlocks lights =
        build_transient_lights(effect, authored, in.camera.eye(), r.settings.path_trace);
    write_object(device, r.transient_lights, 0, lights.world);
    write_object(device, r.viewmodel_lights, 0, lights.viewmodel);
    f.transient_block_hash = lights.indirect_hash;
    f.transient_effects = lights.world.count.x > 0 || !r.particle_system.idle();
    const bool effect_lights_changed = f.effect_light_hash != lights.effect_hash;
    f.effect_light_hash = lights.effect_hash;
    // 17. Accumulation key.
    check_accumulation_key(
        f, accumulation_key(keys.temporal, path_traced ? lights.indirect_hash : std::nullopt, camera,
                            r.lod_state_hash));
    // 18-19. Ray Reconstruction's start and sizing, and the previous transforms it needs.
    const bool rr_active = prepare_ray_reconstruction(r, size);
    upload_previous_transforms(r, rr_active);
    // The path tracer's pipelines compile off this thread: until they are ready the view is drawn in
    // raster, so the editor keeps answering and showing the scene.
    const bool light_sampling = f.light_list.lights.x != 0 || lights.indirect_hash.has_value();
    f.path_tracer_compiling =
        path_traced && !rr_active && !traced_pipelines_ready(r, light_sampling, up.viewmodel_present);
    if (f.path_tracer_compiling) path_traced = false;
    // A new camera's or an edited scene's first sample on a slow device: its raster frame comes
    // first. The traced state (previous camera, history, accumulation) is left as it stands, so the
    // next frame traces that view as if this one had not been drawn. The scene's key leaves out
    // the camera, the levels of detail and the effects' lights; an edit that changes nothing drawn
    // keeps both the key and the accumulation. Play steps and animations are no edits: a scene that
    // changes every frame is traced every frame.
    const uint64_t scene_key = keys.temporal.finish();
    const bool edited = in.scene_edited && f.recorded_scene_key && *f.recorded_scene_key != scene_key;
    f.raster_stand_in = path_traced && !rr_active && in.raster_before_slow_sample &&
                        f.accumulated_samples == 0 && (f.recorded_camera != in.camera || edited);
    if (f.raster_stand_in) path_traced = false;
    f.recorded_camera = in.camera;
    // Raster mode's frames leave none: the first traced frame after a switch shows the scene as
    // the raster frames did.
    f.recorded_scene_key = r.settings.path_trace ? std::optional(scene_key) : std::nullopt;
    f.traced = path_traced;
    // 20-22. Convergence, the samples of this frame and the temporal fields (raster frames leave
    // them zero), then the whole camera uniform.
    const PathTraceSettings pt_settings = path_trace_settings(r.settings);
    uint32_t samples = 0;
    if (path_traced) {
        const ConvergenceInputs convergence{.path_traced = true,
                                            .reconstruction_active = rr_active,
                                            .particles_alive = r.particle_system.has_live_particles(),
                                            .snapshot_waiting = r.particle_system.pending() != nullptr,
                                            .effect_lights_changed = effect_lights_changed};
        if (is_converged_frame(f, pt_settings, convergence)) {
            f.scene_stage_ms = milliseconds_since(scene_start);
            f.draw_count = 0;
            return {};
        }
        samples = samples_this_frame(pt_settings.samples_per_frame, f.accumulated_samples, rr_active);
        f.frame_samples = samples;
        fill_temporal_fields(camera, f, pt_settings,
                             {samples, float(size.width) / float(std::max(size.height, 1u)),
                              frame_far_plane(scene), rr_active, r.hardware_traversal_active()});
    }
    write_object(device, r.camera, 0, camera);
    f.packed_record_count = static_cast<uint32_t>(up.records.size());
    f.scene_stage_ms = milliseconds_since(scene_start);
    const auto recording_start = Clock::now();
    // 23. Raster instance order, and the records in that order, written again when either changed.
    const bool order_changed = !path_traced && up.lod.raster_order_changed;
    if (order_changed) {
        up.lod.raster_order_changed = false;
        const uint32_t n = static_cast<uint32_t>(up.records.size());
        std::vector<DrawSpan> spans;
        for (const MeshDrawRun& run : up.mesh_runs) spans.push_back({run.first, run.end});
        f.raster_order = raster_instance_order(n, spans, up.lod.levels);
        if (f.raster_order_capacity < n || !r.raster_instance_records) {
            const uint32_t capacity = raster_order_capacity(n);
            if (r.raster_instance_records) r.objects.release(r.raster_instance_records);
            if (r.raster_instance_order) r.objects.release(r.raster_instance_order);
            r.raster_instance_records =
                r.objects.buffer({"Raster instance records", uint64_t{capacity} * kObjectRecordBytes,
                                  gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
            r.raster_instance_order =
                r.objects.buffer({"Raster instance order", uint64_t{capacity} * sizeof(uint32_t),
                                  gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
            f.raster_order_capacity = capacity;
        }
    }
    if (!path_traced && (order_changed || f.raster_records_key != up.instance_hash)) {
        f.raster_records_key = up.instance_hash;
        std::vector<ObjectRecord> ordered;
        ordered.reserve(f.raster_order.order.size());
        for (const uint32_t index : f.raster_order.order)
            if (index < up.records.size()) ordered.push_back(up.records[index].record);
        if (!ordered.empty() && ordered.size() == f.raster_order.order.size()) {
            device.write_buffer(r.raster_instance_records, 0, std::as_bytes(std::span(ordered)));
            device.write_buffer(r.raster_instance_order, 0, std::as_bytes(std::span(f.raster_order.order)));
        }
    }
    // 24-25. Timestamps, the encoder and hardware ray-tracing maintenance. The builds are submitted
    // ahead of the frame's work, so the frame's first query and the begin of their pair go on an
    // encoder of their own in front of them, the end of the pair on the frame's encoder.
    if (!f.timings) f.timings = std::make_unique<GpuTimings>(device);
    std::vector<gpu::CommandBuffer> buffers = maintain_hardware_rt(r);
    gpu::CommandEncoder encoder("ZEREL viewport");
    GpuTimings::Frame timing;
    if (r.hardware_traversal_active() && f.timings->encoder_level()) {
        gpu::CommandEncoder start("Acceleration structures");
        timing = f.timings->begin_frame(start, f.frame_number);
        f.timings->write(timing, start, kAccelerationPair, false, false);
        if (timing.slot) buffers.insert(buffers.begin(), std::move(start).finish());
        f.timings->write(timing, encoder, kAccelerationPair, true, false);
    } else {
        timing = f.timings->begin_frame(encoder, f.frame_number);
    }
    // 25. GPU particles: the ray list and draw lists before any pass reads them.
    record_frame_particles(r, encoder, timing, in, camera, atmosphere, size.width, size.height);
    // 26. Switch bits: the raster pipelines take the scene's UV_MODES, whether any material has a
    // metallic-roughness, emissive or occlusion map and which of the sky images and the fog the
    // atmosphere has.
    const uint32_t uv_modes = scene_uv_modes(r) | (up.any_extra_maps ? kUvExtraMaps : 0u) |
                              (sky_features(atmosphere) & (kSkyImage | kSkyBackdrop | kSkyFog))
                                  << kUvSkyShift;
    // 28. Viewmodel probes: path-traced frames light them, raster frames keep them invalid.
    if (!path_traced || !up.viewmodel_present || !record_viewmodel_probes(r, encoder)) {
        const std::byte zeros[32]{};
        device.write_buffer(r.viewmodel_probe_grid, 0, zeros);
        f.probe_grid.centre.reset();  // the next grid starts over
    }
    // The sprites test depth against the guides the trace writes now: the finished frame swaps the
    // history, after which the other buffer holds the previous view's.
    const gpu::Buffer frame_guides = r.targets->guides[f.history_index];
    if (path_traced) {
        // 30-33. Trace rays, the portable denoise, the bookkeeping after a path-traced image.
        r.path_tracer_used = true;
        TracedPasses passes{samples, light_sampling};
        if (rr_active) passes.rr = {r.rr->pipelines.get(), r.rr->images->bind_group};
        record_path_traced_passes(r, encoder, timing, passes);
        // 31. Ray Reconstruction; a failure denoises this same frame the portable way.
        if (rr_active &&
            !record_ray_reconstruction(r, encoder, buffers, in.camera, frame_far_plane(scene), timing))
            record_path_traced_passes(r, encoder, timing, {0, light_sampling});
        f.draw_count = 0;
        finish_path_traced_frame(f, pt_settings, in.camera, samples, rr_active);
    } else {
        // 29. The raster scene, without the point lights' code in a frame that has none.
        raster_scene_pass(r, f, encoder, timing,
                          uv_modes | (lights.world.count.x == 0 ? kUvNoPointLights : 0u));
    }
    draw_frame_particles(r, encoder, timing, frame_guides, false);
    // 35. First-person viewmodels.
    if (up.viewmodel_present) viewmodel_pass(r, f, encoder, in, camera, uv_modes);
    draw_frame_particles(r, encoder, timing, frame_guides, true);
    // 36. Post stack.
    record_post_stack(device, encoder, r.post, f.post,
                      {&scene.post, scene.exposure, f.screen_effect, Clock::now(), r.targets->hdr_view,
                       r.targets->color_view, size.width, size.height});
    // 37-38. Timestamps, then the command buffer.
    f.timings->end_frame(timing, encoder);
    f.submitted_timing = timing;
    buffers.push_back(std::move(encoder).finish());
    f.recording_ms = milliseconds_since(recording_start);
    return buffers;
}

void frame_submitted(Renderer& r) {
    FrameState& f = r.frame;
    if (r.tlas_jobs) r.tlas_jobs->start();  // a queued level-of-detail TLAS job
    if (f.timings && f.submitted_timing) f.timings->request_readback(*f.submitted_timing);
    f.submitted_timing.reset();
    r.particle_system.poll_counter_readback(r.device());
}

bool awaited_pipelines_ready(const Renderer& r) {
    const FrameState& f = r.frame;
    return f.path_tracer_compiling && std::ranges::all_of(f.awaited_pipelines, [](const auto& variant) {
               return variant.table->ready(variant.key);
           });
}

void frame_dropped(Renderer& r) {
    FrameState& f = r.frame;
    if (f.timings && f.submitted_timing) f.timings->release(*f.submitted_timing);
    f.submitted_timing.reset();
    f.reset();
}

}  // namespace zerel::render
