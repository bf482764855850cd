// The raster frame's CPU work: the instance order of 10,000 records with levels of detail, and
// the transient-light blocks from 40 effect lights and 200 authored lights.
#include <benchmark/benchmark.h>

#include <random>

#include "render/renderer/raster_order.h"
#include "render/renderer/transient_lights.h"

namespace {

using namespace zerel;
using namespace zerel::render;

void BM_RasterInstanceOrder(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<DrawSpan> draws;
    for (uint32_t first = 0; first < n; first += 100) draws.push_back({first, std::min(first + 100, n)});
    std::vector<uint8_t> levels(n);
    std::mt19937 random(7);
    for (uint8_t& l : levels) l = static_cast<uint8_t>(random() % 4);
    for (auto _ : state) benchmark::DoNotOptimize(raster_instance_order(n, draws, levels));
}
BENCHMARK(BM_RasterInstanceOrder)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_TransientLights(benchmark::State& state) {
    std::vector<EffectLightRecord> effect(40);
    std::vector<AuthoredLight> authored(200);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    for (size_t i = 0; i < effect.size(); ++i) {
        effect[i].generation = i + 1;
        effect[i].position = {spread(random), spread(random), spread(random)};
        effect[i].light.intensity = 2.0f;
        effect[i].light.radius = 5.0f;
        effect[i].light.lifetime = 10.0f;
        effect[i].light.importance = 1.0f;
    }
    for (AuthoredLight& a : authored) a.position = {spread(random), spread(random), spread(random)};
    const std::map<uint64_t, double> starts;
    for (auto _ : state) {
        const auto selected = select_effect_lights(effect_light_candidates(effect, starts, 1.0, {}));
        benchmark::DoNotOptimize(build_transient_lights(selected, authored, {}, false));
    }
}
BENCHMARK(BM_TransientLights)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
