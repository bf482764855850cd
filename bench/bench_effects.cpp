// Costs of effects and animation: one step of the effect runtime (advance and
// snapshot) holding 256 emitters over 65,536 particles of storage, attached
// to moving entities; the spawn bookkeeping of a full command buffer; and
// skinning a 100,000-vertex mesh part with four influences per vertex.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/animation/skinning.h"
#include "core/effects/effect_runtime.h"
#include "core/model/model_validation.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"

namespace {

using namespace zerel;

// Makes a template whose first emitter has no duration, so that it does not end while the steps
// are timed. The asset is const and shared, so instances need no copy of it.
std::shared_ptr<const EffectAsset> endless_effect(uint32_t capacity) {
    EffectAsset asset = EffectAsset::make_default();
    asset.emitters[0].capacity = capacity;
    asset.emitters[0].duration.reset();
    return std::make_shared<const EffectAsset>(asset);
}

// Gives ids 1 to count, one unit apart along x and each with a different rotation about y.
// full_runtime needs at least ids 1 to 256.
Scene entities(int count) {
    Scene scene = empty_scene();
    for (int i = 0; i < count; ++i) {
        Object object;
        object.id = static_cast<uint32_t>(i + 1);
        object.transform.position = {float(i), 0, 0};
        object.transform.rotation = {0, float(i), 0};
        scene.objects.push_back(object);
    }
    return scene;
}

// 256 instances of one 256-particle emitter each, all attached.
EffectRuntime full_runtime(const Scene& scene) {
    // The template is registered under id 1 before any spawn command refers to that id.
    EffectRuntime runtime;
    (void)runtime.register_template(1, endless_effect(256));
    // Sends the spawns as two buffers of 128: keys 1 to 128, then 129 to 256.
    for (uint32_t first = 1; first <= 256; first += 128) {
        std::vector<EffectCommand> buffer;
        for (uint32_t key = first; key < first + 128; ++key) {
            EffectCommand spawn;
            spawn.template_id = 1;
            spawn.key = key;
            // Uses the key as the entity id too, so each instance is attached to an entity of its
            // own.
            spawn.entity = key;
            buffer.push_back(spawn);
        }
        if (!runtime.apply_commands(buffer, scene).ok()) std::abort();
    }
    return runtime;
}

void BM_EffectStep256Emitters(benchmark::State& state) {
    Scene scene = entities(256);
    EffectRuntime runtime = full_runtime(scene);
    // Stops the run if an emitter is missing, since timings of a smaller load would mislead.
    if (runtime.snapshot().emitters->size() != 256) std::abort();
    double time = 0.0;
    for (auto _ : state) {
        // advance takes the total time and not the length of a step, so the value has to keep
        // growing, here by a sixtieth of a second.
        time += 1.0 / 60.0;
        // Moves the first entity at each step; the other 255 stay where they are.
        scene.objects[0].transform.position.y = float(time);
        if (!runtime.advance(time, scene).ok()) std::abort();
        benchmark::DoNotOptimize(runtime.snapshot());
    }
}
BENCHMARK(BM_EffectStep256Emitters);

// Filling all 256 slots and 65,536 particles from an empty runtime.
void BM_EffectSpawn256Emitters(benchmark::State& state) {
    const Scene scene = entities(256);
    // The runtime is built inside the timing, while the scene is made once outside it.
    for (auto _ : state) benchmark::DoNotOptimize(full_runtime(scene));
}
BENCHMARK(BM_EffectSpawn256Emitters);

constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One part of `vertices` vertices skinned to 32 joints of a chain, with a
// looping clip turning every joint.
ModelAsset skinned_model(size_t vertices) {
    constexpr size_t kJoints = 32;
    ModelAsset model;
    MeshPart part;
    part.name = "body";
    for (size_t v = 0; v < vertices; ++v) {
        MeshVertex vertex;
        // Heights repeat every 32 vertices to match the joints: vertex 33 lies at 0.1, level with
        // joint 1.
        vertex.position = {std::sin(float(v)), float(v % kJoints) * 0.1f, std::cos(float(v))};
        part.vertices.push_back(vertex);
    }
    // Uses each vertex at most once and stops while three remain: 100,000 vertices give 33,333
    // triangles, and the last vertex belongs to none.
    for (uint32_t i = 0; i + 2 < vertices; i += 3) part.indices.insert(part.indices.end(), {i, i + 1, i + 2});
    ModelRig rig;
    Skin skin;
    AnimationClip clip{"sway", 1.0f, {}};
    for (size_t j = 0; j < kJoints; ++j) {
        RigNode node;
        node.translation = {0, j == 0 ? 0.0f : 0.1f, 0};
        // A parent has a lower index than its child, and joint 0 is the root with no parent.
        if (j > 0) node.parent = j - 1;
        rig.nodes.push_back(node);
        Matrix4 inverse_bind = kIdentity;
        // Undoes the joint's rest position. Each joint stands 0.1 above its parent, so joint 3
        // rests at 0.3 and its inverse moves by -0.3 in y. Change this together with the node
        // translation above.
        inverse_bind[13] = -0.1f * float(j);
        skin.joints.push_back(j);
        skin.inverse_bind.push_back(inverse_bind);
        // Two keys, at 0 and 1 second: no rotation, then 0.1 radians about z, as a quaternion
        // stores the sine and cosine of half the angle.
        clip.tracks.push_back(AnimationTrack{j,
                                             TrackProperty::Rotation,
                                             TrackInterpolation::Linear,
                                             {0, 1},
                                             {{0, 0, 0, 1}, {0, 0, std::sin(0.05f), std::cos(0.05f)}}});
    }
    PartRig part_rig{0, 0, kIdentity, {}, {}};
    for (size_t v = 0; v < vertices; ++v) {
        const uint16_t j = uint16_t(v % kJoints);
        // Four neighbouring joints, wrapping at the end of the chain: vertex 30 uses 30, 31, 0 and
        // 1.
        part_rig.joints.push_back(
            {j, uint16_t((j + 1) % kJoints), uint16_t((j + 2) % kJoints), uint16_t((j + 3) % kJoints)});
        // The four weights add up to 1, so a vertex is a true average of its joints' results.
        part_rig.weights.push_back({0.4f, 0.3f, 0.2f, 0.1f});
    }
    rig.skins = {skin};
    rig.parts = {part_rig};
    rig.clips = {clip};
    model.parts = {part};
    model.rig = rig;
    return model;
}

void BM_Skin100kVertices(benchmark::State& state) {
    const ModelAsset model = skinned_model(100000);
    // Checked once before the loop, so a mistake in the built model shows up here and not as a
    // failed step.
    if (!validate_model_asset(model).ok()) std::abort();
    float time = 0.0f;
    for (auto _ : state) {
        // Runs on past the clip's one second without being wrapped here.
        time += 1.0f / 60.0f;
        Result<MeshPart> part = animate_mesh_part(model, 0, AnimationState{0, time, 1.0f, true, true});
        if (!part.ok()) std::abort();
        benchmark::DoNotOptimize(part);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Skin100kVertices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
