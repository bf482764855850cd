// The raster scene shader on lavapipe: every entry point builds into its pipeline with the
// validation layer quiet, and the material playground and the first-person sample render to
// PNG files (kept under build/test-artifacts/) that stay within a tolerance of the stored golden.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/fs/read_file.h"
#include "core/scene/builtin_scenes.h"
#include "core/tests/scene_cameras.h"
#include "render/lib/bind_group_layouts.h"
#include "render/lib/pipeline_variants.h"
#include "render/lib/shader_assembly.h"
#include "render/renderer/builtin_meshes.h"
#include "render/renderer/frame_uniforms.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/raster_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

class RasterSceneGpuTest : public GpuTest {};

TEST_F(RasterSceneGpuTest, EveryEntryPointBuildsForEveryUvModeSet) {
    auto layouts = render::create_bind_group_layouts(*device_, false);
    const std::string base = shader_file("path_tracer_base.glsl");
    const std::string raster = shader_file("raster_scene.glsl");
    const std::string source = render::raster_module_source({base, {}, {}, raster, {}, {}});
    ShaderModule module = device_->create_shader_module({"PBR raster", source});
    struct Entry {
        const char* vertex;
        const char* fragment;
        const char* layout;
        bool ordered;
    } entries[] = {{"vs_ordered", "fs_main", "Raster layout", true},
                   {"vs_main", "fs_viewmodel", "Viewmodel raster", false},
                   {"vs_main", "fs_viewmodel_tint", "Viewmodel raster", false},
                   {"vs_main", "fs_viewmodel_glass", "Viewmodel raster", false},
                   {"vs_background", "fs_background", "Raster layout", false}};
    for (uint32_t uv_modes : {0u, 31u, 511u, 8191u}) {
        for (const Entry& e : entries) {
            RenderPipelineDesc desc;
            desc.label = e.fragment;
            desc.layout = layouts.pipeline_layout(e.layout);
            desc.vertex_module = desc.fragment_module = module;
            desc.vertex_entry = e.vertex;
            desc.fragment_entry = e.fragment;
            if (std::string_view(e.vertex) != "vs_background") {
                desc.vertex_buffers = {{64,
                                        false,
                                        {{VertexFormat::Float32x3, 0, 0},
                                         {VertexFormat::Float32x3, 12, 1},
                                         {VertexFormat::Float32x2, 24, 2},
                                         {VertexFormat::Float32x4, 32, 3},
                                         {VertexFormat::Float32x4, 48, 4}}}};
                if (e.ordered)
                    desc.vertex_buffers.push_back({320, true, render::instance_record_attributes()});
                desc.fragment_constants = {{"UV_MODES", static_cast<double>(uv_modes)}};
            }
            desc.targets = {{TextureFormat::Rgba16Float}};
            desc.depth_stencil =
                DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::GreaterEqual};
            EXPECT_TRUE(device_->create_render_pipeline(desc)) << e.fragment << " UV_MODES " << uv_modes;
        }
    }
}

TEST_F(RasterSceneGpuTest, MaterialPlaygroundRendersAndMatchesTheGolden) {
    constexpr uint32_t kWidth = 320, kHeight = 180;
    const Scene scene = material_playground_scene();
    const RasterRender render = render_raster_scene(*device_, scene, playground_camera(), kWidth, kHeight);
    ASSERT_EQ(render.image.pixels.size(), size_t(kWidth) * kHeight * 4);
    keep_artifact("raster_material_playground.png", render.image);
    EXPECT_EQ(render.draws, 3u);  // sky, the cube draw and the sphere draw

    // The top row is sky, bluer than red; somewhere in the middle geometry wrote a nearer depth
    // than the ground plane's.
    const uint8_t* top = &render.image.pixels[(kWidth / 2) * 4];
    EXPECT_GT(top[2], top[0]);
    size_t covered = 0;
    for (float d : render.depth) covered += d > 0.0f;
    EXPECT_GT(covered, render.depth.size() / 4);

    const auto golden_path = std::filesystem::path(ZEREL_TEST_DATA) / "raster_material_playground.png";
    auto golden = open_image(golden_path);
    ASSERT_TRUE(golden.ok()) << golden.error().one_line();
    ASSERT_EQ(golden->width, kWidth);
    ASSERT_EQ(golden->height, kHeight);
    ASSERT_EQ(golden->format, PixelFormat::R8G8B8A8);
    // Tolerance: at most 0.5 % of the pixels may differ by more than 3 steps in a channel.
    EXPECT_LE(differing_share(render.image, *golden, 3), 0.005);
}

// A draw's variant, with its records' shape, their want of maps and of weathering held as
// constants, draws what the scene-wide shader draws: the playground's cubes and spheres with the
// checker as albedo and normal map on all of them, on none, as normal map only, weathered, or maps on
// every other record (draws that share no maps).
TEST_F(RasterSceneGpuTest, DrawVariantsDrawWhatTheSceneWideShaderDraws) {
    const Scene scene = material_playground_scene();
    int counter = 0;
    const std::pair<const char*, std::function<void(ObjectRecord&)>> cases[] = {
        {"all mapped",
         [](ObjectRecord& r) {
             r.texture_info = {1.0f, 0.5f, 1.0f, 1.0f};
         }},
        {"none mapped", {}},
        {"normal maps only", [](ObjectRecord& r) { r.texture_info.z = 1.0f; }},
        {"all weathered", [](ObjectRecord& r) { r.bounds_min.w = 0.6f; }},
        {"every other mapped",
         [&counter](ObjectRecord& r) {
             if (counter++ % 2) r.texture_info = {1.0f, 0.5f, 1.0f, 1.0f};
         }},
    };
    for (const auto& [name, edit] : cases) {
        counter = 0;
        const RasterRender whole =
            render_raster_scene(*device_, scene, playground_camera(), 160, 90, 0, {}, 15, edit);
        counter = 0;
        const RasterRender drawn =
            render_raster_scene(*device_, scene, playground_camera(), 160, 90, 0, {}, 15, edit, true);
        EXPECT_EQ(differing_share(whole.image, drawn.image, 0), 0.0) << name;
        EXPECT_EQ(whole.depth, drawn.depth) << name;
    }
}

// The draws of the renderer's own pipelines, which cull the back faces of one-sided records and test
// depth before shading for records no discard can reach, draw what the scene-wide shader draws: the
// playground with its plinth sunk into the ground (one-sided, a discard reaches its part below the
// ground), every third record two-sided and every third with a coverage cutoff.
TEST_F(RasterSceneGpuTest, DrawKindsDrawWhatTheSceneWideShaderDraws) {
    Scene scene = material_playground_scene();
    for (Object& object : scene.objects)
        if (object.name == "Plinth") object.transform.position.y = -0.05f;
    int counter = 0;
    const auto edit = [&counter](ObjectRecord& r) {
        const int which = counter++ % 3;
        if (which == 1) r.surface_settings.z = 1.0f;
        if (which == 2) r.surface_settings.y = 0.5f;
    };
    const OrbitCamera low = [] {
        OrbitCamera camera = playground_camera();
        camera.pitch = 0.07f;
        return camera;
    }();
    for (const OrbitCamera& camera : {playground_camera(), low}) {
        counter = 0;
        const RasterRender whole = render_raster_scene(*device_, scene, camera, 160, 90, 0, {}, 15, edit);
        counter = 0;
        const RasterRender drawn =
            render_raster_scene(*device_, scene, camera, 160, 90, 0, {}, 15, edit, true);
        EXPECT_EQ(differing_share(whole.image, drawn.image, 0), 0.0) << camera.pitch;
        EXPECT_EQ(whole.depth, drawn.depth) << camera.pitch;
        EXPECT_GT(drawn.draws, whole.draws) << "the records' kinds split the draws";
    }
}

TEST_F(RasterSceneGpuTest, FirstPersonSampleRenders) {
    const Scene scene = first_person_scene();
    const OrbitCamera camera = first_person_camera();
    const RasterRender render = render_raster_scene(*device_, scene, camera, 320, 180);
    keep_artifact("raster_first_person_sample.png", render.image);
    size_t covered = 0;
    for (float d : render.depth) covered += d > 0.0f;
    EXPECT_GT(covered, 0u);
}

// The sky, the ground and the fog compiled out of the pixel shaders for an atmosphere that lacks
// them, and the point lights for a scene without any, draw what the shaders with everything compiled
// in draw; fog compiled in shows.
TEST_F(RasterSceneGpuTest, SkyAndFogCompiledOutDrawWhatTheFullShadersDraw) {
    constexpr uint32_t kFull = 15, kAllSkyModes = 7u << render::kUvSkyShift;
    OrbitCamera camera = first_person_camera();
    camera.pitch = 0.25f;
    struct Case {
        const char* name;
        bool ground;
        float fog;
    } cases[] = {{"ground, no fog", true, 0.0f}, {"no ground, no fog", false, 0.0f}, {"fog", true, 0.08f}};
    for (const Case& c : cases) {
        Scene scene = first_person_scene();
        scene.ground.enabled = c.ground;
        scene.atmosphere.fog.density = c.fog;
        const uint32_t features =
            render::sky_features(render::atmosphere_record(scene, {})) | render::kSkyNoPointLights;
        const uint32_t uv_modes =
            (features & render::kSkyFog) << render::kUvSkyShift | render::kUvNoPointLights;
        const RasterRender full =
            render_raster_scene(*device_, scene, camera, 160, 90, kAllSkyModes, {}, kFull);
        const RasterRender cut =
            render_raster_scene(*device_, scene, camera, 160, 90, uv_modes, {}, features);
        EXPECT_EQ(differing_share(full.image, cut.image, 1), 0.0) << c.name;
        EXPECT_EQ(full.depth, cut.depth) << c.name;
        if (c.fog > 0.0f) {
            scene.atmosphere.fog.density = 0.0f;
            const RasterRender clear =
                render_raster_scene(*device_, scene, camera, 160, 90, kAllSkyModes, {}, kFull);
            EXPECT_GT(differing_share(clear.image, cut.image, 3), 0.2) << c.name;
        }
    }
}

}  // namespace
}  // namespace zerel::test
