// Renderer construction: every buffer, layout, module, pipeline and variant table the frame
// recording uses, created once in a fixed order.
#include "render/renderer/renderer.h"

#include <exception>

#include <fmt/format.h>

#include "core/scene/builtin_scenes.h"
#include "render/particles/particle_shaders.h"
#include "render/renderer/ngx_device.h"
#include "render/renderer/rr_frame_record.h"
#include "render/shaders/shader_texts.h"

namespace zerel::render {

namespace {

namespace BU = gpu::BufferUsage;
namespace TU = gpu::TextureUsage;
// The camera and the atmosphere: uniform blocks that the pixel shaders on a CPU device read through
// texel views, which a buffer gets with storage use.
constexpr uint32_t kSceneRecordUsage = BU::Uniform | BU::Storage | BU::CopyDst;

// One row of the table that build walks by index: row i creates the buffer behind the i-th pointer
// of its particle_buffers array. The two lists must keep the same length and order, or a buffer
// gets the size and usage of another.
struct BufferRow {
    const char* label;
    uint64_t size;
    uint32_t usage;
};

// The particle buffers, "GPU particle slots" to "Particle alpha depth keys", in creation order.
constexpr BufferRow kParticleBuffers[] = {
    {"GPU particle slots", 3'145'728, BU::Storage | BU::CopyDst | BU::CopySrc},
    {"GPU emitter allocator state", 8'192, BU::Storage | BU::CopyDst},
    {"GPU emitter records", 98'304, BU::Storage | BU::CopyDst},
    {"GPU visible particle indices", 524'288, BU::Storage | BU::CopyDst},
    {"GPU particle indirect arguments", 32, BU::Indirect | BU::Storage | BU::CopyDst | BU::CopySrc},
    {"Bounded world particle ray list", 37'392, BU::Uniform | BU::Storage | BU::CopyDst | BU::CopySrc},
    {"Volume particle sun occlusion", 262'144, BU::Storage | BU::CopyDst},
    {"Particle alpha depth keys", 524'288, BU::Storage | BU::CopyDst | BU::CopySrc},
};

// The position in this list is the index into particles.compute, and each name serves as both
// pipeline label and shader entry point. Renaming or reordering an entry has to be matched in the
// simulation shader and wherever the pipelines are picked.
constexpr const char* kParticleComputeEntries[] = {"simulate_main", "cull_main", "secondary_main",
                                                   "sort_main", "gather_main"};

gpu::BlendComponent blend(gpu::BlendFactor src, gpu::BlendFactor dst) {
    return {src, dst, gpu::BlendOperation::Add};
}

using F = gpu::BlendFactor;
// Colour is summed without regard to alpha, while alpha accumulates as coverage: 0.5 drawn over
// 0.5 gives 0.5 + 0.5 * (1 - 0.5) = 0.75.
const gpu::BlendState kAdditiveBlend{blend(F::One, F::One), blend(F::One, F::OneMinusSrcAlpha)};
// The source factor is One, so the fragment shader must output colour already multiplied by its
// alpha; otherwise thin particles come out too bright.
const gpu::BlendState kAlphaBlend{blend(F::One, F::OneMinusSrcAlpha), blend(F::One, F::OneMinusSrcAlpha)};
// Multiplies what is in the target by the fragment's colour and adds nothing of its own: 0.8 under
// a tint of 0.5 becomes 0.4. The target's alpha is kept.
const gpu::BlendState kTintBlend{blend(F::Zero, F::Src), blend(F::Zero, F::One)};
// Adds the fragment's colour to the target and, like the tint, leaves the alpha there untouched.
const gpu::BlendState kGlassBlend{blend(F::One, F::One), blend(F::Zero, F::One)};

gpu::BufferBinding whole(gpu::Buffer buffer) { return {buffer, 0, 0}; }

// A render pipeline without vertex buffers, one colour target and no depth (post and particles).
gpu::RenderPipelineDesc screen_pipeline(std::string label, gpu::PipelineLayout layout,
                                        gpu::ShaderModule module, std::string vertex, std::string fragment,
                                        gpu::TextureFormat format,
                                        std::optional<gpu::BlendState> blend_state = {}) {
    gpu::RenderPipelineDesc desc;
    desc.label = std::move(label);
    desc.layout = layout;
    // Both stages come from one module, so the two entry names must exist in the same shader
    // source.
    desc.vertex_module = desc.fragment_module = module;
    desc.vertex_entry = std::move(vertex);
    desc.fragment_entry = std::move(fragment);
    // Without a blend state the fragment simply replaces what the target holds.
    desc.targets = {{format, blend_state}};
    return desc;
}

}  // namespace

// Builds a table, not a pipeline: the lambda keeps the common description and compiles one variant
// for each key it is called with. It holds the device by reference, so the device must outlive the
// returned table.
std::shared_ptr<RasterVariants> instanced_raster_variants(gpu::Device& device, gpu::PipelineLayout layout,
                                                          gpu::ShaderModule module, gpu::PipelineCache cache,
                                                          bool fetched_meshes) {
    gpu::RenderPipelineDesc desc;
    desc.label = "Instanced PBR";
    desc.layout = layout;
    desc.vertex_module = desc.fragment_module = module;
    desc.vertex_entry = "vs_ordered";
    desc.fragment_entry = "fs_main";
    // Slot 0 advances per vertex with a stride of 64 bytes, slot 1 per instance with one object
    // record. The variants below change slot 1 and may add a third, so they rely on this order.
    desc.vertex_buffers = {{64, false, mesh_vertex_attributes()},
                           {kObjectRecordBytes, true, instance_record_attributes()}};
    desc.targets = {{gpu::TextureFormat::Rgba16Float, std::nullopt}};
    // Depth is reversed: larger values are nearer, so a fragment passes when it is greater than or
    // equal to the stored depth. The sky pipelines compare the same way and have to change along
    // with this.
    desc.depth_stencil =
        gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::GreaterEqual};
    desc.cache = cache;
    return std::make_shared<RasterVariants>(
        [&device, desc, fetched_meshes](uint32_t uv_modes) {
            ++render_pipelines_compiled();
            // Each variant edits its own copy, so changes for one key do not leak into the next.
            gpu::RenderPipelineDesc variant = desc;
            // The key reaches the shader as a specialization constant as well, so the pipeline
            // state chosen here and the shader's branches come from the same bits.
            variant.fragment_constants = {{"UV_MODES", static_cast<double>(uv_modes)}};
            // A two-bit field of the key tells the shape of the draw. The fetching entry points
            // are used only when the table was made for them and the field says the draw holds
            // meshes alone.
            const bool fetched = fetched_meshes && ((uv_modes >> kUvDrawShapeShift) & 3u) == kDrawShapeMeshes;
            if (fetched) {
                variant.vertex_entry = "vs_mesh";
                variant.fragment_entry = "fs_mesh_main";
                std::vector<gpu::VertexAttribute> matrices = instance_record_attributes();
                // Keeps the first eight instance attributes and drops the rest, since this vertex
                // stage takes its other input from the slot added below.
                matrices.resize(8);
                variant.vertex_buffers[1].attributes = std::move(matrices);
                // A third slot with one 32-bit integer per instance, at shader location 13.
                // Whoever records such a draw must bind a buffer there, which draws of the other
                // variants do not need.
                variant.vertex_buffers.push_back({4, true, {{gpu::VertexFormat::Uint32, 0, 13}}});
            }
            // Comes after the choice of mesh entry points because it replaces the fragment entry
            // set there. Opaque draws also cull back faces without needing the separate bit.
            if (uv_modes & kUvDrawOpaque) {
                variant.fragment_entry = fetched ? "fs_mesh_opaque" : "fs_opaque";
                variant.cull_mode = gpu::CullMode::Back;
            }
            // Culling alone leaves the fragment entry as it is, for draws that hide their back
            // faces but still need the full fragment shader.
            if (uv_modes & kUvDrawCullBack) variant.cull_mode = gpu::CullMode::Back;
            return device.create_render_pipeline(variant);
        },
        &device);
}

// Returns the first reason that rules the feature out, or nothing when it can run. The tests go
// from cheap to costly: the callback, which looks for the NGX runtime, runs only on an NVIDIA
// adapter under Vulkan with enough storage textures.
std::optional<Error> ray_reconstruction_unavailable(const gpu::AdapterInfo& adapter,
                                                    const gpu::Limits& limits,
                                                    const std::function<Status()>& nvidia_extensions) {
    if (adapter.backend != gpu::Backend::Vulkan || adapter.vendor_id != kNvidiaVendorId)
        return Error("Requires an NVIDIA GPU using the Vulkan backend");
    if (limits.max_storage_textures_per_shader_stage < 8)
        return Error("Vulkan device was created without NVIDIA resource limits; check the NGX startup error");
    if (Status status = nvidia_extensions(); !status) return status.error();
    return std::nullopt;
}

std::string ray_reconstruction_status_text(const std::optional<Error>& unavailable) {
    return unavailable ? "Unavailable: " + unavailable->one_line()
                       : "NVIDIA Ray Reconstruction ready; activates in path trace mode";
}

// `objects` is built from *device_, and members are initialized in the order of their declaration,
// so device_ has to stay declared before it. GPU resources are created later, in build, which can
// report an error.
Renderer::Renderer(std::shared_ptr<gpu::Device> device, GpuErrorSlot error_slot)
    : device_(std::move(device)), error_slot_(std::move(error_slot)), objects(*device_) {}

// Destroys what the renderer made directly on the device; handles passed to `objects` are not
// destroyed here. A build that failed in create ends here too, with the members of later steps
// still unset, which is why several handles are tested first.
Renderer::~Renderer() {
    // Their threads compile and save through the device.
    cache_autosave.reset();
    // Has to stop before the cache is saved and before the tables and modules its compilations use
    // go away.
    prewarm.reset();
    rr.reset();
    // What this run compiled serves the next one; a lost device has nothing left to give.
    if (pipeline_cache && !error_slot_.flagged() && std::uncaught_exceptions() == 0) pipeline_cache->save();
    // From here on no helper object compiles in the background, so the device objects can be taken
    // down one after another.
    gpu::Device& device = *device_;
    targets.reset();
    destroy_material_texture_set(device, materials);
    if (background_textures) destroy_material_texture_set(device, background_textures->set);
    destroy_sky(device, sky);
    destroy_sprite_array(device, particles.sprite_array);
    particle_system.destroy(device);
    for (gpu::BindGroup group : particles.depth_groups)
        if (group) device.destroy(group);
    destroy_mesh_buffers(device, cube);
    destroy_mesh_buffers(device, sphere);
    destroy_display_variants(device, post);
    // What the last recorded frame kept until the next one.
    for (gpu::BindGroup group : frame.post.pass_groups) device.destroy(group);
    // The views go before the texture they look into.
    for (gpu::TextureView view : frame.post.bloom_views) device.destroy(view);
    if (frame.post.bloom_chain) device.destroy(frame.post.bloom_chain);
    // These three were created with device.create_buffer or by create_bvh_buffers and never given
    // to `objects`, so this is where they are freed. The list must follow any buffer added to
    // scene_buffers in that way.
    for (gpu::Buffer buffer :
         {scene_buffers.packed_scene, scene_buffers.bvh.nodes, scene_buffers.bvh.geometry})
        if (buffer) device.destroy(buffer);
}

// Returns the sky pipeline for a set of feature bits and compiles it on first use. Frames that ask
// for the same bits again get the stored handle, so a new combination costs one compilation, in
// the frame that first needs it.
gpu::RenderPipeline Renderer::sky_pipeline(uint32_t features) {
    // Six bits index a table of 64 pipelines. The mask keeps the index inside it: 65 is treated as
    // 1.
    features &= 63u;
    if (raster.sky_with_images[features]) return raster.sky_with_images[features];
    // Drawn after the scene, the background is at the far plane and leaves the depth alone, so the
    // depth test passes only the pixels the scene left empty, before they are shaded.
    const bool behind = (features & kSkyBehindScene) != 0;
    gpu::RenderPipelineDesc desc =
        screen_pipeline("Sky and ground", layouts.pipeline_layout("Raster layout"), raster.module,
                        behind ? "vs_background_behind" : "vs_background",
                        behind ? "fs_background_behind" : "fs_background", gpu::TextureFormat::Rgba16Float);
    // The variant behind the scene only tests depth; the one drawn first also writes it. With
    // reversed depth the far plane is the smallest value, so greater-or-equal lets the background
    // pass only where nothing nearer was drawn.
    desc.depth_stencil =
        gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, !behind, gpu::CompareFunction::GreaterEqual};
    desc.cache = cache_handle();
    // The image reads, the fog and the ground stay out of the pipelines whose atmosphere has none:
    // on a CPU device every pixel pays for the code of a branch it does not take.
    desc.fragment_constants = {{"SKY_IMAGES", static_cast<double>(features & ~kSkyBehindScene)}};
    // Counted after the lookup above, so the counter rises for real compilations and not for
    // stored pipelines.
    ++render_pipelines_compiled();
    raster.sky_with_images[features] = objects.render(desc);
    return raster.sky_with_images[features];
}

// Construction takes two steps because a constructor cannot return an error: the object is made
// empty, then build fills it. On failure the half-built renderer is destroyed and the caller gets
// the error alone.
Result<std::unique_ptr<Renderer>> Renderer::create(std::shared_ptr<gpu::Device> device,
                                                   GpuErrorSlot error_slot, const Environment& env) {
    std::unique_ptr<Renderer> renderer(new Renderer(std::move(device), std::move(error_slot)));
    renderer->env_ = env;
    ZEREL_TRY(renderer->build(env));
    return renderer;
}

// A bind group is fixed once created, so replacing any buffer, view or acceleration structure in
// it calls for a new group. Build calls this once, and the scene upload gets it as a callback.
// Camera, scene buffers, particles, lights, atmosphere and sky must exist by then.
void Renderer::rebuild_scene_bind_group() {
    // On the first call there is no old group. Later the old one is released before its
    // replacement is kept, so rebuilds do not pile up.
    if (scene_bind_group) objects.release(scene_bind_group);
    // Remembers which two acceleration structures the new group refers to, so that a later swap of
    // either can be noticed by comparing handles. Without hardware ray tracing, empty handles go
    // into the group.
    if (rt)
        bound_accelerations = {GpuAccelDevice::handle_of(rt->static_tlas()),
                               GpuAccelDevice::handle_of(rt->dynamic_tlas())};
    scene_bind_group = objects.keep(create_scene_bind_group(
        *device_, layouts[LayoutId::Scene],
        {camera, scene_buffers.packed_scene, scene_buffers.bvh.nodes, scene_buffers.bvh.geometry,
         particles.ray_list, transient_lights, particles.sprite_array.view, particles.sprite_array.sampler,
         atmosphere, sky.equirect.view, sky.backdrop.view,
         rt ? GpuAccelDevice::handle_of(rt->static_tlas()) : gpu::AccelerationStructure{},
         rt ? GpuAccelDevice::handle_of(rt->dynamic_tlas()) : gpu::AccelerationStructure{},
         layouts.texel_reads}));
}

// Build does not call this, so creating a renderer does not wait for these pipelines. It needs the
// modules and layouts build made and must not run before build has succeeded.
void Renderer::compile_start_up_pipelines() {
    // The flag is set before the work starts: a second call returns at once, even if the first was
    // cut short.
    if (std::exchange(start_up_pipelines_compiled_, true)) return;
    // Slot i gets the entry point at position i of kParticleComputeEntries, so this count has to
    // follow the length of that list.
    for (size_t i = 0; i < 5; ++i) {
        gpu::ComputePipelineDesc desc;
        desc.label = desc.entry_point = kParticleComputeEntries[i];
        desc.layout = layouts.pipeline_layout("Particle simulation");
        desc.module = particles.simulation_module;
        particles.compute[i] = objects.compute(desc);
    }
    // The order fixes the slots: 0 and 1 draw into the scene, 2 and 3 into the viewmodel, with the
    // additive one first in each pair.
    const std::pair<const char*, const char*> entries[] = {{"vs_main", "fs_main"},
                                                           {"vs_alpha", "fs_main"},
                                                           {"vs_main", "fs_viewmodel"},
                                                           {"vs_alpha", "fs_viewmodel"}};
    for (size_t i = 0; i < 4; ++i) {
        // The vertex entry decides the blending: vs_main goes with additive, vs_alpha with
        // premultiplied alpha. Comparing through string_view compares the text and not the
        // pointers.
        const bool additive = std::string_view(entries[i].first) == "vs_main";
        particles.additive[i] = objects.render(
            screen_pipeline("Additive HDR particles", layouts.pipeline_layout("Particle HDR composition"),
                            particles.sprites_module, entries[i].first, entries[i].second,
                            gpu::TextureFormat::Rgba16Float, additive ? kAdditiveBlend : kAlphaBlend));
    }
    // Asking each table for key 0 compiles its basic variant now, so the first frame that draws
    // with it does not have to wait. Other keys still compile on demand.
    for (const auto& table : {raster.scene, raster.viewmodel, raster.viewmodel_tint, raster.viewmodel_glass})
        table->get(0);
}

// The numbered steps depend on each other: layouts come before bind groups and pipelines,
// particles and sky before the scene bind group, the shader texts before the modules. A step that
// moves must stay behind everything it reads.
Status Renderer::build(const Environment& env) {
    gpu::Device& device = *device_;
    const gpu::Limits& limits = device.limits();
    // Decides on acceleration structures, on the scene layout and on the shader sources that use
    // ray queries. All of them must get the same answer, so it is read once.
    const bool hardware = (device.features() & gpu::Feature::RayQuery) != 0;

    // 1. Pipeline cache; 2. cameras; 3-4. switches and the empty mesh geometry.
    pipeline_cache = PipelineCacheFile::open(device, env);
    // Taken after the cache is opened, since the pipelines and tables below all receive this
    // handle.
    const gpu::PipelineCache cache = cache_handle();
    camera = objects.buffer({"Camera", kCameraBytes, kSceneRecordUsage});
    viewmodel_camera = objects.buffer({"Viewmodel camera", kCameraBytes, kSceneRecordUsage});
    switches = read_render_switches(env);
    mesh_geometry.levels_uploaded = switches.mesh_lod;

    // 5-6. Records in raster instance order, packed scene and the BVH buffers.
    raster_instance_records =
        objects.buffer({"Raster instance records", kRasterInstanceRecordsBytes, BU::Vertex | BU::CopyDst});
    raster_instance_order =
        objects.buffer({"Raster instance order", kRasterInstanceOrderBytes, BU::Vertex | BU::CopyDst});
    // The recorded capacities must equal the sizes the buffers are created with. They say how much
    // fits, and a larger number here would let an upload run past the end.
    scene_buffers.instance_capacity = kInitialInstanceCapacity;
    scene_buffers.light_capacity = kInitialLightCapacity;
    // Created on the device and not through `objects`, because the scene upload may replace it.
    // The destructor frees whichever buffer is current.
    scene_buffers.packed_scene = device.create_buffer(
        {"Packed scene", kInitialInstanceCapacity * kObjectRecordBytes, BU::Storage | BU::CopyDst});
    scene_buffers.bvh =
        create_bvh_buffers(device, mesh_geometry, kInitialInstanceCapacity, kInitialLightCapacity);

    const bool texel_scene = texel_scene_reads(device, hardware);
    // Everything below looks up its layouts here, and the flag for texel reads has to match the
    // shader texts set further down, or module and layout disagree.
    layouts = create_bind_group_layouts(device, hardware, texel_scene);
    // The shared BLASes, the static TLAS with its back copy (4096 slots) and the dynamic TLAS (16).
    if (hardware) {
        // The acceleration structures and the job slot are both built on this wrapper, so it comes
        // first. Without ray query support all three stay null, and rebuild_scene_bind_group tests
        // `rt` for that.
        accel_device = std::make_unique<GpuAccelDevice>(device);
        rt = std::make_unique<HardwareRt>(*accel_device, env, 4096, 16);
        tlas_jobs = std::make_unique<TlasJobSlot>(*accel_device);
    }
    // The layouts come as plain handles; keeping them passes their release to `objects`, while
    // `layouts` goes on using them for lookups.
    for (gpu::BindGroupLayout layout : layouts.layouts) objects.keep(layout);
    for (gpu::PipelineLayout layout : layouts.pipeline_layouts) objects.keep(layout);

    // 8. Particles.
    gpu::Buffer* particle_buffers[] = {
        &particles.slots,           &particles.allocator_state,    &particles.emitter_records,
        &particles.visible_indices, &particles.indirect_arguments, &particles.ray_list,
        &particles.sun_occlusion,   &particles.depth_keys};
    for (size_t i = 0; i < std::size(kParticleBuffers); ++i)
        *particle_buffers[i] =
            objects.buffer({kParticleBuffers[i].label, kParticleBuffers[i].size, kParticleBuffers[i].usage});
    // A uniform binding may only start at a multiple of the device's offset alignment, so the
    // layout of the stages depends on this limit and cannot be a constant table.
    particles.stages = particle_sort_stages(limits.min_uniform_buffer_offset_alignment);
    particles.sort_stages = objects.buffer(
        {"Particle bitonic sort stages", particles.stages.bytes.size(), BU::Uniform | BU::CopyDst});
    device.write_buffer(particles.sort_stages, 0, particles.stages.bytes);
    particles.clock_and_view = objects.buffer({"Particle clock and view", 256, BU::Uniform | BU::CopyDst});
    // The binding numbers must match the simulation shader. Number 6 covers just 16 bytes of the
    // sort stages, the parameters of one stage, while the other entries bind their whole buffer.
    particles.compute_state = objects.bind_group({"Particle compute state",
                                                  layouts[LayoutId::ParticleCompute],
                                                  {{0, whole(particles.clock_and_view)},
                                                   {1, whole(particles.emitter_records)},
                                                   {2, whole(particles.slots)},
                                                   {3, whole(particles.allocator_state)},
                                                   {4, whole(particles.visible_indices)},
                                                   {5, whole(particles.indirect_arguments)},
                                                   {6, gpu::BufferBinding{particles.sort_stages, 0, 16}},
                                                   {7, whole(particles.depth_keys)},
                                                   {8, whole(particles.ray_list)},
                                                   {9, whole(particles.sun_occlusion)}}});
    particles.simulation_module =
        objects.module({"Particle simulation and culling", std::string(particle_simulation_text())});
    // Drawing reads five of the simulation's buffers under its own numbering: the visible indices
    // are 4 for the compute stages and 3 here. A number changed in one group must not be copied to
    // the other.
    particles.draw_state = objects.bind_group({"Particle draw state",
                                               layouts[LayoutId::ParticleDraw],
                                               {{0, whole(particles.clock_and_view)},
                                                {1, whole(particles.emitter_records)},
                                                {2, whole(particles.slots)},
                                                {3, whole(particles.visible_indices)},
                                                {4, whole(particles.sun_occlusion)}}});
    particles.sprites_module = objects.module({"Particle sprites", particle_sprites_source()});
    // The sprite array without effect assets: the built-in soft disc alone.
    particles.sprite_array = build_particle_sprite_array(device, layouts[LayoutId::ParticleSprites], {});

    // 9. Transient lights, atmosphere and the placeholder sky.
    // Storage, not uniform: see the transient-light block of the path-tracer base.
    transient_lights = objects.buffer({"Bounded transient point lights", 2'064, BU::Storage | BU::CopyDst});
    viewmodel_lights = objects.buffer({"Viewmodel point lights", 2'064, BU::Storage | BU::CopyDst});
    atmosphere = objects.buffer({"Scene atmosphere", 144, kSceneRecordUsage});
    // Its views are part of the scene bind group built next, so some sky has to exist even before
    // a scene has brought one.
    sky = create_placeholder_sky(device);

    // 10. The "Scene" bind group.
    rebuild_scene_bind_group();

    // 11. Initial materials for the built-in playground scene.
    {
        // This is one of the steps that can fail: the error goes back through create with a note
        // on what was being built, and the renderer does not start without its first material set.
        auto set = build_material_texture_set(device, layouts[LayoutId::MaterialTextures],
                                              material_playground_scene(), {}, ".", kTextureBudget,
                                              kRequestedMaxEdge);
        if (!set) return set.error().context("white fallback texture");
        materials = std::move(*set);
    }

    // 12. Raster: "PBR raster", the instanced table and "Sky and ground".
    ShaderTexts texts = stored_shader_texts();
    // Set before the first source is assembled, because raster, path tracer, volume and probe
    // modules are all made from these texts and must read the scene the same way.
    texts.texel_scene = texel_scene;
    raster.module = objects.module({"PBR raster", raster_module_source(texts)});
    const gpu::PipelineLayout raster_layout = layouts.pipeline_layout("Raster layout");
    // The same flag that selects texel reads also permits the mesh-fetching entry points, so
    // devices without texel reads keep the ordinary vertex path.
    raster.scene = instanced_raster_variants(device, raster_layout, raster.module, cache, texel_scene);
    // The query set exists only on devices that can write timestamps inside a pass; elsewhere the
    // handle stays empty, and code that uses it has to test for that.
    if (texel_scene && (device.features() & gpu::Feature::TimestampQueryInsidePasses))
        raster_batch_break = objects.query_set({"Raster batch break", kRasterBatchBreaks});
    // Compiles the ground-only sky ahead of time. The returned handle is not needed, as
    // sky_pipeline stores it for the first frame.
    sky_pipeline(kSkyGround);

    // 13-14. Path tracing and volume sun shadows. Their tables compile nothing here: the path tracer
    // takes tens of seconds to compile on a software device, so each variant compiles on the first
    // frame that dispatches it (or on a prewarm thread once path tracing was used).
    const gpu::PipelineLayout trace_layout = layouts.pipeline_layout("Path trace layout");
    path_trace.module = objects.module({"Compute path tracer", assemble_path_tracer(texts, hardware)});
    const auto constants = path_tracer_override_constants(limits);
    // A copy, so the full tracer keeps the plain constants while this list turns light sampling
    // off. Together with the effects switch it gives four tracer tables, one for each combination.
    auto without_light_sampling = constants;
    without_light_sampling.emplace_back("LIGHT_SAMPLING", 0.0);
    path_trace.trace = PipelineVariants::lazy(device, trace_layout, path_trace.module, "Path tracer",
                                              "trace_main", hardware, constants, cache);
    path_trace.trace_without_light_sampling =
        PipelineVariants::lazy(device, trace_layout, path_trace.module, "Path tracer without light sampling",
                               "trace_main", hardware, without_light_sampling, cache);
    // Takes the list by value and returns the extended copy, so both base lists stay unchanged and
    // can be used again below.
    const auto without_effects = [](std::vector<gpu::OverrideConstant> list) {
        list.emplace_back("TRANSIENT_EFFECTS", 0.0);
        return list;
    };
    path_trace.trace_without_effects =
        PipelineVariants::lazy(device, trace_layout, path_trace.module, "Path tracer without effects",
                               "trace_main", hardware, without_effects(constants), cache);
    path_trace.trace_without_effects_or_light_sampling = PipelineVariants::lazy(
        device, trace_layout, path_trace.module, "Path tracer without effects, without light sampling",
        "trace_main", hardware, without_effects(without_light_sampling), cache);
    // One pipeline: asked for with key 0 only.
    path_trace.temporal =
        PipelineVariants::lazy(device, trace_layout, path_trace.module, "Temporal path trace reprojection",
                               "temporal_main", false, {}, cache);
    path_trace.present =
        PipelineVariants::lazy(device, trace_layout, path_trace.module, "Path trace denoise and display",
                               "present_main", hardware, {}, cache);
    // The same entry point as the table above with one constant set to 0, so that frames without
    // an overlay do not pay for its code.
    path_trace.present_without_overlay = PipelineVariants::lazy(
        device, trace_layout, path_trace.module, "Path trace denoise and display without overlay",
        "present_main", hardware, {{"TRANSIENT_OVERLAY", 0.0}}, cache);
    path_trace.volume_module =
        objects.module({"Volume sun shadows", volume_sun_shadows_source(texts, hardware)});
    path_trace.volume_sun_shadows = PipelineVariants::lazy(
        device, layouts.pipeline_layout("Volume sun shadows"), path_trace.volume_module, "Volume sun shadows",
        "volume_shadow_main", hardware, {}, cache);
    // Binds particle buffers made in step 8, under the numbers this shader expects. They are not
    // replaced later in this function, so one group is enough.
    path_trace.volume_sun_shadow_group = objects.bind_group({"Volume sun shadows",
                                                             layouts[LayoutId::VolumeSunShadows],
                                                             {{6, whole(particles.slots)},
                                                              {7, whole(particles.emitter_records)},
                                                              {8, whole(particles.sun_occlusion)}}});

    // 15. Viewmodel probes.
    viewmodel_probes = objects.buffer({"Viewmodel lighting probes", 7'168, BU::Storage});
    // Written from the CPU, unlike the probe buffer above, which has no copy usage and so can only
    // be filled by the shader that updates it.
    viewmodel_probe_grid = objects.buffer({"Viewmodel probe grid", 32, BU::Uniform | BU::CopyDst});
    // The same two buffers appear in two groups: here at 6 and 7 for the compute pass that fills
    // the probes, and below at 0 and 1 for the raster pass that reads them.
    viewmodel_probe_update =
        objects.bind_group({"Viewmodel probe update",
                            layouts[LayoutId::ViewmodelProbeUpdate],
                            {{6, whole(viewmodel_probes)}, {7, whole(viewmodel_probe_grid)}}});
    viewmodel_probe_sampling =
        objects.bind_group({"Viewmodel probe sampling",
                            layouts[LayoutId::ViewmodelProbeSampling],
                            {{0, whole(viewmodel_probes)}, {1, whole(viewmodel_probe_grid)}}});
    path_trace.probe_module =
        objects.module({"Viewmodel lighting probes", viewmodel_probes_source(texts, hardware)});
    path_trace.viewmodel_probes =
        PipelineVariants::lazy(device, layouts.pipeline_layout("Viewmodel probes"), path_trace.probe_module,
                               "Viewmodel lighting probes", "viewmodel_probe_main", hardware, {}, cache);

    // 16. Viewmodel raster tables.
    const gpu::PipelineLayout viewmodel_layout = layouts.pipeline_layout("Viewmodel raster");
    // The plain viewmodel is drawn without blending. The two tables after it differ in the
    // fragment entry, the blend state and the boolean argument, and all three share one module and
    // layout.
    raster.viewmodel =
        RasterVariants::viewmodel(device, viewmodel_layout, raster.module, mesh_vertex_attributes(),
                                  "fs_viewmodel", std::nullopt, true, cache);
    raster.viewmodel_tint =
        RasterVariants::viewmodel(device, viewmodel_layout, raster.module, mesh_vertex_attributes(),
                                  "fs_viewmodel_tint", kTintBlend, false, cache);
    raster.viewmodel_glass =
        RasterVariants::viewmodel(device, viewmodel_layout, raster.module, mesh_vertex_attributes(),
                                  "fs_viewmodel_glass", kGlassBlend, false, cache);

    // 17. Viewport targets at 1 × 1.
    targets = std::make_unique<ViewportTargets>(device, layouts, RenderSize{1, 1});
    // Before Ray Reconstruction's start, which hands the prewarm its tables.
    prewarm = std::make_unique<PipelinePrewarm>(PrewarmTables{
        path_trace.trace, path_trace.trace_without_light_sampling, path_trace.present, {}, pipeline_cache});

    // 18-19. Ray Reconstruction availability and its status text; on a capable device its
    // pipelines compile ahead and the runtime gives the context at the first frame that wants it.
    const auto unavailable = ray_reconstruction_unavailable(device.adapter().info, limits, [&device] {
        return check_device_ray_reconstruction(device, [] { return find_ngx_runtime(); });
    });
    ray_reconstruction_status_ = ray_reconstruction_status_text(unavailable);
    if (!unavailable)
        enable_ray_reconstruction(
            *this, [](gpu::Device& on) { return create_ngx_context(on); }, true);

    // 20. Built-in meshes.
    {
        MeshData cube_mesh = unit_cube_mesh();
        // The count is read before the vectors are moved. Inside the call the order in which
        // arguments are evaluated is not fixed, so size() could be read from an emptied vector.
        const uint64_t cube_indices = cube_mesh.indices.size();
        cube = create_mesh_buffers(device, std::move(cube_mesh.vertices), std::move(cube_mesh.indices),
                                   cube_indices);
        MeshData sphere_mesh = unit_sphere_mesh();
        const uint64_t sphere_indices = sphere_mesh.indices.size();
        sphere = create_mesh_buffers(device, std::move(sphere_mesh.vertices), std::move(sphere_mesh.indices),
                                     sphere_indices);
    }

    // 21. Timestamps.
    if (device.features() & gpu::Feature::TimestampQuery)
        for (int i = 0; i < 4; ++i)
            timestamps.push_back(
                {objects.query_set({"Viewport timestamps", kTimestampQueries}),
                 objects.buffer({"Timestamp resolve", kTimestampBytes, BU::QueryResolve | BU::CopySrc}),
                 objects.buffer({"Timestamp readback", kTimestampBytes, BU::MapRead | BU::CopyDst})});

    // 22. Post stack.
    post = create_post_stack_objects(device, layouts[LayoutId::PostStack],
                                     layouts.pipeline_layout("Post stack"), post_stack_text());
    // The post stack arrives as plain handles; each one listed here is passed to `objects` for
    // release. The display variants are not among them, and the destructor destroys those
    // separately. A handle added to the stack needs one of the two.
    objects.keep(post.disabled_bloom);
    objects.keep(post.disabled_bloom_view);
    objects.keep(post.linear_clamp);
    objects.keep(post.settings);
    objects.keep(post.adapted_exposure);
    for (gpu::RenderPipeline p :
         {post.to_display, post.bloom_prefilter, post.bloom_downsample, post.bloom_upsample})
        objects.keep(p);
    objects.keep(post.eye_adaptation);

    // 23-24. The remaining switches were read with the others; the initial state.
    settings = initial_renderer_settings(switches, rr && rr->slot, hardware);
    // The callback holds `this`, which stays valid because the renderer lives behind the
    // unique_ptr from create and is not moved. It comes last among the scene steps, when
    // everything the rebuilt bind group refers to exists.
    scene_upload = std::make_unique<SceneUpload>(device, scene_buffers, mesh_geometry,
                                                 [this] { rebuild_scene_bind_group(); });
    scene_upload->records.reserve(kInitialInstanceCapacity);
    // One moment serves both as the renderer's creation time and as the starting time handed to
    // the cache autosave, so the two cannot drift apart.
    created = std::chrono::steady_clock::now();
    cache_autosave = std::make_unique<PipelineCacheAutosave>(created);
    return ok_status();
}

}  // namespace zerel::render
