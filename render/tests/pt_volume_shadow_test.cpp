// Volume sun shadows on the GPU: a particle behind a wall is fully occluded, one at the wall's
// edge partly, one in the open not at all; particles of emitters without a sunlit volume, dead
// ones and stale ones are left untouched.
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "render/lib/shader_assembly.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// Checks the volume sun shadow kernel against a scene whose answers can be worked out by hand: one
// wall, and ten particles of two emitters placed around it. The structs here go to the GPU as raw
// bytes, so their layout has to agree with what the shader reads. The test builds the bind groups,
// runs one dispatch and reads back one float per particle. The occlusion buffer starts at zero, so
// a particle the kernel skips still reads 0 afterwards.
struct ShadowParticle {
    Vec4 position_age;
    Vec4 velocity_life;
    UVec4 identity;
};

struct ShadowEmitter {
    Mat4 transform;
    std::array<Vec4, 5> before_size{};
    Vec4 size_life;
    std::array<Vec4, 2> timing_shape{};
    UVec4 allocation, identity, atlas;
    std::array<Vec4, 8> rest{};
    Vec4 lighting;
};
// The arrays are filler that hold the named fields in place: 64 bytes of matrix and 80 of filler
// put size_life at 144, 16 + 32 more put allocation at 192, and three UVec4 with 128 bytes of
// filler put lighting at 368.
static_assert(sizeof(ShadowEmitter) == 384 && offsetof(ShadowEmitter, size_life) == 144 &&
              offsetof(ShadowEmitter, allocation) == 192 && offsetof(ShadowEmitter, lighting) == 368);

class PtVolumeShadowGpu : public GpuTest {};

TEST_F(PtVolumeShadowGpu, OccludedFractionsOfSunlitVolumeParticles) {
    // A wall at z = 0 spanning x −5..0 and y 0..10; the sun straight along +z.
    TraversalRig rig;
    rig.ground = {};
    ObjectRecord& wall = rig.add_object(0.0f, Mat4::translation({-2.5f, 5, 0}));
    wall.model.columns[0].x = 5;
    wall.model.columns[1].y = 10;
    wall.model.columns[2].z = 0.2f;
    // The size was written into the model after add_object, so the inverse is derived again;
    // otherwise it would not belong to the 5 by 10 by 0.2 wall.
    wall.inverse_model = inverse(wall.model);
    rig.finish();

    ShadowEmitter volume, flat;
    volume.size_life = {2.0f, 2.0f, 1, 1};  // radius 0.5: the tetrahedron spans ±0.29
    // First slot and count: slots 0 to 7 of the particle list belong to this emitter, slots 8 and
    // 9 to the flat one, so the list below has to keep its order.
    volume.allocation = {0, 8, 0, 0};
    // The first two numbers are matched with a particle's identity: {7, 9} is current, {7, 8} is
    // the stale case.
    volume.identity = {7, 9, 0, 64};
    volume.lighting = {0.1f, 1.0f, 0.0f, 0.0f};
    flat = volume;
    flat.identity.w = 0;  // no volume
    flat.allocation = {8, 2, 0, 0};
    const std::vector<ShadowEmitter> emitters = {volume, flat};
    const auto live = [](Vec3 p, uint32_t emitter, UVec4 id = {7, 9, 0, 0}) {
        id.z = emitter;
        return ShadowParticle{{p.x, p.y, p.z, 0.5f}, {0, 0, 0, 1}, id};
    };
    // The sun lies along +z, so a ray from z = −3 meets the wall if its x is between −5 and 0.
    // Around x = 0 two of the four tetrahedron corners sit near −0.29 and are blocked, two near
    // +0.29 pass, which gives 0.5.
    std::vector<ShadowParticle> particles = {
        live({-2, 5, -3}, 0),                             // behind the wall
        live({0, 5, -3}, 0),                              // at its edge: half the rays
        live({3, 5, -3}, 0),                              // in the open
        {{-2, 5, -3, 0.5f}, {0, 0, 0, 0}, {7, 9, 0, 0}},  // dead
        live({-2, 5, -3}, 0, {7, 8, 0, 0}),               // stale identity
        live({-2, 5, -3}, 0),
        live({-2, 5, -3}, 0),
        live({-2, 5, -3}, 0),
        live({-2, 5, -3}, 1),  // an emitter without a volume
        live({-2, 5, -3}, 1),
    };

    namespace Stage = gpu::Stage;
    BindGroupLayout scene_layout = device_->create_bind_group_layout(
        {"scene",
         {{.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
          {.binding = 1, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 2, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 3, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 11, .stages = Stage::Compute, .type = BindingType::UniformBuffer}}});
    // Group 1 has no bindings but must be there, since the shadow bindings sit in group 2 and the
    // pipeline layout numbers groups by position.
    BindGroupLayout empty_layout = device_->create_bind_group_layout({"empty", {}});
    BindGroupLayout shadow_layout = device_->create_bind_group_layout(
        {"Volume sun shadows",
         {{.binding = 6, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 7, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 8, .stages = Stage::Compute, .type = BindingType::StorageBuffer}}});
    PipelineLayout pipeline_layout =
        device_->create_pipeline_layout({"volume shadows", {scene_layout, empty_layout, shadow_layout}});
    ShaderModule module = device_->create_shader_module(
        {"volume shadow module", render::fill_template(render::stored_shader_text("volume_sun_shadows.glsl"),
                                                       {traversal_prelude()})});
    ComputePipeline pipeline = device_->create_compute_pipeline(
        {"volume shadows", pipeline_layout, module, "volume_shadow_main", production_constants(*device_)});
    ASSERT_TRUE(pipeline);

    const render::TraversalScene scene = rig.scene();
    CameraRecord camera;
    camera.viewport.w = uint32_t(rig.objects.size());
    camera.offsets.x = scene.scene_root;
    camera.sun = {0, 0, 1, 2};
    const std::vector<Vec4> geometry = rows_with_walk_records(scene.geometry_data, scene.objects, camera);
    std::array<Vec4, 9> atmosphere{};
    const auto upload = [&](const char* label, uint32_t usage, std::span<const std::byte> bytes) {
        Buffer buffer = device_->create_buffer({label, std::max<uint64_t>(bytes.size(), 144),
                                                usage | BufferUsage::CopyDst | BufferUsage::CopySrc});
        device_->write_buffer(buffer, 0, bytes);
        return buffer;
    };
    const std::vector<float> cleared(particles.size(), 0.0f);
    Buffer occlusion = upload("occlusion", BufferUsage::Storage, std::as_bytes(std::span(cleared)));
    BindGroup scene_group = device_->create_bind_group(
        {"scene",
         scene_layout,
         {{0, BufferBinding{upload("camera", BufferUsage::Uniform, std::as_bytes(std::span(&camera, 1)))}},
          {1, BufferBinding{upload("objects", BufferUsage::Storage, std::as_bytes(scene.objects))}},
          {2, BufferBinding{upload("nodes", BufferUsage::Storage, std::as_bytes(scene.nodes))}},
          {3, BufferBinding{upload("geometry", BufferUsage::Storage, std::as_bytes(std::span(geometry)))}},
          {11, BufferBinding{
                   upload("atmosphere", BufferUsage::Uniform, std::as_bytes(std::span(atmosphere)))}}}});
    BindGroup empty_group = device_->create_bind_group({"empty", empty_layout, {}});
    // The occlusion binding is cut to 10 × 4 = 40 bytes although its buffer has 144, so the shader
    // sees exactly one float per particle.
    BindGroup shadow_group = device_->create_bind_group(
        {"Volume sun shadows",
         shadow_layout,
         {{6, BufferBinding{upload("particles", BufferUsage::Storage, std::as_bytes(std::span(particles)))}},
          {7, BufferBinding{upload("emitters", BufferUsage::Storage, std::as_bytes(std::span(emitters)))}},
          {8, BufferBinding{occlusion, 0, particles.size() * 4}}}});
    CommandEncoder encoder("volume shadows");
    encoder.begin_compute_pass("Volume sun shadows");
    encoder.set_pipeline(pipeline);
    encoder.set_bind_group(0, scene_group);
    encoder.set_bind_group(1, empty_group);
    encoder.set_bind_group(2, shadow_group);
    encoder.dispatch(1);
    encoder.end_pass();
    device_->submit({std::move(encoder).finish()});
    const auto bytes = read_buffer(occlusion, particles.size() * 4);
    std::vector<float> result(particles.size());
    std::memcpy(result.data(), bytes.data(), bytes.size());
    EXPECT_EQ(result[0], 1.0f);
    EXPECT_EQ(result[1], 0.5f);
    EXPECT_EQ(result[2], 0.0f);
    // The skipped particles stand in the wall's shadow too, so a kernel that failed to skip them
    // would write 1 here instead of leaving the 0.
    EXPECT_EQ(result[3], 0.0f);
    EXPECT_EQ(result[4], 0.0f);
    // This slot follows the dead and the stale one, so it shows that skipping those does not end
    // the work on the emitter.
    EXPECT_EQ(result[5], 1.0f);
    EXPECT_EQ(result[8], 0.0f);
    EXPECT_EQ(result[9], 0.0f);
}

}  // namespace
}  // namespace zerel::test
