// GPU particles on lavapipe: one frame step of 256 emitters over the full 65,536-slot pool (spawn,
// integration, culling, the ray list and the alpha sort), and the CPU build of the emitter records.
#include <benchmark/benchmark.h>

#include "bench/lavapipe_renderer.h"

#include "render/device/device_config.h"
#include "render/particles/particle_system.h"
#include "render/renderer/renderer.h"

namespace {

using namespace zerel;
using namespace zerel::render;

using bench::kNoCache;
using bench::LavapipeRenderer;

// 256 emitters of 256 slots each, every fourth alpha-blended, a few with ray records.
std::shared_ptr<const EffectSnapshot> full_pool(double time) {
    auto entries = std::make_shared<std::vector<EffectEmitterRecord>>();
    for (uint32_t i = 0; i < kEmitterCapacity; ++i) {
        auto e = std::make_shared<ParticleEmitter>();
        e->burst = 256;
        e->rate = 2000.0f;
        e->lifetime = {0.5f, 4.0f};
        e->size = {0.2f, 0.6f};
        e->radius = 1.0f;
        e->velocity = {0.0f, 2.0f, 0.0f};
        e->velocity_spread = {1.0f, 1.0f, 1.0f};
        e->gravity = {0.0f, -9.8f, 0.0f};
        e->color_start = e->color_end = {1.0f, 0.6f, 0.2f, 0.8f};
        e->blend = i % 4 == 0 ? ParticleBlend::Alpha : ParticleBlend::Additive;
        e->secondary_visible = i % 32 == 0;
        e->collision = ParticleCollisionPlane{{0.0f, 1.0f, 0.0f}, -2.0f, 0.4f, 0.1f};
        EffectEmitterRecord r;
        r.slot = i;
        r.start = i * 256;
        r.end = r.start + 256;
        r.generation = i + 1;
        r.seed = i * 2654435761u;
        r.emitter = e;
        r.world = Mat4::translation(
            {static_cast<float>(i % 16) * 2.0f - 16.0f, 0.0f, static_cast<float>(i / 16) * 2.0f - 16.0f});
        entries->push_back(r);
    }
    auto s = std::make_shared<EffectSnapshot>();
    s->emitters = entries;
    s->runtime_generation = 1;
    s->time = time;
    return s;
}

// Record, submit and wait for one particle step at 120 Hz.
void BM_ParticleStep256Emitters65536Slots(benchmark::State& state) {
    LavapipeRenderer lp;
    if (!lp.build()) {
        state.SkipWithError("no lavapipe device");
        return;
    }
    ParticleSystem system;
    const OrbitCamera camera{{0, 0, 0}, 0.6f, 0.35f, 40.0f, 60.0f};
    const ParticleViewInputs view = particle_view_for(camera, 1280, 720);
    double time = 0.0;
    for (auto _ : state) {
        time += 1.0 / 120.0;
        system.accept_snapshot(full_pool(time));
        gpu::CommandEncoder encoder("particle step");
        system.record(*lp.device, encoder, lp.renderer->particles, view, {}, time);
        const auto index = lp.device->submit({std::move(encoder).finish()});
        lp.device->poll(gpu::PollMode::Wait, index);
    }
    lp.renderer.reset();
}
BENCHMARK(BM_ParticleStep256Emitters65536Slots)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU side of a frame: 256 emitter records with the ray-record reservation.
void BM_EmitterRecords256(benchmark::State& state) {
    const auto snapshot = full_pool(1.0);
    for (auto _ : state) benchmark::DoNotOptimize(build_emitter_records(*snapshot, {}, {0, 5, 40}));
}
BENCHMARK(BM_EmitterRecords256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
