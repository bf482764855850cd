// Frame recording in raster mode: the passes a frame records, the draw count, the empty result of
// a failed device, and headless frames of the material playground and of a first-person project
// made by `zerel_cli init`, read back from "Viewport color" and kept as PNG files.
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/tests/scene_cameras.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/renderer_gpu_test.h"
#include "render/tests/raster_rig.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;

Object viewmodel_object(uint32_t id, PrimitiveKind kind, float opacity, Vec3 position) {
    Object o;
    o.id = id;
    o.primitive = kind;
    o.viewmodel = true;
    o.transform.position = position;
    o.transform.scale = {0.2f, 0.2f, 0.2f};
    o.material.opacity = opacity;
    return o;
}

// ---- On the recording fake ----

struct RecordedRenderer {
    std::shared_ptr<gpu::RecordingDevice> device = std::make_shared<gpu::RecordingDevice>();
    std::unique_ptr<Renderer> renderer;
    RecordedRenderer() {
        auto built = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
        EXPECT_TRUE(built.ok()) << built.error().one_line();
        if (built) renderer = std::move(*built);
    }
};

TEST(FrameRecording, DefaultRasterFrameRecordsTheSceneAndTheFinalPassOnly) {
    RecordedRenderer r;
    const Scene scene = material_playground_scene();
    const auto buffers = record_frame(*r.renderer, {&scene, playground_camera()});
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].label, "ZEREL viewport");
    EXPECT_EQ(pass_labels(buffers), (std::vector<std::string>{"Raster scene", "Final tone mapping"}));
    // The sky, then one draw for the cubes and one for the spheres.
    EXPECT_EQ(r.renderer->frame.draw_count, 3u);
    EXPECT_EQ(r.renderer->frame.frame_number, 1u);
    // Every level is 0: the order is the identity.
    EXPECT_EQ(r.renderer->frame.raster_order.order, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(FrameRecording, FailedDeviceRecordsNothing) {
    RecordedRenderer r;
    const Scene scene = material_playground_scene();
    record_frame(*r.renderer, {&scene, playground_camera()});
    r.renderer->error_slot().record("device lost");
    EXPECT_TRUE(record_frame(*r.renderer, {&scene, playground_camera()}).empty());
    EXPECT_EQ(r.renderer->frame.draw_count, 0u);
}

TEST(FrameRecording, TranslucentViewmodelPartsDrawTwice) {
    RecordedRenderer r;
    Scene scene = material_playground_scene();
    scene.objects.push_back(viewmodel_object(100, PrimitiveKind::Cube, 1.0f, {0.3f, -0.2f, -0.5f}));
    scene.objects.push_back(viewmodel_object(101, PrimitiveKind::Sphere, 0.4f, {0.2f, -0.2f, -0.6f}));
    const auto buffers = record_frame(*r.renderer, {&scene, playground_camera()});
    EXPECT_EQ(pass_labels(buffers),
              (std::vector<std::string>{"Raster scene", "First-person viewmodels", "Final tone mapping"}));
    // Raster: sky, cubes, spheres. Viewmodels: the opaque cube run, the translucent sphere twice.
    EXPECT_EQ(r.renderer->frame.draw_count, 3u + 1u + 2u);
}

TEST(FrameRecording, AutoExposureAndBloomAddTheirPasses) {
    RecordedRenderer r;
    Scene scene = material_playground_scene();
    scene.post.auto_exposure.enabled = true;
    scene.post.bloom.intensity = 0.4f;
    const auto labels = pass_labels(record_frame(*r.renderer, {&scene, playground_camera()}));
    // The viewport targets are 1 × 1 until the frame step sizes them: one bloom level.
    EXPECT_EQ(labels, (std::vector<std::string>{"Raster scene", "Meter exposure", "Bloom prefilter",
                                                "Final tone mapping"}));
}

// ---- On lavapipe ----

class FrameOnLavapipe : public RendererGpuTest {
protected:
    // Uploads the scene's resources, records and submits one frame, and reads "Viewport color".
    Image frame(const Scene& scene, const fs::path& project_root, const OrbitCamera& camera, uint32_t w,
                uint32_t h) {
        EXPECT_TRUE(
            renderer_->upload_scene_materials(scene, project_root, kTextureBudget, kRequestedMaxEdge, false)
                .ok());
        return render_frame(scene, camera, w, h);
    }
};

TEST_F(FrameOnLavapipe, MaterialPlaygroundMatchesTheGolden) {
    const Scene scene = material_playground_scene();
    const Image image = frame(scene, ".", playground_camera(), 320, 180);
    keep_artifact("frame_material_playground.png", image);
    auto golden = open_image(fs::path(ZEREL_TEST_DATA) / "raster_material_playground.png");
    ASSERT_TRUE(golden.ok());
    // Tolerance: at most 0.5 % of the pixels may differ by more than 3 steps in a channel.
    EXPECT_LE(differing_share(image, *golden, 3), 0.005);
}

// The playground with a red decal over the plinth top.
Scene with_red_decal(const Scene& plain) {
    Scene decorated = plain;
    EXPECT_TRUE(decorated.add_object(PrimitiveKind::Cube).ok());
    Object& decal = decorated.objects.back();
    decal.decal = Decal{};
    decal.transform.position = {0.0f, 0.3f, 0.0f};
    decal.transform.scale = {2.0f, 0.4f, 2.0f};
    decal.material.color = {1.0f, 0.0f, 0.0f};
    return decorated;
}

// Pixels that turned red: more red, no more green.
size_t reddened(const Image& before, const Image& after) {
    size_t count = 0;
    for (size_t i = 0; i < after.pixels.size(); i += 4)
        count += after.pixels[i] > before.pixels[i] + 40 && after.pixels[i + 1] <= before.pixels[i + 1];
    return count;
}

// The raster pipelines leave the decal walk out of scenes without decals: one with a decal gets it
// back, and the decal's colour shows on the plinth top it covers.
TEST_F(FrameOnLavapipe, ADecalShowsOnTheSurfaceItCovers) {
    const Scene plain = material_playground_scene();
    const Scene decorated = with_red_decal(plain);
    const Image before = frame(plain, ".", playground_camera(), 160, 90);
    const Image after = frame(decorated, ".", playground_camera(), 160, 90);
    keep_artifact("frame_decal.png", after);
    EXPECT_GT(reddened(before, after), 50u);
}

// The background is drawn after the scene where nothing is nearer: the analytic ground still hides
// what lies below it, and what stands above it still shows.
TEST_F(FrameOnLavapipe, TheGroundHidesWhatLiesBelowItWhenDrawnAfterTheScene) {
    const Scene plain = material_playground_scene();
    const Image before = frame(plain, ".", playground_camera(), 160, 90);
    const struct {
        const char* name;
        float y;
        bool shows;
    } cases[] = {{"below the ground", -2.5f, false}, {"above the ground", 1.5f, true}};
    for (const auto& c : cases) {
        Scene scene = plain;
        ASSERT_TRUE(scene.add_object(PrimitiveKind::Cube).ok());
        Object& cube = scene.objects.back();
        cube.transform.position = {-2.5f, c.y, 1.5f};
        cube.transform.scale = {2.0f, 2.0f, 2.0f};
        cube.material.color = {1.0f, 0.0f, 0.0f};
        const Image after = frame(scene, ".", playground_camera(), 160, 90);
        if (c.shows)
            EXPECT_GT(differing_share(after, before, 16), 0.005) << c.name;
        else
            EXPECT_EQ(differing_share(after, before, 0), 0.0) << c.name;
    }
}

// A point light lights what lies in its range, in both raster passes: the ground, which the
// background draws where the scene leaves it (the playground's objects taken away), and the scene's
// surfaces (the ground switched off, so that only they can catch the light). The frames without a
// light, whose shaders leave the lights out, draw the same before and after one.
TEST_F(FrameOnLavapipe, APointLightLightsTheGroundAndTheSurfacesInItsRange) {
    const struct {
        const char* name;
        bool objects;
        bool ground;
    } cases[] = {{"the ground", false, true}, {"the surfaces", true, false}};
    for (const auto& c : cases) {
        Scene dark = material_playground_scene();
        if (!c.objects) dark.objects.clear();
        dark.ground.enabled = c.ground;
        Scene lit = dark;
        ASSERT_TRUE(lit.add_object(PrimitiveKind::Cube).ok());
        Object& lamp = lit.objects.back();
        lamp.visible = true;
        lamp.transform.position = {0.8f, 1.6f, 1.2f};
        lamp.transform.scale = {0.01f, 0.01f, 0.01f};
        lamp.light = LightSource{};
        lamp.light->intensity = 40.0f;
        lamp.light->range = 6.0f;
        const Image before = frame(dark, ".", playground_camera(), 160, 90);
        const Image after = frame(lit, ".", playground_camera(), 160, 90);
        const Image again = frame(dark, ".", playground_camera(), 160, 90);
        keep_artifact(std::string("frame_point_light_") + (c.objects ? "surfaces" : "ground") + ".png",
                      after);
        EXPECT_GT(differing_share(after, before, 16), 0.05) << c.name;
        EXPECT_EQ(differing_share(again, before, 0), 0.0) << c.name;
    }
}

TEST_F(FrameOnLavapipe, ViewmodelPartsRenderWithValidationClean) {
    Scene scene = material_playground_scene();
    scene.objects.push_back(viewmodel_object(100, PrimitiveKind::Cube, 1.0f, {0.3f, 2.0f, 3.0f}));
    scene.objects.push_back(viewmodel_object(101, PrimitiveKind::Sphere, 0.4f, {-0.3f, 2.0f, 3.0f}));
    const Image image = frame(scene, ".", playground_camera(), 160, 90);
    keep_artifact("frame_viewmodel.png", image);
    EXPECT_EQ(renderer_->frame.draw_count, 6u);
}

// A project made by `zerel_cli init`, with its first-person scene and the camera that sees its
// courtyard; skipped without the command-line program.
struct InitProject {
    std::optional<TempDir> dir;
    fs::path root;
    Scene scene;
};

std::optional<InitProject> init_first_person_project() {
    const fs::path cli = fs::path(ZEREL_BINARY_DIR) / "cli" / "zerel_cli";
    if (!fs::exists(cli)) return std::nullopt;
    auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-frame-"});
    EXPECT_TRUE(dir.ok());
    if (!dir) return std::nullopt;
    InitProject project{std::move(*dir), {}, {}};
    project.root = project.dir->path() / "yard";
    auto run = run_process({cli.string(), {"init", project.root.string()}});
    EXPECT_TRUE(run.ok() && run->success()) << (run ? run->stderr_bytes : run.error().one_line());
    auto scene = load_scene_file(project.root / "Scenes" / "first_person.zerel");
    EXPECT_TRUE(scene.ok()) << (scene ? "" : scene.error().one_line());
    if (!scene) return std::nullopt;
    project.scene = std::move(*scene);
    return project;
}

// The project's 1254-texel maps sampled with the renderer's device configuration: on a CPU device
// without anisotropy the frame takes a fraction of a second.
TEST_F(FrameOnLavapipe, FirstPersonProjectFromInitRenders) {
    auto project = init_first_person_project();
    if (!project) GTEST_SKIP() << "zerel_cli is not built";
    const Image image = frame(project->scene, project->root, first_person_camera(), 480, 270);
    keep_artifact("frame_first_person_project.png", image);
    // The paving and the walls are textured: without their maps most of the picture changes.
    Scene plain = project->scene;
    for (Object& o : plain.objects) o.material.base_color_texture = o.material.normal_texture = std::nullopt;
    const Image untextured = frame(plain, project->root, first_person_camera(), 480, 270);
    EXPECT_GT(differing_share(image, untextured, 16), 0.3);
}

// Water and thin glass are compiled into the raster pipelines only for a scene that has them: the
// plinth made of either looks other than it does plain.
TEST_F(FrameOnLavapipe, WaterAndThinGlassShowWhereTheSceneHasThem) {
    const Scene plain = material_playground_scene();
    const Image before = frame(plain, ".", playground_camera(), 160, 90);
    const struct {
        const char* name;
        void (*make)(Material&);
    } cases[] = {{"water", [](Material& m) { m.water = true; }},
                 {"thin glass", [](Material& m) { m.thin_glass = ThinGlass{}; }}};
    for (const auto& c : cases) {
        Scene scene = plain;
        for (Object& o : scene.objects)
            if (o.name == "Plinth") c.make(o.material);
        const Image after = frame(scene, ".", playground_camera(), 160, 90);
        EXPECT_GT(differing_share(after, before, 16), 0.005) << c.name;
    }
}

// Tile blending is compiled into the raster pipelines only for a scene with a material that blends:
// the courtyard's textured surfaces change with it.
// The metallic-roughness, emissive and occlusion maps are read only for a scene with one: each,
// given to the courtyard's textured surfaces, changes the frame of the same settings without it.
TEST_F(FrameOnLavapipe, MetallicEmissiveAndOcclusionMapsShowWhereTheSceneHasThem) {
    auto project = init_first_person_project();
    if (!project) GTEST_SKIP() << "zerel_cli is not built";
    const struct {
        const char* name;
        void (*settings)(Material&);
        void (*map)(Material&);
    } cases[] = {
        {"metallic-roughness", [](Material& m) { m.metallic = 1.0f, m.roughness = 1.0f; },
         [](Material& m) { m.metallic_roughness_texture = m.base_color_texture; }},
        {"emissive",
         [](Material& m) {
             m.emissive_color = {2.0f, 2.0f, 2.0f};
         },
         [](Material& m) { m.emissive_texture = m.normal_texture; }},
        {"occlusion", [](Material&) {}, [](Material& m) { m.occlusion_texture = m.normal_texture; }}};
    for (const auto& c : cases) {
        Scene plain = project->scene, mapped = project->scene;
        for (Scene* scene : {&plain, &mapped})
            for (Object& o : scene->objects)
                if (o.material.base_color_texture) c.settings(o.material);
        for (Object& o : mapped.objects)
            if (o.material.base_color_texture) c.map(o.material);
        const Image before = frame(plain, project->root, first_person_camera(), 240, 135);
        const Image after = frame(mapped, project->root, first_person_camera(), 240, 135);
        EXPECT_GT(differing_share(after, before, 8), 0.02) << c.name;
    }
}

TEST_F(FrameOnLavapipe, TileBlendingShowsWhereAMaterialBlends) {
    auto project = init_first_person_project();
    if (!project) GTEST_SKIP() << "zerel_cli is not built";
    Scene plain = project->scene;
    for (Object& o : plain.objects) o.material.texture_blend = false;
    const Image before = frame(plain, project->root, first_person_camera(), 240, 135);
    Scene blended = plain;
    for (Object& o : blended.objects) o.material.texture_blend = bool(o.material.base_color_texture);
    const Image after = frame(blended, project->root, first_person_camera(), 240, 135);
    EXPECT_GT(differing_share(after, before, 8), 0.05);
}

// A hero image sits in the second arrays, which the raster pipelines read only for a scene with a
// map there: the courtyard with its first texture as a hero image looks as it does with that
// texture in the shared array.
TEST_F(FrameOnLavapipe, AHeroImageShowsAsTheSharedTextureDoes) {
    auto project = init_first_person_project();
    if (!project) GTEST_SKIP() << "zerel_cli is not built";
    const Image shared = frame(project->scene, project->root, first_person_camera(), 240, 135);
    Scene hero = project->scene;
    std::optional<std::string> chosen;
    for (Object& o : hero.objects) {
        if (!chosen) chosen = o.material.base_color_texture;
        if (chosen && o.material.base_color_texture == chosen) o.material.hero_texture = true;
    }
    ASSERT_TRUE(chosen);
    const Image image = frame(hero, project->root, first_person_camera(), 240, 135);
    keep_artifact("frame_first_person_hero.png", image);
    ASSERT_TRUE(uses_second_arrays(renderer_->materials.layers));
    // The hero image keeps its full size where the shared array may hold a smaller copy.
    EXPECT_LE(differing_share(image, shared, 16), 0.01);
}

// The path tracer too compiles decals, tile blending and the second map arrays in only for a scene
// that has them. Each traced frame here is the first of its view with the same random sequence, so
// two scenes' pictures differ only where their surfaces do.
TEST_F(FrameOnLavapipe, TracedFramesShowTheMaterialFeaturesTheSceneHas) {
    auto project = init_first_person_project();
    if (!project) GTEST_SKIP() << "zerel_cli is not built";
    renderer_->settings.path_trace = true;
    renderer_->settings.samples_per_frame = 2;
    const auto traced = [&](const Scene& scene, const fs::path& root, const OrbitCamera& camera) {
        renderer_->frame.reset();
        return frame(scene, root, camera, 96, 54);
    };

    const Scene plain = material_playground_scene();
    const Scene decorated = with_red_decal(plain);
    const Image bare = traced(plain, ".", playground_camera());
    EXPECT_EQ(differing_share(bare, traced(plain, ".", playground_camera()), 0), 0.0)
        << "the same frame twice";
    const Image with_decal = traced(decorated, ".", playground_camera());
    keep_artifact("traced_decal.png", with_decal);
    EXPECT_GT(reddened(bare, with_decal), 20u) << "decal";

    Scene courtyard = project->scene;
    for (Object& o : courtyard.objects) o.material.texture_blend = false;
    const Image shared = traced(courtyard, project->root, first_person_camera());
    Scene blended = courtyard;
    for (Object& o : blended.objects) o.material.texture_blend = bool(o.material.base_color_texture);
    EXPECT_GT(differing_share(traced(blended, project->root, first_person_camera()), shared, 8), 0.01)
        << "tile blending";

    Scene hero = courtyard;
    std::optional<std::string> chosen;
    for (Object& o : hero.objects) {
        if (!chosen) chosen = o.material.base_color_texture;
        if (chosen && o.material.base_color_texture == chosen) o.material.hero_texture = true;
    }
    ASSERT_TRUE(chosen);
    const Image hero_image = traced(hero, project->root, first_person_camera());
    keep_artifact("traced_first_person_hero.png", hero_image);
    ASSERT_TRUE(uses_second_arrays(renderer_->materials.layers));
    EXPECT_LE(differing_share(hero_image, shared, 16), 0.02) << "hero image";
}

// The editor streams textures: once every layer has arrived, the frame is the one of the set built
// at once.
TEST_F(FrameOnLavapipe, StreamedTexturesArriveAndMatchTheSetBuiltAtOnce) {
    auto project = init_first_person_project();
    if (!project) GTEST_SKIP() << "zerel_cli is not built";
    const Image at_once = frame(project->scene, project->root, first_person_camera(), 240, 135);

    auto renderer = Renderer::create(shared_, GpuErrorSlot(), gpu_test_environment());
    ASSERT_TRUE(renderer.ok()) << renderer.error().one_line();
    device_->submit({});
    wait();
    renderer_ = std::move(*renderer);
    ASSERT_TRUE(
        renderer_
            ->upload_scene_materials(project->scene, project->root, kTextureBudget, kRequestedMaxEdge, true)
            .ok());
    Image streamed;
    ASSERT_TRUE(eventually(
        [&] {
            streamed = render_frame(project->scene, first_person_camera(), 240, 135);
            return renderer_->pending_textures == 0;
        },
        "every streamed texture to arrive", std::chrono::milliseconds(20)));
    // Layers that arrived during the last frame's recording show in the next one.
    streamed = render_frame(project->scene, first_person_camera(), 240, 135);
    keep_artifact("frame_first_person_streamed.png", streamed);
    EXPECT_TRUE(renderer_->texture_errors.empty());
    EXPECT_LE(differing_share(streamed, at_once, 3), 0.005);
}

}  // namespace
}  // namespace zerel::test
