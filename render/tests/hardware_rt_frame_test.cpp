// Frames of a renderer on a recording device that reports ray queries: the acceleration structures
// it creates, the builds a path-traced frame submits ahead of its own work, the scene bind group's
// TLAS bindings and the status texts. A device without ray queries creates none of this.
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/hardware_rt_frame.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/raster_rig.h"
#include "render/tests/renderer_test_objects.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Drives a whole renderer on a device that records commands instead of running them, then reads
// the log, the command buffers and the renderer's state to see what hardware ray tracing did.
// RtRenderer builds the pair with or without ray queries. Most tests record a frame first, because
// that fills the scene upload the mesh helper then extends by hand; maintain_hardware_rt
// afterwards creates the missing structures. The level-of-detail test also follows a job from its
// offer through the worker thread to the swap.
struct RtRenderer {
    std::shared_ptr<gpu::RecordingDevice> device;
    std::unique_ptr<Renderer> renderer;
    explicit RtRenderer(bool ray_queries, uint64_t features = 0) {
        // The ray query feature and its limits are switched together, so a device without ray
        // queries also reports the default limits.
        device = std::make_shared<gpu::RecordingDevice>(gpu::Adapter{},
                                                        features | (ray_queries ? gpu::Feature::RayQuery : 0),
                                                        ray_queries ? ray_query_limits() : gpu::Limits{});
        auto built = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
        // EXPECT is used because the fatal ASSERT macros cannot return from a constructor. After a
        // failure the renderer stays null, and a test that goes on would dereference it.
        EXPECT_TRUE(built.ok()) << built.error().one_line();
        if (built) renderer = std::move(*built);
    }
    // Counts creations in the log, so a structure destroyed later still counts.
    size_t structures_created() const {
        size_t n = 0;
        for (const std::string& line : device->log()) n += line.starts_with("create_acceleration_structure");
        return n;
    }
};

std::vector<gpu::cmd::BuildTlas> tlas_builds(const gpu::CommandBuffer& buffer) {
    // Keeps the order in which the builds were recorded, which the tests rely on to tell the
    // static TLAS from the dynamic one.
    std::vector<gpu::cmd::BuildTlas> out;
    for (const gpu::Command& c : buffer.commands)
        if (auto* b = std::get_if<gpu::cmd::BuildTlas>(&c)) out.push_back(*b);
    return out;
}

// A mesh object with two levels: (node 1, triangle 0) and (node 2, triangle 4), four triangles each.
std::pair<uint32_t, uint32_t> add_two_level_mesh(Renderer& renderer) {
    SceneUpload& up = *renderer.scene_upload;
    // Room for two levels of four triangles: the fine one uses triangles 0 to 3, the coarse one 4
    // to 7.
    renderer.mesh_geometry.triangles.resize(8);
    PackedObject mesh;
    mesh.record.material.w = 2.0f;
    mesh.record.water_absorption.w = 7.0f;
    // The record starts on the fine level, with the same node, first triangle and triangle count
    // as fine.geometry below.
    mesh.record.geometry = {1, 0, 4, 0};
    // Taken before the push, so it is the index the new record will get.
    const uint32_t index = static_cast<uint32_t>(up.records.size());
    up.records.push_back(mesh);
    // The record is added by hand, so the hash has to change by hand too, or the scene would look
    // the same as at the last build.
    up.rt_key_hash += 1;
    LodLevel fine, coarse;
    fine.geometry = {1, 0, 4, 0};
    coarse.geometry = {2, 4, 4, 0};
    // The position in this list is the level number: 0 is fine, 1 is coarse.
    up.lod.mesh_levels.push_back({fine, coarse});
    LodInstance instance;
    instance.object = index;
    instance.mesh = static_cast<uint32_t>(up.lod.mesh_levels.size() - 1);
    up.lod.instances.push_back(instance);
    // Keeps one level entry for each record, including the one just added.
    up.lod.levels.resize(up.records.size());
    // Two different indices: the first is among the object records, the second among the
    // level-of-detail instances, which is what a switch names.
    return {index, static_cast<uint32_t>(up.lod.instances.size() - 1)};
}

// Goes by the label in the log. As with structures_created, a BLAS that was dropped and made again
// would count twice.
size_t mesh_blases_created(const gpu::RecordingDevice& device) {
    size_t n = 0;
    for (const std::string& line : device.log())
        n += line.starts_with("create_acceleration_structure Shared RT mesh BLAS");
    return n;
}

// A traced frame with hardware traversal and an alpha-blended effect measures the acceleration
// structures (pair 1, around their builds), the three particle compute passes (10 to 12) and the
// world sprites (13) besides the trace (5).
TEST(HardwareRtFrame, ATracedFrameWithParticlesWritesItsTimestampPairs) {
    RtRenderer r(true, gpu::Feature::TimestampQuery | gpu::Feature::TimestampQueryInsideEncoders);
    Renderer& renderer = *r.renderer;
    ASSERT_TRUE(renderer.hardware_rt());
    renderer.settings.path_trace = true;
    renderer.settings.hardware_rt = true;
    auto emitter = std::make_shared<ParticleEmitter>();
    // Alpha blending is what brings in the sorting pass expected below.
    emitter->blend = ParticleBlend::Alpha;
    EffectEmitterRecord record;
    record.end = 64;
    record.generation = 1;
    record.emitter = emitter;
    EffectSnapshot effects;
    effects.emitters = std::make_shared<std::vector<EffectEmitterRecord>>(std::vector{record});
    effects.runtime_generation = 1;
    const Scene scene = material_playground_scene();
    // The inputs hold pointers, so the scene and the effects must outlive the recording of the
    // frame.
    FrameInputs inputs{&scene, playground_camera()};
    inputs.effects = &effects;
    const auto buffers = record_frame(renderer, inputs);

    // Keyed by label, so two measured passes with the same label would show up as one. Passes
    // without timestamps are left out.
    std::map<std::string, std::pair<uint32_t, uint32_t>> passes;  // the measured passes
    std::vector<std::vector<uint32_t>> encoder;                   // encoder-level queries per buffer
    for (const gpu::CommandBuffer& b : buffers) {
        encoder.emplace_back();
        for (const gpu::Command& c : b.commands) {
            std::optional<gpu::TimestampWrites> writes;
            std::string label;
            if (const auto* pass = std::get_if<gpu::cmd::BeginComputePass>(&c)) {
                writes = pass->timestamps;
                label = pass->label;
            } else if (const auto* render = std::get_if<gpu::cmd::BeginRenderPass>(&c)) {
                writes = render->timestamps;
                label = render->label;
            } else if (const auto* write = std::get_if<gpu::cmd::WriteTimestamp>(&c)) {
                encoder.back().push_back(write->index);
            }
            // A missing index becomes the largest 32-bit value, which matches no expected number,
            // so a half-measured pass fails the comparison.
            if (writes) passes[label] = {writes->begin_index.value_or(~0u), writes->end_index.value_or(~0u)};
        }
    }
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0].label, "Acceleration structures");
    EXPECT_FALSE(tlas_builds(buffers[1]).empty());
    EXPECT_EQ(buffers[2].label, "ZEREL viewport");
    // Query 0 opens the frame's pair 0 and query 2 opens pair 1 ahead of the builds. The viewport
    // buffer closes them in turn, 3 for pair 1 and 1 for pair 0, so both pairs span several
    // command buffers and the order of submission matters.
    EXPECT_EQ(encoder[0], (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(encoder[2], (std::vector<uint32_t>{3, 1}));
    // Pair k uses queries 2k and 2k + 1: the trace is pair 5, so 10 and 11, and the sprites are
    // pair 13, so 26 and 27. The maps must be equal, so an extra measured pass fails as well.
    const std::map<std::string, std::pair<uint32_t, uint32_t>> expected = {
        {"GPU particle simulation", {20, 21}},
        {"GPU particle culling and indirect preparation", {22, 23}},
        {"Global back-to-front alpha particle sorting", {24, 25}},
        {"Trace rays", {10, 11}},
        {"Reproject temporal denoise history", {12, 13}},
        {"Denoise and tone map", {14, 15}},
        {"HDR additive particle sprites", {26, 27}},
    };
    EXPECT_EQ(passes, expected);
}

TEST(HardwareRtFrame, RayQueryDeviceBuildsAndBindsTheTlasesOfAPathTracedFrame) {
    RtRenderer r(true);
    Renderer& renderer = *r.renderer;
    ASSERT_TRUE(renderer.hardware_rt());
    // Two shared BLASes, the animated TLAS, the static TLAS and its back copy.
    EXPECT_EQ(r.structures_created(), 5u);

    const Scene scene = material_playground_scene();
    renderer.settings.path_trace = true;
    renderer.settings.hardware_rt = true;
    const auto buffers = record_frame(renderer, {&scene, playground_camera()});
    // The builds have a buffer of their own ahead of the viewport's, because the trace reads the
    // structures they fill.
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[1].label, "ZEREL viewport");
    const auto builds = tlas_builds(buffers[0]);
    ASSERT_EQ(builds.size(), 2u);  // a full rebuild: the static, then the dynamic TLAS
    EXPECT_EQ(builds[0].target, GpuAccelDevice::handle_of(renderer.rt->static_tlas()));
    EXPECT_EQ(builds[1].target, GpuAccelDevice::handle_of(renderer.rt->dynamic_tlas()));
    size_t occupied = 0;
    // The instance list may hold slots without a BLAS, so its size is not the number of traced
    // objects.
    for (const auto& instance : builds[0].instances) occupied += bool(instance.blas);
    EXPECT_EQ(occupied, 4u);  // the playground's cubes and spheres
    EXPECT_EQ(renderer.frame.hardware_rt_status, "Active: Vulkan hardware ray queries");
    EXPECT_TRUE(renderer.rt_switches.hardware_only);  // no mesh lacks its BLAS

    const gpu::BindGroupDesc& group = r.device->bind_group(renderer.scene_bind_group);
    std::map<uint32_t, gpu::AccelerationStructure> bound;
    // Bindings 4 and 5 must hold the static and the dynamic TLAS, the very targets of the two
    // builds.
    for (const auto& e : group.entries)
        if (auto* a = std::get_if<gpu::AccelerationStructure>(&e.resource)) bound[e.binding] = *a;
    EXPECT_EQ(bound[4], builds[0].target);
    EXPECT_EQ(bound[5], builds[1].target);

    // Unchanged scene: nothing to rebuild.
    const auto again = record_frame(renderer, {&scene, playground_camera()});
    for (const auto& b : again) EXPECT_TRUE(tlas_builds(b).empty());
}

TEST(HardwareRtFrame, StatusTextsFollowTheStateAndTheSettings) {
    struct Case {
        const char* name;
        bool ray_queries, path_trace, hardware_rt;
        const char* status;
    };
    const Case cases[] = {
        {"no ray queries", false, true, true, "Unavailable: using portable compute traversal"},
        {"raster mode", true, false, true, "Available: portable traversal selected or raster mode"},
        {"setting off", true, true, false, "Available: portable traversal selected or raster mode"},
        {"active", true, true, true, "Active: Vulkan hardware ray queries"},
    };
    for (const Case& c : cases) {
        RtRenderer r(c.ray_queries);
        r.renderer->settings.path_trace = c.path_trace;
        r.renderer->settings.hardware_rt = c.hardware_rt;
        // Asked without recording a frame, so the text follows from the renderer's state and
        // settings alone.
        EXPECT_EQ(hardware_rt_status(*r.renderer), c.status) << c.name;
        if (!c.ray_queries) {
            EXPECT_EQ(r.structures_created(), 0u) << c.name;
        }
    }
}

TEST(HardwareRtFrame, InactiveTraversalBuildsNewTlasesOnceInTheFrame) {
    RtRenderer r(true);
    const Scene scene = material_playground_scene();
    const auto first = record_frame(*r.renderer, {&scene, playground_camera()});  // raster mode
    ASSERT_EQ(first.size(), 2u);
    // The settings leave traversal off, yet the new TLASes are built once. The next frame has
    // nothing to build and consists of the viewport buffer alone.
    EXPECT_EQ(tlas_builds(first[0]).size(), 2u);
    EXPECT_EQ(record_frame(*r.renderer, {&scene, playground_camera()}).size(), 1u);
}

TEST(HardwareRtFrame, LevelOfDetailSwitchesWaitForTheirTlasJobAndApplyAtTheSwap) {
    RtRenderer r(true);
    Renderer& renderer = *r.renderer;
    renderer.settings.path_trace = renderer.settings.hardware_rt = true;
    const Scene scene = material_playground_scene();
    record_frame(renderer, {&scene, playground_camera()});
    // Valid from here on because the frame above created the scene upload.
    SceneUpload& up = *renderer.scene_upload;
    const auto [index, lod_index] = add_two_level_mesh(renderer);
    // Both levels are requested, not just the one on show, so a later switch finds its BLAS ready.
    EXPECT_EQ(level_blas_requests(renderer).size(), 2u);
    maintain_hardware_rt(renderer);  // both levels' BLASes, then a full rebuild
    EXPECT_TRUE(renderer.rt->has_blas({2, 4, 0}));
    EXPECT_TRUE(level_blas_requests(renderer).empty());
    // Taken after the full rebuild, so a different handle later can be put down to the job.
    const gpu::AccelerationStructure before = GpuAccelDevice::handle_of(renderer.rt->static_tlas());

    // The first pass is full and forced: its switches apply at once, not through a job. A small camera
    // motion later starts an incremental pass, whose switches wait for their job.
    const auto start = LodSelection::Clock::now();
    LodView view{{10.0f, 0.0f, 0.0f}, 60.0f, 720, 16.0f, true, false};
    const auto first = renderer.lod_selection.step(view, up.lod, up.records, start);
    ASSERT_EQ(first.size(), 1u);
    // False means that no job took the switches and applying them is left to the caller. This test
    // does not apply them, so the record stays on node 1.
    EXPECT_FALSE(offer_lod_job(renderer, first));
    view.eye.x = 11.0f;
    const auto moved = renderer.lod_selection.step(view, up.lod, up.records, start + std::chrono::seconds(1));
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_TRUE(offer_lod_job(renderer, moved));
    // From here until the job is taken back, the renderer holds the switch but the record does not
    // show it.
    EXPECT_TRUE(lod_job_pending(renderer));
    EXPECT_FALSE(offer_lod_job(renderer, {{lod_index, 1}}));  // one job at a time
    EXPECT_EQ(up.records[index].record.geometry.x, 1u);       // the switch waits
    frame_submitted(renderer);                                // starts "zerel-tlas"
    // The job runs on a thread of its own, so the test asks for its end every 5 ms instead of
    // assuming it is done.
    ASSERT_TRUE(eventually([&] { return renderer.tlas_jobs->finished(); }, "the level-of-detail TLAS job",
                           std::chrono::milliseconds(5)));
    // Applies the switch and swaps the structure in the same call, so the record and the TLAS
    // change together: geometry.x goes from node 1 to node 2 exactly when the handle changes.
    take_back_tlas_job(renderer);
    EXPECT_FALSE(lod_job_pending(renderer));
    EXPECT_EQ(up.records[index].record.geometry.x, 2u);
    const gpu::AccelerationStructure after = GpuAccelDevice::handle_of(renderer.rt->static_tlas());
    EXPECT_NE(after, before);  // the job's structure was swapped in
    // The handle noted for the scene bind group must follow the swap, or shaders would go on
    // reading the old structure.
    EXPECT_EQ(renderer.bound_accelerations.first, after);
    bool submitted = false;
    // Searches the submitted buffers by label, since the job's build is submitted apart from a
    // recorded frame.
    for (const auto& b : r.device->submitted()) submitted |= b.label == "Level-of-detail RT TLAS";
    EXPECT_TRUE(submitted);

    renderer.switches.lod_thread = false;  // ZEREL_LOD_THREAD off: switches apply at once
    EXPECT_FALSE(offer_lod_job(renderer, {{lod_index, 0}}));
}

// Mesh BLASes are kept across texture installs and packed-scene rebuilds; only a mesh upload
// re-keys them (AlphaCutouts tests that path).
TEST(HardwareRtFrame, MeshBlasesOutliveAPackedSceneRebuild) {
    RtRenderer r(true);
    Renderer& renderer = *r.renderer;
    renderer.settings.path_trace = renderer.settings.hardware_rt = true;
    const Scene scene = material_playground_scene();
    record_frame(renderer, {&scene, playground_camera()});
    add_two_level_mesh(renderer);
    maintain_hardware_rt(renderer);
    // One BLAS for each of the two levels. The count is of creations, so a BLAS dropped and built
    // again in the steps below would raise it even if the same number existed at the end.
    EXPECT_EQ(mesh_blases_created(*r.device), 2u);
    maintain_hardware_rt(renderer);
    EXPECT_EQ(mesh_blases_created(*r.device), 2u);  // kept while the geometry stays
    renderer.invalidate_scene_caches();             // new textures: the packed scene is rebuilt
    maintain_hardware_rt(renderer);
    EXPECT_EQ(mesh_blases_created(*r.device), 2u);
    // The keys name the node and the first triangle of each level, and both must still be found
    // after the rebuild.
    EXPECT_TRUE(renderer.rt->has_blas({1, 0, 0}) && renderer.rt->has_blas({2, 4, 0}));
}

TEST(HardwareRtFrame, DroppingTheRendererReleasesTheStructuresAndTheirInputs) {
    RtRenderer r(true);
    r.renderer->settings.path_trace = r.renderer->settings.hardware_rt = true;
    const Scene scene = material_playground_scene();
    record_frame(*r.renderer, {&scene, playground_camera()});
    // Adds mesh BLASes, so the count at the end covers them besides the structures a plain scene
    // creates.
    add_two_level_mesh(*r.renderer);
    maintain_hardware_rt(*r.renderer);
    // The device is shared with RtRenderer and outlives the renderer, so it can still be asked
    // what is left.
    r.renderer.reset();
    EXPECT_EQ(r.device->live_objects(), 0u);
}

TEST(HardwareRtFrame, AlphaCutPartsReadTheirCoreCountFromTheHeaderSlot) {
    std::vector<TriangleRecord> tris(4);
    const uint32_t core = 2;
    // The header slot is the triangle just before the part's first one: the split part starts at
    // triangle 2, so its header is triangle 1. The count is stored as integer bits in a float
    // field, hence the copy of bytes; assigning 2.0f would store other bits.
    std::memcpy(&tris[1].a.x, &core, 4);
    ObjectRecord plain{}, split{}, box{};
    plain.material.w = split.material.w = 2.0f;
    plain.geometry = {3, 0, 1, 0};
    // The top bit of the count marks a part whose header has to be read; the plain record lacks
    // it.
    split.geometry = {5, 2, 3 | 0x80000000u, 0};
    const ObjectRecord objects[] = {plain, split, plain, box};
    // Four records give two parts: the repeated plain record is merged and the box, with
    // material.w at 0, gives none. The split part comes back with the 2 read from its header in
    // the last word, beside the bit 0x40000000.
    EXPECT_EQ(rt_parts_of(objects, tris),
              (std::vector<PartTemplate>{{3, 0, 1, 0}, {5, 2, 5, 0x40000000u | 2}}));
}

}  // namespace
}  // namespace zerel::test
