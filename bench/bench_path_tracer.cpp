// Path tracer ray casts: rays per second of the software walk on the CPU (the port that checks the
// GPU kernel), closest-hit and shadow queries over a scene of boxes, spheres and meshes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/math/matrix.h"
#include "render/renderer/ray_traversal.h"
#include "render/scene/bvh.h"
#include "render/scene/scene_tree.h"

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

struct BenchScene {
    std::vector<ObjectRecord> objects;
    std::vector<Node> nodes;
    std::vector<Vec4> geometry;
    render::TraversalScene scene;

    BenchScene() {
        const std::vector<Vec3> corners = ball(32, 64);
        std::vector<BvhBox> boxes;
        for (size_t t = 0; t < corners.size() / 3; ++t) {
            const Vec3 a = corners[t * 3], b = corners[t * 3 + 1], c = corners[t * 3 + 2];
            const Vec3 n = normalize(a + b + c);
            const Vec4 rows[kTriangleRows] = {{a.x, a.y, a.z, 0}, {b.x, b.y, b.z, 0}, {c.x, c.y, c.z, 0},
                                              {n.x, n.y, n.z, 0}, {n.x, n.y, n.z, 0}, {n.x, n.y, n.z, 0},
                                              {1, 0, 0, 1},       {1, 0, 0, 1},       {1, 0, 0, 1},
                                              {1, 1, 1, 1},       {1, 1, 1, 1},       {1, 1, 1, 1}};
            geometry.insert(geometry.end(), std::begin(rows), std::end(rows));
            boxes.push_back({component_min(component_min(a, b), c), component_max(component_max(a, b), c)});
        }
        nodes = collapse_to_wide_bvh(*build_sah_bvh(boxes), 0, 0);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 400; ++i) {
            ObjectRecord r;
            const float s = 0.3f + unit(random) * 2.0f;
            r.model = Mat4::translation({unit(random) * 60 - 30, unit(random) * 6, unit(random) * 60 - 30});
            r.model.columns[0].x = r.model.columns[1].y = r.model.columns[2].z = s;
            r.inverse_model = inverse(r.model);
            r.material.w = float(i % 3);
            r.bounds_min = {-0.5f, -0.5f, -0.5f, 0};
            r.bounds_max = {0.5f, 0.5f, 0.5f, 0};
            r.geometry = {0, 0, uint32_t(boxes.size()), 0};
            r.water_absorption.w = float(kFlagPrimary | kFlagSecondary | kFlagShadows);
            objects.push_back(r);
        }
        const uint32_t root = uint32_t(nodes.size());
        const auto tree = build_scene_tree(objects, root);
        nodes.insert(nodes.end(), tree->begin(), tree->end());
        scene = {objects, nodes, geometry, uint32_t(objects.size()), root, 0, {1, 0, 0, 0}, {}, {}};
    }
};

std::vector<std::pair<Vec3, Vec3>> rays(size_t count) {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss;
    std::vector<std::pair<Vec3, Vec3>> out(count);
    for (auto& [origin, direction] : out) {
        origin = {unit(random) * 60 - 30, 0.5f + unit(random) * 6, unit(random) * 60 - 30};
        direction = normalize(Vec3{gauss(random), gauss(random), gauss(random)});
    }
    return out;
}

void BM_ClosestHit(benchmark::State& state) {
    const BenchScene scene;
    const auto batch = rays(4096);
    render::RayTraversal traversal(scene.scene);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [origin, direction] = batch[i++ % batch.size()];
        benchmark::DoNotOptimize(traversal.trace_scene(origin, direction, 1000.0f, render::kSecondaryRays));
    }
    state.counters["rays/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClosestHit);

void BM_Occluded(benchmark::State& state) {
    const BenchScene scene;
    const auto batch = rays(4096);
    render::RayTraversal traversal(scene.scene);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [origin, direction] = batch[i++ % batch.size()];
        benchmark::DoNotOptimize(traversal.trace_occluded(origin, direction, 1000.0f));
    }
    state.counters["rays/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Occluded);

}  // namespace

BENCHMARK_MAIN();
