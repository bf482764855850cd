// The scene resource upload on lavapipe: the playground scene, the geometry signature (an unchanged
// scene rebuilds nothing, a touched model rebuilds), the sky placeholder and a failing sky image,
// and the exact texture budget line.
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/scene/builtin_scenes.h"
#include "core/tests/lod_obj_mesh.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/renderer_gpu_test.h"
#include "render/tests/renderer_test_objects.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;

// Creates the parent folders first, because an ofstream does not make them, and replaces the
// content of an existing file. The stream is a temporary, so the file is flushed and closed when
// the statement ends, before a test moves its write time or uploads it.
void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Fills the four channels of each pixel with `value`, alpha included, so png(8, 4, 128) is a
// half-transparent grey. The width is widened to size_t before the multiplication so the byte
// count is not computed in 32 bits.
std::string png(uint32_t width, uint32_t height, uint8_t value) {
    Image image{width, height, PixelFormat::R8G8B8A8,
                std::vector<uint8_t>(size_t{width} * height * 4, value)};
    return *encode_png(image);
}

// Builds a model with one part from the unit cube: six faces of two triangles, the 12 triangles
// that the geometry test counts.
ModelAsset resource_cube_model() {
    ModelAsset asset;
    asset.name = "cube";
    MeshPart part;
    part.name = "cube";
    const MeshData cube = unit_cube_mesh();
    part.vertices = cube.vertices;
    part.indices = cube.indices;
    asset.parts.push_back(part);
    return asset;
}

// Adds a temporary project folder to the renderer fixture. Tests write models, textures and
// effects into it and name them in the scene by paths relative to it.
class RendererResources : public RendererGpuTest {
protected:
    void SetUp() override {
        RendererGpuTest::SetUp();
        // A fatal assertion or a skip in the base SetUp returns from that function alone, so it
        // has to be checked again here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-resources-"});
        ASSERT_TRUE(dir.ok());
        project_.emplace(std::move(*dir));
    }
    // Resolves the scene's files against the temporary project. It returns the status instead of
    // asserting, because the sky test expects a failure; the budget can be lowered to force
    // textures below their own size.
    Status upload(const Scene& scene, uint64_t budget = kTextureBudget) {
        return renderer_->upload_scene_materials(scene, project_->path(), budget, kRequestedMaxEdge, true);
    }

    // Empty until SetUp has made the folder. The base TearDown drops the renderer before this
    // member is destroyed with the fixture.
    std::optional<TempDir> project_;
};

TEST_F(RendererResources, PlaygroundUploadsAndDraws) {
    const Scene scene = material_playground_scene();
    ASSERT_TRUE(upload(scene).ok());
    EXPECT_EQ(renderer_->update_scene(scene, std::nullopt, nullptr, false, false), UploadLevel::Rebuilt);
    EXPECT_EQ(renderer_->scene_upload->records.size(), 4u);
    // The scene is the one just packed and the fourth argument is now true, which lets an
    // unchanged scene be skipped. The call above passes false there.
    EXPECT_EQ(renderer_->update_scene(scene, std::nullopt, nullptr, true, false), UploadLevel::Skipped);
}

TEST_F(RendererResources, GeometryRebuildsOnlyWhenAModelChanges) {
    const ModelAsset asset = resource_cube_model();
    const fs::path model = project_->path() / "models/cube.zmodel";
    // Both encoded results are temporaries that live until the end of the full statement, so the
    // view is valid while write_bytes copies from it. A view stored in a variable of its own would
    // dangle.
    write_bytes(model,
                std::string_view(reinterpret_cast<const char*>(encode_model_asset(asset, true)->data()),
                                 encode_model_asset(asset, true)->size()));
    Scene scene = material_playground_scene();
    scene.objects.push_back(mesh_object(100, asset, "models/cube.zmodel"));
    // The upload in the message runs only if the first one failed, since the assertion evaluates
    // its message only then. On success the flags checked below still describe the first upload.
    ASSERT_TRUE(upload(scene).ok()) << upload(scene).error().one_line();
    EXPECT_TRUE(renderer_->resource_caches.geometry_rebuilt);
    EXPECT_EQ(renderer_->mesh_geometry.triangles.size(), 12u);
    // Keeps the buffer handle: finding the same one after the second upload shows that the tree
    // was not built into a new buffer.
    const auto nodes = renderer_->scene_buffers.bvh.nodes;

    ASSERT_TRUE(upload(scene).ok());
    EXPECT_FALSE(renderer_->resource_caches.geometry_rebuilt);
    EXPECT_FALSE(renderer_->resource_caches.textures_replaced);
    EXPECT_EQ(renderer_->scene_buffers.bvh.nodes, nodes);

    // The bytes stay the same and only the write time moves, so a newer time alone is enough to
    // rebuild. Five seconds is well above the time resolution of common file systems.
    fs::last_write_time(model, fs::last_write_time(model) + std::chrono::seconds(5));
    ASSERT_TRUE(upload(scene).ok());
    EXPECT_TRUE(renderer_->resource_caches.geometry_rebuilt);

    // The packed record of the mesh object points at its triangles.
    renderer_->update_scene(scene, std::nullopt, nullptr, false, false);
    const auto& records = renderer_->scene_upload->records;
    ASSERT_EQ(records.size(), 5u);
    // Meshes are drawn after the primitives, so the mesh is the last of the 4 + 1 records. The z
    // word of its geometry holds the triangle count.
    EXPECT_EQ(records.back().record.geometry.z, 12u);
}

// A mesh of many triangles is drawn in several batches on a CPU device, each ended by a query
// of its own: the validation layer refuses a query written twice between resets.
TEST_F(RendererResources, ALargeMeshDrawsInBatchesWithoutReusingAQuery) {
    Scene scene = material_playground_scene();
    // Two models of 40,000 triangles each: a batch ends before each.
    for (const uint32_t id : {100u, 101u}) {
        ModelAsset asset;
        asset.name = fmt::format("surface{}", id);
        asset.parts.push_back(lod_bumpy_surface(101, 200));
        // Each model gets a file of its own, so the two objects are two separate meshes and not
        // two draws of a shared one.
        const std::string path = fmt::format("models/surface{}.zmodel", id);
        const auto bytes = encode_model_asset(asset, true);
        ASSERT_TRUE(bytes.ok());
        write_bytes(project_->path() / path,
                    std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        scene.objects.push_back(mesh_object(id, asset, path));
    }
    ASSERT_TRUE(upload(scene).ok());
    OrbitCamera camera;
    camera.distance = 4.0f;
    // The pixels are not compared. What matters is that the whole frame is recorded, submitted and
    // read back.
    const Image image = render_frame(scene, camera, 64, 64);
    EXPECT_EQ(image.width, 64u);
}

TEST_F(RendererResources, SkyPlaceholderAndFailingImage) {
    write_bytes(project_->path() / "sky.png", png(8, 4, 128));
    Scene scene = material_playground_scene();
    scene.atmosphere.sky.hdri = "sky.png";
    ASSERT_TRUE(upload(scene).ok());
    EXPECT_EQ(renderer_->sky.equirect.width, 8u);
    // The chain follows the longer edge: 8, 4, 2, 1 gives four levels.
    EXPECT_EQ(renderer_->sky.equirect.mip_levels, 4u);
    const auto installed = renderer_->sky.equirect.texture;

    // A file that no longer decodes fails the upload and keeps the texture.
    write_bytes(project_->path() / "sky.png", "not an image");
    // The two writes can fall within one tick of the file clock, so the time is moved forward to
    // make the change visible.
    fs::last_write_time(project_->path() / "sky.png",
                        fs::last_write_time(project_->path() / "sky.png") + std::chrono::seconds(5));
    const Status failed = upload(scene);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Sky");
    // This has to be fatal, because front() on an empty list is undefined. The outer message names
    // the stage and the first cause names the file.
    ASSERT_FALSE(failed.error().causes().empty());
    EXPECT_EQ(failed.error().causes().front(), "Decoding sky image sky.png");
    EXPECT_EQ(renderer_->sky.equirect.texture, installed);

    scene.atmosphere.sky.hdri.reset();
    ASSERT_TRUE(upload(scene).ok());
    // Removing the sky image is not a failure: the installed texture gives way to the placeholder,
    // one texel wide, and the remembered source path is cleared.
    EXPECT_NE(renderer_->sky.equirect.texture, installed);
    EXPECT_EQ(renderer_->sky.equirect.width, 1u);
    EXPECT_FALSE(renderer_->sky.equirect_source.path.has_value());
}

TEST_F(RendererResources, TextureBudgetLine) {
    write_bytes(project_->path() / "Textures/rock.png", png(64, 64, 90));
    write_bytes(project_->path() / "Textures/moss.png", png(16, 16, 30));
    Scene scene = material_playground_scene();
    scene.objects[0].material.base_color_texture = "Textures/rock.png";
    scene.objects[1].material.base_color_texture = "Textures/moss.png";
    // Room for rock at 32 texels only; both go to the second array (the empty shared array costs
    // less than three shared layers at the same loss), rock first by size.
    const uint64_t budget = 3 * 4 * mip_chain_texels(32);
    ASSERT_TRUE(upload(scene, budget).ok());
    renderer_->update_scene(scene, std::nullopt, nullptr, false, false);
    // The images stream in; each arrival patches the records that use it.
    EXPECT_TRUE(eventually(
        [&] {
            // Counts both the images still waiting and those of the running stream, which may be
            // null. Otherwise the wait could end while a stream still had images to deliver.
            if (renderer_->pending_textures +
                    (renderer_->active_stream ? renderer_->active_stream->pending : 0) ==
                0)
                return true;
            // Each unsuccessful poll runs an update, as a frame would, so that arrived images can
            // be taken in before the next check.
            renderer_->update_scene(scene, std::nullopt, nullptr, true, false);
            return false;
        },
        "the streamed images to arrive"));
    EXPECT_TRUE(renderer_->texture_errors.empty());
    for (const auto& packed : renderer_->scene_upload->records)
        if (packed.id == scene.objects[0].id) {
            // Records are in draw order, not scene order, so the rock's record is found by its id.
            // Its x must be the layer that the albedo table gives for rock.png below.
            EXPECT_EQ(packed.record.texture_info.x, 65.0f);
        }
    EXPECT_EQ(renderer_->scene_upload->upload_key, std::nullopt);  // nothing uploaded whole yet
    ASSERT_TRUE(renderer_->texture_report.has_value());
    // Rock goes from 64 to 32 and is reported. Moss is 16 texels wide, fits as it is, and counts
    // only towards the total of two.
    EXPECT_EQ(*renderer_->texture_report,
              "ZEREL texture budget: 1 of 2 images resident below authored resolution: base_color "
              "Textures/rock.png 64x64 -> 32 (secondary)\n");
    EXPECT_EQ(renderer_->materials.layers.albedo.at("Textures/rock.png"), 65u);
    EXPECT_EQ(renderer_->materials.layers.albedo.at("Textures/moss.png"), 66u);
    // Slot 65 without a hero image: the same scene is still served, nothing is rebuilt.
    ASSERT_TRUE(upload(scene, budget).ok());
    EXPECT_FALSE(renderer_->resource_caches.textures_replaced);
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST_F(RendererResources, EffectTemplatesReloadWhenTheirFilesChange) {
    const fs::path effect = project_->path() / "fx/default.zerelfx";
    fs::create_directories(effect.parent_path());
    // The test works on a copy, so moving the write time does not touch the source tree. copy_file
    // does not create folders, hence the call before it.
    fs::copy_file(fs::path(ZEREL_SOURCE_DIR) / "core/tests/data/default_effect.zerelfx", effect);
    Scene scene = material_playground_scene();
    scene.effects = {{1, "fx/default.zerelfx"}};
    ASSERT_TRUE(upload(scene).ok()) << upload(scene).error().one_line();
    EXPECT_TRUE(renderer_->resource_caches.effects_reloaded);
    ASSERT_TRUE(upload(scene).ok());
    EXPECT_FALSE(renderer_->resource_caches.effects_reloaded);
    // As with models, a newer write time on unchanged content causes the reload, and the sprite
    // array keeps its side of 64 afterwards.
    fs::last_write_time(effect, fs::last_write_time(effect) + std::chrono::seconds(5));
    ASSERT_TRUE(upload(scene).ok());
    EXPECT_TRUE(renderer_->resource_caches.effects_reloaded);
    EXPECT_EQ(renderer_->particles.sprite_array.side, 64u);
}

}  // namespace
}  // namespace zerel::test
