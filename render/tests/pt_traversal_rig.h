// Scenes for the ray-cast tests: packed records, triangle rows and the node buffer with the mesh
// trees and the scene tree, as the scene upload lays them out; and the GPU cast of a batch of rays
// through the traversal kernel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/renderer/ray_traversal.h"

namespace zerel::test {

enum class CastKind : uint32_t { Camera = 0, Secondary = 1, Occluded = 2, Transmittance = 3 };

struct CastRay {
    Vec3 origin;
    float maximum = 1000.0f;
    Vec3 direction;
    CastKind kind = CastKind::Camera;
};

// What one cast returns; occlusion reads as index 1 (blocked) or 0, transmittance in `normal`.
struct CastResult {
    float distance = 0.0f;
    int32_t index = -2;
    int32_t triangle = -1;
    Vec3 normal;
    Vec2 bary;
};

class TraversalRig {
public:
    // A mesh from corners, three per triangle; returns the mesh number.
    uint32_t add_mesh(const std::vector<Vec3>& corners);
    // A box (shape 0) or a sphere (shape 1).
    ObjectRecord& add_object(float shape, const Mat4& model,
                             uint32_t flags = kFlagPrimary | kFlagSecondary | kFlagShadows);
    ObjectRecord& add_mesh_object(uint32_t mesh, const Mat4& model,
                                  uint32_t flags = kFlagPrimary | kFlagSecondary | kFlagShadows);
    // Builds the trees; call after the last object.
    void finish();

    render::TraversalScene scene() const;
    CastResult cast_on_cpu(const CastRay& ray) const;

    Vec4 ground{1.0f, 0.0f, 0.0f, 0.0f};
    uint32_t sequence = 0;
    std::vector<ObjectRecord> objects;

private:
    struct Mesh {
        uint32_t root = 0;
        uint32_t first_triangle = 0;
        uint32_t count = 0;
        Vec3 low, high;
    };
    std::vector<Mesh> meshes_;
    std::vector<Vec4> geometry_;
    std::vector<Node> nodes_;
    uint32_t scene_root_ = 0;
    friend class GpuCaster;
};

// How the kernel reads the trees and the geometry: storage buffers, or the same bytes as texel
// buffers (the road the renderer takes on a CPU device).
enum class SceneReads { Storage, Texels };

// The traversal kernel with its buffers; casts batches of rays through a rig's scene.
class GpuCaster {
public:
    // With `kind`, the kernel holds that kind's walk alone and casts rays of that kind only: a CPU
    // device runs every branch of a kernel, so a kernel with all the walks pays for each of them on
    // every ray, where a renderer kernel holds the walks its call sites take.
    GpuCaster(gpu::Device& device, const TraversalRig& rig, SceneReads reads = SceneReads::Storage,
              std::optional<CastKind> kind = std::nullopt);
    ~GpuCaster();
    GpuCaster(const GpuCaster&) = delete;
    GpuCaster& operator=(const GpuCaster&) = delete;
    bool ready() const { return static_cast<bool>(pipeline_); }
    std::vector<CastResult> cast(const std::vector<CastRay>& rays);
    // The steps of a cast: the batch uploaded, the kernel run over it and waited for, and its answers
    // read back. A benchmark casting one batch over and over times the run alone, as the renderer's
    // kernels make their rays and keep their answers on the device.
    void load(const std::vector<CastRay>& rays);
    void run();
    std::vector<CastResult> read_results();

private:
    void release_batch();

    gpu::Device& device_;
    gpu::BindGroupLayout layout_;
    gpu::PipelineLayout pipeline_layout_;
    gpu::ComputePipeline pipeline_;
    gpu::Buffer camera_, objects_, nodes_, geometry_, atmosphere_;
    bool object_texels_ = false;
    std::optional<CastKind> kind_;
    // The last batch's rays, results, readback and bind group, kept while the size holds.
    uint64_t batch_bytes_ = 0;
    uint32_t batch_rays_ = 0;
    gpu::Buffer input_, output_, readback_;
    gpu::BindGroup group_;
};

// The geometry rows of a walk's scene: `rows`, then each object's walk record, as the renderer keeps
// them beside the triangles; sets the camera's walk.x to the first record's row.
std::vector<Vec4> rows_with_walk_records(std::span<const Vec4> rows, std::span<const ObjectRecord> objects,
                                         CameraRecord& camera);

// The group 0 contents of a query kernel: the scene buffers and the ray-particle list.
struct KernelScene {
    CameraRecord camera;
    std::vector<ObjectRecord> objects = std::vector<ObjectRecord>(1);
    std::vector<Node> nodes = std::vector<Node>(3);
    std::vector<Vec4> geometry = std::vector<Vec4>(kTriangleRows);
    std::array<Vec4, 9> atmosphere{};  // the ground record is the last
    std::vector<UVec4> particles = std::vector<UVec4>(2337);
};

// Runs `entry` of the prelude followed by `kernel` once per pair of input rows (bindings 4 and 5
// of group 0 beside the scene); returns one vec4 per invocation.
std::vector<Vec4> run_query_kernel(gpu::Device& device, const KernelScene& scene, const std::string& kernel,
                                   const char* entry, const std::vector<Vec4>& inputs,
                                   std::vector<gpu::OverrideConstant> constants = {});

// The first lines of the sections the stored shader texts hold.
inline constexpr std::string_view kSceneTraversal = "// Scene traversal:";
inline constexpr std::string_view kLightSampling = "// Light sampling:";
inline constexpr std::string_view kParticleMedium = "// Particle media: the march";
inline constexpr std::string_view kRayParticles = "// Ray particles in traced paths";
inline constexpr std::string_view kPathIntegrator = "// The path integrator:";
inline constexpr std::string_view kTemporalDenoise = "// Temporal accumulation and denoise:";
inline constexpr std::string_view kDenoiseReads = "// Denoise reads:";
inline constexpr std::string_view kAfterDenoiseReads =
    "layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_SAMPLING)";

// The text of a stored shader file from the line that starts with `from` up to `to` (to its end
// when `to` is empty).
std::string shader_section(std::string_view file, std::string_view from, std::string_view to);
// Every override-constant declaration of the path tracer's stored texts, as they stand there.
std::string production_constant_declarations();
// What the renderer creates its trace pipelines with: the measurement list of this process, then the
// switch constants of a frame's key.
std::vector<gpu::OverrideConstant> production_constants(const gpu::Device& device,
                                                        std::vector<gpu::OverrideConstant> key = {});
// The records and helpers of the base, the production constants, then the scene traversal and light
// sampling.
std::string traversal_prelude();
// That text with the cast entry, for rays of every kind or of `kind` only.
std::string traversal_kernel_source(SceneReads reads = SceneReads::Storage,
                                    std::optional<CastKind> kind = std::nullopt);

}  // namespace zerel::test
