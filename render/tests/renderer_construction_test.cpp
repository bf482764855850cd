// Renderer construction: on lavapipe with the validation layers, and on the recording fake for
// what is created, in which order and at which size.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// No pipeline cache file: tests leave the user's cache folder alone.

std::vector<std::string> lines_starting(const std::vector<std::string>& log, std::string_view prefix) {
    std::vector<std::string> out;
    // Keeps the order of the log, which lets a test compare the order of creation as well as the
    // count.
    for (const auto& line : log)
        if (line.starts_with(prefix)) out.push_back(line);
    return out;
}

class RendererOnLavapipe : public GpuTest {};

TEST_F(RendererOnLavapipe, ConstructsWithValidationClean) {
    // The fixture owns the device, so this handle has a deleter that does nothing. An ordinary one
    // would delete the device a second time.
    std::shared_ptr<gpu::Device> device(device_.get(), [](gpu::Device*) {});
    auto renderer = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
    ASSERT_TRUE(renderer.ok()) << renderer.error().one_line();
    EXPECT_EQ((*renderer)->ray_reconstruction_status(),
              "Unavailable: Requires an NVIDIA GPU using the Vulkan backend");
    // The raster tables compile at the first material upload or use, the path tracer on first use.
    EXPECT_TRUE((*renderer)->raster.scene->get(0));
    EXPECT_TRUE((*renderer)->raster.sky_with_images[kSkyGround]);
    EXPECT_TRUE((*renderer)->post.eye_adaptation);
    // The empty submission and the wait let the device finish its work before the renderer
    // releases its objects.
    device_->submit({});
    wait();
    // Released here, while the fixture's device still exists, since the handle above does not keep
    // it alive.
    renderer->reset();
}

// Holds the device beside the renderer, so its log and its count of live objects can still be read
// after the renderer is gone.
struct RecordedConstruction {
    std::shared_ptr<gpu::RecordingDevice> device;
    std::unique_ptr<Renderer> renderer;
};

// Builds a renderer on a recording device with the given limits, features and adapter. The
// defaults ask for no optional feature. A failed construction marks the test as failed and leaves
// the renderer null, so callers may use it only after a success.
RecordedConstruction construct_recorded(gpu::Limits limits = {}, uint64_t features = 0,
                                        gpu::AdapterInfo info = {}) {
    gpu::Adapter adapter;
    adapter.info = info;
    auto device = std::make_shared<gpu::RecordingDevice>(adapter, features, limits);
    auto renderer = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
    EXPECT_TRUE(renderer.ok()) << renderer.error().one_line();
    return {device, renderer ? std::move(*renderer) : nullptr};
}

TEST(RendererConstruction, FixedBuffersInCreationOrder) {
    const auto built = construct_recorded();
    const auto buffers = lines_starting(built.device->log(), "create_buffer ");
    // Sizes and order are both fixed here. The sort stages, for example, take 34,816 bytes: 136
    // stages at 256 bytes each.
    const std::vector<std::string> expected_prefix = {
        "create_buffer Camera 368",
        "create_buffer Viewmodel camera 368",
        "create_buffer Raster instance records 20480",
        "create_buffer Raster instance order 16384",
        "create_buffer Packed scene 1310720",
        "create_buffer Mesh and scene BVHs 589680",
        "create_buffer Mesh triangles and previous transforms 540672",
        "create_buffer GPU particle slots 3145728",
        "create_buffer GPU emitter allocator state 8192",
        "create_buffer GPU emitter records 98304",
        "create_buffer GPU visible particle indices 524288",
        "create_buffer GPU particle indirect arguments 32",
        "create_buffer Bounded world particle ray list 37392",
        "create_buffer Volume particle sun occlusion 262144",
        "create_buffer Particle alpha depth keys 524288",
        "create_buffer Particle bitonic sort stages 34816",
        "create_buffer Particle clock and view 256",
        "create_buffer Bounded transient point lights 2064",
        "create_buffer Viewmodel point lights 2064",
        "create_buffer Scene atmosphere 144",
        "create_buffer Material layers 57344",
        "create_buffer Viewmodel lighting probes 7168",
        "create_buffer Viewmodel probe grid 32",
    };
    // Must end the test on failure, because the next line steps that many entries into the list.
    ASSERT_GE(buffers.size(), expected_prefix.size());
    // Only the start of the list is compared, so buffers created after these do not matter here.
    EXPECT_EQ(std::vector(buffers.begin(), buffers.begin() + expected_prefix.size()), expected_prefix);
    // Without timestamp queries: no query sets, resolve or readback buffers.
    EXPECT_TRUE(lines_starting(built.device->log(), "create_query_set").empty());
    EXPECT_EQ(std::count_if(buffers.begin(), buffers.end(),
                            [](const auto& l) { return l.find("Timestamp") != std::string::npos; }),
              0);
}

// Start-up compiles no path-tracer pipeline: on a software device they take tens of seconds.
TEST(RendererConstruction, PathTracerPipelinesWaitForTheirFirstUse) {
    const auto built = construct_recorded();
    const auto compiled = lines_starting(built.device->log(), "create_compute_pipeline ");
    for (const char* label :
         {"Path tracer", "Temporal path trace reprojection", "Path trace denoise and display",
          "Volume sun shadows", "Viewmodel lighting probes"})
        EXPECT_EQ(
            std::count(compiled.begin(), compiled.end(), std::string("create_compute_pipeline ") + label), 0)
            << label;
    // The first request for a variant compiles it, so the count for this label goes from none to
    // one.
    built.renderer->path_trace.present->get(0);
    EXPECT_EQ(
        lines_starting(built.device->log(), "create_compute_pipeline Path trace denoise and display").size(),
        1u);
}

// On a later start the first material upload asks for the traced pipelines whose code the caches keep
// before it compiles the particles' pipelines and the raster tables' first variants: on a CPU device
// the traced compile is the longer one, and a switch to Path trace right after the first frame waits
// for what is left of it.
TEST(RendererConstruction, FirstUploadCompilesTracedCodeAheadBeforeTheStartUpPipelines) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    std::vector<size_t> asked_at;  // the device log's length at each ask, made on the uploading thread
    // Claims that the code of every pipeline is kept, which makes each one a candidate for
    // compiling ahead. The device is captured by reference because a shared handle stored inside
    // the device's own callback would keep it alive for ever.
    device->kept_code = [&](const gpu::ComputePipelineDesc&) {
        asked_at.push_back(device->log().size());
        return true;
    };
    // The compile ahead's thread waits before compiling: only the asks are in the log.
    auto created = Renderer::create(
        device, GpuErrorSlot(), env_of({{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_COMPILE_DELAY_MS", "60000"}}));
    ASSERT_TRUE(created.ok()) << created.error().one_line();
    Renderer& renderer = **created;
    const char* start_up[] = {
        "create_compute_pipeline simulate_main",         "create_compute_pipeline gather_main",
        "create_render_pipeline Additive HDR particles", "create_render_pipeline Instanced PBR",
        "create_render_pipeline fs_viewmodel",           "create_render_pipeline fs_viewmodel_tint",
        "create_render_pipeline fs_viewmodel_glass"};
    // Gives the position of the first exact match, or the length of the log when the line is
    // missing. Callers have to compare with that length to tell the two apart.
    const auto first_of = [&](const char* line) {
        const std::vector<std::string> log = device->log();
        return size_t(std::find(log.begin(), log.end(), line) - log.begin());
    };
    const size_t built = device->log().size();
    // A missing line gives the log length, so equality means that construction did not create this
    // pipeline.
    for (const char* line : start_up) EXPECT_EQ(first_of(line), built) << line << " at construction";
    // Has to be set before the upload, which is the step that asks for the kept code.
    renderer.compile_traced_ahead = true;
    Scene scene;
    ASSERT_TRUE(scene.add_object(PrimitiveKind::Cube).ok());
    ASSERT_TRUE(renderer.upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
    ASSERT_FALSE(asked_at.empty()) << "the upload compiled nothing ahead";
    for (const char* line : start_up) {
        // A position below the log length means that the line is there.
        EXPECT_LT(first_of(line), device->log().size()) << line << " not by the first upload";
        // The first ask noted how long the log was, so later entries start at that index. If it
        // noted 40, a pipeline at index 40 came after the ask and one at 39 came before it.
        EXPECT_GE(first_of(line), asked_at.front()) << line << " before the traced code was asked for";
    }
}

TEST(RendererConstruction, TimestampsOnlyWithTheFeature) {
    const auto built = construct_recorded({}, gpu::Feature::TimestampQuery);
    EXPECT_EQ(lines_starting(built.device->log(), "create_query_set Viewport timestamps").size(), 4u);
    const auto buffers = lines_starting(built.device->log(), "create_buffer Timestamp");
    // Two buffers for each of the four query sets.
    EXPECT_EQ(buffers.size(), 8u);
}

TEST(RendererConstruction, SortStagesFollowTheUniformAlignment) {
    struct Case {
        uint32_t alignment;
        uint64_t bytes;
    };
    // The stride is the alignment but at least 16 bytes, the size of one stage's four words.
    // Alignments 4 and 16 therefore both give 136 × 16 = 2,176 bytes, and 64 gives 136 × 64 =
    // 8,704.
    for (const Case c : {Case{256, 34'816}, Case{16, 2'176}, Case{4, 2'176}, Case{64, 8'704}}) {
        const SortStages stages = particle_sort_stages(c.alignment);
        // A bitonic sort of 65,536 = 2^16 keys takes 1 + 2 + … + 16 = 136 passes.
        EXPECT_EQ(stages.offsets.size(), 136u) << c.alignment;
        EXPECT_EQ(stages.bytes.size(), c.bytes) << c.alignment;
        EXPECT_EQ(stages.offsets[1], stages.stride) << c.alignment;
        uint32_t last[4];
        // The last pass of the sort works on one block of all 65,536 keys and compares direct
        // neighbours, hence the words 65,536 and 1.
        std::memcpy(last, stages.bytes.data() + stages.offsets.back(), 16);
        EXPECT_EQ(last[0], 65'536u);
        EXPECT_EQ(last[1], 1u);
    }
}

TEST(RendererConstruction, RayReconstructionReasons) {
    // Fails the test when it is called: vendor, backend and limits have to rule a device out
    // before its extensions are asked for.
    const auto never_called = []() -> Status {
        ADD_FAILURE() << "extension check asked";
        return ok_status();
    };
    struct Case {
        uint32_t vendor;
        gpu::Backend backend;
        uint32_t storage_textures;
        std::optional<std::string> reason;
    };
    // Each row breaks one condition and leaves the extension check out of reach. The last row has
    // the right vendor and backend but only 4 storage textures, where 8 are enough below.
    const Case cases[] = {
        {0x1002, gpu::Backend::Vulkan, 8, "Requires an NVIDIA GPU using the Vulkan backend"},
        {kNvidiaVendorId, gpu::Backend::Dx12, 8, "Requires an NVIDIA GPU using the Vulkan backend"},
        {kNvidiaVendorId, gpu::Backend::Vulkan, 4,
         "Vulkan device was created without NVIDIA resource limits; check the NGX startup error"},
    };
    for (const Case& c : cases) {
        gpu::AdapterInfo info;
        info.vendor_id = c.vendor;
        info.backend = c.backend;
        gpu::Limits limits;
        limits.max_storage_textures_per_shader_stage = c.storage_textures;
        const auto reason = ray_reconstruction_unavailable(info, limits, never_called);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->one_line(), *c.reason);
    }
    gpu::AdapterInfo nvidia{.vendor_id = kNvidiaVendorId, .backend = gpu::Backend::Vulkan};
    gpu::Limits limits;
    limits.max_storage_textures_per_shader_stage = 8;
    // No value means no obstacle: with the vendor, the backend, 8 storage textures and a passing
    // extension check, nothing is left to report.
    EXPECT_FALSE(ray_reconstruction_unavailable(nvidia, limits, [] { return ok_status(); }));
    // The error from the check is passed on with its context, and the status text puts the outer
    // context before the inner message.
    const auto missing = ray_reconstruction_unavailable(nvidia, limits, [] {
        return Status(
            Error("Vulkan device lacks required NVIDIA extension: VK_NVX_binary_import").context("outer"));
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(ray_reconstruction_status_text(missing),
              "Unavailable: outer: Vulkan device lacks required NVIDIA extension: VK_NVX_binary_import");
    EXPECT_EQ(ray_reconstruction_status_text(std::nullopt),
              "NVIDIA Ray Reconstruction ready; activates in path trace mode");
}

TEST(RendererConstruction, SceneBindGroupWithoutRayTracing) {
    const auto built = construct_recorded();
    const auto& group = built.device->bind_group(built.renderer->scene_bind_group);
    std::vector<uint32_t> bindings;
    for (const auto& entry : group.entries) bindings.push_back(entry.binding);
    // Bindings 4, 5 and 6 are absent from the group when the device offers no ray tracing.
    EXPECT_EQ(bindings, (std::vector<uint32_t>{0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(RendererConstruction, InitialMaterialFailureEndsConstruction) {
    gpu::Limits limits;
    // With a single array layer the white fallback texture cannot be created, so the first
    // material step fails.
    limits.max_texture_array_layers = 1;
    auto device = std::make_shared<gpu::RecordingDevice>(gpu::Adapter{}, 0, limits);
    const auto renderer = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
    // The failure comes back as an error with the name of the step in front, and no renderer is
    // handed out.
    ASSERT_FALSE(renderer.ok());
    EXPECT_EQ(renderer.error().one_line(),
              "white fallback texture: Texture array exceeds the device layer limit");
}

TEST(RendererConstruction, BuiltInMeshes) {
    const MeshData cube = unit_cube_mesh();
    // Four vertices for each of six faces, not eight shared corners, because every face needs its
    // own normal. Two triangles a face give the 36 indices.
    ASSERT_EQ(cube.vertices.size(), 24u);
    ASSERT_EQ(cube.indices.size(), 36u);
    // Every triangle winds counter-clockwise seen from outside: its normal points along the face's.
    for (size_t t = 0; t < 36; t += 3) {
        const auto& a = cube.vertices[cube.indices[t]].position;
        const auto& b = cube.vertices[cube.indices[t + 1]].position;
        const auto& c = cube.vertices[cube.indices[t + 2]].position;
        const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of the two edges points to the side from which the triangle winds
        // counter-clockwise.
        const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const auto& face = cube.vertices[cube.indices[t]].normal;
        // A positive dot product with the stored normal means that both point outwards. Swapping
        // two indices of a triangle would turn the sign.
        EXPECT_GT(n.x * face[0] + n.y * face[1] + n.z * face[2], 0.0f) << t;
    }
    const auto rt = double_sided_indices(cube.indices);
    ASSERT_EQ(rt.size(), 72u);
    // The reversed copies follow the 36 original indices, so entry 36 starts the first triangle
    // again with its last two corners swapped: 0, 1, 2 becomes 0, 2, 1.
    EXPECT_EQ((std::vector<uint32_t>{rt[36], rt[37], rt[38]}), (std::vector<uint32_t>{0, 2, 1}));

    const MeshData sphere = unit_sphere_mesh();
    // 33 rings of 49 vertices make 1,617, and 32 bands of 48 quads with six indices each make
    // 9,216.
    ASSERT_EQ(sphere.vertices.size(), 1'617u);
    EXPECT_EQ(sphere.indices.size(), 9'216u);
    // The first ring lies at the top pole and the last at the bottom one. The last starts at 32 ×
    // 49 = 1,568, and all 49 of its vertices share one position.
    for (size_t j = 0; j < 49; ++j) {
        EXPECT_NEAR(sphere.vertices[j].position[1], 0.5f, 1e-6f);
        EXPECT_NEAR(sphere.vertices[1'568 + j].position[1], -0.5f, 1e-6f);
        EXPECT_NEAR(sphere.vertices[1'568 + j].position[0], 0.0f, 1e-6f);
    }
}

TEST(RendererConstruction, TheDeviceGoesLastWhenTheRendererHoldsIt) {
    // Declared before the device handle because the deleter writes to it when the last handle
    // goes.
    std::vector<std::string> log_at_drop;
    auto* recording = new gpu::RecordingDevice();
    std::shared_ptr<gpu::Device> device(recording, [&](gpu::Device* d) {
        log_at_drop = static_cast<gpu::RecordingDevice*>(d)->log();
        // Runs just before the device is deleted, so any object the renderer still held at this
        // point would be counted.
        EXPECT_EQ(static_cast<gpu::RecordingDevice*>(d)->live_objects(), 0u);
        delete d;
    });
    auto renderer = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
    ASSERT_TRUE(renderer.ok());
    // Gives up the test's handle, so the renderer's reset below is what drops the device.
    device.reset();
    renderer->reset();
    // The log is copied only inside the deleter, so a filled copy proves that the device really
    // was dropped.
    EXPECT_FALSE(log_at_drop.empty());
}

TEST(RendererConstruction, DroppingReleasesEveryObject) {
    auto built = construct_recorded();
    // Makes sure that there is something to release; otherwise the zero below could pass with
    // nothing created.
    EXPECT_GT(built.device->live_objects(), 50u);
    built.renderer.reset();
    EXPECT_EQ(built.device->live_objects(), 0u);
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST(ParticleSprites, ArraySide) {
    struct Case {
        uint32_t largest;
        size_t sprites;
        uint32_t side;
    };
    // The side is the largest sprite rounded up to a power of two and kept between 64 and 1,024:
    // 30 gives 64, 100 gives 128 and 4,096 gives 1,024. The number of sprites can lower it
    // further: 15 sprites of 1,024 keep their size, while 16 drop to 512.
    for (const Case c : {Case{0, 0, 64}, Case{1, 3, 64}, Case{100, 1, 128}, Case{4096, 1, 1024},
                         Case{1024, 15, 1024}, Case{1024, 16, 512}, Case{30, 2, 64}})
        EXPECT_EQ(sprite_array_side(c.largest, c.sprites), c.side) << c.largest << " " << c.sprites;
    // Four bytes a texel, row by row, so the alpha of column x in row y is at (y × 64 + x) × 4 +
    // 3.
    const auto disc = soft_disc_layer(64);
    EXPECT_EQ(disc[3], 0);                         // the corner lies outside the disc
    // The texel's centre is half a texel from the middle on both axes, which is 0.707 / 32 = 0.022
    // of the radius. The result of about 243.9 is cut to 243, not rounded.
    EXPECT_EQ(disc[(32 * 64 + 32) * 4 + 3], 243);  // next to the centre: 255 × (1 − 0.022)²
    EXPECT_EQ(disc[(32 * 64 + 32) * 4], 255);
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST(RendererConstruction, PipelineCacheNamedOnlyWhereTheTablesSayCache) {
    // The process id keeps test runs at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("zerel-renderer-cache-{}", ::getpid());
    gpu::Adapter adapter;
    adapter.info.backend = gpu::Backend::Vulkan;
    struct Case {
        const char* setting;
        bool cached;
    };
    for (const Case c : {Case{"1", true}, Case{"0", false}}) {
        // The device offers the cache feature in both cases, so the setting alone makes the
        // difference.
        auto device = std::make_shared<gpu::RecordingDevice>(adapter, gpu::Feature::PipelineCache);
        auto renderer = Renderer::create(
            device, GpuErrorSlot(),
            env_of({{"ZEREL_PIPELINE_CACHE", c.setting}, {"ZEREL_PIPELINE_CACHE_DIR", dir.string()}}));
        ASSERT_TRUE(renderer.ok());
        Renderer& r = **renderer;
        // Construction leaves the raster tables' variants uncompiled, so they are compiled here
        // without a material upload.
        r.compile_start_up_pipelines();
        EXPECT_EQ(bool(r.pipeline_cache), c.cached) << c.setting;
        EXPECT_EQ(bool(device->render_pipeline(r.raster.sky_with_images[kSkyGround]).cache), c.cached);
        EXPECT_EQ(bool(device->compute_pipeline(r.path_trace.temporal->get(0)).cache), c.cached);
        EXPECT_EQ(bool(device->render_pipeline(r.raster.scene->get(0)).cache), c.cached);
        // These two do not name the cache even when it is on, so the check is the same for both
        // settings.
        EXPECT_FALSE(device->render_pipeline(r.post.to_display).cache);
        EXPECT_FALSE(device->compute_pipeline(r.particles.compute[0]).cache);
    }
    // Each renderer ends with its pass through the loop, so none is still using the folder when it
    // is removed.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zerel::test
