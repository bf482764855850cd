// Light list, scene tree, keys, switch keys and the passes of path-traced frames.
#include "render/renderer/path_trace_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/core.h>

#include "render/lib/environment.h"
#include "render/lib/prewarm_prediction.h"
#include "render/renderer/frame_recording.h"
#include "render/renderer/path_trace_frame.h"
#include "render/renderer/renderer.h"
#include "render/renderer/rr_pipelines.h"
#include "render/renderer/trace_slices.h"
#include "render/renderer/viewmodel_probe_grid.h"
#include "render/scene/packed_records.h"
#include "render/scene/scene_tree.h"

namespace zerel::render {

namespace {

// The reprojection and display passes run 8 x 8 workgroups.
constexpr uint32_t kDenoiseGroup = 8;
constexpr uint32_t kTracePair = 5, kTemporalPair = 6, kPresentPair = 7;

// Rounds up so the last partial group still runs: 1081 pixels in groups of 8 need 136.
uint32_t groups(uint32_t size, uint32_t group) { return (size + group - 1) / group; }

// Picks one of four tables, by effect code and light sampling. The reference points into pt, so it
// is valid only as long as pt.
const std::shared_ptr<PipelineVariants>& trace_table(const PathTracePipelines& pt, bool light_sampling,
                                                     bool effects) {
    if (effects) return light_sampling ? pt.trace : pt.trace_without_light_sampling;
    return light_sampling ? pt.trace_without_effects : pt.trace_without_effects_or_light_sampling;
}

// Replaces the geometry buffer by one with room for `capacity` vec4 of light data, keeping the
// triangles, previous transforms and walk records; the "Scene" bind group and the tree upload keys
// follow.
void grow_light_capacity(Renderer& r, uint64_t capacity) {
    gpu::Device& device = r.device();
    SceneBuffers& buffers = r.scene_buffers;
    // The light data sits after the kept bytes, so growing it moves nothing else. The light data
    // itself is not copied and must be written afterwards.
    const uint64_t kept = buffers.instance_capacity * kInstanceGeometryBytes +
                          r.mesh_geometry.triangles.size() * kTriangleBytes;
    namespace BU = gpu::BufferUsage;
    const gpu::Buffer grown =
        device.create_buffer({"Mesh triangles and previous transforms", kept + capacity * kLightDataBytes,
                              BU::Storage | BU::CopyDst | BU::CopySrc});
    if (kept > 0) {
        gpu::CommandEncoder encoder("Grow light data");
        encoder.copy_buffer(buffers.bvh.geometry, 0, grown, 0, kept);
        std::vector<gpu::CommandBuffer> work;
        work.push_back(std::move(encoder).finish());
        device.submit(std::move(work));
    }
    // Only after the copy is submitted, as it reads from this buffer.
    device.destroy(buffers.bvh.geometry);
    buffers.bvh.geometry = grown;
    buffers.light_capacity = capacity;
    // The old bind group still names the destroyed buffer, so it has to be rebuilt before the next
    // pass uses it.
    r.rebuild_scene_bind_group();
    SceneUpload& up = *r.scene_upload;
    // An empty key never equals the instance hash, so update_scene_tree writes the tree again, and
    // with it the walk records, which live in this buffer.
    up.scene_bvh_key.reset();
    up.decals.uploaded.reset();
}

}  // namespace

PathTraceSettings path_trace_settings(const RendererSettings& settings) {
    // Filled by position, so the order must follow the fields of PathTraceSettings.
    return {settings.portable_denoise, settings.temporal_denoise, settings.samples_per_frame};
}

// Rebuilds and uploads the light list only when its key changes: geometry, records, authored
// lights, emissive sampling or the choice of a tree. frame_keys and frame_trace_key read what it
// leaves, so in a path-traced frame it has to run before them.
void update_light_list(Renderer& r, const Scene& scene, std::span<const AuthoredLight> authored) {
    SceneUpload& up = *r.scene_upload;
    LightListState& state = r.frame.light_list;
    const bool emissive = scene.lighting.emissive_sampling;
    const LightSelection override_selection = light_selection_override();
    bool tree = override_selection != LightSelection::None
                    ? override_selection == LightSelection::Tree
                    : scene.lighting.selection == zerel::LightSelection::Tree;
    std::vector<ObjectRecord> objects;
    objects.reserve(up.records.size());
    for (const PackedObject& p : up.records) objects.push_back(p.record);
    const uint64_t key = scene_light_key(up.geometry_revision, objects, authored, emissive, tree);
    if (up.light_list_key == key) return;

    const std::vector<TriangleRecord>& triangles = r.mesh_geometry.triangles;
    const gpu::Limits& limits = r.device().limits();
    // What the device limits leave for lights beside the triangles and the instance data. Both the
    // build and the growth of the buffer get it as their bound.
    const uint64_t free_space =
        light_free_space(limits.max_storage_buffer_binding_size, limits.max_buffer_size, triangles.size(),
                         r.scene_buffers.instance_capacity);
    std::optional<std::string> notice;
    // The old tree goes in by pointer, so state.tree must stay untouched until the build returns;
    // the new one replaces it further down.
    SceneLightList list = build_fitting_scene_lights(objects, triangles, authored, emissive, tree,
                                                     state.tree ? &*state.tree : nullptr, free_space, notice);
    if (notice) fmt::print(stderr, "{}\n", *notice);
    const uint64_t size = list.data.size();
    if (size > r.scene_buffers.light_capacity)
        grow_light_capacity(r, grown_light_capacity(r.scene_buffers.light_capacity, size, free_space));
    // First light row, counted in vec4: after the triangle rows and the instance rows. Times
    // kLightDataBytes it gives the byte offset, which is the place where the bytes kept by
    // grow_light_capacity end.
    const uint64_t base =
        triangles.size() * kTriangleRows + r.scene_buffers.instance_capacity * kInstanceGeometryRows;
    if (size > 0)
        r.device().write_buffer(r.scene_buffers.bvh.geometry, base * kLightDataBytes,
                                std::as_bytes(std::span(list.data)));
    const uint32_t b = static_cast<uint32_t>(base);
    // The list's offsets are relative to its start; adding b makes them rows of the whole buffer.
    // With b = 5000 and entries_offset = 40, the entries start at row 5040.
    state.lights = {list.sample_count, b, b + list.entries_offset, b + list.authored_offset};
    // 0 stands for no tree, and frame_trace_key picks the tree variant by that test.
    state.tree_node = list.sample_count != 0 && list.tree ? b + list.tree_offset : 0;
    state.holds_emissive = list.holds_emissive_geometry;
    state.tree = std::move(list.tree);
    // Stored last, so a key is on record only for a list that has been uploaded.
    up.light_list_key = key;
}

// Does its work after a change of the instance hash or after the key was cleared. The tree's nodes
// follow the mesh nodes in the same buffer: with 1000 mesh nodes they start at node 1000.
void update_scene_tree(Renderer& r) {
    SceneUpload& up = *r.scene_upload;
    if (up.scene_bvh_key == up.instance_hash) return;
    up.scene_bvh_key = up.instance_hash;
    if (up.records.empty()) return;  // the shaders stop at zero records
    std::vector<ObjectRecord> objects;
    objects.reserve(up.records.size());
    for (const PackedObject& p : up.records) objects.push_back(p.record);
    const uint32_t root = static_cast<uint32_t>(r.mesh_geometry.nodes.size());
    auto tree = build_scene_tree(objects, root);
    if (!tree) {
        fmt::print(stderr, "ZEREL: scene tree: {}\n", tree.error().one_line());
        // Cleared so the next call tries again; otherwise the failed build would count as done for
        // this hash.
        up.scene_bvh_key.reset();
        return;
    }
    r.device().write_buffer(r.scene_buffers.bvh.nodes, uint64_t{root} * kNodeBytes,
                            std::as_bytes(std::span(*tree)));
    // The walks read each object at a leaf of this tree from its walk record: written with the tree,
    // which is written again whenever a record, the triangles or the buffer change.
    std::vector<WalkRecord> walk;
    walk.reserve(objects.size());
    for (const ObjectRecord& object : objects) walk.push_back(walk_record(object));
    // The row is in vec4 units, hence the 16 bytes. Record i goes to place i, matching the object
    // order the tree was built from.
    r.device().write_buffer(
        r.scene_buffers.bvh.geometry,
        walk_record_row(r.mesh_geometry.triangles.size(), r.scene_buffers.instance_capacity) * 16,
        std::as_bytes(std::span(walk)));
}

// The temporal hasher is returned unfinished, so accumulation_key can continue a copy of it, while
// the reconstruction key is already complete.
FrameKeys frame_keys(const Renderer& r, const CameraRecord& camera, const AtmosphereRecord& atmosphere,
                     std::span<const AuthoredLight> authored) {
    const SceneUpload& up = *r.scene_upload;
    const bool path_traced = r.settings.path_trace;
    TemporalKeyInputs inputs;
    // Mixes in the level-of-detail state, so a change of it drops the temporal history too.
    inputs.instance_hash = up.instance_hash ^ r.lod_state_hash;
    inputs.decal_hash = up.decals.hash;
    std::memcpy(inputs.atmosphere.data(), &atmosphere, sizeof atmosphere);
    // Left out without path tracing, as only a traced frame builds its light list.
    if (path_traced) inputs.light_list_key = up.light_list_key;
    inputs.sun = camera.sun;
    inputs.settings = camera.settings;
    inputs.light_sampling = camera.light_sampling;
    inputs.path_traced = path_traced;
    inputs.hardware = r.hardware_traversal_active();
    FrameKeys keys{temporal_key_hasher(inputs), 0};

    // Leaves out the instance hash, the level-of-detail state and the hardware flag, so a change
    // in those alone does not raise the reconstruction reset, while a changed material hash,
    // decal, atmosphere or authored light does.
    SipHasher13 reconstruction;
    reconstruction.write_u64(up.material_hash);
    reconstruction.write_u64(up.decals.hash);
    reconstruction.write(std::span<const std::byte>(inputs.atmosphere));
    reconstruction.write_u64(authored_light_hash(authored));
    for (const Vec4* v : {&camera.sun, &camera.settings}) reconstruction.write(v, sizeof(Vec4));
    reconstruction.write(&camera.light_sampling, sizeof(UVec4));
    reconstruction.write_u8(path_traced ? 1 : 0);
    reconstruction.write_u8(0);
    keys.reconstruction = reconstruction.finish();
    return keys;
}

uint32_t scene_uv_modes(const Renderer& r) {
    const SceneUpload& up = *r.scene_upload;
    // The upload's low five bits are kept as they are, and the flags for decals, second texture
    // arrays, water or glass, and tile blending are ORed in from what the scene holds.
    return (up.uv_mode_bits & 31u) | (up.decals.records.empty() ? 0u : kUvDecals) |
           (uses_second_arrays(r.materials.layers) ? kUvSecondArrays : 0u) |
           (up.any_water || up.any_thin_glass ? kUvWaterOrGlass : 0u) |
           (up.any_tile_blend ? kUvTileBlend : 0u);
}

// Each switch has its own byte, and unset ones stay 0. The prewarm and the recording both build
// their keys here, so they name the same variants; a difference would make the recording ask for a
// pipeline that was not readied.
SwitchKey frame_base_key(const Renderer& r) {
    const SceneUpload& up = *r.scene_upload;
    SwitchKey key = 0;
    key = with_byte(key, SwitchByte::ThinGlass, up.any_thin_glass ? 1 : 0);
    key = with_byte(key, SwitchByte::WaterTrace, up.any_traced_water ? 1 : 0);
    key = with_byte(key, SwitchByte::DynamicTlas, r.rt_switches.dynamic_tlas ? 1 : 0);
    key = with_byte(key, SwitchByte::HardwareOnly, r.rt_switches.hardware_only ? 1 : 0);
    return with_byte(key, SwitchByte::UvModes, uv_modes_byte(scene_uv_modes(r)));
}

// Adds the two light bytes from the last update_light_list. Traces without light sampling use the
// base key instead, so the light list does not multiply their variants.
SwitchKey frame_trace_key(const Renderer& r) {
    const LightListState& lights = r.frame.light_list;
    SwitchKey key = with_byte(frame_base_key(r), SwitchByte::LightTree, lights.tree_node != 0 ? 1 : 0);
    return with_byte(key, SwitchByte::LightAuthoredOnly, lights.holds_emissive ? 0 : 1);
}

bool record_viewmodel_probes(Renderer& r, gpu::CommandEncoder& encoder) {
    std::vector<ObjectRecord> objects;
    objects.reserve(r.scene_upload->records.size());
    for (const PackedObject& p : r.scene_upload->records) objects.push_back(p.record);
    const auto grid = update_viewmodel_probe_grid(objects, r.frame.probe_grid);
    // Without a grid nothing is recorded, and the false result tells the caller so.
    if (!grid) return false;
    r.device().write_buffer(r.viewmodel_probe_grid, 0, std::as_bytes(std::span(&*grid, 1)));
    encoder.begin_compute_pass("Viewmodel lighting probes");
    encoder.set_bind_group(0, r.scene_bind_group);
    encoder.set_bind_group(1, r.materials.bind_group);
    encoder.set_bind_group(2, r.viewmodel_probe_update);
    encoder.set_pipeline(r.path_trace.viewmodel_probes->get(frame_base_key(r)));
    encoder.dispatch(64);
    encoder.end_pass();
    return true;
}

bool wants_volume_sun_shadows(const EmitterRecords& records, bool path_traced, float sun_intensity) {
    // Written as a negated test so that a NaN intensity also turns the pass off. A highest_end of
    // 0 would dispatch no groups.
    if (!path_traced || !(sun_intensity > 0.0f) || records.highest_end == 0) return false;
    // Words of the emitter record: the flag word, the albedo and the sun scattering.
    constexpr size_t kFlags = 55, kAlbedo = 88, kSunScattering = 93;
    // One emitter is enough, but it must be a volume, scatter sunlight and have a positive albedo
    // channel all at once.
    return std::ranges::any_of(records.records, [](const EmitterRecord& e) {
        const bool albedo =
            e.get_float(kAlbedo) > 0.0f || e.get_float(kAlbedo + 1) > 0.0f || e.get_float(kAlbedo + 2) > 0.0f;
        return (e.words[kFlags] & kEmitterVolume) != 0 && e.get_float(kSunScattering) > 0.0f && albedo;
    });
}

void record_volume_sun_shadows(Renderer& r, gpu::CommandEncoder& encoder, uint32_t highest_end) {
    encoder.begin_compute_pass("Volume sun shadows");
    encoder.set_bind_group(0, r.scene_bind_group);
    encoder.set_bind_group(1, r.materials.bind_group);
    encoder.set_bind_group(2, r.path_trace.volume_sun_shadow_group);
    encoder.set_pipeline(r.path_trace.volume_sun_shadows->get(frame_base_key(r)));
    // Covers the indices below highest_end in groups of 64, so 65 needs two.
    encoder.dispatch(groups(highest_end, 64));
    encoder.end_pass();
}

// The pipelines of a traced frame: the trace (its key `trace_key` with light sampling), its
// reprojection, its display and where asked the view-model probes, with or without effect code; each
// with the groups `traced` (the probes theirs), for a warm-up of the driver's compile to copy the shapes of.
std::vector<PipelinePrewarm::Variant> traced_variants(const Renderer& r, bool light_sampling,
                                                      SwitchKey trace_key, bool effects,
                                                      bool viewmodel_probes,
                                                      const std::vector<gpu::BindGroup>& traced,
                                                      const std::vector<gpu::BindGroup>& probes) {
    const PathTracePipelines& pt = r.path_trace;
    const SwitchKey base = frame_base_key(r);
    // The keys must equal those record_path_traced_passes uses, since readiness is checked for
    // exactly these variants: the trace takes trace_key only with light sampling, the reprojection
    // always 0, the display the base key.
    std::vector<PipelinePrewarm::Variant> variants = {
        {trace_table(pt, light_sampling, effects), light_sampling ? trace_key : base, traced},
        {pt.temporal, 0, traced},
        {effects ? pt.present : pt.present_without_overlay, base, traced}};
    if (viewmodel_probes) variants.push_back({pt.viewmodel_probes, base, probes});
    return variants;
}

// Starts the compile early, with empty bind groups and the pipelines without effect code. A wrong
// prediction costs only the head start, because traced_pipelines_ready later asks with the frame's
// real key.
void compile_traced_pipelines_ahead(Renderer& r, const Scene& scene) {
    if (!r.compile_traced_ahead || !r.prewarm || !r.scene_upload) return;
    // The light bytes as the prewarm predicts them: the frame's own come from its light list, which
    // only a traced frame builds.
    const PredictedSwitches predicted =
        predict_switches(scene, r.hardware_rt() && r.settings.hardware_rt, light_selection_override());
    SwitchKey trace_key = with_byte(frame_base_key(r), SwitchByte::LightTree, predicted.tree ? 1 : 0);
    trace_key = with_byte(trace_key, SwitchByte::LightAuthoredOnly, predicted.authored_only ? 1 : 0);
    // Those a frame without effects waits for; their code is in the caches only where they ran before.
    r.prewarm->compile_ahead(traced_variants(r, predicted.lights_present, trace_key, false,
                                             r.scene_upload->viewmodel_present, {}, {}),
                             r.environment());
}

// True lets the frame be recorded now. False means a compile is under way and its variants are in
// awaited_pipelines. It also sets lean_pipelines, which record_path_traced_passes reads, so it
// must run before the recording and after the frame's light list is in place.
bool traced_pipelines_ready(Renderer& r, bool light_sampling, bool viewmodel_probes) {
    FrameState& f = r.frame;
    // The groups the passes bind (record_path_traced_passes, record_viewmodel_probes), whose shapes
    // a warm-up of the driver's compile copies; both history targets have the same.
    const std::vector<gpu::BindGroup> traced{r.scene_bind_group, r.materials.bind_group,
                                             r.targets->bind_groups[f.history_index]};
    const std::vector<gpu::BindGroup> probes{r.scene_bind_group, r.materials.bind_group,
                                             r.viewmodel_probe_update};
    const auto variants_of = [&](bool effects) {
        return traced_variants(r, light_sampling, frame_trace_key(r), effects, viewmodel_probes, traced,
                               probes);
    };
    const auto ready = [](const std::vector<PipelinePrewarm::Variant>& variants) {
        return std::ranges::all_of(variants, [](const auto& v) { return v.table->ready(v.key); });
    };
    std::vector<PipelinePrewarm::Variant> full = variants_of(true);
    // A frame without effects runs the pipelines without their code, which compile in a fraction of
    // the time (lavapipe: the trace about half, the display a tenth): the prewarm readies those
    // first, and the full ones after the first sample in the background, so that effects starting
    // later find theirs. A frame that finds only the full ones ready runs those meanwhile; without a prewarm
    // it compiles the ones it runs.
    f.lean_pipelines = false;
    if (!f.transient_effects) {
        std::vector<PipelinePrewarm::Variant> lean = variants_of(false);
        const bool prewarm = r.prewarm && off_when_exactly_zero(r.environment()("ZEREL_PREWARM"));
        if (!prewarm) {
            f.lean_pipelines = true;
            return true;
        }
        if (ready(lean)) {
            f.lean_pipelines = true;
            // Not before a sample is drawn: on a CPU device that compile would halve the first frame's share.
            if (f.accumulated_samples > 0 && !ready(full))
                r.prewarm->compile(full, r.environment(), PipelinePrewarm::Priority::Background);
            return true;
        }
        if (ready(full)) {
            r.prewarm->compile(lean, r.environment(), PipelinePrewarm::Priority::Background);
            return true;
        }
        // False from compile is taken as nothing to wait for, so the frame runs the lean pipelines
        // directly.
        if (!r.prewarm->compile(lean, r.environment())) {
            f.lean_pipelines = true;
            return true;
        }
        f.awaited_pipelines = std::move(lean);
        return false;
    }
    // With effects running, the lean pipelines lack the code they need, so only the full set will
    // do.
    if (ready(full)) return true;
    if (!r.prewarm || !r.prewarm->compile(full, r.environment())) return true;
    f.awaited_pipelines = std::move(full);
    return false;
}

// Records trace, reprojection and display in that order, all on the target chosen by
// history_index; finish_path_traced_frame flips that index only afterwards. With reconstruction
// only the trace is recorded.
void record_path_traced_passes(Renderer& r, gpu::CommandEncoder& encoder, GpuTimings::Frame& timing,
                               const TracedPasses& passes) {
    FrameState& f = r.frame;
    PathTracePipelines& pt = r.path_trace;
    const RenderSize size = r.targets->size();
    const gpu::BindGroup target = r.targets->bind_groups[f.history_index];
    auto begin = [&](const char* label, uint32_t pair) {
        std::optional<gpu::TimestampWrites> writes;
        if (f.timings) writes = f.timings->pass_writes(timing, pair);
        encoder.begin_compute_pass(label, writes);
        encoder.set_bind_group(0, r.scene_bind_group);
        encoder.set_bind_group(1, r.materials.bind_group);
        encoder.set_bind_group(2, target);
    };
    // With 0 samples the trace is skipped, yet without reconstruction the reprojection and display
    // still run.
    if (passes.samples > 0) {
        const auto [tx, ty] = fit_trace_workgroup(trace_workgroup(), r.device().limits());
        // Effects that run now rule out the lean trace, whatever lean_pipelines says.
        PipelineVariants* table =
            trace_table(pt, passes.light_sampling, !f.lean_pipelines || f.transient_effects).get();
        if (passes.rr)
            table = passes.light_sampling ? passes.rr->first->trace.get()
                                          : passes.rr->first->trace_without_light_sampling.get();
        SwitchKey key = passes.light_sampling ? frame_trace_key(r) : frame_base_key(r);
        // The reconstruction's later samples of a pixel reuse its first sample's primary hit.
        if (passes.rr) key = with_byte(key, SwitchByte::SharedPrimary, passes.samples > 1 ? 1 : 0);
        begin(kTracePassLabel, kTracePair);
        if (passes.rr) encoder.set_bind_group(3, passes.rr->second);
        encoder.set_pipeline(table->get(key));
        encoder.dispatch(groups(size.width, tx), groups(size.height, ty));
        encoder.end_pass();
    }
    if (passes.rr) return;
    begin(kTemporalPassLabel, kTemporalPair);
    encoder.set_pipeline(pt.temporal->get(0));
    encoder.dispatch(groups(size.width, kDenoiseGroup), groups(size.height, kDenoiseGroup));
    encoder.end_pass();
    begin(kDenoisePassLabel, kPresentPair);
    // The same test as for the trace, so both passes of a frame either have effect code or lack
    // it.
    const bool lean = f.lean_pipelines && !f.transient_effects;
    PipelineVariants& present = lean ? *pt.present_without_overlay : *pt.present;
    encoder.set_pipeline(present.get(frame_base_key(r)));
    encoder.dispatch(groups(size.width, kDenoiseGroup), groups(size.height, kDenoiseGroup));
    encoder.end_pass();
}

}  // namespace zerel::render
