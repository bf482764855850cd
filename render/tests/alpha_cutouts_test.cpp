// Alpha cutouts through the scene resource upload: a quad whose base-colour texture is a checker of
// transparent and opaque squares. On a recording device with ray queries its level is split, the
// split records reach the BLAS builds, the log line and the status text appear, and a second upload
// that changes another mesh rebuilds only that mesh's BLAS. On lavapipe the raster and the traced
// frame show the holes (PNG files under build/test-artifacts/).
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/scene/builtin_scenes.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/hardware_rt_frame.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/renderer_gpu_test.h"
#include "render/tests/raster_rig.h"
#include "render/tests/renderer_test_objects.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;

constexpr uint32_t kChecker = 64;  // texels per side, in 4 × 4 squares of 16 texels

void write_bytes(const fs::path& path, std::span<const uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ModelAsset model_of(std::vector<MeshVertex> vertices, std::vector<uint32_t> indices) {
    ModelAsset asset;
    asset.name = "model";
    MeshPart part;
    part.name = "part";
    part.vertices = std::move(vertices);
    part.indices = std::move(indices);
    asset.parts.push_back(part);
    return asset;
}

// A unit quad in the XY plane facing +Z, UVs 0..1.
ModelAsset quad_model() {
    std::vector<MeshVertex> v(4);
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = {corners[i][0], corners[i][1], 0.0f};
        v[i].normal = {0, 0, 1};
        v[i].uv = {corners[i][0] + 0.5f, corners[i][1] + 0.5f};
    }
    return model_of(v, {0, 1, 2, 0, 2, 3});
}

ModelAsset cube_model() {
    const MeshData cube = unit_cube_mesh();
    return model_of(cube.vertices, cube.indices);
}

// A project with the quad, a cube and the checker; the scene holds the cut-out quad, and the cube
// behind it when `with_cube`.
struct CheckerProject {
    TempDir dir;
    Scene scene;
    fs::path cube_file;

    static CheckerProject create(bool with_cube) {
        auto made = TempDir::create(fs::temp_directory_path(), {"zerel-cutouts-"});
        EXPECT_TRUE(made.ok());
        CheckerProject p{std::move(*made), {}, {}};
        const ModelAsset quad = quad_model(), cube = cube_model();
        write_bytes(p.dir.path() / "models/quad.zmodel", *encode_model_asset(quad, true));
        p.cube_file = p.dir.path() / "models/cube.zmodel";
        write_bytes(p.cube_file, *encode_model_asset(cube, true));
        Image checker{kChecker, kChecker, PixelFormat::R8G8B8A8,
                      std::vector<uint8_t>(kChecker * kChecker * 4)};
        for (uint32_t y = 0; y < kChecker; ++y)
            for (uint32_t x = 0; x < kChecker; ++x) {
                uint8_t* t = &checker.pixels[(y * kChecker + x) * 4];
                t[0] = t[1] = t[2] = 255;
                t[3] = ((x / 16 + y / 16) % 2) ? 255 : 0;
            }
        const std::string png = *encode_png(checker);
        write_bytes(p.dir.path() / "textures/checker.png",
                    std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));

        Object leaf = mesh_object(1, quad, "models/quad.zmodel");
        leaf.material.color = {0.9f, 0.1f, 0.1f};
        leaf.material.base_color_texture = "textures/checker.png";
        leaf.material.alpha_cutoff = 0.5f;
        leaf.material.texture_scale = 1.0f;
        leaf.material.double_sided = true;
        leaf.transform.position = {0.0f, 1.0f, 0.0f};
        p.scene.objects.push_back(leaf);
        if (with_cube) {
            Object block = mesh_object(2, cube, "models/cube.zmodel");
            block.transform.position = {0.0f, 0.0f, -3.0f};
            p.scene.objects.push_back(block);
        }
        return p;
    }
};

// Above the ground plane, which a camera at height 0 would see at every pixel below the horizon.
OrbitCamera quad_camera() { return OrbitCamera{{0, 1, 0}, 0.0f, 0.0f, 1.3f, 45.0f}; }

// ---- On a recording device with ray queries ----

struct RtUpload {
    std::shared_ptr<gpu::RecordingDevice> device =
        std::make_shared<gpu::RecordingDevice>(gpu::Adapter{}, gpu::Feature::RayQuery, ray_query_limits());
    std::unique_ptr<Renderer> renderer;
    explicit RtUpload(Environment env) {
        auto built = Renderer::create(device, GpuErrorSlot(), std::move(env));
        EXPECT_TRUE(built.ok()) << built.error().one_line();
        if (built) renderer = std::move(*built);
        renderer->settings.path_trace = renderer->settings.hardware_rt = true;
    }
    size_t mesh_blases_created() const {
        size_t n = 0;
        for (const std::string& line : device->log())
            n += line.starts_with("create_acceleration_structure Shared RT mesh BLAS");
        return n;
    }
    // The triangle geometries of every BLAS build submitted so far.
    std::vector<std::vector<gpu::TriangleGeometry>> blas_builds() const {
        std::vector<std::vector<gpu::TriangleGeometry>> out;
        for (const gpu::CommandBuffer& b : device->submitted())
            for (const gpu::Command& c : b.commands)
                if (const auto* build = std::get_if<gpu::cmd::BuildBlas>(&c))
                    if (!build->triangles.empty()) out.push_back(build->triangles);
        return out;
    }
};

TEST(AlphaCutouts, SplitRecordsReachTheBlasBuildsAndASecondUploadRebuildsOnlyTheChangedMesh) {
    RtUpload r(env_of({{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_ALPHA_LOG", ""}}));
    Renderer& renderer = *r.renderer;
    CheckerProject project = CheckerProject::create(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(renderer
                    .upload_scene_materials(project.scene, project.dir.path(), kTextureBudget,
                                            kRequestedMaxEdge, false)
                    .ok());
    const std::string log = testing::internal::GetCapturedStderr();

    // The quad's only level is split: both triangles cross transparent and opaque squares.
    ASSERT_EQ(renderer.imported.splits.size(), 1u);
    const SplitPlacement placement = renderer.imported.splits.begin()->second;
    const uint32_t opaque = placement.flag_word & 0x1FFFFFFFu;
    const uint32_t tested = placement.record_count - opaque;
    EXPECT_EQ(placement.flag_word & 0xC0000000u, 0x40000000u);
    EXPECT_GT(opaque, 0u);
    EXPECT_GT(tested, 0u);
    EXPECT_NE(placement.split_identity, 0u);
    EXPECT_EQ(placement.proxy_present, 1u);  // ZEREL_ALPHA_CONE is on by default
    EXPECT_NE(log.find(fmt::format("ZEREL alpha cores: models/quad.zmodel part 0 level 0 "
                                   "(textures/checker.png): 2 triangles -> {} coverage-tested + {} opaque",
                                   tested, opaque)),
              std::string::npos)
        << log;

    // The traced frame's object record points at the split records; its BLAS is built from them:
    // the coverage-tested geometry, then the opaque core, each with both windings.
    const auto buffers = record_frame(renderer, {&project.scene, quad_camera()});
    EXPECT_EQ(renderer.frame.hardware_rt_status, "Active: Vulkan hardware triangles with alpha cutouts");
    const ObjectRecord& leaf = renderer.scene_upload->records.back().record;
    EXPECT_EQ(leaf.geometry.y, placement.first_record_slot);
    EXPECT_EQ(leaf.geometry.z, tested | 0x80000000u);
    ASSERT_EQ(renderer.scene_upload->split_proxies.size(), renderer.scene_upload->records.size());
    EXPECT_TRUE(renderer.scene_upload->split_proxies.back().is_present());
    bool split_built = false, proxy_built = false;
    for (const auto& geometries : r.blas_builds()) {
        if (geometries.size() == 2 && geometries[0].vertex_count == tested * 6 &&
            geometries[1].vertex_count == opaque * 6) {
            split_built = true;
            EXPECT_EQ(geometries[0].flags, 0u);  // the alpha test runs on the coverage-tested part only
            EXPECT_EQ(geometries[1].flags, gpu::GeometryFlag::Opaque);
        }
        proxy_built |= geometries.size() == 1 &&
                       geometries[0].vertex_count == uint32_t(placement.proxy_word & 0xFFFFFFFFu) * 3 &&
                       geometries[0].flags == gpu::GeometryFlag::Opaque;
    }
    EXPECT_TRUE(split_built);
    EXPECT_TRUE(proxy_built);
    EXPECT_TRUE(renderer.rt->has_blas({placement.first_node, placement.first_record_slot, 3}));
    EXPECT_TRUE(renderer.rt->has_blas({placement.proxy_node, placement.proxy_first_slot, 0}));

    // Touching the cube's file reloads only the cube: the quad's level, split and proxy keep their
    // BLASes, the cube's level is built again.
    const size_t before = r.mesh_blases_created();
    fs::last_write_time(project.cube_file, fs::last_write_time(project.cube_file) + std::chrono::seconds(5));
    ASSERT_TRUE(renderer
                    .upload_scene_materials(project.scene, project.dir.path(), kTextureBudget,
                                            kRequestedMaxEdge, false)
                    .ok());
    EXPECT_TRUE(renderer.resource_caches.geometry_rebuilt);
    EXPECT_EQ(renderer.upload_statistics.rt_parts_reused, 3u);
    EXPECT_EQ(renderer.upload_statistics.rt_parts_built, 1u);
    EXPECT_EQ(renderer.imported.splits.begin()->second.split_identity, placement.split_identity);
    record_frame(renderer, {&project.scene, quad_camera()});
    EXPECT_EQ(r.mesh_blases_created(), before + 1);
    EXPECT_TRUE(renderer.rt->has_blas({placement.first_node, placement.first_record_slot, 3}));
}

TEST(AlphaCutouts, WithoutCoverageNothingIsSplit) {
    struct Case {
        const char* name;
        bool ray_queries;
        const char* alpha_cores;
    };
    const Case cases[] = {{"no ray queries", false, "1"}, {"ZEREL_ALPHA_CORES=0", true, "0"}};
    for (const Case& c : cases) {
        auto device =
            std::make_shared<gpu::RecordingDevice>(gpu::Adapter{}, c.ray_queries ? gpu::Feature::RayQuery : 0,
                                                   c.ray_queries ? ray_query_limits() : gpu::Limits{});
        auto renderer =
            Renderer::create(device, GpuErrorSlot(),
                             env_of({{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_ALPHA_CORES", c.alpha_cores}}));
        ASSERT_TRUE(renderer.ok()) << c.name;
        CheckerProject project = CheckerProject::create(false);
        ASSERT_TRUE((*renderer)
                        ->upload_scene_materials(project.scene, project.dir.path(), kTextureBudget,
                                                 kRequestedMaxEdge, false)
                        .ok())
            << c.name;
        EXPECT_TRUE((*renderer)->imported.splits.empty()) << c.name;
        EXPECT_TRUE((*renderer)->imported.alpha_grids->empty()) << c.name;
    }
}

// ---- On lavapipe ----

class AlphaCutoutsOnLavapipe : public RendererGpuTest {
protected:
    AlphaCutoutsOnLavapipe() : RendererGpuTest(false) {}

    Image frame(const Scene& scene, bool path_trace) {
        constexpr uint32_t w = 64, h = 64;
        renderer_->settings.path_trace = path_trace;
        renderer_->settings.samples_per_frame = 16;
        return render_frame(scene, quad_camera(), w, h);
    }
};

bool is_red(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(y * image.width + x) * 4];
    return p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2] + 20;
}

// Share of the pixels in the quad's middle half (x and y in [16, 48)) where red dominates.
double red_share(const Image& image) {
    size_t red = 0, all = 0;
    for (uint32_t y = 16; y < 48; ++y)
        for (uint32_t x = 16; x < 48; ++x, ++all) red += is_red(image, x, y);
    return double(red) / double(all);
}

// Whether the checker texel under the centre of pixel (x, y) of the 64 × 64 frame is opaque; nothing
// off the quad or within `margin` texels of a square's edge.
std::optional<bool> checker_opaque_at(uint32_t x, uint32_t y, float margin) {
    const OrbitCamera camera = quad_camera();
    const float reach = camera.distance * std::tan(camera.fov_degrees * 0.5f * 3.14159265f / 180.0f);
    const float u = 0.5f + (2.0f * (float(x) + 0.5f) / 64.0f - 1.0f) * reach;
    const float v = 0.5f + (1.0f - 2.0f * (float(y) + 0.5f) / 64.0f) * reach;  // v grows upwards
    const float tx = u * kChecker, ty = v * kChecker;
    const auto inside = [&](float t) {
        const float within = std::fmod(t, 16.0f);
        return t > 0.0f && t < float(kChecker) && within >= margin && within <= 16.0f - margin;
    };
    if (!inside(tx) || !inside(ty)) return std::nullopt;
    return (int(tx) / 16 + int(ty) / 16) % 2 == 1;
}

TEST_F(AlphaCutoutsOnLavapipe, TheCheckerCutsHolesInTheRasterAndTheTracedFrame) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    auto built = Renderer::create(shared, GpuErrorSlot(), gpu_test_environment());
    ASSERT_TRUE(built.ok()) << built.error().one_line();
    renderer_ = std::move(*built);
    CheckerProject project = CheckerProject::create(false);
    Scene solid = project.scene;
    solid.objects[0].material.alpha_cutoff = 0.0f;
    const Scene* scenes[] = {&project.scene, &solid};
    double shares[2][2];  // [cut out, solid][raster, traced]
    Image cut[2];         // the checker's raster and traced frames
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(renderer_
                        ->upload_scene_materials(*scenes[s], project.dir.path(), kTextureBudget,
                                                 kRequestedMaxEdge, false)
                        .ok());
        for (int traced = 0; traced < 2; ++traced) {
            const Image image = frame(*scenes[s], traced == 1);
            keep_artifact(fmt::format("alpha_cutout_{}_{}.png", s == 0 ? "checker" : "solid",
                                      traced ? "traced" : "raster"),
                          image);
            shares[s][traced] = red_share(image);
            if (s == 0) cut[traced] = image;
        }
    }
    for (int traced = 0; traced < 2; ++traced) {
        // The middle half of the quad spans two squares each way: about half of it is cut away. The
        // shares are compared with the solid quad's, since a few traced pixels are too dark to tell.
        EXPECT_GT(shares[1][traced], 0.6) << traced;
        EXPECT_GT(shares[0][traced], 0.3 * shares[1][traced]) << traced;
        EXPECT_LT(shares[0][traced], 0.7 * shares[1][traced]) << traced;
    }
    // Away from the squares' edges every pixel shows its texel: no holes filled along a triangle's
    // edge, where the raster once sampled a coarse level. Some traced pixels are too dark to tell
    // opaque from clear, so only its holes are checked.
    for (int traced = 0; traced < 2; ++traced) {
        std::string wrong;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const std::optional<bool> opaque = checker_opaque_at(x, y, 3.0f);
                if (!opaque) continue;
                const bool red = is_red(cut[traced], x, y);
                if (red != *opaque && (red || traced == 0)) wrong += fmt::format(" ({}, {})", x, y);
            }
        EXPECT_EQ(wrong, "") << (traced ? "traced" : "raster");
    }
    EXPECT_FALSE(renderer_->error_slot().flagged());
}

}  // namespace
}  // namespace zerel::test
