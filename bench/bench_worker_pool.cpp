// Costs of the worker pool itself: a walk whose pieces do next to nothing
// (the hand-off, wake-up and completion of one walk), and a walk of
// compute-bound pieces, both started from a thread outside the pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/thread/worker_pool.h"

namespace {

using namespace zerel;

// range(0): items; range(1): pool threads.
void BM_EmptyWalk(benchmark::State& state) {
    auto pool = build_worker_pool(static_cast<uint64_t>(state.range(1))).value();
    const size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        pool->parallel_for(count, 64,
                           [](size_t begin, size_t end) { benchmark::DoNotOptimize(begin + end); });
    }
}
BENCHMARK(BM_EmptyWalk)
    ->Args({128, 4})
    ->Args({4096, 4})
    ->Args({4096, 8})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// About 60 ns of arithmetic per item, as the dynamics step spends on a sphere.
void BM_ComputeWalk(benchmark::State& state) {
    auto pool = build_worker_pool(static_cast<uint64_t>(state.range(1))).value();
    std::vector<float> values(static_cast<size_t>(state.range(0)), 1.0f);
    for (auto _ : state) {
        pool->parallel_for(values.size(), 64, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                float v = values[i];
                for (int k = 0; k < 4; ++k) v = std::sin(v) + std::cos(v);
                values[i] = v;
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeWalk)
    ->Args({4096, 1})
    ->Args({4096, 4})
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
