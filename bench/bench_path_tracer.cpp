// Path tracer ray casts: rays per second of the software walk on the CPU (the port that checks the
// GPU kernel) and rays per CPU second of the GPU kernel's walk on lavapipe, casting the same rays
// through the same records: closest-hit, shadow and camera queries over boxes, spheres and meshes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/lavapipe_renderer.h"
#include "core/math/matrix.h"
#include "render/renderer/ray_traversal.h"
#include "render/tests/pt_traversal_rig.h"

namespace {

using namespace zerel;

// A latitude-longitude ball of 2 × rows × columns triangles, radius 0.5.
std::vector<Vec3> ball(int rows, int columns) {
    std::vector<Vec3> corners;
    const auto at = [&](int i, int j) {
        const float theta = 3.14159265f * float(i) / float(rows),
                    phi = 6.2831853f * float(j) / float(columns);
        return Vec3{0.5f * std::sin(theta) * std::cos(phi), 0.5f * std::cos(theta),
                    0.5f * std::sin(theta) * std::sin(phi)};
    };
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            corners.insert(corners.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j),
                                           at(i + 1, j + 1), at(i + 1, j)});
    return corners;
}

// 400 boxes, spheres and balls of 4,096 triangles, built by the ray-cast rig of the render tests so
// that the GPU kernel and the CPU port walk the same records and trees.
struct BenchScene {
    test::TraversalRig rig;
    render::TraversalScene scene;

    BenchScene() {
        const uint32_t mesh = rig.add_mesh(ball(32, 64));
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 400; ++i) {
            const float s = 0.3f + unit(random) * 2.0f;
            Mat4 model =
                Mat4::translation({unit(random) * 60 - 30, unit(random) * 6, unit(random) * 60 - 30});
            model.columns[0].x = model.columns[1].y = model.columns[2].z = s;
            if (i % 3 == 2)
                rig.add_mesh_object(mesh, model);
            else
                rig.add_object(float(i % 3), model);
        }
        rig.finish();
        scene = rig.scene();
    }
};

// The rays both walks cast: 65,536 from random points in random directions (the incoherent bounces
// and shadow rays of a path), or a 256 × 256 pinhole view over the field, row by row, so that
// neighbouring invocations trace neighbouring pixels as a traced frame's camera rays do.
enum class RaySet { Random, Camera };
constexpr uint32_t kViewSide = 256;

std::vector<test::CastRay> rays(RaySet set, test::CastKind kind) {
    std::vector<test::CastRay> out;
    if (set == RaySet::Camera) {
        const Vec3 eye{0.0f, 4.0f, -45.0f};
        for (uint32_t y = 0; y < kViewSide; ++y)
            for (uint32_t x = 0; x < kViewSide; ++x) {
                const float u = (float(x) + 0.5f) / float(kViewSide) - 0.5f,
                            v = 0.5f - (float(y) + 0.5f) / float(kViewSide);
                out.push_back({eye, 1000.0f, normalize(Vec3{u, v * 0.6f - 0.05f, 1.0f}), kind});
            }
        return out;
    }
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 1 << 16; ++i) {
        const Vec3 origin{unit(random) * 60 - 30, 0.5f + unit(random) * 6, unit(random) * 60 - 30};
        out.push_back({origin, 1000.0f, normalize(Vec3{gauss(random), gauss(random), gauss(random)}), kind});
    }
    return out;
}

void cast_on_port(render::RayTraversal& traversal, const test::CastRay& ray) {
    if (ray.kind == test::CastKind::Occluded)
        benchmark::DoNotOptimize(traversal.trace_occluded(ray.origin, ray.direction, ray.maximum));
    else
        benchmark::DoNotOptimize(traversal.trace_scene(
            ray.origin, ray.direction, ray.maximum,
            ray.kind == test::CastKind::Camera ? render::kCameraRays : render::kSecondaryRays));
}

// The CPU port on one thread.
void BM_CpuPort(benchmark::State& state, RaySet set, test::CastKind kind) {
    const BenchScene scene;
    const auto batch = rays(set, kind);
    render::RayTraversal traversal(scene.scene);
    size_t i = 0;
    for (auto _ : state) cast_on_port(traversal, batch[i++ % batch.size()]);
    state.counters["rays/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The traversal kernel on lavapipe casting the same rays through the same records, the whole batch
// a dispatch: rays per second of the process's CPU time (lavapipe's threads are the process's), to
// set beside the CPU port's rays per second on one thread. The trees and the geometry are read as
// storage buffers, or as texel buffers as the renderer reads them on a CPU device. The kernel holds
// the one walk its batch takes, as a renderer kernel holds those of its call sites.
void BM_GpuKernel(benchmark::State& state, RaySet set, test::CastKind kind,
                  test::SceneReads reads = test::SceneReads::Storage) {
    bench::LavapipeRenderer lavapipe;
    if (!lavapipe.open_device()) return state.SkipWithError("no lavapipe device");
    const BenchScene scene;
    test::GpuCaster caster(*lavapipe.device, scene.rig, reads, kind);
    if (!caster.ready()) return state.SkipWithError("the cast kernel did not compile");
    const auto batch = rays(set, kind);
    caster.cast(batch);  // the first dispatch pays for lavapipe's compile
    // Each cast is followed by the same batch through the CPU port on this thread, outside the
    // timed part: the kernel's rate as a share of the port's then compares the two in the same
    // moments of the machine, whose load swings the port's rate from run to run.
    render::RayTraversal traversal(scene.scene);
    double kernel_seconds = 0.0, port_seconds = 0.0;
    for (auto _ : state) {
        const double began = process_cpu_seconds();
        benchmark::DoNotOptimize(caster.cast(batch));
        const double cast_end = process_cpu_seconds();
        state.PauseTiming();
        for (const test::CastRay& ray : batch) cast_on_port(traversal, ray);
        port_seconds += process_cpu_seconds() - cast_end;
        kernel_seconds += cast_end - began;
        state.ResumeTiming();
    }
    const double rays_cast = double(state.iterations()) * double(batch.size());
    state.counters["rays/cpu_s"] = rays_cast / kernel_seconds;
    state.counters["rays/s"] = benchmark::Counter(rays_cast, benchmark::Counter::kIsRate);
    state.counters["port_rays/s"] = rays_cast / port_seconds;
    state.counters["of_cpu_port"] = port_seconds / kernel_seconds;
}

BENCHMARK_CAPTURE(BM_CpuPort, ClosestHit, RaySet::Random, test::CastKind::Secondary);
BENCHMARK_CAPTURE(BM_CpuPort, Occluded, RaySet::Random, test::CastKind::Occluded);
BENCHMARK_CAPTURE(BM_CpuPort, CameraHit, RaySet::Camera, test::CastKind::Camera);
BENCHMARK_CAPTURE(BM_GpuKernel, ClosestHit, RaySet::Random, test::CastKind::Secondary)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GpuKernel, Occluded, RaySet::Random, test::CastKind::Occluded)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GpuKernel, CameraHit, RaySet::Camera, test::CastKind::Camera)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GpuKernel, ClosestHitTexels, RaySet::Random, test::CastKind::Secondary,
                  test::SceneReads::Texels)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GpuKernel, OccludedTexels, RaySet::Random, test::CastKind::Occluded,
                  test::SceneReads::Texels)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GpuKernel, CameraHitTexels, RaySet::Camera, test::CastKind::Camera,
                  test::SceneReads::Texels)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
