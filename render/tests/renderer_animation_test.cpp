// Animated meshes on the recording fake: the fast path re-poses one object's part in place, the
// slow path rebuilds every model mesh when the set of animated objects changes.
#include <fstream>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/scene/builtin_scenes.h"
#include "core/tests/model_fixture_models.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;

// Uploads small model files from a temporary folder, then edits the scene and watches the device
// log, the triangle copy and the frame state. The fixture places two animated objects on one file
// and does the first upload, so its tests start from a settled scene. A new time takes the fast
// path, an added object forces a rebuild, and a bad clip ends in the scene error. The last test
// drops the animation and moves the view to switch levels instead.
Object animated(uint32_t id, const ModelAsset& asset, float time) {
    Object o;
    o.id = id;
    o.primitive = PrimitiveKind::Mesh;
    MeshRef ref{"rig.zmodel", 0};
    ref.triangles = asset.parts[0].indices.size() / 3;
    const Bounds bounds = vertex_bounds(asset.parts[0]);
    ref.min = bounds.min;
    ref.max = bounds.max;
    o.mesh = ref;
    o.animation = AnimationState{0, time};
    return o;
}

class AnimatedMeshes : public ::testing::Test {
protected:
    void SetUp() override {
        project_.emplace(*TempDir::create(fs::temp_directory_path(), {"zerel-animation-"}));
        const auto bytes = *encode_model_asset(asset_, true);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the upload below needs the file.
        std::ofstream(project_->path() / "rig.zmodel", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        device_ = std::make_shared<gpu::RecordingDevice>();
        renderer_ = std::move(*Renderer::create(device_, GpuErrorSlot(), gpu_test_environment()));
        scene_.objects = {animated(1, asset_, 0.0f), animated(2, asset_, 0.0f)};
        // The upload gets the project folder because the mesh reference holds only a file name
        // relative to it. It comes before the first scene update.
        ASSERT_TRUE(
            renderer_->upload_scene_materials(scene_, project_->path(), kTextureBudget, 8192, true).ok());
        // This first update takes in both meshes, so the tests can put later log entries down to
        // their own edits.
        renderer_->update_scene(scene_, std::nullopt, nullptr, false, false);
    }
    // Takes a log length noted before an action and returns only the buffer writes added since
    // then, in order.
    std::vector<std::string> writes_after(size_t from) const {
        std::vector<std::string> out;
        const auto log = device_->log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].starts_with("write_buffer")) out.push_back(log[i]);
        return out;
    }

    ModelAsset asset_ = fixture_model(1);
    // Members are destroyed in reverse order, so the renderer goes before the fixture's device
    // handle and the project folder.
    std::optional<TempDir> project_;
    std::shared_ptr<gpu::RecordingDevice> device_;
    std::unique_ptr<Renderer> renderer_;
    Scene scene_;
};

TEST_F(AnimatedMeshes, FastPathRewritesOnlyTheChangedPart) {
    ASSERT_EQ(renderer_->imported.meshes.size(), 2u);
    // Animated meshes are keyed by file and object id, so two objects on the same file have
    // separate entries and can hold different poses.
    const auto mesh = renderer_->imported.meshes.at({"rig.zmodel#1", 0});
    const auto other = renderer_->imported.meshes.at({"rig.zmodel#2", 0});
    const uint64_t revision = renderer_->scene_upload->geometry_revision;
    // This has to be a copy: the update changes the renderer's triangles in place, and a reference
    // would compare them with themselves.
    const auto before = renderer_->mesh_geometry.triangles;

    scene_.objects[0].animation->time = 0.5f;
    const size_t from = device_->log().size();
    // Skipped means that no scene upload took place, although the re-posed part still writes to
    // its buffers.
    EXPECT_EQ(renderer_->update_scene(scene_, std::nullopt, nullptr, true, false), UploadLevel::Skipped);
    EXPECT_FALSE(renderer_->scene_error.has_value()) << *renderer_->scene_error;
    const auto writes = writes_after(from);
    const uint32_t packed = renderer_->scene_buffers.packed_scene.id;
    // Four writes in this order: the mesh's own vertices, its BVH nodes, its triangles and the
    // packed scene. Offsets into the shared buffers come from the mesh's first node and first
    // triangle, at 48 and 192 bytes each, so the two triangles take 384 bytes and the other
    // object's range is left alone.
    EXPECT_EQ(writes, (std::vector<std::string>{
                          fmt::format("write_buffer {} 0 {}", mesh->buffers->buffers.vertices.id, 4 * 64),
                          fmt::format("write_buffer {} {} {}", renderer_->scene_buffers.bvh.nodes.id,
                                      mesh->levels[0].first_node * 48, mesh->finest_node_slots * 48),
                          fmt::format("write_buffer {} {} {}", renderer_->scene_buffers.bvh.geometry.id,
                                      mesh->levels[0].first_triangle * 192, 2 * 192),
                          fmt::format("write_buffer {} 0 320", packed)}));
    // The revision stays because the geometry keeps its place and size; only a rebuild raises it.
    EXPECT_EQ(renderer_->scene_upload->geometry_revision, revision);
    // The other object's triangles are untouched.
    const auto& after = renderer_->mesh_geometry.triangles;
    // Triangle indices are relative to the level, so its first triangle is added to reach the
    // shared array.
    for (uint32_t t = 0; t < other->levels[0].triangle_count; ++t)
        EXPECT_EQ(after[other->levels[0].first_triangle + t], before[other->levels[0].first_triangle + t]);
    EXPECT_NE(after[mesh->levels[0].first_triangle], before[mesh->levels[0].first_triangle]);

    // Speed and playing are not part of the hash: no run.
    scene_.objects[0].animation->speed = 2.0f;
    // A fresh mark, so that the writes of the first update are not counted again.
    const size_t again = device_->log().size();
    renderer_->update_scene(scene_, std::nullopt, nullptr, true, false);
    EXPECT_TRUE(writes_after(again).empty());
}

TEST_F(AnimatedMeshes, SlowPathRebuildsWhenTheAnimatedSetChanges) {
    const uint64_t revision = renderer_->scene_upload->geometry_revision;
    PathTraceFrameState& frame = renderer_->frame;
    // These are values that a reset must change, so the checks below cannot pass on defaults.
    frame.accumulated_samples = 7;
    frame.temporal_history_valid = true;
    frame.previous_camera = OrbitCamera{};
    frame.reconstruction_reset = false;
    // A third id changes the set of animated objects, which the fast path cannot take in.
    scene_.objects.push_back(animated(3, asset_, 0.25f));
    EXPECT_EQ(renderer_->update_scene(scene_, std::nullopt, nullptr, true, false), UploadLevel::Rebuilt);
    EXPECT_EQ(renderer_->scene_upload->geometry_revision, revision + 1);
    EXPECT_EQ(renderer_->imported.meshes.size(), 3u);
    EXPECT_EQ(renderer_->scene_upload->records.size(), 3u);
    EXPECT_EQ(renderer_->scene_upload->mesh_runs.size(), 3u);
    // The accumulation starts over completely, Ray Reconstruction's history included.
    EXPECT_EQ(frame.accumulated_samples, 0u);
    EXPECT_FALSE(frame.temporal_history_valid);
    EXPECT_FALSE(frame.previous_camera.has_value());
    EXPECT_TRUE(frame.reconstruction_reset);
}

TEST_F(AnimatedMeshes, FailuresBecomeTheSceneError) {
    // The clip does not exist in the asset. The update does not stop the program but leaves its
    // message in the scene error.
    scene_.objects[0].animation->clip = 9;
    renderer_->update_scene(scene_, std::nullopt, nullptr, true, false);
    ASSERT_TRUE(renderer_->scene_error.has_value());
    EXPECT_EQ(*renderer_->scene_error, "Animation clip 9 does not exist");
    // The same failing state is not retried.
    renderer_->scene_error.reset();
    renderer_->update_scene(scene_, std::nullopt, nullptr, true, false);
    EXPECT_FALSE(renderer_->scene_error.has_value());
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST(RendererLevels, FarInstancesDrawCoarserLevels) {
    const ModelAsset asset = fixture_model(2);
    auto project = *TempDir::create(fs::temp_directory_path(), {"zerel-levels-"});
    const auto bytes = *encode_model_asset(asset, true);
    std::ofstream(project.path() / "levels.zmodel", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto renderer = std::move(*Renderer::create(device, GpuErrorSlot(), gpu_test_environment()));
    Scene scene;
    Object o = animated(1, asset, 0.0f);
    // The helper makes an animated object on the fixture's file. Both are replaced here, which
    // leaves a still mesh whose levels can be switched.
    o.animation.reset();
    o.mesh->path = "levels.zmodel";
    scene.objects.push_back(o);
    ASSERT_TRUE(renderer->upload_scene_materials(scene, project.path(), kTextureBudget, 8192, true).ok());
    renderer->update_scene(scene, std::nullopt, nullptr, false, false);
    // A reference, so the level updates below are visible through it.
    const auto& up = *renderer->scene_upload;
    ASSERT_EQ(up.lod.instances.size(), 1u);
    ASSERT_EQ(up.lod.mesh_levels[0].size(), 3u);
    // This field follows the level drawn: 4 for the finest and 1 for the coarsest of the three.
    EXPECT_EQ(up.records[0].record.geometry.z, 4u);

    // The times are made up and passed in, so the test moves ahead by a second without sleeping.
    const auto t0 = LodSelection::Clock::time_point{} + std::chrono::hours(1);
    // From 1000 units away the instance goes straight to level 2, the last of three, and its
    // record drops from 4 to 1.
    renderer->update_levels_of_detail({1000, 0, 0}, 60.0f, 100, t0);
    EXPECT_EQ(up.records[0].record.geometry.z, 1u);
    EXPECT_EQ(up.lod.levels[0], 2);
    renderer->update_levels_of_detail({0.1f, 0.1f, 3}, 60.0f, 100, t0 + std::chrono::seconds(1));
    EXPECT_EQ(up.records[0].record.geometry.z, 4u);
    // Both switches are counted, so the level update itself does not clear the counter between
    // calls.
    EXPECT_EQ(renderer->lod_switches_this_frame, 2u);
}

}  // namespace
}  // namespace zerel::test
