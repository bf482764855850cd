// The renderer: everything the frame recording binds or dispatches, created once by
// `Renderer::create` on the frame-preparation thread, and the scene state uploaded into it.
//
// Contents
//   1. Construction-time state: buffers, layouts, modules, pipelines, variant tables
//   2. Status texts of the render state
//   3. The Renderer
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "render/accel/gpu_accel_device.h"
#include "render/accel/hardware_rt.h"
#include "render/accel/tlas_job_slot.h"
#include "render/gpu/gpu.h"
#include "render/lib/bind_group_layouts.h"
#include "render/lib/gpu_error_slot.h"
#include "render/lib/pipeline_cache.h"
#include "render/lib/pipeline_prewarm.h"
#include "render/lib/pipeline_variants.h"
#include "render/lib/render_settings.h"
#include "render/lib/viewport_targets.h"
#include "render/particles/particle_resources.h"
#include "render/particles/particle_system.h"
#include "render/renderer/builtin_meshes.h"
#include "render/renderer/frame_recording.h"
#include "render/renderer/gpu_objects.h"
#include "render/renderer/imported_meshes.h"
#include "render/renderer/lod_selection.h"
#include "render/renderer/post_stack.h"
#include "render/renderer/rr_frame_record.h"
#include "render/renderer/scene_state.h"
#include "render/renderer/scene_upload.h"
#include "render/resources/material_set.h"
#include "render/resources/sky_textures.h"
#include "render/resources/texture_streaming.h"

namespace zerel::render {

// ---------------------------------------------------------------------------------------------
// 1. Construction-time state
// ---------------------------------------------------------------------------------------------

inline constexpr uint64_t kCameraBytes = sizeof(CameraRecord);
inline constexpr uint64_t kRasterInstanceRecordsBytes = 64 * 320;
inline constexpr uint64_t kRasterInstanceOrderBytes = 16'384;
inline constexpr uint64_t kInitialInstanceCapacity = 4096;
inline constexpr uint64_t kInitialLightCapacity = 1024;
inline constexpr uint32_t kEffectParticles = 65'536;
inline constexpr uint32_t kEffectEmitters = 256;

struct TimestampSlot {
    gpu::QuerySet queries;  // "Viewport timestamps", 30 queries
    gpu::Buffer resolve, readback;
};
inline constexpr uint32_t kTimestampQueries = 30;
inline constexpr uint64_t kTimestampBytes = 240;

struct RasterPipelines {
    gpu::ShaderModule module;               // "PBR raster"
    std::shared_ptr<RasterVariants> scene;  // "Instanced PBR"
    // "Sky and ground" with the sky image, the backdrop, the fog and the ground compiled in, by
    // their sky_features bits, drawn first or (kSkyBehindScene) after the scene, with or without
    // (kSkyNoPointLights) the transient point lights; each compiles when a frame first asks for it.
    // The one of a new scene's atmosphere, the ground alone drawn first, compiles with the renderer.
    std::array<gpu::RenderPipeline, 64> sky_with_images{};
    std::shared_ptr<RasterVariants> viewmodel, viewmodel_tint, viewmodel_glass;
};

// Every table compiles its variants on first use.
struct PathTracePipelines {
    gpu::ShaderModule module;  // "Compute path tracer"
    std::shared_ptr<PipelineVariants> trace, trace_without_light_sampling, present;
    // For frames with no particle and no transient light: the trace tables with their code compiled
    // out ("Path tracer without effects", "Path tracer without effects, without light sampling") and
    // the display without the overlay ("Path trace denoise and display without overlay").
    std::shared_ptr<PipelineVariants> trace_without_effects, trace_without_effects_or_light_sampling;
    std::shared_ptr<PipelineVariants> present_without_overlay;
    std::shared_ptr<PipelineVariants> temporal;  // "Temporal path trace reprojection", key 0 only
    gpu::ShaderModule volume_module, probe_module;
    std::shared_ptr<PipelineVariants> volume_sun_shadows, viewmodel_probes;
    gpu::BindGroup volume_sun_shadow_group;  // "Volume sun shadows": particles, emitters, occlusion
};

// The "Instanced PBR" factory: `vs_ordered` with the 64-byte vertex stream and the records in
// instance order, `fs_main`, `UV_MODES` = the slot on the fragment stage. With `fetched_meshes` (a
// device that reads the scene as texels) a draw of meshes takes `vs_mesh` instead, which reads the
// records' two matrices and, from a third stream, each instance's index in the scene's records, whose
// fields its pixel shader fetches.
std::shared_ptr<RasterVariants> instanced_raster_variants(gpu::Device& device, gpu::PipelineLayout layout,
                                                          gpu::ShaderModule module, gpu::PipelineCache cache,
                                                          bool fetched_meshes = false);

// ---------------------------------------------------------------------------------------------
// 2. Status texts
// ---------------------------------------------------------------------------------------------

inline constexpr uint32_t kNvidiaVendorId = 0x10DE;

// Nothing when Ray Reconstruction can be used, else why not. `nvidia_extensions` is the result
// of the device's extension check, asked only once the first two tests pass.
std::optional<Error> ray_reconstruction_unavailable(const gpu::AdapterInfo& adapter,
                                                    const gpu::Limits& limits,
                                                    const std::function<Status()>& nvidia_extensions);

// The Ray Reconstruction status the editor's settings show; the adapter's texts come with the device
// and the hardware ray-tracing text with each frame.
std::string ray_reconstruction_status_text(const std::optional<Error>& unavailable);

// What the scene resource upload keeps between calls, with the statistics of the last one.
struct SceneResourceCaches {
    std::optional<std::filesystem::path> project_root;
    struct CachedModel {
        std::shared_ptr<const ModelAsset> asset;
        std::optional<TextureStamp> modified;
    };
    std::map<std::string, CachedModel, std::less<>> models;
    std::vector<ExtraTexture> standins;
    std::optional<uint64_t> geometry_signature;
    // The CPU alpha grids of the cutout textures and the signature of what they were built from.
    std::optional<uint64_t> cutout_signature;
    std::shared_ptr<const AlphaGridMap> alpha_grids;
    // The effect template list as last loaded, with the stamp (modification time and size) of every
    // file it read: what decides the next reload.
    bool effects_loaded = false;
    std::vector<EffectTemplate> effect_list;
    std::map<std::filesystem::path, std::optional<TextureStamp>> effect_files;
    bool effects_reloaded = false;
    uint64_t uploads = 0;
    bool textures_replaced = false;
    bool geometry_rebuilt = false;
};

// SipHash-1-3 over the id, clip, time and looping flag of every animated object, in order.
uint64_t animation_state_hash(std::span<const Object> objects);

// What the last successful scene resource upload did, and how long its phases took (milliseconds
// from the start of the call).
struct UploadStatistics {
    uint64_t uploads = 0;
    bool textures_replaced = false;
    bool geometry_rebuilt = false;
    double preparation_ms = 0, textures_ms = 0, geometry_ms = 0, total_ms = 0;
    // Of the hardware BLASes after a geometry rebuild: parts carried over and parts built.
    uint64_t rt_parts_reused = 0, rt_parts_built = 0;
};

// The model files a scene names, loaded or kept by modification time; the path stays inside the
// project folder.
Result<std::shared_ptr<const ModelAsset>> load_scene_model(const std::filesystem::path& project_root,
                                                           const std::string& path);

// ---------------------------------------------------------------------------------------------
// 3. The Renderer
// ---------------------------------------------------------------------------------------------

class Renderer {
    // Declared first so the device outlives every object below that releases GPU objects.
    std::shared_ptr<gpu::Device> device_;
    GpuErrorSlot error_slot_;
    Environment env_;

public:
    // Builds every construction-time object. The only failure is the initial material state,
    // reported under "white fallback texture"; the caller's thread ends with it.
    static Result<std::unique_ptr<Renderer>> create(std::shared_ptr<gpu::Device> device,
                                                    GpuErrorSlot error_slot,
                                                    const Environment& env = process_environment());
    ~Renderer();
    Renderer(const Renderer&) = delete;
    const Environment& environment() const { return env_; }
    Renderer& operator=(const Renderer&) = delete;

    gpu::Device& device() { return *device_; }
    const std::shared_ptr<gpu::Device>& shared_device() const { return device_; }
    const GpuErrorSlot& error_slot() const { return error_slot_; }
    const std::string& ray_reconstruction_status() const { return ray_reconstruction_status_; }
    // The hardware ray-tracing state exists (the device has ray queries).
    bool hardware_rt() const { return rt != nullptr; }
    // It exists, the setting is on and the frame is path traced.
    bool hardware_traversal_active() const { return rt && settings.hardware_rt && settings.path_trace; }
    // "Sky and ground" for an atmosphere with the sky image (bit 0) and the backdrop (bit 1) as given.
    gpu::RenderPipeline sky_pipeline(uint32_t features);

    // Re-creates the "Scene" bind group over the current resources.
    void rebuild_scene_bind_group();

    // The per-step scene upload: nothing, the instance-only update or the full rebuild.
    UploadLevel update_scene(const Scene& scene, std::optional<uint32_t> selection, WorkerPool* pool,
                             bool skip_if_clean, bool instances_only);
    // Brings every resource the scene document names up to date: models, material textures,
    // imported geometry, the sky. All or nothing: on error the installed resources stay.
    Status upload_scene_materials(const Scene& scene, const std::filesystem::path& project_root,
                                  uint64_t budget, uint32_t max_side, bool stream_textures);
    // Installs a material texture set, writing the budget line when images lost resolution.
    void install_material_textures(MaterialTextureSet set);
    // The next scene update rebuilds everything that depends on geometry or textures.
    void invalidate_scene_caches();
    // Re-poses the animated mesh objects whose animation state changed (the fast path), or rebuilds
    // every model mesh when the set of animated objects changed (the slow path). Failures go to
    // `scene_error`.
    void update_animated_meshes(const Scene& scene);
    // Takes decoded textures for at most 2 ms, patches the records that use them, and installs a
    // finished background set.
    void apply_streamed_textures(const Scene& scene);
    // The level-of-detail step of a frame: the selection switch, threshold and tint come from the
    // settings; switches are applied at once.
    void update_levels_of_detail(Vec3 eye, float fov_degrees, uint32_t viewport_height,
                                 LodSelection::Clock::time_point now = LodSelection::Clock::now());
    // Applies level switches to the packed records and writes the changed runs.
    void update_instance_lods(const std::vector<LodChange>& changes);

    // The shared objects everything is built from.
    GpuObjects objects;
    std::shared_ptr<PipelineCacheFile> pipeline_cache;
    gpu::PipelineCache cache_handle() const {
        return pipeline_cache ? pipeline_cache->cache() : gpu::PipelineCache{};
    }
    RenderSwitches switches;
    BindGroupLayouts layouts;

    // The records in raster instance order, and each one's index in the scene's records.
    gpu::Buffer camera, viewmodel_camera, raster_instance_records, raster_instance_order;
    // A timestamp no one reads, written in the scene pass before the meshes and between batches of
    // their triangles on a CPU device: there it ends the driver's batch of draws, so its rasteriser
    // shades what came before while its queue thread still bins the meshes' many small triangles.
    // Each break writes a query of its own: a query is written once between resets.
    gpu::QuerySet raster_batch_break;
    static constexpr uint32_t kRasterBatchBreaks = 256;
    gpu::Buffer transient_lights, viewmodel_lights, atmosphere;
    gpu::Buffer viewmodel_probes, viewmodel_probe_grid;
    gpu::BindGroup viewmodel_probe_update, viewmodel_probe_sampling;
    gpu::BindGroup scene_bind_group;  // "Scene"

    ParticleResources particles;
    ParticleSystem particle_system;  // snapshots, kernels, composition and counters
    SkyTextures sky;
    MaterialTextureSet materials;
    RasterPipelines raster;
    PathTracePipelines path_trace;
    PostStackObjects post;
    std::unique_ptr<ViewportTargets> targets;
    std::vector<TimestampSlot> timestamps;  // none without timestamp queries
    MeshBuffers cube, sphere;
    MeshGeometry mesh_geometry;
    SceneBuffers scene_buffers;
    ImportedMeshSet imported;
    std::map<MeshKey, std::vector<LodLevel>> mesh_levels;
    MeshTable mesh_table;
    std::unique_ptr<SceneUpload> scene_upload;
    LodSelection lod_selection;
    uint64_t lod_state_hash = 0;
    uint32_t lod_switches_this_frame = 0;
    SceneResourceCaches resource_caches;
    UploadStatistics upload_statistics;
    // The last upload installed what it built; a sky image that failed may still fail it.
    bool last_upload_installed = false;
    std::optional<uint64_t> animation_check;  // the animation-state hash of the last run
    // Lent by the owner (it outlives the renderer): builds the imported meshes' trees on every CPU.
    WorkerPool* geometry_pool = nullptr;
    std::optional<std::string> scene_error;     // shown as "Animation: " + text
    std::optional<std::string> texture_report;  // the last budget line written
    // Texture streams: the one feeding `materials`, and a set still filling in the background.
    std::optional<TextureStream> active_stream;
    struct BackgroundTextures {
        TextureStream stream;
        MaterialTextureSet set;
    };
    std::optional<BackgroundTextures> background_textures;
    // Streaming failures the frame's owner has not taken yet; at most 32.
    std::vector<std::string> texture_errors;
    uint64_t pending_textures = 0;
    // Decoded textures wait to be written in by the next scene update; nothing else asks for
    // that frame, so the frame's owner polls this.
    bool streamed_textures_ready() const {
        return (active_stream && texture_decoders_ready(*active_stream)) ||
               (background_textures && texture_decoders_ready(background_textures->stream));
    }
    // Per map kind, texture path → the packed records whose material uses it.
    std::optional<std::array<std::map<std::string, std::vector<uint32_t>>, kMapTypeCount>> texture_users;
    RendererSettings settings;
    FrameState frame;  // kept between recorded frames

    // Hardware ray tracing, on devices with ray queries only (declared after the device they use).
    std::unique_ptr<GpuAccelDevice> accel_device;
    std::unique_ptr<HardwareRt> rt;
    std::unique_ptr<TlasJobSlot> tlas_jobs;
    std::unique_ptr<RayReconstruction> rr;      // only where Ray Reconstruction can run
    RtPipelineSwitches rt_switches;             // the last maintenance's
    std::optional<uint64_t> rt_levels_checked;  // the RT key hash the level BLASes were checked for
    std::vector<LodChange> deferred_lods;       // applied when the level-of-detail TLAS job is swapped in
    std::pair<gpu::AccelerationStructure, gpu::AccelerationStructure>
        bound_accelerations;  // in the scene group

    // Compiles the variants a newly uploaded scene will need, off this thread.
    std::unique_ptr<PipelinePrewarm> prewarm;
    bool path_tracer_used = false;  // a path-traced frame was recorded
    // Set by a host whose user may switch to Path trace at any moment (the editor): raster sessions
    // then compile ahead what earlier ones left of the path tracer in the caches.
    bool compile_traced_ahead = false;

    std::chrono::steady_clock::time_point created;
    std::unique_ptr<PipelineCacheAutosave> cache_autosave;

    // The particles' pipelines and UV_MODES 0 of the instanced and viewmodel raster tables, once. The
    // first material upload compiles them after it has started the path tracer's compile ahead (on a
    // CPU device the longer compile, which a switch to Path trace right after the first frame waits
    // for); a frame recorded before any upload compiles them itself.
    void compile_start_up_pipelines();

private:
    Renderer(std::shared_ptr<gpu::Device> device, GpuErrorSlot error_slot);
    Status build(const Environment& env);

    std::string ray_reconstruction_status_;
    bool start_up_pipelines_compiled_ = false;
};

}  // namespace zerel::render
