// The acceleration-structure maintenance on the GPU layer's recording device: the structures it
// creates, the builds it records (sizes, flags, instance records) and their order.
#include <gtest/gtest.h>

#include "render/accel/gpu_accel_device.h"
#include "render/accel/hardware_rt.h"
#include "render/gpu/recording_device.h"
#include "render/ngx_bridge/ray_reconstruction_frame.h"
#include "render/tests/env_table.h"

namespace zerel::render {
namespace {

using gpu::cmd::BuildBlas;
using gpu::cmd::BuildTlas;

// Runs the acceleration-structure code against a device that records its calls, then checks the
// log, the submitted commands and the handle ids. GpuRig wires the device, the accel wrapper and
// HardwareRt together, and constructing it already submits the shared builds as submission 0. Mesh
// builds follow as later submissions, while per-frame builds are taken from the wrapper by label.
// Many expected ids depend on creation order, so creating one more resource earlier shifts them.
// The last tests cover the image states and native commands of ray reconstruction.
gpu::Limits ray_limits(uint32_t primitives = 1u << 20) {
    gpu::Limits l;
    l.max_blas_primitive_count = primitives;
    l.max_blas_geometry_count = 2;
    l.max_tlas_instance_count = 1u << 16;
    l.max_acceleration_structures_per_shader_stage = 2;
    return l;
}

// Declaration order matters: accel is constructed from device and rt from accel, so each must
// exist before the next and outlive it.
struct GpuRig {
    gpu::RecordingDevice device;
    GpuAccelDevice accel;
    HardwareRt rt;

    // The trailing 8 and 4 show up in the log as the sizes of the two scene TLASes and of the
    // animated one.
    explicit GpuRig(uint32_t primitives = 1u << 20, std::map<std::string, std::string> env = {})
        : device({}, gpu::Feature::RayQuery, ray_limits(primitives)),
          accel(device),
          rt(accel, test::env_of(std::move(env)), 8, 4) {}

    // Keeps only creations and submits, in log order, so a test can compare their sequence without
    // listing buffer calls.
    std::vector<std::string> accel_lines() const {
        std::vector<std::string> out;
        for (const std::string& line : device.log())
            if (line.starts_with("create_acceleration_structure") || line.starts_with("submit"))
                out.push_back(line);
        return out;
    }
    // Collects the commands of one type from the submission at that index and skips the others. An
    // index past the last submission throws through at().
    template <typename Command>
    std::vector<Command> commands(size_t buffer) const {
        std::vector<Command> out;
        for (const gpu::Command& c : device.submitted().at(buffer).commands)
            if (auto* x = std::get_if<Command>(&c)) out.push_back(*x);
        return out;
    }
};

// A shape of 0 ends up on the cube BLAS and 1 on the procedural one. index_x becomes the x
// translation, which lets a test recognise the object by its instance transform.
ObjectRecord object(float shape, uint32_t index_x = 0) {
    ObjectRecord r{};
    r.material.w = shape;
    r.water_absorption.w = 7.0f;
    r.bounds_min = {-1, -1, -1, 0};
    r.bounds_max = {1, 1, 1, 0};
    r.model.columns[3] = {float(index_x), 0, 0, 1};
    return r;
}

TEST(AccelGpu, CreationBuildsTheSharedBlasesAndEmptyTlases) {
    GpuRig rig;
    // The whole list is compared, so order counts too: both shared BLASes are created before their
    // single submit, and the TLASes come after it. The cube's 24 primitives are its 12 triangles
    // in both windings.
    EXPECT_EQ(rig.accel_lines(), (std::vector<std::string>{
                                     "create_acceleration_structure Shared RT cube BLAS bottom 24",
                                     "create_acceleration_structure Shared RT procedural AABB BLAS bottom 1",
                                     "submit Build shared mesh BLASes",
                                     "create_acceleration_structure Animated RT TLAS top 4",
                                     "create_acceleration_structure Scene RT TLAS top 8",
                                     "create_acceleration_structure Scene RT TLAS top 8",
                                 }));
    const auto blases = rig.commands<BuildBlas>(0);
    ASSERT_EQ(blases.size(), 2u);
    ASSERT_EQ(blases[0].triangles.size(), 1u);
    EXPECT_EQ(blases[0].triangles[0].vertex_count, 72u);  // both windings of 12 triangles
    EXPECT_EQ(blases[0].triangles[0].flags, gpu::GeometryFlag::Opaque);
    EXPECT_EQ(rig.device.buffer(blases[0].triangles[0].positions).usage & gpu::BufferUsage::AccelerationInput,
              gpu::BufferUsage::AccelerationInput);
    ASSERT_EQ(blases[1].boxes.size(), 1u);
    EXPECT_EQ(blases[1].boxes[0].bounds, (std::array<float, 6>{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(AccelGpu, MeshBlasesRespectThePrimitiveLimitAndShareOnePositionUpload) {
    // The limit sits exactly one below the two-sided variant's count, so a check that is off by
    // one would let that variant through.
    GpuRig rig(5999);
    std::vector<TriangleRecord> tris(1000);
    rig.rt.build_mesh_blases({{{1, 0, 1000, 0}, 0}, {{1, 0, 1000, 0}, kVariantTwoSided}, {{2, 0, 10, 0}, 1}},
                             tris);
    EXPECT_TRUE(rig.rt.has_blas({1, 0, 0}));
    EXPECT_FALSE(rig.rt.has_blas({1, 0, kVariantTwoSided}));  // 6000 > 5999
    // Submission 0 holds the shared builds from the constructor, so the mesh builds are in
    // submission 1. Two remain of the three requested.
    const auto blases = rig.commands<BuildBlas>(1);
    ASSERT_EQ(blases.size(), 2u);
    EXPECT_EQ(blases[0].triangles[0].vertex_count, 3000u);
    // The second mesh starts right after the first one's 1000 * 3 vertices in the shared buffer.
    EXPECT_EQ(blases[1].triangles[0].first_vertex, 3000u);
    EXPECT_EQ(blases[1].triangles[0].flags, 0u);  // non-opaque variant
    EXPECT_EQ(blases[0].triangles[0].positions, blases[1].triangles[0].positions);
    EXPECT_EQ(rig.device.submitted().back().label, "Build shared mesh BLASes");
    // 3000 + 30 vertices of three 4-byte floats each; the refused variant takes no space.
    EXPECT_EQ(rig.device.buffer(blases[0].triangles[0].positions).size, 3030u * 12);
}

TEST(AccelGpu, AFrameBuildsTheStaticThenTheDynamicTlasWithItsInstanceRecords) {
    GpuRig rig;
    std::vector<ObjectRecord> objects{object(0.0f, 3), object(1.0f, 5)};
    std::vector<SplitProxyRecord> proxies(objects.size());
    std::vector<TriangleRecord> tris;
    rig.rt.maintain({objects, proxies, 42, 2, false}, {}, tris, "ZEREL viewport");
    // The label must equal the one given to maintain, since the recorded commands are fetched by
    // it.
    auto buffers = rig.accel.take_commands("ZEREL viewport");
    ASSERT_EQ(buffers.size(), 1u);
    std::vector<BuildTlas> builds;
    // std::get throws on any other command type, so this also checks that the frame records
    // nothing but TLAS builds.
    for (auto& c : buffers[0].commands) builds.push_back(std::get<BuildTlas>(c));
    ASSERT_EQ(builds.size(), 2u);
    EXPECT_EQ(builds[0].target, GpuAccelDevice::handle_of(rig.rt.static_tlas()));
    EXPECT_EQ(builds[1].target, GpuAccelDevice::handle_of(rig.rt.dynamic_tlas()));
    // The build covers the full capacity of 8 although only two objects exist; the rest are empty
    // slots.
    ASSERT_EQ(builds[0].instances.size(), 8u);
    const gpu::AccelerationStructure cube{2}, procedural{3};  // after the cube's position buffer
    EXPECT_EQ(builds[0].instances[0].blas, cube);
    EXPECT_EQ(builds[0].instances[0].mask, 0x17);
    EXPECT_EQ(builds[0].instances[0].transform[3], 3.0f);
    EXPECT_EQ(builds[0].instances[1].blas, procedural);
    // The custom value is 1 for the second object, matching its index in the list.
    EXPECT_EQ(builds[0].instances[1].custom, 1u);
    EXPECT_FLOAT_EQ(builds[0].instances[1].transform[0], 1.001f);
    EXPECT_FALSE(builds[0].instances[2].blas);  // an empty slot
}

TEST(AccelGpu, DroppedStructuresAreDestroyed) {
    std::vector<std::string> destroyed;
    {
        // The inner scope ends the rig before the comparison, so the log is read while the device
        // still exists and teardown adds nothing to the list.
        GpuRig rig;
        std::vector<TriangleRecord> tris(4);
        rig.rt.build_mesh_blases({{{1, 0, 4, 0}, 0}}, tris);
        // The first build took id 7 for positions and 8 for its BLAS. Building the same key again
        // drops 8, while the new structure stays alive.
        rig.rt.build_mesh_blases({{{1, 0, 4, 0}, 0}}, tris);  // replaces the first
        for (const std::string& line : rig.device.log())
            if (line.starts_with("destroy acceleration_structure")) destroyed.push_back(line);
    }
    // Ids: cube positions, two shared BLASes, three TLASes, then positions and BLAS per build.
    EXPECT_EQ(destroyed, std::vector<std::string>{"destroy acceleration_structure 8"});
}

TEST(RayReconstructionStates, SevenReadsAndOneWrite) {
    std::array<gpu::Texture, 8> images;
    // Distinct ids from 10 to 17 make a swapped or repeated image fail the comparison below.
    for (uint32_t i = 0; i < 8; ++i) images[i] = gpu::Texture{i + 10};
    const auto states = ray_reconstruction_image_states(images);
    EXPECT_TRUE(states.buffers.empty());
    ASSERT_EQ(states.textures.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(states.textures[i].texture, images[i]);
        // Only the last image is written, so the output must stay at index 7 of the array.
        EXPECT_EQ(states.textures[i].usage,
                  i == 7 ? gpu::TextureUsage::StorageBinding : gpu::TextureUsage::TextureBinding);
    }
}

TEST(RayReconstructionStates, FrameImagesCarryTheirNativeHandlesAndSize) {
    gpu::RecordingDevice device;
    const gpu::Texture t =
        device.create_texture({"NVIDIA output", 640, 360, 1, 1, gpu::TextureFormat::Rgba16Float,
                               gpu::TextureUsage::StorageBinding});
    const gpu::TextureView v = device.create_view(t, {});
    const NgxBridgeImage image = ngx_frame_image(device, v);
    // The recording device reports its own ids as native handles, which makes them comparable
    // here.
    EXPECT_EQ(image.image, t.id);
    EXPECT_EQ(image.view, v.id);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 360u);
    EXPECT_EQ(ngx_frame_image(device, gpu::TextureView{99}).view, 0u);  // unknown: no handles
}

TEST(RayReconstructionStates, RawCommandsAndTransitionsAreRecordedInOrder) {
    gpu::CommandEncoder encoder("ZEREL viewport");
    // Default handles are enough, because this test looks only at the kind and order of the
    // commands.
    std::array<gpu::Texture, 8> images{};
    encoder.transition_resources(ray_reconstruction_image_states(images));
    void* seen = nullptr;
    // The callback is stored, not run, so seen stays null until the test calls it below.
    encoder.record_native("NVIDIA Ray Reconstruction", [&](void* cb) { seen = cb; });
    const gpu::CommandBuffer buffer = std::move(encoder).finish();
    ASSERT_EQ(buffer.commands.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<gpu::cmd::TransitionResources>(buffer.commands[0]));
    // Any distinct address will do: finding it in seen proves that the pointer reaches the
    // callback unchanged.
    int marker = 0;
    std::get<gpu::cmd::Native>(buffer.commands[1]).record(&marker);  // the device passes its command buffer
    EXPECT_EQ(seen, &marker);
}

}  // namespace
}  // namespace zerel::render
