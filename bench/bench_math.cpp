// Costs of the math that picking, hierarchy edits and frame preparation run per
// object: local matrices, decomposition, inversion, shape tests, camera matrices.
#include <benchmark/benchmark.h>

#include "core/math/affine.h"
#include "core/math/orbit_camera.h"
#include "core/math/ray.h"

namespace {

using namespace zerel;

const Trs kTrs{{1, 2, 3}, {10, 20, 30}, {2, 3, 4}};

void BM_TrsMatrix(benchmark::State& state) {
    Trs trs = kTrs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trs);
        benchmark::DoNotOptimize(trs_matrix(trs));
    }
}
BENCHMARK(BM_TrsMatrix);

void BM_DecomposeTrs(benchmark::State& state) {
    Mat4 m = trs_matrix(kTrs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(decompose_trs(m));
    }
}
BENCHMARK(BM_DecomposeTrs);

void BM_Inverse(benchmark::State& state) {
    Mat4 m = trs_matrix(kTrs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(inverse(m));
    }
}
BENCHMARK(BM_Inverse);

// One shape test of picking: inverse, local ray, slab test.
void BM_PickOneBox(benchmark::State& state) {
    Mat4 m = trs_matrix(kTrs);
    const Ray ray{{0, 0, -10}, {0.1f, 0.2f, 1}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        const Ray local = local_ray(m, ray);
        benchmark::DoNotOptimize(ray_aabb(local.origin, local.direction, Aabb::unit().min, Aabb::unit().max));
    }
}
BENCHMARK(BM_PickOneBox);

void BM_ViewProjection(benchmark::State& state) {
    OrbitCamera camera{{1, 2, 3}, 0.4f, 0.2f, 7.0f, 60.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera);
        benchmark::DoNotOptimize(camera.view_projection(1.5f));
    }
}
BENCHMARK(BM_ViewProjection);

}  // namespace

BENCHMARK_MAIN();
