// The prewarm: predicted switches and keys, its threads on the recording device, a thread that
// cannot start, and a run on lavapipe that compiles into the pipeline cache.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/os_error.h"
#include "core/scene/scene.h"
#include "render/gpu/recording_device.h"
#include "render/gpu/spirv_cache.h"
#include "render/lib/pipeline_prewarm.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
using Constants = std::vector<gpu::OverrideConstant>;
using Override = render::LightSelection;  // ZEREL_LIGHT_SELECTION
namespace fs = std::filesystem;

// Builds an object from the engine's defaults and lets the edit change it, so a test case spells
// out just the fields that matter to it and the rest stays at whatever a plain object has.
Object make(const std::function<void(Object&)>& edit) {
    Object object;
    edit(object);
    return object;
}

// The cutoff decides whether the object counts as alpha-tested: 0 leaves just the mode's own bit,
// while 0.5 adds bit 8 to the expected mask, so World at 0.5 is 2 | 8 and Auto at 0.5 is 8 alone.
Object uv(UvMode mode, float alpha_cutoff = 0.0f) {
    return make([&](Object& o) {
        o.material.uv_mode = mode;
        o.material.alpha_cutoff = alpha_cutoff;
    });
}
// A transmission of 0 still sets thin_glass on the material, yet the prediction expects no glass
// switch for it. The optional being present is therefore not enough to select the glass variant.
Object glass(float transmission) {
    return make([&](Object& o) { o.material.thin_glass = ThinGlass{.transmission = transmission}; });
}
// With traced false the object is still water, which is expected to switch nothing on by itself,
// though it does cancel a tile blend on the same material.
Object water(bool traced) {
    return make([&](Object& o) {
        o.material.water = true;
        o.material.water_optics.traced_depth = traced;
    });
}
// An authored light, as opposed to an emissive surface. The difference shows in authored_only,
// which is expected when authored lights are the sole light source being sampled.
Object light() {
    return make([](Object& o) { o.light = LightSource{}; });
}
Scene scene_of(std::vector<Object> objects) {
    Scene scene;
    scene.objects = std::move(objects);
    return scene;
}
// Takes its object by value and returns it, as as_decal and blended do, so the helpers nest:
// hidden(as_decal(Object{})) changes one temporary and touches no shared object.
Object hidden(Object o) {
    o.visible = false;
    return o;
}
Object as_decal(Object o) {
    o.decal = Decal{};
    return o;
}
// Passing nullopt gives the hero flag without an image, which must not ask for the second texture
// arrays; the flag and a base colour texture are needed together.
Object hero(std::optional<std::string> albedo) {
    return make([&](Object& o) {
        o.material.hero_texture = true;
        o.material.base_color_texture = albedo;
    });
}
Object blended(Object o) {
    o.material.texture_blend = true;
    return o;
}

// The mask expected in uv_modes is a sum of bits: Box 1, World 2, Spherical 4, alpha-tested or
// stochastic 8, layered mesh 16, plus the named kUv constants. Box and Spherical objects in one
// scene thus give 5. Hidden objects drop out for UV modes, glass, water, decals and tile blending,
// but still count for lights, hero images and animated meshes.
TEST(PipelinePrewarm, PredictsTheSwitchesFromTheObjects) {
    const LightSampling power;
    const LightSampling tree{.selection = zerel::LightSelection::Tree};
    const LightSampling no_emissive_sampling{.emissive_sampling = false};
    // Layers matter together with the Mesh primitive. The cube below carries the same layers and
    // is expected to leave the mask at 0, which pins down that both conditions are tested.
    const Object layered_mesh = make([](Object& o) {
        o.primitive = PrimitiveKind::Mesh;
        o.material.layers = MaterialLayers{};
    });
    const Object layered_cube = make([](Object& o) { o.material.layers = MaterialLayers{}; });
    // This object sets a mesh reference and leaves the primitive at its default. The reference is
    // what separates it from the animated cube below, which is not expected to be dynamic.
    const Object animated_mesh = make([](Object& o) {
        o.animation = AnimationState{};
        o.mesh = MeshRef{"Models/a.zerelasset"};
    });
    const Object animated_cube = make([](Object& o) { o.animation = AnimationState{}; });
    // Stochastic opacity sets the same bit 8 as an alpha cutoff, without a cutoff being set here:
    // Spherical 4 plus 8 gives 12.
    const Object stochastic_sphere = make([](Object& o) {
        o.material.uv_mode = UvMode::Spherical;
        o.material.stochastic_opacity = true;
    });
    // Three separate ways to glow: a strength, a colour and a texture. Either one alone has to
    // count as a light, so each object sets a single field; the colour has one small non-zero
    // channel to catch a test that looks at just the first.
    const Object glowing = make([](Object& o) { o.material.emission = 2.0f; });
    const Object tinted_glow = make([](Object& o) { o.material.emissive_color = {0.0f, 0.0f, 0.1f}; });
    const Object textured_glow = make([](Object& o) { o.material.emissive_texture = "Textures/glow.png"; });
    // Water takes precedence over glass on one material. Since traced depth is not requested
    // either, the expected result is no switch at all.
    const Object watery_glass = make([](Object& o) {
        o.material.water = true;
        o.material.thin_glass = ThinGlass{};
    });

    // Fields left out of an expected value keep their defaults. Tree selection is expected where
    // lights are present, whether it comes from the settings or from the override, and an override
    // of Power beats a Tree setting. Dynamic likewise needs hardware: the animated mesh without it
    // predicts nothing.
    struct Case {
        const char* name;
        std::vector<Object> objects;
        LightSampling lighting;
        bool hardware;
        Override selection_override;
        PredictedSwitches expected;
    } cases[] = {
        {"empty scene", {}, power, false, Override::None, {}},
        {"plain cube", {Object{}}, power, false, Override::None, {}},
        {"object box", {uv(UvMode::Box)}, power, false, Override::None, {.uv_modes = 1}},
        {"world box alpha-tested",
         {uv(UvMode::World, 0.5f)},
         power,
         false,
         Override::None,
         {.uv_modes = 2 | 8}},
        {"spherical stochastic", {stochastic_sphere}, power, false, Override::None, {.uv_modes = 4 | 8}},
        {"automatic UV alpha-tested",
         {uv(UvMode::Auto, 0.5f)},
         power,
         false,
         Override::None,
         {.uv_modes = 8}},
        {"two modes",
         {uv(UvMode::Box), uv(UvMode::Spherical)},
         power,
         false,
         Override::None,
         {.uv_modes = 5}},
        {"layered mesh", {layered_mesh}, power, false, Override::None, {.uv_modes = 16}},
        {"layered cube", {layered_cube}, power, false, Override::None, {}},
        {"hidden and decal UV",
         {hidden(uv(UvMode::Box)), as_decal(uv(UvMode::World))},
         power,
         false,
         Override::None,
         {.uv_modes = kUvDecals}},
        {"hidden decal", {hidden(as_decal(Object{}))}, power, false, Override::None, {}},
        {"hero image, hidden too",
         {hidden(hero("Textures/a.png"))},
         power,
         false,
         Override::None,
         {.uv_modes = kUvSecondArrays}},
        {"hero flag without an image", {hero(std::nullopt)}, power, false, Override::None, {}},
        {"tile blend", {blended(Object{})}, power, false, Override::None, {.uv_modes = kUvTileBlend}},
        {"hidden tile blend", {hidden(blended(Object{}))}, power, false, Override::None, {}},
        {"tile blend on water", {blended(water(false))}, power, false, Override::None, {}},
        {"tile blend, alpha-tested",
         {blended(uv(UvMode::Auto, 0.5f))},
         power,
         false,
         Override::None,
         {.uv_modes = 8}},
        {"thin glass", {glass(0.5f)}, power, false, Override::None, {.thin_glass = true}},
        {"glass without transmission", {glass(0.0f)}, power, false, Override::None, {}},
        {"glass that is water", {watery_glass}, power, false, Override::None, {}},
        {"traced water", {water(true)}, power, false, Override::None, {.traced_water = true}},
        {"water without traced depth", {water(false)}, power, false, Override::None, {}},
        {"hidden water and decal glass",
         {hidden(water(true)), as_decal(glass(1.0f))},
         power,
         false,
         Override::None,
         {.uv_modes = kUvDecals}},
        {"hidden light, hidden glass",
         {hidden(light()), hidden(glass(1.0f))},
         power,
         false,
         Override::None,
         {.lights_present = true, .authored_only = true}},
        {"emission only, sampling off", {glowing}, no_emissive_sampling, false, Override::None, {}},
        {"emission", {glowing}, power, false, Override::None, {.lights_present = true}},
        {"emissive colour", {tinted_glow}, power, false, Override::None, {.lights_present = true}},
        {"emissive texture", {textured_glow}, power, false, Override::None, {.lights_present = true}},
        {"light and emission", {light(), glowing}, power, false, Override::None, {.lights_present = true}},
        {"light, sampling off",
         {light(), glowing},
         no_emissive_sampling,
         false,
         Override::None,
         {.lights_present = true, .authored_only = true}},
        {"tree",
         {light()},
         tree,
         false,
         Override::None,
         {.lights_present = true, .tree = true, .authored_only = true}},
        {"tree without lights", {Object{}}, tree, false, Override::None, {}},
        {"override power",
         {light()},
         tree,
         false,
         Override::Power,
         {.lights_present = true, .authored_only = true}},
        {"override tree", {glowing}, power, false, Override::Tree, {.lights_present = true, .tree = true}},
        {"override without lights", {}, power, false, Override::Tree, {}},
        {"hardware", {Object{}}, power, true, Override::None, {.hardware = true}},
        {"animated mesh",
         {hidden(animated_mesh)},
         power,
         true,
         Override::None,
         {.hardware = true, .dynamic = true}},
        {"animated mesh without hardware", {animated_mesh}, power, false, Override::None, {}},
        {"animated cube", {animated_cube}, power, true, Override::None, {.hardware = true}},
    };
    // The whole struct is compared, so a switch that is predicted but not listed in the case fails
    // just as a missing one does.
    for (const auto& c : cases)
        EXPECT_EQ(predict_switches(c.objects, c.lighting, c.hardware, c.selection_override), c.expected)
            << c.name;
}

// A key packs one switch per byte. Reading from the top: UV modes, authored-only, tree, traced
// water, thin glass, shared primary, then two bytes for hardware and dynamic. For example uv_modes
// 3 with glass and traced water gives 0x03'00'00'01'01'00'00'00.
TEST(PipelinePrewarm, StepsAndKeys) {
    // Has no lights, so the steps must choose the table without light sampling. Its two light
    // bytes are 0, which makes the tracing and display keys identical when primaries are not
    // shared.
    const PredictedSwitches unlit{.uv_modes = 3, .thin_glass = true, .traced_water = true};
    // Sets both light bytes at once although the prediction would pair authored_only and tree from
    // separate settings; this gives the display steps something to clear. The trace key starts
    // 05'01'01, the display key 05'00'00.
    const PredictedSwitches lit{.uv_modes = 5,
                                .thin_glass = true,
                                .hardware = true,
                                .dynamic = true,
                                .lights_present = true,
                                .tree = true,
                                .authored_only = true};
    using T = PrewarmTable;
    // The shared primary byte is expected with reconstruction and more than one sample: 2 samples
    // set it, 1 sample does not, and 4 samples without reconstruction do not. It belongs to the
    // trace step, so the inputs and present keys keep it at 0.
    struct Case {
        const char* name;
        PredictedSwitches switches;
        bool ray_reconstruction;
        uint32_t samples;
        std::vector<PrewarmStep> expected;
    } cases[] = {
        {"nothing", {}, false, 1, {{T::PathTracerWithoutLightSampling, 0}, {T::DenoiseAndDisplay, 0}}},
        {"without lights",
         unlit,
         false,
         4,
         {{T::PathTracerWithoutLightSampling, 0x03'00'00'01'01'00'00'00},
          {T::DenoiseAndDisplay, 0x03'00'00'01'01'00'00'00}}},
        {"with lights",
         lit,
         false,
         4,
         {{T::PathTracer, 0x05'01'01'00'01'00'01'01}, {T::DenoiseAndDisplay, 0x05'00'00'00'01'00'01'01}}},
        {"reconstruction, one sample",
         lit,
         true,
         1,
         {{T::RrTrace, 0x05'01'01'00'01'00'01'01},
          {T::RrInputs, 0x05'00'00'00'01'00'01'01},
          {T::RrPresent, 0x05'00'00'00'01'00'01'01}}},
        {"reconstruction, shared primary",
         lit,
         true,
         2,
         {{T::RrTrace, 0x05'01'01'00'01'01'01'01},
          {T::RrInputs, 0x05'00'00'00'01'00'01'01},
          {T::RrPresent, 0x05'00'00'00'01'00'01'01}}},
        {"reconstruction without lights",
         unlit,
         true,
         2,
         {{T::RrTraceWithoutLightSampling, 0x03'00'00'01'01'01'00'00},
          {T::RrInputs, 0x03'00'00'01'01'00'00'00},
          {T::RrPresent, 0x03'00'00'01'01'00'00'00}}},
    };
    // The order of steps is part of the contract: tracing comes first, then what consumes it. The
    // comparison is therefore by index and not by set.
    for (const auto& c : cases) {
        const auto steps = prewarm_steps(c.switches, c.ray_reconstruction, c.samples);
        // The size check has to stop the test, because the loop below indexes expected by the
        // position in steps.
        ASSERT_EQ(steps.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].table, c.expected[i].table) << c.name << " step " << i;
            EXPECT_EQ(steps[i].key, c.expected[i].key)
                << c.name << " step " << i << std::hex << " key " << steps[i].key;
        }
    }
}

// The renderer's path-tracer tables on the recording device; every compile after construction is
// in `compiled()`.
class PrewarmOnRecordingDevice : public ::testing::Test {
protected:
    // The recording device compiles nothing, so plain made-up ids serve for the layout and the
    // module. The label is what later tells in compiled() which table a pipeline came from.
    std::shared_ptr<PipelineVariants> table(const char* label, const char* entry) {
        return PipelineVariants::create(device_, {1}, {2}, label, entry, false, {});
    }

    // Both tracer tables use the same entry point and differ in their label, which is how a test
    // sees which one the prewarm picked. Calling this again builds new tables and moves the mark
    // that compiled() starts from.
    PrewarmTables tables() {
        PrewarmTables t;
        t.path_tracer = table("Path tracer", "trace_main");
        t.path_tracer_without_light_sampling = table("Path tracer without light sampling", "trace_main");
        t.denoise_and_display = table("Path trace denoise and display", "present_main");
        // Taken last, after the three tables exist, so that whatever their construction logged is
        // not mistaken for work of the prewarm. A test that builds further tables has to set the
        // mark again.
        constructed_ = device_.log().size();
        return t;
    }

    // (label, constants) of the pipelines compiled since the tables were built.
    std::vector<std::pair<std::string, Constants>> sorted_compiled() {
        // Two uploads may run on one thread or on two, depending on whether the first has
        // finished, so the order of their compiles is not fixed. Sorting by label and then
        // constants makes the result comparable; a list to compare with must be written in that
        // same order.
        auto out = compiled();
        std::sort(out.begin(), out.end());
        return out;
    }
    // What the prewarms of the glass-and-light scene and then the world-UV scene compile, sorted.
    const std::vector<std::pair<std::string, Constants>> kGlassAndWorldUvVariants = {
        {"Path trace denoise and display", {{"THIN_GLASS", 1}}},
        {"Path trace denoise and display", {{"UV_MODES", 2}}},
        {"Path tracer", {{"THIN_GLASS", 1}, {"LIGHT_AUTHORED_ONLY", 1}}},
        {"Path tracer without light sampling", {{"UV_MODES", 2}}},
    };
    // Walks the log from its start and not from the mark, since the id of a pipeline follows from
    // how many creations came before it. With three creations in front of the mark, the first one
    // after it has id 4.
    std::vector<std::pair<std::string, Constants>> compiled() {
        std::vector<std::pair<std::string, Constants>> out;
        const auto log = device_.log();
        // Ids count from 1 in creation order, one per logged creation; dropped tables log the
        // destruction of their variants, which takes no id.
        uint32_t id = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            // Skipped before the id is advanced: counting a destruction would shift the ids that
            // follow and fetch the description of the wrong pipeline.
            if (log[i].starts_with("destroy ")) continue;
            ++id;
            // The id has already been advanced here, so creations before the mark still count
            // towards it even though they are not reported.
            if (i < constructed_) continue;
            const std::string prefix = "create_compute_pipeline ";
            // A non-fatal check, because GoogleTest's ASSERT macros return without a value and
            // cannot be used in a function that returns one.
            EXPECT_TRUE(log[i].starts_with(prefix)) << log[i];
            const auto& desc = device_.compute_pipeline(gpu::ComputePipeline{id});
            out.emplace_back(desc.label, desc.constants);
        }
        return out;
    }

    // Stands in for the spawn function and fails with EAGAIN, the error the system gives when a
    // thread cannot be created for lack of resources. The body it is handed is not run.
    static Result<NamedThread> failing_start(std::string, std::function<void()>) { return os_error(EAGAIN); }

    // As a fixture member it outlives the prewarms and tables local to a test, so their
    // destruction can still be logged and the log read afterwards.
    gpu::RecordingDevice device_;
    size_t constructed_ = 0;
    const std::vector<Object> glass_and_light_ = {glass(1.0f), light()};
};

// The first scene has an authored light and glass, giving a tracer and a display variant; the
// second has no light and World mapping, giving the lean tracer and another display variant. The
// light constant shows up in the tracer's list and not in the display's.
TEST_F(PrewarmOnRecordingDevice, CompilesThePredictedVariants) {
    {
        PipelinePrewarm prewarm(tables());
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, env_of({}));
        prewarm.prewarm(scene_of({uv(UvMode::World)}), RendererSettings{}, false, env_of({}));
        // Dropping the prewarm stops its threads: let them finish first.
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "both prewarm threads"));
    }
    EXPECT_EQ(sorted_compiled(), kGlassAndWorldUvVariants);
}

// The reconstruction tables come from a function that may block. The test holds that function at a
// gate to show that the wait happens on the prewarm thread, and that the upload call returns
// meanwhile.
TEST_F(PrewarmOnRecordingDevice, ReconstructionWaitsForItsPipelines) {
    std::promise<void> ready;
    std::shared_future<void> gate = ready.get_future().share();
    PrewarmTables t = tables();
    RayReconstructionTables rr{table("rr_trace_main", "rr_trace_main"),
                               table("rr_trace_main without light sampling", "rr_trace_main"),
                               table("rr_inputs_main", "rr_inputs_main"),
                               table("rr_present_main", "rr_present_main")};
    // The four tables above were built after tables() set its mark, so it is moved past them as
    // well.
    constructed_ = device_.log().size();
    // Captures by value, so the gate and the tables stay valid on the prewarm thread independently
    // of the locals here.
    t.ray_reconstruction = [gate, rr]() -> std::optional<RayReconstructionTables> {
        gate.wait();
        return rr;
    };
    RendererSettings settings;
    settings.nvidia_denoise = true;
    // Two samples is the smallest count that shares the primary, which puts SHARED_PRIMARY into
    // the trace variant expected below.
    settings.samples_per_frame = 2;
    {
        PipelinePrewarm prewarm(t);
        prewarm.prewarm(scene_of(glass_and_light_), settings, false, env_of({}));
        // Non-fatal on purpose of control flow: returning here would skip set_value and drop the
        // prewarm while its thread still waits at the gate.
        EXPECT_TRUE(compiled().empty());
        ready.set_value();
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm thread"));
    }
    // One thread works through the steps in sequence, so the unsorted list is compared and the
    // order trace, inputs, present is checked too.
    EXPECT_EQ(compiled(),
              (std::vector<std::pair<std::string, Constants>>{
                  {"rr_trace_main", {{"SHARED_PRIMARY", 1}, {"THIN_GLASS", 1}, {"LIGHT_AUTHORED_ONLY", 1}}},
                  {"rr_inputs_main", {{"THIN_GLASS", 1}}},
                  {"rr_present_main", {{"THIN_GLASS", 1}}},
              }));
}

// Exactly the text 0 switches the prewarm off. Unset, 00 and a 0 with a leading space leave it on,
// so the value is compared as text and not parsed as a number.
TEST_F(PrewarmOnRecordingDevice, SwitchedOffByZerelPrewarm) {
    struct Case {
        std::optional<std::string> value;
        int starts;
    } cases[] = {{std::nullopt, 1}, {"0", 0}, {"00", 1}, {" 0", 1}};
    for (const auto& c : cases) {
        // Declared before the prewarm so that the counter outlives the spawn function that refers
        // to it.
        int starts = 0;
        PipelinePrewarm prewarm(tables(), [&](std::string name, std::function<void()> body) {
            ++starts;
            return NamedThread::spawn(std::move(name), std::move(body));
        });
        std::map<std::string, std::string> env;
        if (c.value) env["ZEREL_PREWARM"] = *c.value;
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, env_of(env));
        // Can be checked straight away, without waiting for idle, because the spawn function is
        // called within prewarm() on the calling thread.
        EXPECT_EQ(starts, c.starts) << c.value.value_or("unset");
    }
}

// Uploads faster than the compiles (a lowered thread on a busy machine) queue on the one running thread:
// the queued uploads' variants are compiled after it, each once, no thread is added.
TEST_F(PrewarmOnRecordingDevice, UploadsDuringACompileWaitForTheOneThread) {
    int starts = 0;
    {
        PipelinePrewarm prewarm(tables(), [&](std::string name, std::function<void()> body) {
            ++starts;
            return NamedThread::spawn(std::move(name), std::move(body));
        });
        // The delay keeps the first compile running while the other 21 uploads arrive. Without it
        // the thread could finish in between and a second start would be legitimate.
        const auto slow = env_of({{"ZEREL_COMPILE_DELAY_MS", "300"}});
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, slow);
        // These repeat the running upload's variants. They must neither add a thread nor a second
        // compile of a variant, so the final list still has four entries.
        for (int upload = 0; upload < 20; ++upload)
            prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, slow);
        prewarm.prewarm(scene_of({uv(UvMode::World)}), RendererSettings{}, false, slow);
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm thread"));
        EXPECT_EQ(starts, 1);
    }
    EXPECT_EQ(sorted_compiled(), kGlassAndWorldUvVariants);
}

// An upload queued behind a running compile and followed by another before its turn keeps its variants:
// which of them a session compiles (and a later start finds) does not depend on which upload came last.
TEST_F(PrewarmOnRecordingDevice, AnUploadBetweenTwoOthersKeepsItsVariants) {
    {
        PipelinePrewarm prewarm(tables());
        const auto slow = env_of({{"ZEREL_COMPILE_DELAY_MS", "300"}});
        // The sequence is glass, World, glass again. If the third upload replaced the queue
        // instead of joining it, the two UV_MODES 2 variants of the second would be absent from
        // the result.
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, slow);
        prewarm.prewarm(scene_of({uv(UvMode::World)}), RendererSettings{}, false, slow);
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, slow);
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm thread"));
    }
    EXPECT_EQ(sorted_compiled(), kGlassAndWorldUvVariants);
}

// The steps queued beside older ones: the newer first, then the older ones they do not repeat.
TEST(PipelinePrewarm, QueuedStepsAreMergedNotReplaced) {
    using T = PrewarmTable;
    // Two steps are the same when both table and key match. The values here overlap on purpose:
    // trace and rr share key 1, lean and display share key 2, while display and other_display
    // share a table.
    const PrewarmStep trace{T::PathTracer, 1}, lean{T::PathTracerWithoutLightSampling, 2},
        display{T::DenoiseAndDisplay, 2}, other_display{T::DenoiseAndDisplay, 3}, rr{T::RrTrace, 1};
    // In the case with one shared step, display is in both lists: it keeps its place among the
    // newer ones, and just trace is appended, giving lean, display, trace.
    struct Case {
        const char* name;
        std::vector<PrewarmStep> newer, older, merged;
    } cases[] = {
        {"nothing queued", {trace, display}, {}, {trace, display}},
        {"the same upload again", {trace, display}, {trace, display}, {trace, display}},
        {"another scene's", {trace, display}, {lean, other_display}, {trace, display, lean, other_display}},
        {"one shared", {lean, display}, {trace, display}, {lean, display, trace}},
        {"same key, other table", {trace}, {rr}, {trace, rr}},
        {"nothing newer", {}, {lean, display}, {lean, display}},
    };
    for (const Case& c : cases) EXPECT_EQ(merged_prewarm_steps(c.newer, c.older), c.merged) << c.name;
}

TEST_F(PrewarmOnRecordingDevice, AThreadThatCannotStartIsReportedAndSkipped) {
    int attempts = 0;
    {
        // The first attempt fails and later ones start a real thread, so a single prewarm object
        // goes through both the failure and the recovery.
        PipelinePrewarm prewarm(tables(), [&](std::string name, std::function<void()> body) {
            return ++attempts == 1 ? failing_start(name, body)
                                   : NamedThread::spawn(std::move(name), std::move(body));
        });
        testing::internal::CaptureStderr();
        // The failure is reported before this call returns, which lets the captured output be read
        // on the next statement. No thread is running at that point that could write to it as
        // well.
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, env_of({}));
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "ZEREL: could not start a pipeline prewarm thread: Resource temporarily unavailable (os error "
            "11)\n");
        EXPECT_TRUE(compiled().empty());
        // The program goes on, and the next material upload prewarms as usual.
        prewarm.prewarm(scene_of(glass_and_light_), RendererSettings{}, false, env_of({}));
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm thread"));
    }
    // One tracer and one display variant, the same two that a first successful upload of this
    // scene yields.
    EXPECT_EQ(compiled().size(), 2u);
}

// Path-tracer stand-ins that declare the switch constants, as the real kernels do.
constexpr const char* kTraceShader = R"(#version 460
layout(local_size_x = 8, local_size_y = 4) in;
layout(constant_id = ZEREL_CONSTANT_ID_DYNAMIC_TLAS) const bool DYNAMIC_TLAS = false;
layout(constant_id = ZEREL_CONSTANT_ID_HARDWARE_ONLY) const bool HARDWARE_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_THIN_GLASS) const bool THIN_GLASS = false;
layout(constant_id = ZEREL_CONSTANT_ID_WATER_TRACE) const bool WATER_TRACE = false;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_TREE) const bool LIGHT_TREE = false;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_AUTHORED_ONLY) const bool LIGHT_AUTHORED_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_UV_MODES) const uint UV_MODES = 0;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_SAMPLING) const bool LIGHT_SAMPLING = true;
layout(set = 0, binding = 0) buffer Out { uint words[]; };
void trace_main() {
    words[0] = uint(THIN_GLASS) + uint(WATER_TRACE) + uint(LIGHT_TREE) + uint(LIGHT_AUTHORED_ONLY) + UV_MODES +
               uint(LIGHT_SAMPLING) + uint(DYNAMIC_TLAS) + uint(HARDWARE_ONLY);
}
void present_main() { words[1] = UV_MODES + uint(THIN_GLASS) + uint(WATER_TRACE); }
)";

// Runs the prewarm with a real device and real shader compilation, where the other fixture merely
// records what is asked for.
class PrewarmOnDevice : public GpuTest {};

TEST_F(PrewarmOnDevice, CompilesThePredictedVariantsIntoTheCache) {
    // The process id keeps test processes running side by side out of each other's cache folder.
    const fs::path dir = fs::temp_directory_path() / fmt::format("zerel-prewarm-{}", getpid());
    auto file = PipelineCacheFile::open(*device_, env_of({{"ZEREL_PIPELINE_CACHE_DIR", dir.string()}}));
    ASSERT_TRUE(file);
    auto group = device_->create_bind_group_layout(
        {"trace words",
         {{.binding = 0, .stages = gpu::Stage::Compute, .type = gpu::BindingType::StorageBuffer}}});
    auto layout = device_->create_pipeline_layout({"trace", {group}});
    // One module holds both entry points, and the tables pick theirs by name. The display table
    // can therefore share the layout and module with the two tracers.
    auto module = device_->create_shader_module({"Compute path tracer", kTraceShader});
    PrewarmTables tables;
    tables.path_tracer = PipelineVariants::create(*device_, layout, module, "Path tracer", "trace_main",
                                                  false, {}, file->cache());
    // The shader's LIGHT_SAMPLING defaults to true, so this table fixes it to 0. The scene below
    // has a light, hence nothing is expected to be compiled from here.
    tables.path_tracer_without_light_sampling =
        PipelineVariants::create(*device_, layout, module, "Path tracer without light sampling", "trace_main",
                                 false, {{"LIGHT_SAMPLING", 0}}, file->cache());
    tables.denoise_and_display = PipelineVariants::create(
        *device_, layout, module, "Path trace denoise and display", "present_main", false, {}, file->cache());
    tables.cache = file;
    const Scene scene = scene_of({glass(1.0f), light(), uv(UvMode::Box)});
    // The counter is cumulative, so it is read before the prewarm and the checks compare
    // differences.
    const uint64_t before = compute_pipelines_compiled();
    {
        PipelinePrewarm prewarm(tables);
        prewarm.prewarm(scene, RendererSettings{}, false, env_of({}));
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm thread"));
    }
    // The variants must already be on disk once the prewarm is gone: the file exists and nothing
    // is waiting to be saved, without the test asking for a save.
    EXPECT_EQ(compute_pipelines_compiled() - before, 2u);
    EXPECT_TRUE(fs::exists(file->path()));
    EXPECT_FALSE(file->has_unsaved());

    // The frame then finds the variants of the scene's key compiled and valid.
    const SwitchKey key = 0x01'01'00'00'01'00'00'00;
    const gpu::ComputePipeline trace = tables.path_tracer->get(key);
    const gpu::ComputePipeline display =
        tables.denoise_and_display->get(with_byte(key, SwitchByte::LightAuthoredOnly, 0));
    // The display variant was prewarmed under a key whose light bytes are 0, so the authored-only
    // byte is cleared here to ask for that same variant.
    EXPECT_TRUE(trace);
    EXPECT_TRUE(display);
    // Still 2, which shows that both lookups were served by prewarmed variants and neither
    // compiled a new one.
    EXPECT_EQ(compute_pipelines_compiled() - before, 2u);
    // The tables hold the cache file too, through their cache member. Both references are given up
    // before the folder is removed from under it.
    tables = {};
    file.reset();
    fs::remove_all(dir);
}

// A trace shader's module with one storage buffer bound, and its lazily compiled variants.
struct TraceWords {
    gpu::Device& device;
    gpu::BindGroupLayout group_layout;
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;
    gpu::Buffer words;
    gpu::BindGroup group;

    TraceWords(gpu::Device& d, const std::string& source) : device(d) {
        group_layout = device.create_bind_group_layout(
            {"trace words",
             {{.binding = 0, .stages = gpu::Stage::Compute, .type = gpu::BindingType::StorageBuffer}}});
        layout = device.create_pipeline_layout({"trace", {group_layout}});
        module = device.create_shader_module({"Compute path tracer", source});
        words = device.create_buffer({"words", 64, gpu::BufferUsage::Storage});
        group = device.create_bind_group({"trace words", group_layout, {{0, gpu::BufferBinding{words}}}});
    }
    ~TraceWords() {
        // The group refers to the buffer, so it goes first.
        device.destroy(group);
        device.destroy(words);
    }
    // Gives a new table on each call, with no variants compiled yet. What a second table finds
    // ready can then come just from the caches, which is how the tests imitate a later process.
    std::shared_ptr<PipelineVariants> table() const {
        return PipelineVariants::lazy(device, layout, module, "Path tracer", "trace_main", false, {});
    }
};

// On a CPU device whose SPIR-V cache lacks a shader's optimised words, an awaited variant compiles
// from the quick words; the optimised code is compiled and warmed up in the background, and once that
// warm-up is marked, a later process's variant takes the optimised code.
TEST_F(PrewarmOnDevice, AnAwaitedVariantTakesTheQuickCodeUntilTheOptimisedOneIsWarmedUp) {
    if (device_->adapter().info.device_type != gpu::DeviceType::Cpu) GTEST_SKIP() << "not a CPU device";
    // A source no earlier run compiled.
    const std::string source = fmt::format("{}// {} {}\n", kTraceShader, getpid(),
                                           std::chrono::system_clock::now().time_since_epoch().count());
    const TraceWords rig(*device_, source);
    const gpu::BindGroup group = rig.group;
    const auto table = [&] { return rig.table(); };
    // Compiles the variant with key 0, meaning no switches, and waits for idle before reading its
    // description, so that the background work on the optimised code has ended as well. The
    // prewarm needs no predicted tables because the variant is passed in directly.
    const auto first_compile = [&](const std::shared_ptr<PipelineVariants>& variants) {
        PipelinePrewarm prewarm(PrewarmTables{});
        EXPECT_TRUE(prewarm.compile({{variants, 0, {group}}}, env_of({})));
        EXPECT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm threads"));
        EXPECT_TRUE(variants->ready(0));
        return variants->desc(0).value();
    };
    const gpu::ComputePipelineDesc first = first_compile(table());
    EXPECT_TRUE(first.quick_code);
    EXPECT_TRUE(gpu::glsl_cached(source, "trace_main", gpu::ShaderStage::Compute, gpu::ShaderCode::Quick));
    // The same pipeline asked for in the other code form: apart from quick_code the description
    // must stay identical, since the question is about this very shader and its constants.
    gpu::ComputePipelineDesc optimised = first;
    optimised.quick_code = false;
    EXPECT_TRUE(device_->optimised_code_at_hand(optimised)) << "compiled and warmed up in the background";
    // Depends on the earlier compile having finished its background part. The new table shares no
    // variant with the first one, so it has to pick its form from what is now cached.
    EXPECT_FALSE(first_compile(table()).quick_code) << "a later table takes the optimised code";
}

// The threads of the process called `name`.
std::vector<long> threads_named(const std::string& name) {
    std::vector<long> ids;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread may end between the listing and the read. The read then fails and the thread is
        // left out.
        if (std::getline(comm, line) && line == name) ids.push_back(std::stol(task.path().filename().string()));
    }
    return ids;
}

// A variant compiled ahead takes the code form that earlier work left in the caches, optimised before
// quick, and none is compiled where neither is: a session that never traces spends nothing on it. The
// compile runs at the process's own priority: beside busy programs a lowered one gets next to no processor.
TEST_F(PrewarmOnDevice, CompilesAheadOnlyTheCodeEarlierWorkLeftInTheCaches) {
    if (device_->adapter().info.device_type != gpu::DeviceType::Cpu) GTEST_SKIP() << "not a CPU device";
    const OwnSpirvFolder folder("ahead");
    const std::string source = fmt::format("{}// ahead {} {}\n", kTraceShader, getpid(),
                                           std::chrono::system_clock::now().time_since_epoch().count());
    const TraceWords rig(*device_, source);
    const gpu::BindGroup group = rig.group;
    const auto table = [&] { return rig.table(); };
    // What compile_ahead left for a new table: none where it compiled nothing, else the quick form or not.
    const auto ahead = [&](const std::map<std::string, std::string>& env = {}) -> std::optional<bool> {
        const std::shared_ptr<PipelineVariants> variants = table();
        PipelinePrewarm prewarm(PrewarmTables{});
        prewarm.compile_ahead({{variants, 0, {}}}, env_of(env));
        EXPECT_TRUE(eventually([&] { return prewarm.idle(); }, "the compile ahead"));
        if (!variants->compiled(0)) return std::nullopt;
        EXPECT_TRUE(variants->ready(0));
        return variants->desc(0)->quick_code;
    };
    EXPECT_EQ(ahead(), std::nullopt) << "nothing in the caches yet";

    // Collects the .warm files of the cache folder. A folder that does not exist yet gives an
    // empty set, not an exception.
    const auto marks = [] {
        std::set<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(gpu::spirv_cache_folder(), error))
            if (entry.path().extension() == ".warm") found.insert(entry.path());
        return found;
    };
    // Taken before the compile below, so that the marks it adds can be told from those already
    // there.
    const std::set<fs::path> before = marks();
    {
        // A frame's compile: the quick code, and the optimised code warmed up in the background.
        PipelinePrewarm prewarm(PrewarmTables{});
        EXPECT_TRUE(prewarm.compile({{table(), 0, {group}}}, env_of({})));
        ASSERT_TRUE(eventually([&] { return prewarm.idle(); }, "the prewarm threads"));
    }
    EXPECT_EQ(ahead(), false) << "the optimised code";

    // Overwrites the new marks except those of the quick form. Opening the stream truncates the
    // file, so the mark still exists but its content no longer holds, and the choice has to fall
    // back to the quick code.
    for (const fs::path& mark : marks())
        if (!before.contains(mark) && !mark.filename().string().starts_with("driver-quick-"))
            std::ofstream(mark) << "damaged";
    EXPECT_EQ(ahead(), true) << "the quick code, where the optimised one's mark is damaged";

    {
        // The compile delay holds the compile ahead: it runs as the test's own thread does, and a
        // frame's compile of the same variant leaves it to that thread.
        const std::shared_ptr<PipelineVariants> variants = table();
        PipelinePrewarm prewarm(PrewarmTables{});
        // A delay of a minute keeps the thread alive and its variant uncompiled while the checks
        // below look at both.
        prewarm.compile_ahead({{variants, 0, {}}}, env_of({{"ZEREL_COMPILE_DELAY_MS", "60000"}}));
        std::vector<long> threads;
        // The predicate stores the list it found, so the thread ids of the successful attempt are
        // still at hand after the wait.
        ASSERT_TRUE(eventually([&] { return !(threads = threads_named(kPrewarmThreadName)).empty(); },
                               "the compile ahead's thread"));
        for (const long id : threads) {
            // On Linux both calls accept a thread id, and 0 stands for the calling thread, so the
            // compile thread is compared with the test's own. The nice value is kept per thread
            // there, which makes the second check meaningful.
            EXPECT_EQ(::sched_getscheduler(static_cast<pid_t>(id)), ::sched_getscheduler(0));
            EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(id)), ::getpriority(PRIO_PROCESS, 0));
        }
        // The call succeeds although another thread has the variant in hand. It still counts as
        // uncompiled afterwards, because the holder is waiting out its delay and this call did not
        // compile it in its place.
        EXPECT_TRUE(prewarm.compile({{variants, 0, {group}}}, env_of({})));
        EXPECT_FALSE(variants->compiled(0)) << "the variant is the compile ahead's, not compiled twice";
    }  // dropping the prewarm leaves the delay at once
}

}  // namespace
}  // namespace zerel::test
