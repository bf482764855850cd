// Path tracer ray casts: rays per second of the software walk on the CPU (the port that checks the
// GPU kernel), rays per CPU second of the GPU kernel's walk on lavapipe, casting the same rays
// through the same records: closest-hit, shadow and camera queries over boxes, spheres and meshes;
// and Embree's rays per CPU second on the same field and rays, which the summary sets beside the
// kernel's. Both run in one process on the cores it is given, e.g.
//   taskset -c 0,1 bench/bench_path_tracer --benchmark_filter='BM_Embree|Texels' --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/lavapipe_renderer.h"
#include "bench/repetitions.h"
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
    std::vector<Vec3> ball_corners = ball(32, 64);

    BenchScene() {
        const uint32_t mesh = rig.add_mesh(ball_corners);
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

// Embree's reading of the same field: the boxes as twelve triangles each, the spheres as Embree's
// spheres, the balls as instances of one mesh of the same triangles, and the ground as a quad just
// under y = 0, where the walks' ground plane lies. One thread, as a single core casts.
class EmbreeField {
public:
    explicit EmbreeField(const BenchScene& field) {
        device_ = rtcNewDevice("threads=1");
        if (device_ == nullptr) return;
        ball_ = rtcNewScene(device_);
        add_triangles(ball_, field.ball_corners);
        rtcCommitScene(ball_);
        scene_ = rtcNewScene(device_);
        std::vector<Vec3> corners;
        std::vector<Vec4> spheres;
        constexpr float g = 2000.0f, y = -render::kGroundBias;
        corners.insert(corners.end(),
                       {{-g, y, -g}, {g, y, -g}, {g, y, g}, {-g, y, -g}, {g, y, g}, {-g, y, g}});
        for (const ObjectRecord& object : field.rig.objects) {
            const Mat4& model = object.model;
            if (object.material.w == 2.0f) {
                RTCGeometry instance = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_INSTANCE);
                rtcSetGeometryInstancedScene(instance, ball_);
                rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, &model.columns[0].x);
                attach(instance);
            } else if (object.material.w == 1.0f) {
                const Vec3 centre = transform_point(model, {});
                spheres.push_back({centre.x, centre.y, centre.z, 0.5f * model.columns[0].x});
            } else {
                append_box(model, corners);
            }
        }
        add_triangles(scene_, corners);
        if (!spheres.empty()) {
            RTCGeometry points = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_SPHERE_POINT);
            auto* at = static_cast<Vec4*>(rtcSetNewGeometryBuffer(
                points, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, sizeof(Vec4), spheres.size()));
            std::copy(spheres.begin(), spheres.end(), at);
            attach(points);
        }
        rtcCommitScene(scene_);
        rtcInitIntersectContext(&context_);
        ready_ = rtcGetDeviceError(device_) == RTC_ERROR_NONE;
    }
    ~EmbreeField() {
        if (scene_ != nullptr) rtcReleaseScene(scene_);
        if (ball_ != nullptr) rtcReleaseScene(ball_);
        if (device_ != nullptr) rtcReleaseDevice(device_);
    }
    EmbreeField(const EmbreeField&) = delete;
    EmbreeField& operator=(const EmbreeField&) = delete;
    bool ready() const { return ready_; }

    // The nearest crossing's distance, `ray.maximum` for none.
    float closest(const test::CastRay& ray) {
        RTCRayHit query{};
        fill(query.ray, ray);
        query.hit.geomID = query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &context_, &query);
        return query.hit.geomID == RTC_INVALID_GEOMETRY_ID ? ray.maximum : query.ray.tfar;
    }
    bool occluded(const test::CastRay& ray) {
        RTCRay query{};
        fill(query, ray);
        rtcOccluded1(scene_, &context_, &query);
        return query.tfar < 0.0f;
    }

private:
    static void fill(RTCRay& out, const test::CastRay& ray) {
        out.org_x = ray.origin.x, out.org_y = ray.origin.y, out.org_z = ray.origin.z;
        out.dir_x = ray.direction.x, out.dir_y = ray.direction.y, out.dir_z = ray.direction.z;
        out.tnear = render::kMinimumHitDistance;
        out.tfar = ray.maximum;
        out.mask = 0xffffffffu;
    }
    // The unit box's twelve triangles, moved by `model`.
    static void append_box(const Mat4& model, std::vector<Vec3>& corners) {
        const auto at = [&](int i) {
            return transform_point(model, {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
        };
        static constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        for (const auto& f : kFaces)
            corners.insert(corners.end(), {at(f[0]), at(f[1]), at(f[2]), at(f[0]), at(f[2]), at(f[3])});
    }
    void add_triangles(RTCScene scene, const std::vector<Vec3>& corners) {
        RTCGeometry mesh = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), corners.size()));
        auto* indices = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), corners.size() / 3));
        for (size_t i = 0; i < corners.size(); ++i) {
            vertices[i * 3] = corners[i].x, vertices[i * 3 + 1] = corners[i].y,
                         vertices[i * 3 + 2] = corners[i].z;
            indices[i] = uint32_t(i);
        }
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
    }
    void attach(RTCGeometry geometry) {
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene_, geometry);
        rtcReleaseGeometry(geometry);
    }

    RTCDevice device_ = nullptr;
    RTCScene ball_ = nullptr, scene_ = nullptr;
    RTCIntersectContext context_{};
    bool ready_ = false;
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

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Embree on this thread, the same batch as the kernel casts, rays per second of the process's CPU
// time. Beside it, the share of rays whose answer matches the CPU port's (the same distance, or
// both blocked or both free), which shows that the two fields are one.
void BM_Embree(benchmark::State& state, RaySet set, test::CastKind kind) {
    const BenchScene scene;
    EmbreeField embree(scene);
    if (!embree.ready()) return state.SkipWithError("Embree did not build the field");
    const auto batch = rays(set, kind);
    const bool shadow = kind == test::CastKind::Occluded;
    size_t matching = 0;
    for (const test::CastRay& ray : batch) {
        const test::CastResult port = scene.rig.cast_on_cpu(ray);
        if (shadow)
            matching += (port.index == 1) == embree.occluded(ray);
        else
            matching +=
                std::fabs(port.distance - embree.closest(ray)) <= 1e-3f * std::max(port.distance, 1.0f);
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const double began = process_cpu_seconds();
        if (shadow)
            for (const test::CastRay& ray : batch) benchmark::DoNotOptimize(embree.occluded(ray));
        else
            for (const test::CastRay& ray : batch) benchmark::DoNotOptimize(embree.closest(ray));
        seconds += process_cpu_seconds() - began;
    }
    const double rays_cast = double(state.iterations()) * double(batch.size());
    state.counters["rays/cpu_s"] = rays_cast / seconds;
    state.counters["matches_port"] = double(matching) / double(batch.size());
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
    // The batch is uploaded once and the answers stay on the device, as Embree's rays are in memory
    // and its answers are dropped: the timed part is the kernel's run. The first run pays for
    // lavapipe's compile; its answers are set beside the CPU port's.
    const std::vector<test::CastResult> answers = caster.cast(batch);
    size_t matching = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const test::CastResult port = scene.rig.cast_on_cpu(batch[i]);
        if (kind == test::CastKind::Occluded) {
            matching += (answers[i].index == 1) == (port.index == 1);
            continue;
        }
        matching += answers[i].index == port.index &&
                    std::fabs(answers[i].distance - port.distance) <= 1e-3f * std::max(port.distance, 1.0f);
    }
    // Each cast is followed by the same batch through the CPU port on this thread, outside the
    // timed part: the kernel's rate as a share of the port's then compares the two in the same
    // moments of the machine, whose load swings the port's rate from run to run.
    render::RayTraversal traversal(scene.scene);
    double kernel_seconds = 0.0, port_seconds = 0.0;
    for (auto _ : state) {
        const double began = process_cpu_seconds();
        caster.run();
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
    state.counters["matches_port"] = double(matching) / double(batch.size());
}

BENCHMARK_CAPTURE(BM_Embree, ClosestHit, RaySet::Random, test::CastKind::Secondary)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Embree, Occluded, RaySet::Random, test::CastKind::Occluded)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Embree, CameraHit, RaySet::Camera, test::CastKind::Camera)
    ->Unit(benchmark::kMillisecond);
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

// The kernel beside Embree, per CPU second, for the ray sets both cast: the kernel as the renderer
// reads the scene on a CPU device (texels), and with storage reads. Each rate is the median of its
// repetitions (--benchmark_repetitions): beside other work one run's rate swings by a fifth.
void print_summary(const bench::RepetitionReporter& reporter) {
    std::printf(
        "\nRays per CPU second on the same field and rays (the process's CPU time; lavapipe's threads "
        "are the process's; the kernel's runs over rays already on the device; medians of the "
        "repetitions; the goal for the kernel as the renderer reads the scene on a CPU device: half "
        "Embree's rays or more):\n%-12s %14s %14s %14s %16s %5s\n",
        "rays", "kernel texels", "kernel storage", "Embree", "texels / Embree", "runs");
    struct Row {
        const char* rays;
        const char* benchmark;  // the case name of both benchmarks
    };
    for (const Row& row :
         {Row{"closest-hit", "ClosestHit"}, Row{"shadow", "Occluded"}, Row{"camera", "CameraHit"}}) {
        const std::string kernel = std::string("BM_GpuKernel/") + row.benchmark,
                          embree_name = std::string("BM_Embree/") + row.benchmark;
        const auto rate = [&](const std::string& name) { return reporter.median(name).value_or(0.0); };
        const double texels = rate(kernel + "Texels"), storage = rate(kernel), embree = rate(embree_name);
        if (texels == 0.0 && storage == 0.0 && embree == 0.0) continue;
        const size_t runs =
            std::max({reporter.runs(kernel + "Texels"), reporter.runs(kernel), reporter.runs(embree_name)});
        std::printf("%-12s %13.3fM %13.3fM %13.3fM %16s %5zu\n", row.rays, texels * 1e-6, storage * 1e-6,
                    embree * 1e-6,
                    texels > 0.0 && embree > 0.0 ? fmt::format("{:.2f}", texels / embree).c_str() : "-",
                    runs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each benchmark's rays per CPU second, every repetition, for the summary.
    bench::RepetitionReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<double> {
            const auto rate = run.counters.find("rays/cpu_s");
            if (rate == run.counters.end()) return std::nullopt;
            return rate->second.value;
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();
    return 0;
}
