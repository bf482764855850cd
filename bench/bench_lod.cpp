// The quadric simplifier against meshoptimizer's meshopt_simplify on the same
// meshes (generated surfaces of 10,000, 250,000 and 1,000,000 triangles and a real OBJ model), reduced
// to 50 % and 10 % of their triangles. After the timed runs a summary prints
// the time ratio and the error of both results, measured by one function of
// its own here (sampled symmetric Hausdorff distance), and the memory each
// side adds to the process at its peak during one reduction.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <meshoptimizer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/lod/level_error.h"
#include "core/lod/lod_chain.h"
#include "core/lod/quadric_simplifier.h"
#include "core/model/model_asset.h"
#include "core/tests/lod_obj_mesh.h"

namespace zerel {
namespace {

constexpr const char* kRealModel = "/usr/share/assimp/models/OBJ/WusonOBJ.obj";

using Mesh = MeshPart;

using P3 = std::array<double, 3>;

P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot3(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P3 position_of(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

const std::vector<Mesh>& meshes() {
    static const std::vector<Mesh> all = [] {
        std::vector<Mesh> list;
        // Surfaces of 10,000, 250,000 and 1,000,000 triangles: a fixed cost per call shows at the
        // small end, the working set at the large end.
        for (const auto& [rings, segments, name] :
             {std::tuple{51, 100, "surf10k"}, std::tuple{251, 500, "surface"},
              std::tuple{501, 1000, "surf1M"}}) {
            list.push_back(test::lod_bumpy_surface(rings, segments));
            list.back().name = name;
        }
        Mesh real = test::read_lod_obj(kRealModel);
        real.name = "wuson";
        if (!real.indices.empty()) list.push_back(std::move(real));
        return list;
    }();
    return all;
}

std::vector<uint32_t> simplify_ours(const Mesh& mesh, size_t target_triangles) {
    QuadricSimplifier simplifier(mesh.vertices, mesh.indices);
    simplifier.prime();
    simplifier.collapse_until(target_triangles);
    return simplifier.current_indices();
}

std::vector<uint32_t> simplify_meshopt(const Mesh& mesh, size_t target_triangles) {
    std::vector<uint32_t> out(mesh.indices.size());
    const size_t count = meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(),
                                          mesh.vertices[0].position.data(), mesh.vertices.size(),
                                          sizeof(MeshVertex), target_triangles * 3, 1e30f, 0, nullptr);
    out.resize(count);
    return out;
}

// The error the chain stores for a level of this many triangles (part units), or -1.
double reported_error(const Mesh& mesh, size_t target_triangles) {
    QuadricSimplifier simplifier(mesh.vertices, mesh.indices);
    simplifier.prime();
    simplifier.collapse_until(target_triangles);
    const auto error = measure_level_error(simplifier, 1);
    return error.ok() ? error.value() * simplifier.scale() : -1.0;
}

// ---------------------------------------------------------------- independent error measure

P3 closest_on_triangle(const P3& p, const P3& a, const P3& b, const P3& c) {
    const P3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const P3 bp = sub(p, b);
    const double d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return {a[0] + v * ab[0], a[1] + v * ab[1], a[2] + v * ab[2]};
    }
    const P3 cp = sub(p, c);
    const double d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return {a[0] + w * ac[0], a[1] + w * ac[1], a[2] + w * ac[2]};
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]), b[2] + w * (c[2] - b[2])};
    }
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
}

// Triangles bucketed in a uniform grid by their boxes; nearest-surface
// queries search rings of cells outwards.
class TriangleGrid {
public:
    TriangleGrid(const Mesh& mesh, const std::vector<uint32_t>& indices, P3 low, P3 high)
        : mesh_(mesh), indices_(indices), low_(low) {
        const size_t triangles = indices.size() / 3;
        const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1e-9});
        cells_ = std::clamp(int(std::cbrt(double(triangles)) * 1.5), 1, 160);
        cell_ = extent / cells_ * 1.0000001;
        buckets_.resize(size_t(cells_) * cells_ * cells_);
        for (uint32_t t = 0; t < triangles; ++t) {
            int lo[3], hi[3];
            for (int axis = 0; axis < 3; ++axis) {
                double mn = 1e300, mx = -1e300;
                for (int k = 0; k < 3; ++k) {
                    const double v = mesh.vertices[indices[3 * t + k]].position[axis];
                    mn = std::min(mn, v);
                    mx = std::max(mx, v);
                }
                lo[axis] = cell_of(mn, axis);
                hi[axis] = cell_of(mx, axis);
            }
            for (int z = lo[2]; z <= hi[2]; ++z)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int x = lo[0]; x <= hi[0]; ++x) buckets_[index(x, y, z)].push_back(t);
        }
    }

    double distance(const P3& p) const {
        const int c[3] = {cell_of(p[0], 0), cell_of(p[1], 1), cell_of(p[2], 2)};
        double best = 1e300;
        for (int ring = 0; ring <= cells_; ++ring) {
            for (int z = c[2] - ring; z <= c[2] + ring; ++z)
                for (int y = c[1] - ring; y <= c[1] + ring; ++y)
                    for (int x = c[0] - ring; x <= c[0] + ring; ++x) {
                        if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != ring)
                            continue;
                        if (x < 0 || y < 0 || z < 0 || x >= cells_ || y >= cells_ || z >= cells_) continue;
                        for (uint32_t t : buckets_[index(x, y, z)]) {
                            const P3 q = closest_on_triangle(p, corner(t, 0), corner(t, 1), corner(t, 2));
                            const P3 d = sub(p, q);
                            best = std::min(best, std::sqrt(dot3(d, d)));
                        }
                    }
            if (best <= ring * cell_) break;
        }
        return best;
    }

private:
    int cell_of(double v, int axis) const { return std::clamp(int((v - low_[axis]) / cell_), 0, cells_ - 1); }
    size_t index(int x, int y, int z) const { return (size_t(z) * cells_ + y) * cells_ + x; }
    P3 corner(uint32_t t, int k) const { return position_of(mesh_.vertices[indices_[3 * t + k]]); }

    const Mesh& mesh_;
    const std::vector<uint32_t>& indices_;
    P3 low_;
    int cells_ = 1;
    double cell_ = 1;
    std::vector<std::vector<uint32_t>> buckets_;
};

// Vertices used, triangle centroids and one fixed-seed point per triangle,
// at most about 150,000 points.
std::vector<P3> surface_samples(const Mesh& mesh, const std::vector<uint32_t>& indices) {
    std::vector<P3> samples;
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return double(seed >> 11) / double(1ull << 53);
    };
    const size_t triangles = indices.size() / 3;
    const size_t stride = std::max<size_t>(1, triangles / 50000);
    for (size_t t = 0; t < triangles; t += stride) {
        const P3 a = position_of(mesh.vertices[indices[3 * t]]);
        const P3 b = position_of(mesh.vertices[indices[3 * t + 1]]);
        const P3 c = position_of(mesh.vertices[indices[3 * t + 2]]);
        double u = next(), v = next();
        if (u + v > 1) u = 1 - u, v = 1 - v;
        samples.push_back(a);
        samples.push_back({(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3});
        samples.push_back({a[0] + u * (b[0] - a[0]) + v * (c[0] - a[0]),
                           a[1] + u * (b[1] - a[1]) + v * (c[1] - a[1]),
                           a[2] + u * (b[2] - a[2]) + v * (c[2] - a[2])});
    }
    return samples;
}

// Sampled symmetric Hausdorff distance between two triangle lists over the same vertices.
double hausdorff(const Mesh& mesh, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    P3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const MeshVertex& v : mesh.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], double(v.position[axis]));
            high[axis] = std::max(high[axis], double(v.position[axis]));
        }
    }
    const TriangleGrid grid_a(mesh, a, low, high);
    const TriangleGrid grid_b(mesh, b, low, high);
    double worst = 0;
    for (const P3& p : surface_samples(mesh, a)) worst = std::max(worst, grid_b.distance(p));
    for (const P3& p : surface_samples(mesh, b)) worst = std::max(worst, grid_a.distance(p));
    return worst;
}

double diagonal(const Mesh& mesh) {
    P3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const MeshVertex& v : mesh.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], double(v.position[axis]));
            high[axis] = std::max(high[axis], double(v.position[axis]));
        }
    }
    const P3 d = sub(high, low);
    return std::sqrt(dot3(d, d));
}

// ---------------------------------------------------------------- timed runs

// Times `run` over the mesh the benchmark's first argument names and returns
// that mesh; none (the run skipped) when it was not found.
template <typename Run>
const Mesh* time_on_mesh(benchmark::State& state, Run run) {
    const auto& list = meshes();
    if (size_t(state.range(0)) >= list.size()) {
        state.SkipWithError("model not found");
        return nullptr;
    }
    const Mesh& mesh = list[state.range(0)];
    for (auto _ : state) {
        auto result = run(mesh);
        benchmark::DoNotOptimize(result.data());
    }
    return &mesh;
}

template <auto Simplify>
void simplify(benchmark::State& state) {
    const size_t percent = state.range(1);
    const Mesh* mesh =
        time_on_mesh(state, [&](const Mesh& m) { return Simplify(m, m.indices.size() / 3 * percent / 100); });
    if (mesh == nullptr) return;
    state.SetLabel(mesh->name);
    state.SetItemsProcessed(int64_t(state.iterations() * (mesh->indices.size() / 3)));
}

void quadric_simplifier(benchmark::State& state) { simplify<simplify_ours>(state); }
void meshopt(benchmark::State& state) { simplify<simplify_meshopt>(state); }

// The surface mesh takes about a second to reduce: three seconds of runs give several iterations.
BENCHMARK(quadric_simplifier)
    ->ArgsProduct({{0, 1, 2, 3}, {50, 10}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(meshopt)->ArgsProduct({{0, 1, 2, 3}, {50, 10}})->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---------------------------------------------------------------- chains

// The whole chain the importer builds: levels of half the triangles of the
// one before until a stopping rule holds, each level's error measured by
// threads on every CPU this process may run on. meshoptimizer has no threads:
// its default is one; its chain reduces each level from the one before, to
// half its triangles, as many levels as ours has.
size_t our_chain_levels(const Mesh& mesh) {
    static std::map<const Mesh*, size_t> levels;
    if (!levels.contains(&mesh)) levels[&mesh] = build_part_lods(mesh, LodOptions{}, false)->size();
    return levels[&mesh];
}

std::vector<MeshLod> chain_ours(const Mesh& mesh) { return *build_part_lods(mesh, LodOptions{}, false); }

std::vector<std::vector<uint32_t>> chain_meshopt(const Mesh& mesh) {
    std::vector<std::vector<uint32_t>> chain;
    const std::vector<uint32_t>* previous = &mesh.indices;
    for (size_t level = 0; level < our_chain_levels(mesh); ++level) {
        std::vector<uint32_t> out(previous->size());
        const size_t count = meshopt_simplify(
            out.data(), previous->data(), previous->size(), mesh.vertices[0].position.data(),
            mesh.vertices.size(), sizeof(MeshVertex), previous->size() / 3 / 2 * 3, 1e30f, 0, nullptr);
        out.resize(count);
        chain.push_back(std::move(out));
        previous = &chain.back();
    }
    return chain;
}

template <auto Chain>
void chain(benchmark::State& state) {
    const Mesh* mesh = time_on_mesh(state, Chain);
    if (mesh != nullptr) state.SetLabel(fmt::format("{}, {} levels", mesh->name, our_chain_levels(*mesh)));
}

void quadric_chain(benchmark::State& state) { chain<chain_ours>(state); }
void meshopt_chain(benchmark::State& state) { chain<chain_meshopt>(state); }

// Processor time of the whole process (every thread's), wall time beside it.
void chain_runs(benchmark::internal::Benchmark* runs) {
    runs->DenseRange(0, 3)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}
BENCHMARK(quadric_chain)->Apply(chain_runs);
BENCHMARK(meshopt_chain)->Apply(chain_runs);

// ---------------------------------------------------------------- peak memory

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
            line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// The resident memory one run adds at its peak, in MiB, measured in a forked
// child so that neither side sees the other's pages: the child hands free heap
// pages back, resets its peak to what it holds now, runs, and reports the peak
// less that start. Negative when the measurement failed.
template <typename F>
double added_peak_mib(F&& run) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(pipe_ends[0]);
        malloc_trim(0);
        long added = -1;
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5" << std::flush;
        const long start = status_kib("VmRSS");
        if (reset.good() && start >= 0) {
            auto result = run();
            benchmark::DoNotOptimize(result.data());
            added = status_kib("VmHWM") - start;
        }
        [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &added, sizeof(added));
        _exit(0);
    }
    close(pipe_ends[1]);
    long added = -1;
    if (read(pipe_ends[0], &added, sizeof(added)) != sizeof(added)) added = -1;
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return added < 0 ? -1.0 : added / 1024.0;
}

template <typename F>
double best_of_three_ms(F&& run) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = run();
        benchmark::DoNotOptimize(result.data());
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void print_summary() {
    std::printf("\n%-8s %5s %9s %9s %10s %7s %12s %12s %12s %9s %9s\n", "mesh", "keep", "triangles",
                "ours ms", "meshopt ms", "ratio", "ours error", "ours reports", "meshopt err", "ours tri",
                "mo tri");
    for (const Mesh& mesh : meshes()) {
        const double diag = diagonal(mesh);
        for (int percent : {50, 10}) {
            const size_t target = mesh.indices.size() / 3 * percent / 100;
            const double ours_ms = best_of_three_ms([&] { return simplify_ours(mesh, target); });
            const double meshopt_ms = best_of_three_ms([&] { return simplify_meshopt(mesh, target); });
            const auto ours = simplify_ours(mesh, target);
            const auto theirs = simplify_meshopt(mesh, target);
            std::printf("%-8s %4d%% %9zu %9.1f %10.1f %6.2fx %11.5f%% %11.5f%% %11.5f%% %9zu %9zu\n",
                        mesh.name.c_str(), percent, mesh.indices.size() / 3, ours_ms, meshopt_ms,
                        ours_ms / meshopt_ms, 100 * hausdorff(mesh, mesh.indices, ours) / diag,
                        100 * reported_error(mesh, target) / diag,
                        100 * hausdorff(mesh, mesh.indices, theirs) / diag, ours.size() / 3,
                        theirs.size() / 3);
        }
    }
    std::printf(
        "(ratio: our time over meshoptimizer's; error: sampled symmetric Hausdorff distance over the box "
        "diagonal; ours reports: the level error the chain stores, over the same diagonal. Ours keeps "
        "normals and texture coordinates, meshoptimizer is given positions only)\n");

    std::printf("\n%-8s %5s %12s %12s %7s\n", "mesh", "keep", "ours MiB", "meshopt MiB", "ratio");
    for (const Mesh& mesh : meshes()) {
        for (int percent : {50, 10}) {
            const size_t target = mesh.indices.size() / 3 * percent / 100;
            const double ours = added_peak_mib([&] { return simplify_ours(mesh, target); });
            const double theirs = added_peak_mib([&] { return simplify_meshopt(mesh, target); });
            std::printf("%-8s %4d%% %12.1f %12.1f %6.2fx\n", mesh.name.c_str(), percent, ours, theirs,
                        ours / theirs);
        }
    }
    std::printf(
        "(memory: the resident memory one reduction adds to the process at its peak, result included, "
        "each side in a fresh child of the same process; aim: at most 2x)\n");
}

}  // namespace

// One reduction of a bumpy surface, for a profiler to count (callgrind's
// --toggle-collect=zerel::reduce_surface_once*): not inlined, so it has a name.
[[gnu::noinline]] size_t reduce_surface_once(const MeshPart& mesh, int percent) {
    return simplify_ours(mesh, mesh.indices.size() / 3 * percent / 100).size();
}

}  // namespace zerel

// "--once=RINGS,SEGMENTS,PERCENT" reduces one surface once and exits (for profiling).
// "--no-summary" leaves out the comparison table (for profiling one run).
int main(int argc, char** argv) {
    bool summary = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        int rings = 0, segments = 0, percent = 0;
        if (std::sscanf(argv[i], "--once=%d,%d,%d", &rings, &segments, &percent) == 3) {
            const zerel::MeshPart mesh = zerel::test::lod_bumpy_surface(rings, segments);
            std::printf("%zu of %zu triangles\n", zerel::reduce_surface_once(mesh, percent) / 3,
                        mesh.indices.size() / 3);
            return 0;
        }
        if (std::string_view(argv[i]) == "--no-summary") {
            summary = false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (summary) zerel::print_summary();
    return 0;
}
