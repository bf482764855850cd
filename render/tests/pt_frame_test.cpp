// Path-traced frames through `record_frame`: the passes they record, the sample schedule up to
// convergence and the empty result after it, on the recording fake; and the material playground
// traced to convergence on lavapipe, kept as a PNG file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/tests/scene_cameras.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/renderer.h"
#include "render/renderer/trace_slices.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/raster_rig.h"
#include "render/tests/renderer_gpu_test.h"
#include "render/tests/shader_constants.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;

Object viewmodel_cube() {
    Object o;
    o.id = 100;
    o.primitive = PrimitiveKind::Cube;
    o.viewmodel = true;
    o.transform.position = {2.9f, 2.0f, 4.25f};  // 1.5 m in front of the playground camera
    o.transform.scale = {0.2f, 0.2f, 0.2f};
    return o;
}

std::unique_ptr<Renderer> path_tracing_renderer(std::shared_ptr<gpu::Device> device,
                                                uint32_t samples_per_frame, RenderSize size,
                                                Environment env = gpu_test_environment()) {
    auto built = Renderer::create(std::move(device), GpuErrorSlot(), std::move(env));
    EXPECT_TRUE(built.ok()) << built.error().one_line();
    if (!built) return nullptr;
    std::unique_ptr<Renderer> r = std::move(*built);
    r->settings.path_trace = true;
    r->settings.samples_per_frame = samples_per_frame;
    resize_viewport(r->device(), r->error_slot(), r->layouts, r->targets, size);
    return r;
}

// ---- On the recording fake ----

TEST(PtFrame, PassesOfAPathTracedFrame) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto r = path_tracing_renderer(device, 4, {32, 16});
    const Scene scene = material_playground_scene();
    const auto buffers = record_frame(*r, {&scene, playground_camera()});
    ASSERT_EQ(buffers.size(), 1u);
    const std::vector<std::string> expected = {"Trace rays", "Reproject temporal denoise history",
                                               "Denoise and tone map", "Final tone mapping"};
    EXPECT_EQ(pass_labels(buffers), expected);
    EXPECT_EQ(r->frame.accumulated_samples, 4u);
    EXPECT_EQ(r->frame.draw_count, 0u);
    EXPECT_TRUE(r->path_tracer_used);
    // One trace variant compiled for the frame, and the two denoise pipelines.
    const auto log = device->log();
    const auto compiled = [&](std::string_view prefix) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.starts_with("create_compute_pipeline ") && l.substr(24).starts_with(prefix);
        });
    };
    EXPECT_EQ(compiled("Path tracer"), 1);
    EXPECT_EQ(compiled("Temporal path trace reprojection"), 1);
    EXPECT_EQ(compiled("Path trace denoise and display"), 1);
}

TEST(PtFrame, ViewmodelsAddTheirProbePassBeforeTheTrace) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto r = path_tracing_renderer(device, 1, {8, 8});
    Scene scene = material_playground_scene();
    scene.objects.push_back(viewmodel_cube());
    const std::vector<std::string> expected = {"Viewmodel lighting probes",
                                               "Trace rays",
                                               "Reproject temporal denoise history",
                                               "Denoise and tone map",
                                               "First-person viewmodels",
                                               "Final tone mapping"};
    EXPECT_EQ(pass_labels(record_frame(*r, {&scene, playground_camera()})), expected);
}

// A snapshot with one emitter over slots [0, 64) at `position`.
EffectSnapshot one_emitter_snapshot(std::optional<ParticleVolume> volume, Vec3 position = {}) {
    auto emitter = std::make_shared<ParticleEmitter>();
    emitter->volume = volume;
    EffectEmitterRecord record;
    record.end = 64;
    record.generation = 1;
    record.emitter = emitter;
    record.world = Mat4::translation(position);
    EffectSnapshot snapshot;
    snapshot.emitters = std::make_shared<std::vector<EffectEmitterRecord>>(std::vector{record});
    snapshot.runtime_generation = 1;
    return snapshot;
}

ParticleVolume sunlit_volume() {
    ParticleVolume v;
    v.density = 4.0f;
    v.length_scale = 1.0f;
    v.albedo = {0.8f, 0.8f, 0.8f};
    v.sun_scattering = 1.0f;
    v.steps = 8;
    return v;
}

// The occlusion pass runs between the simulation and the culling, only for a traced frame with a
// sun and an emitter whose volume scatters sunlight.
TEST(PtFrame, VolumeSunShadowsRunOnlyForSunlitMediaInTracedFrames) {
    ParticleVolume unscattering = sunlit_volume(), dark = sunlit_volume();
    unscattering.sun_scattering = 0.0f;
    dark.albedo = {0.0f, 0.0f, 0.0f};
    ParticleVolume one_channel = dark;
    one_channel.albedo[2] = 0.1f;
    struct Case {
        const char* name;
        std::optional<ParticleVolume> volume;
        bool path_traced;
        float sun_intensity;
        bool recorded;
    };
    const Case cases[] = {
        {"sunlit medium", sunlit_volume(), true, 3.0f, true},
        {"one albedo channel", one_channel, true, 3.0f, true},
        {"raster frame", sunlit_volume(), false, 3.0f, false},
        {"no sun", sunlit_volume(), true, 0.0f, false},
        {"no sun scattering", unscattering, true, 3.0f, false},
        {"black albedo", dark, true, 3.0f, false},
        {"sprites only", std::nullopt, true, 3.0f, false},
    };
    for (const Case& c : cases) {
        auto device = std::make_shared<gpu::RecordingDevice>();
        auto r = path_tracing_renderer(device, 1, {8, 8});
        r->settings.path_trace = c.path_traced;
        Scene scene = material_playground_scene();
        scene.sun_intensity = c.sun_intensity;
        const EffectSnapshot effects = one_emitter_snapshot(c.volume);
        FrameInputs inputs{&scene, playground_camera()};
        inputs.effects = &effects;
        const std::vector<std::string> labels = pass_labels(record_frame(*r, inputs));
        const auto at = [&](std::string_view label) {
            return std::ranges::find(labels, label) - labels.begin();
        };
        const auto shadows = at("Volume sun shadows");
        ASSERT_EQ(shadows != std::ssize(labels), c.recorded) << c.name;
        if (!c.recorded) continue;
        EXPECT_EQ(std::ranges::count(labels, "Volume sun shadows"), 1) << c.name;
        EXPECT_EQ(shadows, at("GPU particle simulation") + 1) << c.name;
        EXPECT_EQ(shadows + 1, at("GPU particle culling and indirect preparation")) << c.name;
    }
    // Without any snapshot the pass stays out too.
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto r = path_tracing_renderer(device, 1, {8, 8});
    const Scene scene = material_playground_scene();
    const auto labels = pass_labels(record_frame(*r, {&scene, playground_camera()}));
    EXPECT_EQ(std::ranges::count(labels, "Volume sun shadows"), 0);
}

TEST(PtFrame, SamplesUpToConvergenceThenTheEmptyResult) {
    struct Case {
        uint32_t samples_per_frame;
        uint32_t frames_to_converge;
        uint32_t last_frame_samples;
    };
    // 0 counts as 1; 100 is clamped to 64; 48 leaves 16 for the last frame.
    for (const Case c : {Case{64, 64, 64}, Case{100, 64, 64}, Case{48, 86, 16}}) {
        auto device = std::make_shared<gpu::RecordingDevice>();
        auto r = path_tracing_renderer(device, c.samples_per_frame, {8, 8});
        const Scene scene = material_playground_scene();
        uint32_t before = 0;
        for (uint32_t i = 0; i < c.frames_to_converge; ++i) {
            before = r->frame.accumulated_samples;
            ASSERT_EQ(record_frame(*r, {&scene, playground_camera()}).size(), 1u) << i;
        }
        EXPECT_EQ(r->frame.accumulated_samples, 4096u) << c.samples_per_frame;
        EXPECT_EQ(4096u - before, c.last_frame_samples);
        EXPECT_TRUE(record_frame(*r, {&scene, playground_camera()}).empty());
        EXPECT_EQ(r->frame.draw_count, 0u);
        // Any camera move restarts the accumulation.
        OrbitCamera moved = playground_camera();
        moved.yaw += 0.001f;
        EXPECT_EQ(record_frame(*r, {&scene, moved}).size(), 1u);
        EXPECT_EQ(r->frame.accumulated_samples,
                  std::min(c.samples_per_frame == 0 ? 1u : c.samples_per_frame, 64u));
    }
}

// A converged view records nothing until something of the effects moves: a new snapshot, live
// particles or changed effect lights. Direct effect light is drawn over the finished image; light
// that bounces restarts the accumulation.
TEST(PtFrame, AConvergedViewKeepsRecordingWhileEffectsLive) {
    const auto light_snapshot = [](bool indirect, float intensity) {
        EffectLightRecord light;
        light.light.color = {1.0f, 0.8f, 0.6f};
        light.light.intensity = intensity;
        light.light.radius = 5.0f;
        light.light.lifetime = 100.0f;
        light.light.importance = 1.0f;
        light.light.indirect = indirect;
        light.position = {2.0f, 1.0f, 2.0f};
        EffectSnapshot snapshot;
        snapshot.lights = std::make_shared<std::vector<EffectLightRecord>>(std::vector{light});
        snapshot.runtime_generation = 1;
        return snapshot;
    };
    const EffectSnapshot particles = one_emitter_snapshot(std::nullopt);
    const EffectSnapshot direct = light_snapshot(false, 3.0f), indirect = light_snapshot(true, 3.0f);
    struct Frame {
        const EffectSnapshot* effects;
        bool recorded;
        uint32_t accumulated;  // after the frame
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        bool particle_passes;  // in the first frame after convergence
    };
    const Case cases[] = {
        {"nothing live", {{nullptr, false, 4096}}, false},
        {"new particle snapshot, then live particles",
         {{&particles, true, 4096}, {nullptr, true, 4096}, {nullptr, true, 4096}},
         true},
        {"a direct effect light comes and goes",
         {{&direct, true, 4096}, {nullptr, true, 4096}, {nullptr, false, 4096}},
         false},
        {"an indirect effect light restarts", {{&indirect, true, 4}}, false},
    };
    for (const Case& c : cases) {
        auto device = std::make_shared<gpu::RecordingDevice>();
        auto r = path_tracing_renderer(device, 4, {8, 8});
        const Scene scene = material_playground_scene();
        ASSERT_EQ(record_frame(*r, {&scene, playground_camera()}).size(), 1u);
        r->frame.accumulated_samples = 4096;
        ASSERT_TRUE(record_frame(*r, {&scene, playground_camera()}).empty()) << c.name;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& frame = c.frames[i];
            FrameInputs inputs{&scene, playground_camera()};
            inputs.effects = frame.effects;
            const std::vector<std::string> labels = pass_labels(record_frame(*r, inputs));
            EXPECT_EQ(!labels.empty(), frame.recorded) << c.name << " frame " << i;
            EXPECT_EQ(r->frame.accumulated_samples, frame.accumulated) << c.name << " frame " << i;
            const bool traced = std::ranges::count(labels, "Trace rays") == 1;
            EXPECT_EQ(traced, frame.accumulated < 4096) << c.name << " frame " << i;
            if (i == 0) {
                EXPECT_EQ(std::ranges::count(labels, "GPU particle simulation") == 1, c.particle_passes)
                    << c.name;
                EXPECT_EQ(std::ranges::count(labels, "HDR additive particle sprites") == 2, c.particle_passes)
                    << c.name;
            }
        }
    }
}

// The display pass draws the overlay of particles and effect lights only in frames that may hold
// some: without them it runs the pipeline with the overlay compiled out.
TEST(PtFrame, TheDisplayPassLeavesTheOverlayOutWithoutParticlesOrEffectLights) {
    EffectLightRecord light;
    light.light.color = {1.0f, 0.8f, 0.6f};
    light.light.intensity = 3.0f;
    light.light.radius = 5.0f;
    light.light.lifetime = 100.0f;
    light.light.importance = 1.0f;
    light.position = {2.0f, 1.0f, 2.0f};
    EffectSnapshot lit;
    lit.lights = std::make_shared<std::vector<EffectLightRecord>>(std::vector{light});
    lit.runtime_generation = 1;
    const EffectSnapshot particles = one_emitter_snapshot(std::nullopt);
    struct Case {
        const char* name;
        const EffectSnapshot* effects;
        const char* display;
    };
    const Case cases[] = {
        {"nothing live", nullptr, "Path trace denoise and display without overlay"},
        {"particles", &particles, "Path trace denoise and display"},
        {"an effect light", &lit, "Path trace denoise and display"},
    };
    for (const Case& c : cases) {
        auto device = std::make_shared<gpu::RecordingDevice>();
        auto r = path_tracing_renderer(device, 1, {8, 8});
        ASSERT_TRUE(r);
        const Scene scene = material_playground_scene();
        FrameInputs inputs{&scene, playground_camera()};
        inputs.effects = c.effects;
        ASSERT_FALSE(record_frame(*r, inputs).empty()) << c.name;
        std::vector<std::string> displays;
        for (const auto& [id, desc] : device->compute_pipelines())
            if (desc.entry_point == "present_main") displays.push_back(desc.label);
        EXPECT_EQ(displays, std::vector<std::string>{c.display}) << c.name;
    }
}

// With the prewarm on, the first traced frame of a view with nothing live waits only for the
// pipelines without effect code, the quicker compile; the full ones follow in the background once
// a sample is drawn, so effects that start later find theirs. With particles the full ones come first.
TEST(PtFrame, TheFirstTracedFrameWaitsForTheLeanestPipelinesItCanRun) {
    const EffectSnapshot particles = one_emitter_snapshot(std::nullopt);
    struct Case {
        const char* name;
        const EffectSnapshot* effects;
        std::vector<std::string> first, later;  // the displays compiled for the first sample, and after it
    };
    const std::string lean = "Path trace denoise and display without overlay";
    const std::string full = "Path trace denoise and display";
    const Case cases[] = {
        {"nothing live", nullptr, {lean}, {full, lean}},
        {"particles", &particles, {full}, {full}},
    };
    for (const Case& c : cases) {
        auto device = std::make_shared<gpu::RecordingDevice>();
        auto r = path_tracing_renderer(device, 1, {8, 8}, env_of({{"ZEREL_PIPELINE_CACHE", "0"}}));
        ASSERT_TRUE(r);
        const Scene scene = material_playground_scene();
        auto frame = [&] {
            FrameInputs inputs{&scene, playground_camera()};
            inputs.effects = c.effects;
            (void)record_frame(*r, inputs);
            return !r->frame.path_tracer_compiling;
        };
        auto displays = [&] {
            std::vector<std::string> out;
            for (const auto& [id, desc] : device->compute_pipelines())
                if (desc.entry_point == "present_main") out.push_back(desc.label);
            std::ranges::sort(out);
            return out;
        };
        auto traces = [&] {
            size_t count = 0;
            for (const auto& [id, desc] : device->compute_pipelines())
                count += desc.entry_point == "trace_main";
            return count;
        };
        EXPECT_FALSE(frame()) << c.name << ": the stand-in while they compile";
        ASSERT_TRUE(eventually([&] { return r->prewarm->idle(); }, "the prewarm")) << c.name;
        EXPECT_EQ(displays(), c.first) << c.name;
        EXPECT_EQ(traces(), 1u) << c.name;
        EXPECT_TRUE(frame()) << c.name << ": traced once they are ready";
        ASSERT_TRUE(eventually([&] { return r->prewarm->idle(); }, "the prewarm")) << c.name;
        EXPECT_EQ(displays(), c.first) << c.name << ": nothing else compiles beside the first sample";
        EXPECT_TRUE(frame()) << c.name;
        ASSERT_TRUE(eventually([&] { return r->prewarm->idle(); }, "the prewarm")) << c.name;
        EXPECT_EQ(displays(), c.later) << c.name;
        EXPECT_EQ(traces(), c.later.size()) << c.name;
    }
}

// The trace pipelines a real frame creates run with the documented values: the source defaults
// and the measurement list for the tuning constants, the frame's key for the scene switches.
TEST(PtFrame, TracePipelinesRunWithTheDocumentedConstants) {
    const std::map<std::string, float> tuning = {
        {"SECONDARY_SHADING", 7.0f}, {"VERTEX_ROULETTE", 1.0f}, {"ALPHA_PROBE", 0.0f},
        {"WIDE_CONE", 0.2f},         {"TRACE_GROUP_X", 8.0f},   {"TRACE_GROUP_Y", 4.0f},
        {"LIGHT_PROFILE", 0.0f},     {"LIGHT_ROULETTE", 0.01f}, {"reuse_rr_primary", 1.0f},
    };
    // Off in this frame's key; the portable module leaves the hardware ones out.
    const char* off[] = {"DYNAMIC_TLAS", "HARDWARE_ONLY", "SHARED_PRIMARY", "UV_MODES", "LIGHT_TREE"};
    struct Case {
        const char* name;
        bool glass;
        float thin_glass;
    };
    for (const Case c : {Case{"plain scene", false, 0.0f}, Case{"thin glass", true, 1.0f}}) {
        auto device = std::make_shared<gpu::RecordingDevice>();
        auto built = path_tracing_renderer(device, 1, {8, 8});
        ASSERT_TRUE(built);
        Renderer& r = *built;
        Scene scene = material_playground_scene();
        if (c.glass) scene.objects.front().material.thin_glass = ThinGlass{.transmission = 0.8f};
        ASSERT_EQ(record_frame(r, {&scene, playground_camera()}).size(), 1u);
        uint32_t traced = 0;
        for (const auto& [id, desc] : device->compute_pipelines()) {
            if (!desc.label.starts_with("Path tracer")) continue;
            ASSERT_EQ(desc.entry_point, "trace_main");
            const auto values =
                effective_constants(device->shader_module(desc.module).source, desc.constants);
            for (const auto& [name, expected] : tuning) {
                ASSERT_TRUE(values.contains(name)) << c.name << ": " << name;
                EXPECT_EQ(static_cast<float>(values.at(name)), expected) << c.name << ": " << name;
            }
            for (const char* name : off)
                if (values.contains(name)) {
                    EXPECT_EQ(values.at(name), 0.0) << c.name << ": " << name;
                }
            EXPECT_EQ(values.at("THIN_GLASS"), c.thin_glass) << c.name;
            EXPECT_EQ(values.at("WATER_TRACE"), 0.0) << c.name;
            EXPECT_EQ(values.at("LIGHT_SAMPLING"),
                      desc.label.ends_with("without light sampling") ? 0.0 : 1.0);
            ++traced;
        }
        EXPECT_EQ(traced, 1u) << c.name;
    }
}

// Hundreds of lights outgrow the 1,024 rows of light data reserved at start: the triangle and
// light buffer is made again, once, and an unchanged scene keeps its list.
TEST(PtFrame, ALongLightListGrowsTheLightDataOnce) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto r = path_tracing_renderer(device, 1, {8, 8});
    Scene scene = material_playground_scene();
    for (uint32_t i = 0; i < 600; ++i) {
        Object o;
        o.id = 1000 + i;
        o.transform.position = {float(i % 30), 3.0f, float(i / 30)};
        o.light = LightSource{};
        scene.objects.push_back(o);
    }
    const auto grown = [&] {
        const auto log = device->log();
        return std::count(
            log.begin(), log.end(),
            "create_buffer Mesh triangles and previous transforms " +
                std::to_string(r->scene_buffers.instance_capacity * kInstanceGeometryBytes +
                               r->mesh_geometry.triangles.size() * 192 +
                               r->scene_buffers.light_capacity * 16));
    };
    record_frame(*r, {&scene, playground_camera()});
    EXPECT_GT(r->scene_buffers.light_capacity, 1024u);
    EXPECT_EQ(grown(), 1);
    EXPECT_GE(r->frame.light_list.lights.x, 600u);
    const std::optional<uint64_t> key = r->scene_upload->light_list_key;
    record_frame(*r, {&scene, playground_camera()});
    EXPECT_EQ(grown(), 1);
    EXPECT_EQ(r->scene_upload->light_list_key, key);
}

TEST(PtFrame, RasterFramesLeaveTheAccumulationAlone) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto r = path_tracing_renderer(device, 8, {8, 8});
    const Scene scene = material_playground_scene();
    record_frame(*r, {&scene, playground_camera()});
    r->settings.path_trace = false;
    OrbitCamera moved = playground_camera();
    moved.distance = 20.0f;
    const auto labels = pass_labels(record_frame(*r, {&scene, moved}));
    EXPECT_EQ(labels.front(), "Raster scene");
    EXPECT_EQ(r->frame.sample_sequence, 8u);
    ASSERT_TRUE(r->frame.previous_camera);
    EXPECT_EQ(r->frame.previous_camera->distance, 7.0f);
}

// On a device whose traced sample is slow, a camera or an edit of the scene not drawn before is
// drawn in raster first and traced by the next frame, which finds the traced state (history,
// previous camera, samples) as the stand-in found it: just as if it had traced the new view at once.
// A restart of the accumulation that is neither (the grid toggled), a change of the scene that is no
// edit (an animation, a play step) and an edit that changes nothing drawn (a rename, which keeps the
// accumulation) trace at once.
TEST(PtFrame, AMovedCameraOrAnEditOnASlowDeviceIsDrawnInRasterFirst) {
    OrbitCamera moved = playground_camera();
    moved.yaw += 0.05f;  // a small move: the history stays valid
    enum class Edit { kNone, kGrid, kColour, kPosition, kRename };
    struct Case {
        const char* name;
        bool slow;
        Edit edit;
        bool edited;  // by the user or an agent; else a play step or an animation
        OrbitCamera camera;
        bool stand_in;
    };
    const Case cases[] = {
        {"a moved camera", true, Edit::kNone, false, moved, true},
        {"a moved camera on a fast device", false, Edit::kNone, false, moved, false},
        {"the same camera, the grid toggled", true, Edit::kGrid, false, playground_camera(), false},
        {"an object's colour edited", true, Edit::kColour, true, playground_camera(), true},
        {"an object moved", true, Edit::kPosition, true, playground_camera(), true},
        {"an object moved on a fast device", false, Edit::kPosition, true, playground_camera(), false},
        {"an object moved by a play step", true, Edit::kPosition, false, playground_camera(), false},
        {"an object renamed", true, Edit::kRename, true, playground_camera(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = material_playground_scene();
        Scene edited = scene.clone();
        Object& object = edited.objects.front();
        if (c.edit == Edit::kColour) object.material.color[0] = 1.0f - object.material.color[0];
        if (c.edit == Edit::kPosition) object.transform.position.y += 0.25f;
        if (c.edit == Edit::kRename) object.name += " renamed";
        auto traced_at_once = path_tracing_renderer(std::make_shared<gpu::RecordingDevice>(), 1, {8, 8});
        auto r = path_tracing_renderer(std::make_shared<gpu::RecordingDevice>(), 1, {8, 8});
        for (Renderer* each : {traced_at_once.get(), r.get()}) {
            for (int i = 0; i < 3; ++i) record_frame(*each, {&scene, playground_camera()});
            each->settings.grid = each->settings.grid != (c.edit == Edit::kGrid);
        }
        FrameInputs inputs{&edited, c.camera};
        inputs.skip_when_unchanged = false;  // as the editor asks after a change
        inputs.raster_before_slow_sample = c.slow;
        inputs.scene_edited = c.edited;
        const auto first = pass_labels(record_frame(*r, inputs));
        EXPECT_EQ(r->frame.raster_stand_in, c.stand_in);
        EXPECT_EQ(std::ranges::count(first, "Raster scene"), c.stand_in ? 1 : 0);
        EXPECT_EQ(std::ranges::count(first, std::string(kTracePassLabel)), c.stand_in ? 0 : 1);
        if (c.edit == Edit::kRename) {
            EXPECT_EQ(r->frame.accumulated_samples, 4u) << "the samples before it count";
        }
        if (c.stand_in) {
            EXPECT_EQ(r->frame.accumulated_samples, 0u);
            inputs.scene_edited = false;
            const auto next = pass_labels(record_frame(*r, inputs));
            EXPECT_FALSE(r->frame.raster_stand_in);
            EXPECT_EQ(std::ranges::count(next, std::string(kTracePassLabel)), 1);
        }
        inputs.raster_before_slow_sample = false;
        record_frame(*traced_at_once, inputs);
        const FrameState& a = traced_at_once->frame;
        const FrameState& b = r->frame;
        EXPECT_EQ(b.accumulated_samples, a.accumulated_samples);
        EXPECT_EQ(b.sample_sequence, a.sample_sequence);
        EXPECT_EQ(b.temporal_history_valid, a.temporal_history_valid);
        EXPECT_EQ(b.history_index, a.history_index);
        EXPECT_EQ(b.previous_camera, a.previous_camera);
        if (c.edit == Edit::kNone) {
            EXPECT_TRUE(b.temporal_history_valid) << "a small move keeps the history";
        }
    }
}

// ---- On lavapipe ----

class PtFrameOnLavapipe : public RendererGpuTest {
protected:
    PtFrameOnLavapipe() : RendererGpuTest(false) {}

    // Traces `frames` frames of the scene, waiting for each.
    void trace(const Scene& scene, uint32_t frames, const OrbitCamera& camera = playground_camera()) {
        for (uint32_t frame = 0; frame < frames; ++frame) {
            auto buffers = record_frame(*renderer_, {&scene, camera});
            ASSERT_EQ(buffers.size(), 1u) << frame;
            device_->submit(std::move(buffers));
            frame_submitted(*renderer_);
            wait();
        }
    }
};

double mean_channel(const Image& image) {
    double sum = 0.0;
    for (size_t i = 0; i < image.pixels.size(); ++i)
        if (i % 4 != 3) sum += image.pixels[i];
    return sum / (double(image.pixels.size()) * 3.0 / 4.0);
}

// Lavapipe traces the playground at about 20,000 paths a second, so 4,096 samples of 64 x 64
// pixels take minutes: this test traces the first 16 and the last 64 of them, the ones between
// counted as accumulated (the full run is the disabled test below).
TEST_F(PtFrameOnLavapipe, PlaygroundTracesThenConvergesAt4096Samples) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    renderer_ = path_tracing_renderer(shared, 4, {64, 64});
    ASSERT_TRUE(renderer_);
    const Scene scene = material_playground_scene();
    ASSERT_TRUE(renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
    trace(scene, 4);
    ASSERT_EQ(renderer_->frame.accumulated_samples, 16u);
    const Image early = read_color();
    keep_artifact("path_traced_playground_16_samples.png", early);
    const double mean = mean_channel(early);
    EXPECT_GT(mean, 20.0);
    EXPECT_LT(mean, 235.0);

    renderer_->frame.accumulated_samples = 4096 - 64;
    renderer_->settings.samples_per_frame = 64;
    trace(scene, 1);
    EXPECT_EQ(renderer_->frame.accumulated_samples, 4096u);
    EXPECT_TRUE(record_frame(*renderer_, {&scene, playground_camera()}).empty());
    // The last 64 samples enter with a weight of 1/64: the picture hardly moves.
    EXPECT_LE(differing_share(read_color(), early, 24), 0.05);

    // A first-person object: its probes are traced before the frame, and it is drawn over it.
    Scene with_viewmodel = scene;
    with_viewmodel.objects.push_back(viewmodel_cube());
    renderer_->settings.samples_per_frame = 4;
    trace(with_viewmodel, 1);
    keep_artifact("path_traced_playground_viewmodel.png", read_color());
    EXPECT_FALSE(renderer_->error_slot().flagged());
}

// A frame submitted in bands of workgroup rows (its trace, reprojection and denoise), each waited
// for before the next, is the whole frame bit for bit: the view's first frame, which writes the guides, and
// the next, which adds to the accumulation.
TEST_F(PtFrameOnLavapipe, AFrameTracedInBandsEqualsTheWholeFrame) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    const Scene scene = material_playground_scene();
    const auto traced = [&](const std::vector<uint32_t>& bands) {
        renderer_ = path_tracing_renderer(shared, 2, {40, 36});
        EXPECT_TRUE(
            renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
        for (int frame = 0; frame < 2; ++frame) {
            auto buffers = record_frame(*renderer_, {&scene, playground_camera()});
            std::optional<TracedFrameParts> parts;
            if (!bands.empty()) parts = split_traced_frame(buffers);
            if (!parts) {
                EXPECT_TRUE(bands.empty()) << "the frame did not come apart";
                device_->submit(std::move(buffers));
            } else {
                EXPECT_EQ(parts->passes.size(), 3u) << "the trace, the reprojection and the denoise";
                uint32_t i = 0;
                for (BandedPass& pass : parts->passes) {
                    std::vector<gpu::CommandBuffer> first = std::move(pass.before);
                    for (uint32_t row = 0; row < pass.group_rows; ++i) {
                        const uint32_t rows = std::min(bands[i % bands.size()], pass.group_rows - row);
                        std::vector<gpu::CommandBuffer> work = std::exchange(first, {});
                        work.push_back(pass_band(pass, row, rows));
                        row += rows;
                        device_->submit(std::move(work));
                        wait();
                    }
                }
                device_->submit(std::move(parts->after));
            }
            frame_submitted(*renderer_);
            wait();
        }
        EXPECT_EQ(renderer_->frame.accumulated_samples, 4u);
        const Image image = read_color();
        device_->submit({});
        wait();
        renderer_.reset();
        return image;
    };
    const Image whole = traced({});
    keep_artifact("path_traced_whole_frame.png", whole);
    for (const std::vector<uint32_t>& bands : {std::vector<uint32_t>{1}, std::vector<uint32_t>{3, 1, 2}}) {
        const Image banded = traced(bands);
        EXPECT_TRUE(banded.pixels == whole.pixels) << "bands of " << bands.front() << " rows first";
    }
}

// The trace cut, written outside the queue's order, makes the trace's bands write nothing from then
// on, while the rows of the bands that ran before it stay; once it is cleared the next frame traces
// every row.
TEST_F(PtFrameOnLavapipe, TheTraceCutStopsTheRowsAfterIt) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    const Scene scene = material_playground_scene();
    constexpr uint32_t kWidth = 40, kHeight = 36;
    renderer_ = path_tracing_renderer(shared, 1, {kWidth, kHeight});
    ASSERT_TRUE(renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
    const auto set_cut = [&](uint32_t word) {
        device_->write_now(renderer_->targets->trace_cut, 0, std::as_bytes(std::span(&word, 1)));
    };
    // Which pixel rows of the accumulation the trace wrote (it writes 1 in the fourth lane).
    const auto written_rows = [&] {
        const std::vector<std::byte> bytes = read_buffer(renderer_->targets->accumulation, kWidth * kHeight * 16);
        std::vector<bool> rows(kHeight, false);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                float alpha = 0.0f;
                std::memcpy(&alpha, bytes.data() + (size_t(y) * kWidth + x) * 16 + 12, sizeof alpha);
                rows[y] = rows[y] || alpha == 1.0f;
            }
        return rows;
    };
    // Traces one frame band by band, one workgroup row each, the cut written before band `cut_at`
    // (none when past the last); the rows the trace wrote before the passes after it run.
    uint32_t group_rows = 0;
    const auto traced_rows = [&](uint32_t cut_at) {
        auto buffers = record_frame(*renderer_, {&scene, playground_camera()});
        std::optional<TracedFrameParts> parts = split_traced_frame(buffers);
        EXPECT_TRUE(parts && !parts->passes.empty());
        if (!parts || parts->passes.empty()) return std::vector<bool>{};
        BandedPass& trace = parts->passes.front();
        group_rows = trace.group_rows;
        std::vector<gpu::CommandBuffer> first = std::move(trace.before);
        for (uint32_t row = 0; row < trace.group_rows; ++row) {
            if (row == cut_at) {
                wait();  // the bands before it have run
                set_cut(1);
            }
            std::vector<gpu::CommandBuffer> work = std::exchange(first, {});
            work.push_back(pass_band(trace, row, 1));
            device_->submit(std::move(work));
        }
        wait();
        const std::vector<bool> rows = written_rows();
        for (size_t pass = 1; pass < parts->passes.size(); ++pass) {
            std::vector<gpu::CommandBuffer> work = std::move(parts->passes[pass].before);
            work.push_back(pass_band(parts->passes[pass], 0, parts->passes[pass].group_rows));
            device_->submit(std::move(work));
        }
        device_->submit(std::move(parts->after));
        frame_submitted(*renderer_);
        wait();
        return rows;
    };
    std::vector<bool> rows = traced_rows(3);
    ASSERT_EQ(rows.size(), kHeight);
    ASSERT_GT(group_rows, 3u);
    const uint32_t group_height = (kHeight + group_rows - 1) / group_rows;
    for (uint32_t y = 0; y < kHeight; ++y) EXPECT_EQ(rows[y], y < 3 * group_height) << "pixel row " << y;
    set_cut(0);
    rows = traced_rows(~0u);
    ASSERT_EQ(rows.size(), kHeight);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), true), kHeight) << "the cleared cut traces every row";
}

// The raster frame drawn ahead of a moved camera's first sample leaves the traced picture alone: the
// moved camera traced after it equals the moved camera traced at once, reprojected history and all.
TEST_F(PtFrameOnLavapipe, ARasterFrameAheadOfAMovedCameraLeavesItsTracedPictureAlone) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    const Scene scene = material_playground_scene();
    OrbitCamera moved = playground_camera();
    moved.yaw += 0.05f;
    const auto traced = [&](bool raster_first) {
        renderer_ = path_tracing_renderer(shared, 2, {40, 36});
        EXPECT_TRUE(
            renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
        std::vector<FrameInputs> frames(2, FrameInputs{&scene, playground_camera()});
        frames.push_back({&scene, moved});
        frames.back().raster_before_slow_sample = raster_first;
        if (raster_first) frames.push_back(frames.back());
        for (size_t i = 0; i < frames.size(); ++i) {
            device_->submit(record_frame(*renderer_, frames[i]));
            EXPECT_EQ(renderer_->frame.raster_stand_in, raster_first && i == 2) << i;
            frame_submitted(*renderer_);
            wait();
        }
        EXPECT_EQ(renderer_->frame.accumulated_samples, 2u);
        EXPECT_TRUE(renderer_->frame.traced);
        const Image image = read_color();
        device_->submit({});
        wait();
        renderer_.reset();
        return image;
    };
    const Image at_once = traced(false);
    const Image after_raster = traced(true);
    keep_artifact("path_traced_after_raster_frame.png", after_raster);
    EXPECT_TRUE(after_raster.pixels == at_once.pixels);
}

// The walks read an object from its walk record beside the triangles: after an edit of the objects
// the traced picture is the edited scene's, as a renderer that traced another scene before it draws
// it, and not the picture before the edit.
TEST_F(PtFrameOnLavapipe, AnEditedObjectIsTracedAsTheEditedScene) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    const Scene scene = material_playground_scene();
    const auto traced = [&](std::vector<const Scene*> scenes) {
        renderer_ = path_tracing_renderer(shared, 2, {40, 36});
        // The samples alone, without the history a denoise would carry over the edit.
        renderer_->settings.portable_denoise = renderer_->settings.temporal_denoise = false;
        EXPECT_TRUE(
            renderer_->upload_scene_materials(*scenes.front(), ".", kTextureBudget, kRequestedMaxEdge, false)
                .ok());
        for (const Scene* each : scenes)
            for (int frame = 0; frame < 2; ++frame) {
                FrameInputs inputs{each, playground_camera()};
                inputs.skip_when_unchanged = false;  // as the editor asks after a change
                device_->submit(record_frame(*renderer_, inputs));
                frame_submitted(*renderer_);
                wait();
            }
        const Image image = read_color();
        device_->submit({});
        wait();
        renderer_.reset();
        return image;
    };
    const Image before = traced({&scene});
    Scene elsewhere = scene.clone();
    for (Object& object : elsewhere.objects) object.transform.position.x += 0.75f;
    struct Case {
        const char* name;
        void (*edit)(Object& object);
    };
    const Case cases[] = {
        {"moved", [](Object& o) { o.transform.position.y += 0.5f; }},
        {"hidden from camera rays", [](Object& o) { o.ray_visibility.primary = false; }},
        {"casting no shadow", [](Object& o) { o.ray_visibility.shadows = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene edited = scene.clone();
        for (Object& object : edited.objects)
            if (object.visible && !object.light) c.edit(object);
        const Image after_edit = traced({&scene, &edited});
        // After another scene's frames, so that the samples after the edit are the same ones: with an
        // object read from what it was before the edit, the two pictures would differ.
        EXPECT_TRUE(after_edit.pixels == traced({&elsewhere, &edited}).pixels);
        EXPECT_FALSE(after_edit.pixels == before.pixels) << "the edit shows";
    }
}

// A sunlit medium under a roof: its particles store occlusion 1 and the ray list carries their sun
// visibility 0; the same medium in the open stays fully lit.
TEST_F(PtFrameOnLavapipe, RoofShadowsASunlitMedium) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    renderer_ = path_tracing_renderer(shared, 1, {16, 16});
    ASSERT_TRUE(renderer_);
    const Vec3 at{30.0f, 1.0f, 30.0f};  // clear of the playground's objects
    auto emitter = std::make_shared<ParticleEmitter>();
    emitter->burst = 16;
    emitter->lifetime = {100.0f, 100.0f};
    emitter->size = {0.5f, 0.5f};
    emitter->color_start = emitter->color_end = {1.0f, 1.0f, 1.0f, 1.0f};
    emitter->path_traced = true;
    emitter->volume = sunlit_volume();
    EffectEmitterRecord record;
    record.end = 16;
    record.generation = 1;
    record.emitter = emitter;
    record.world = Mat4::translation(at);
    EffectSnapshot effects;
    effects.emitters = std::make_shared<std::vector<EffectEmitterRecord>>(std::vector{record});
    effects.runtime_generation = 1;

    struct Visibility {
        std::vector<float> occlusion, ray_sun;
    };
    auto render = [&](const Scene& scene) {
        for (double time : {0.0, 0.05}) {
            effects.time = time;
            OrbitCamera camera = playground_camera();
            camera.target = at;
            FrameInputs inputs{&scene, camera};
            inputs.effects = &effects;
            inputs.skip_when_unchanged = false;
            auto buffers = record_frame(*renderer_, inputs);
            device_->submit(std::move(buffers));
            frame_submitted(*renderer_);
            wait();
        }
        Visibility v;
        const auto occlusion = read_buffer(renderer_->particles.sun_occlusion, 16 * 4);
        v.occlusion.resize(16);
        std::memcpy(v.occlusion.data(), occlusion.data(), occlusion.size());
        const auto list = read_buffer(renderer_->particles.ray_list, 16 + 144 * 16);
        uint32_t count = 0;
        std::memcpy(&count, list.data(), 4);
        for (uint32_t i = 0; i < std::min(count, 16u); ++i) {
            float sun = 0.0f;
            std::memcpy(&sun, list.data() + 16 + 144 * i + 140, 4);  // lighting.w
            v.ray_sun.push_back(sun);
        }
        return v;
    };
    Scene open = material_playground_scene();
    open.sun_direction = {0.0f, 1.0f, 0.0f};
    open.sun_intensity = 3.0f;
    Scene roofed = open;
    Object roof;
    roof.id = 200;
    roof.primitive = PrimitiveKind::Cube;
    roof.transform.position = {at.x, 4.0f, at.z};
    roof.transform.scale = {8.0f, 0.2f, 8.0f};
    roofed.objects.push_back(roof);

    const Visibility lit = render(open);
    const Visibility shaded = render(roofed);
    EXPECT_FALSE(renderer_->error_slot().flagged());
    EXPECT_EQ(lit.occlusion, std::vector<float>(16, 0.0f));
    EXPECT_EQ(shaded.occlusion, std::vector<float>(16, 1.0f));
    ASSERT_FALSE(lit.ray_sun.empty());
    ASSERT_EQ(shaded.ray_sun.size(), lit.ray_sun.size());
    for (size_t i = 0; i < lit.ray_sun.size(); ++i) {
        EXPECT_FLOAT_EQ(lit.ray_sun[i], 1.0f) << i;
        EXPECT_FLOAT_EQ(shaded.ray_sun[i], 0.0f) << i;
    }
}

// The first-person project that `zerel_cli init` makes, traced with its uploaded textures. Disabled
// for its time alone: on lavapipe it passes in about 80 s (run it with --gtest_also_run_disabled_tests).
TEST_F(PtFrameOnLavapipe, DISABLED_FirstPersonProjectFromInitTraces) {
    const fs::path cli = fs::path(ZEREL_BINARY_DIR) / "cli" / "zerel_cli";
    if (!fs::exists(cli)) GTEST_SKIP() << "zerel_cli is not built";
    auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-pt-frame-"});
    ASSERT_TRUE(dir.ok());
    const fs::path project = dir->path() / "yard";
    auto run = run_process({cli.string(), {"init", project.string()}});
    ASSERT_TRUE(run.ok() && run->success()) << (run ? run->stderr_bytes : run.error().one_line());
    auto scene = load_scene_file(project / "Scenes" / "first_person.zerel");
    ASSERT_TRUE(scene.ok()) << scene.error().one_line();
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    renderer_ = path_tracing_renderer(shared, 4, {96, 54});
    ASSERT_TRUE(renderer_);
    ASSERT_TRUE(
        renderer_->upload_scene_materials(*scene, project, kTextureBudget, kRequestedMaxEdge, false).ok());
    const OrbitCamera camera = first_person_camera();
    trace(*scene, 4, camera);
    keep_artifact("path_traced_first_person_project.png", read_color());
    EXPECT_FALSE(renderer_->error_slot().flagged());
}

// The whole run: 64 frames of 64 samples, then the empty result (minutes on lavapipe).
TEST_F(PtFrameOnLavapipe, DISABLED_PlaygroundConvergesAt4096Samples) {
    std::shared_ptr<gpu::Device> shared(device_.get(), [](gpu::Device*) {});
    renderer_ = path_tracing_renderer(shared, 64, {64, 64});
    ASSERT_TRUE(renderer_);
    const Scene scene = material_playground_scene();
    ASSERT_TRUE(renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
    trace(scene, 32);
    const Image half = read_color();
    trace(scene, 32);
    EXPECT_EQ(renderer_->frame.accumulated_samples, 4096u);
    EXPECT_TRUE(record_frame(*renderer_, {&scene, playground_camera()}).empty());
    const Image image = read_color();
    keep_artifact("path_traced_playground_4096_samples.png", image);
    EXPECT_LE(differing_share(image, half, 12), 0.02);
}

}  // namespace
}  // namespace zerel::test
