// Ray casts of the path tracer: the CPU walk on the edge cases of the box, sphere, triangle, ground
// and coverage tests, and the GPU kernel against it on the same cases and on seeded random rays.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

constexpr float kPi = 3.14159265f;

Mat4 placed(Vec3 position, Vec3 scale, float yaw = 0.0f, float pitch = 0.0f) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // Rotation about x (pitch), then about y (yaw), on the scaled unit shape.
    const Vec3 x{cy, 0.0f, -sy};
    const Vec3 y{sy * sp, cp, cy * sp};
    const Vec3 z{sy * cp, -sp, cy * cp};
    Mat4 m;
    m.columns[0] = {x.x * scale.x, x.y * scale.x, x.z * scale.x, 0.0f};
    m.columns[1] = {y.x * scale.y, y.y * scale.y, y.z * scale.y, 0.0f};
    m.columns[2] = {z.x * scale.z, z.y * scale.z, z.z * scale.z, 0.0f};
    m.columns[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

// Two triangles facing +y: the unit square of the xz plane at height 0.
std::vector<Vec3> floor_quad() {
    return {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f},
            {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f},  {0.5f, 0, -0.5f}};
}

// A closed bumpy ball of triangles, from a latitude-longitude grid.
std::vector<Vec3> rock(int rows, int columns, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> bump(0.8f, 1.0f);
    std::vector<std::vector<Vec3>> grid(rows + 1, std::vector<Vec3>(columns + 1));
    std::vector<float> radius(columns);
    for (float& r : radius) r = bump(random);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= columns; ++j) {
            const float theta = kPi * float(i) / float(rows), phi = 2.0f * kPi * float(j) / float(columns);
            const float r = 0.5f * radius[j % columns];
            grid[i][j] = {r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
                          r * std::sin(theta) * std::sin(phi)};
        }
    std::vector<Vec3> corners;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const Vec3 a = grid[i][j], b = grid[i + 1][j], c = grid[i + 1][j + 1], d = grid[i][j + 1];
            corners.insert(corners.end(), {a, d, c, a, c, b});
        }
    return corners;
}

struct Case {
    const char* name;
    CastRay ray;
    int32_t index;   // expected object, −1 ground, −2 miss; occlusion 1 or 0
    float distance;  // checked when > 0
    Vec3 normal;     // checked for hits; the transmittance for those rays
};

// Objects: 0 box at (0, 1, 5); 1 sphere at (0, 1, -5); 2 floor quad at ground height, x in 3..5;
// 3 single-sided quad facing +y at height 2 (culling per case); 4 and 5 glass panes along +x at x
// 10 and 12; 6 cutout sphere at (0, 1, 10) whose opacity fails its threshold; 7 stochastic box.
class TraversalCases {
public:
    TraversalCases() {
        const uint32_t quad = rig.add_mesh(floor_quad());
        rig.add_object(0.0f, placed({0, 1, 5}, {1, 1, 1}));
        rig.add_object(1.0f, placed({0, 1, -5}, {2, 2, 2}));
        rig.add_mesh_object(quad, placed({4, 0, 0}, {2, 1, 2}));
        rig.add_mesh_object(quad, placed({4, 2, 20}, {2, 1, 2})).surface_settings.z = 0.0f;
        for (float x : {10.0f, 12.0f}) {
            ObjectRecord& glass = rig.add_object(0.0f, placed({x, 1, -20}, {0.1f, 2, 2}));
            glass.optics = {0.9f, 0.04f, 0.0f, 0.0f};
            glass.water_bed = {1.0f, 0.8f, 0.5f, 0.0f};
        }
        ObjectRecord& cutout = rig.add_object(1.0f, placed({0, 1, 10}, {1, 1, 1}));
        cutout.surface_settings = {0.3f, 0.5f, 0.0f, 0.0f};
        ObjectRecord& stochastic = rig.add_object(0.0f, placed({-6, 1, 0}, {1, 1, 1}));
        stochastic.surface_settings = {0.5f, -1.0f, 0.0f, 0.0f};  // cutoff 0: accepted when 0.5 > noise
        rig.finish();
    }
    TraversalRig rig;
};

Vec3 crossing(float f0, float transmission, Vec3 tint) { return tint * (transmission * (1.0f - f0)); }

std::vector<Case> edge_cases() {
    const Vec3 up{0, 1, 0};
    const Vec3 pane = crossing(0.04f, 0.9f, {1.0f, 0.8f, 0.5f});
    const Vec3 four = pane * pane * pane * pane;
    return {
        {"down onto the ground", {{0, 5, 0}, 1000, {0, -1, 0}}, -1, 5.001f, up},
        {"up into the sky", {{0, 5, 0}, 1000, {0, 1, 0}}, -2, 1000.0f, up},
        {"box front face", {{0, 1, 0}, 1000, {0, 0, 1}}, 0, 4.5f, {0, 0, -1}},
        {"inside the box exits", {{0, 1, 5}, 1000, {0, 0, 1}}, 0, 0.5f, {0, 0, -1}},
        {"parallel to a box face", {{-3, 1.2f, 5}, 1000, {1, 0, 0}}, 0, 2.5f, {-1, 0, 0}},
        {"along a box face plane, the tie goes to x",
         {{-3, 0.5f, 5.2f}, 1000, {1, 0, 0}},
         0,
         2.5f,
         {-1, 0, 0}},
        {"sphere front", {{0, 1, 0}, 1000, {0, 0, -1}}, 1, 4.0f, {0, 0, 1}},
        {"inside the sphere exits", {{0, 1, -5}, 1000, {0, 0, -1}}, 1, 1.0f, {0, 0, 1}},
        {"floor mesh at ground height wins", {{4.3f, 3, 0.2f}, 1000, {0, -1, 0}}, 2, 3.0f, up},
        {"beyond the maximum", {{0, 1, 0}, 4.0f, {0, 0, 1}}, -2, 4.0f, up},
        {"camera ray behind a culled face", {{4.3f, 1, 20.2f}, 1000, {0, 1, 0}}, -2, 1000.0f, up},
        {"secondary ray behind a culled face",
         {{4.3f, 1, 20.2f}, 1000, {0, 1, 0}, CastKind::Secondary},
         3,
         1.0f,
         {0, -1, 0}},
        {"shadow ray behind a culled face",
         {{4.3f, 1, 20.2f}, 1000, {0, 1, 0}, CastKind::Occluded},
         1,
         0.0f,
         {}},
        {"cutout sphere is a miss whole", {{0, 1, 8}, 1000, {0, 0, 1}}, -2, 1000.0f, up},
        {"shadow through the cutout sphere", {{0, 1, 8}, 4.0f, {0, 0, 1}, CastKind::Occluded}, 0, 0.0f, {}},
        {"shadow onto the ground", {{0, 1, 30}, 1000, {0, -1, 0}, CastKind::Occluded}, 1, 0.0f, {}},
        {"open shadow ray", {{0, 1, 30}, 1000, {0, 1, 0}, CastKind::Occluded}, 0, 0.0f, {}},
        {"two glass panes", {{8, 1, -20}, 10.0f, {1, 0, 0}, CastKind::Transmittance}, 0, 0.0f, four},
        {"glass then the ground",
         {{8, 1, -20}, 1000, {0.6f, -0.8f, 0}, CastKind::Transmittance},
         0,
         0.0f,
         {}},
        {"behind the box", {{0, 1, 3}, 10.0f, {0, 0, 1}, CastKind::Transmittance}, 0, 0.0f, {}},
    };
}

void expect_case(const Case& c, const CastResult& r, const char* side) {
    SCOPED_TRACE(std::string(side) + ": " + c.name);
    if (c.ray.kind == CastKind::Transmittance) {
        EXPECT_NEAR(r.normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(r.normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(r.normal.z, c.normal.z, 1e-5f);
        return;
    }
    EXPECT_EQ(r.index, c.index);
    if (c.ray.kind == CastKind::Occluded) return;
    if (c.distance > 0.0f) {
        EXPECT_NEAR(r.distance, c.distance, 1e-4f);
    }
    EXPECT_NEAR(r.normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(r.normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(r.normal.z, c.normal.z, 1e-5f);
    EXPECT_TRUE(std::isfinite(r.distance));
}

TEST(PtTraversal, EdgeCasesOnTheCpu) {
    TraversalCases cases;
    for (const Case& c : edge_cases()) {
        CastRay ray = c.ray;
        ray.direction = normalize(ray.direction);
        expect_case(c, cases.rig.cast_on_cpu(ray), "cpu");
    }
}

TEST(PtTraversal, EmptySceneHitsTheGroundOnlyWhenItIsOn) {
    TraversalRig rig;
    rig.finish();
    const CastRay down{{0, 2, 0}, 1000, {0, -1, 0}};
    EXPECT_EQ(rig.cast_on_cpu(down).index, -1);
    EXPECT_NEAR(rig.cast_on_cpu(down).distance, 2.001f, 1e-5f);
    rig.ground = {0, 0, 0, 0};
    EXPECT_EQ(rig.cast_on_cpu(down).index, -2);
}

TEST(PtTraversal, CullingSettingsOfASingleSidedMesh) {
    struct Row {
        float culling;
        bool camera, secondary, shadow;
    };
    const Row rows[] = {{0.0f, false, true, true}, {1.0f, true, true, true}, {2.0f, false, false, false}};
    for (const Row& row : rows) {
        TraversalRig rig;
        rig.ground = {};
        rig.add_mesh_object(rig.add_mesh(floor_quad()), placed({0, 2, 0}, {2, 1, 2})).surface_settings.z =
            row.culling;
        rig.finish();
        SCOPED_TRACE(row.culling);
        // From below, the ray runs along the face normal: the back face.
        EXPECT_EQ(rig.cast_on_cpu({{0.3f, 0, 0.2f}, 1000, {0, 1, 0}, CastKind::Camera}).index >= 0,
                  row.camera);
        EXPECT_EQ(rig.cast_on_cpu({{0.3f, 0, 0.2f}, 1000, {0, 1, 0}, CastKind::Secondary}).index >= 0,
                  row.secondary);
        EXPECT_EQ(rig.cast_on_cpu({{0.3f, 0, 0.2f}, 1000, {0, 1, 0}, CastKind::Occluded}).index,
                  row.shadow ? 1 : 0);
        // The front face is hit by every ray.
        EXPECT_EQ(rig.cast_on_cpu({{0.3f, 4, 0.2f}, 1000, {0, -1, 0}, CastKind::Camera}).index, 0);
    }
}

TEST(PtTraversal, StochasticOpacityIsStableWithinAFrameAndChangesBetweenFrames) {
    TraversalCases cases;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-0.3f, 0.3f);
    int changed = 0, accepted = 0;
    constexpr int kRays = 200;
    for (int i = 0; i < kRays; ++i) {
        const CastRay ray{{-6, 1 + spread(random), -3}, 1000, normalize(Vec3{spread(random), 0.0f, 1.0f})};
        cases.rig.sequence = 0;
        const int32_t first = cases.rig.cast_on_cpu(ray).index;
        EXPECT_EQ(cases.rig.cast_on_cpu(ray).index, first);
        cases.rig.sequence = 1;
        changed += cases.rig.cast_on_cpu(ray).index != first;
        accepted += first == 7;
    }
    // Opacity 0.5: about half the candidates pass, and frames draw anew.
    EXPECT_GT(accepted, kRays / 4);
    EXPECT_LT(accepted, 3 * kRays / 4);
    EXPECT_GT(changed, kRays / 5);
}

TEST(PtTraversal, DegenerateTrianglesAndZeroDirectionsStayFinite) {
    TraversalRig rig;
    const uint32_t needle = rig.add_mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 1e-9f}});
    rig.add_mesh_object(needle, placed({0, 1, 0}, {1, 1, 1}));
    rig.add_object(0.0f, placed({0, 1, 3}, {1, 1, 1}));
    rig.finish();
    EXPECT_EQ(rig.cast_on_cpu({{1, 2, 0}, 1000, {0, -1, 0}}).index, -1);
    const CastResult along = rig.cast_on_cpu({{0, 1, 0}, 1000, {0, 0, 1}});
    EXPECT_EQ(along.index, 1);
    EXPECT_TRUE(std::isfinite(along.distance));
}

// A seeded scene of boxes, spheres and meshes with mixed flags, culling and coverage.
TraversalRig random_scene(uint32_t seed) {
    TraversalRig rig;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const uint32_t meshes[] = {rig.add_mesh(floor_quad()), rig.add_mesh(rock(12, 16, seed)),
                               rig.add_mesh(rock(6, 8, seed + 1))};
    for (int i = 0; i < 60; ++i) {
        const Vec3 position{unit(random) * 20 - 10, unit(random) * 4, unit(random) * 20 - 10};
        const Vec3 scale{0.3f + unit(random) * 3, 0.3f + unit(random) * 3, 0.3f + unit(random) * 3};
        const Mat4 model = placed(position, scale, unit(random) * 2 * kPi, unit(random) * kPi);
        const uint32_t flags = 1 + uint32_t(unit(random) * 7.99f);
        const int kind = int(unit(random) * 3.99f);
        ObjectRecord& record = kind < 3 ? rig.add_object(float(kind % 2), model, flags)
                                        : rig.add_mesh_object(meshes[i % 3], model, flags);
        if (kind == 3 && i % 3 == 0) record.surface_settings.z = float(i % 2 * 2);
        if (i % 11 == 0) record.surface_settings = {0.6f, -1.2f, record.surface_settings.z, 0.0f};
        if (i % 13 == 0) {
            record.optics = {0.8f, 0.04f, 0.0f, 0.0f};
            record.water_bed = {0.9f, 0.7f, 0.6f, 0.0f};
        }
    }
    rig.sequence = seed;
    rig.finish();
    return rig;
}

std::vector<CastRay> random_rays(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss;
    std::vector<CastRay> rays(count);
    for (CastRay& ray : rays) {
        ray.origin = {unit(random) * 24 - 12, 0.05f + unit(random) * 8, unit(random) * 24 - 12};
        Vec3 d{gauss(random), gauss(random), gauss(random)};
        ray.direction = normalize(d);
        ray.maximum = unit(random) < 0.7f ? 1000.0f : 1.0f + unit(random) * 15;
        ray.kind = CastKind(uint32_t(unit(random) * 3.99f));
    }
    return rays;
}

bool same_answer(const CastRay& ray, const CastResult& a, const CastResult& b) {
    if (ray.kind != CastKind::Transmittance) return a.index == b.index;
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a.normal[c] - b.normal[c]) > 1e-5f * std::max(1.0f, std::fabs(b.normal[c])))
            return false;
    return true;
}

// A ray whose answer turns into the other side's under a nudge of its direction runs near an edge
// or a silhouette.
bool near_edge(const TraversalRig& rig, const CastRay& ray, const CastResult& other) {
    constexpr float kNudge = 2e-5f;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            CastRay nudged = ray;
            nudged.direction[axis] += sign * kNudge;
            nudged.direction = normalize(nudged.direction);
            if (same_answer(ray, rig.cast_on_cpu(nudged), other)) return true;
        }
    return false;
}

// A ray whose hit changes under a nudge grazes a silhouette or an edge.
bool grazing(const TraversalRig& rig, const CastRay& ray, int32_t index) {
    constexpr float kNudge = 2e-5f;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            CastRay nudged = ray;
            nudged.direction[axis] += sign * kNudge;
            nudged.direction = normalize(nudged.direction);
            if (rig.cast_on_cpu(nudged).index != index) return true;
        }
    return false;
}

// How far the hit distance moves when the direction turns by 1 µrad.
float distance_sensitivity(const TraversalRig& rig, const CastRay& ray, float distance) {
    float change = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            CastRay nudged = ray;
            nudged.direction[axis] += sign * 1e-6f;
            nudged.direction = normalize(nudged.direction);
            change = std::max(change, std::fabs(rig.cast_on_cpu(nudged).distance - distance));
        }
    return change;
}

// Both ways of reading the trees and the geometry walk to the CPU's answers.
class PtTraversalGpu : public GpuTest, public testing::WithParamInterface<SceneReads> {};

TEST_P(PtTraversalGpu, EdgeCasesMatchTheCpu) {
    TraversalCases cases;
    GpuCaster caster(*device_, cases.rig, GetParam());
    ASSERT_TRUE(caster.ready());
    std::vector<CastRay> rays;
    for (const Case& c : edge_cases()) {
        rays.push_back(c.ray);
        rays.back().direction = normalize(c.ray.direction);
    }
    const auto results = caster.cast(rays);
    ASSERT_EQ(results.size(), rays.size());
    const auto table = edge_cases();
    for (size_t i = 0; i < table.size(); ++i) expect_case(table[i], results[i], "gpu");
}

TEST_P(PtTraversalGpu, SeededRaysMatchTheCpu) {
    const TraversalRig rig = random_scene(2024);
    GpuCaster caster(*device_, rig, GetParam());
    ASSERT_TRUE(caster.ready());
    const std::vector<CastRay> rays = random_rays(99, 10000);
    const auto results = caster.cast(rays);
    ASSERT_EQ(results.size(), rays.size());
    int object_hits = 0, mismatches_near_edges = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        const CastResult cpu = rig.cast_on_cpu(rays[i]);
        const CastResult& gpu = results[i];
        SCOPED_TRACE(testing::Message() << "ray " << i << " kind " << uint32_t(rays[i].kind));
        if (!same_answer(rays[i], gpu, cpu)) {
            if (near_edge(rig, rays[i], gpu)) {
                ++mismatches_near_edges;
                continue;
            }
            ADD_FAILURE() << "index gpu " << gpu.index << " cpu " << cpu.index << " transmittance gpu "
                          << gpu.normal.x << " cpu " << cpu.normal.x;
            continue;
        }
        if (rays[i].kind == CastKind::Occluded || rays[i].kind == CastKind::Transmittance) continue;
        object_hits += cpu.index >= 0;
        // Relative 1e-5, and 10 µm for the short rays that start on a surface. Near a silhouette
        // the distance is ill-conditioned: there it may differ by what a 1 µrad turn changes.
        const float error = std::fabs(gpu.distance - cpu.distance);
        if (error > 1e-5f * std::max(cpu.distance, 1.0f) && !grazing(rig, rays[i], cpu.index) &&
            error > distance_sensitivity(rig, rays[i], cpu.distance)) {
            ADD_FAILURE() << "distance gpu " << gpu.distance << " cpu " << cpu.distance;
        }
        EXPECT_EQ(gpu.triangle, cpu.triangle);
        // The walk finds a mesh's normal once, after the last crossing: it must still be the nearest
        // crossing's, turned against the ray, and a box's or sphere's must survive later steps.
        if (cpu.index >= 0 && !grazing(rig, rays[i], cpu.index)) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(gpu.normal[c], cpu.normal[c], 1e-4f) << "normal " << c;
        }
    }
    // The scene is busy enough that the walk is exercised, and edges are rare.
    EXPECT_GT(object_hits, 500);
    EXPECT_LT(mismatches_near_edges, 20);
}

// The benchmark's kernels hold one walk each; they answer as the kernel with all of them.
TEST_P(PtTraversalGpu, KernelsOfOneKindAnswerAsTheKernelOfAll) {
    const TraversalRig rig = random_scene(2024);
    const std::vector<CastRay> rays = random_rays(7, 4000);
    GpuCaster every_kind(*device_, rig, GetParam());
    const auto expected = every_kind.cast(rays);
    ASSERT_EQ(expected.size(), rays.size());
    for (const CastKind kind :
         {CastKind::Camera, CastKind::Secondary, CastKind::Occluded, CastKind::Transmittance}) {
        SCOPED_TRACE(testing::Message() << "kind " << uint32_t(kind));
        std::vector<CastRay> batch;
        std::vector<size_t> from;
        for (size_t i = 0; i < rays.size(); ++i)
            if (rays[i].kind == kind) {
                batch.push_back(rays[i]);
                from.push_back(i);
            }
        GpuCaster one_kind(*device_, rig, GetParam(), kind);
        ASSERT_TRUE(one_kind.ready());
        const auto results = one_kind.cast(batch);
        ASSERT_EQ(results.size(), batch.size());
        // The same walk, compiled in another kernel, may round differently: answers may differ only
        // where a nudge of the ray turns one into the other.
        for (size_t j = 0; j < batch.size(); ++j) {
            const CastResult& a = results[j];
            const CastResult& b = expected[from[j]];
            SCOPED_TRACE(testing::Message() << "ray " << from[j]);
            if (!same_answer(batch[j], a, b) || a.triangle != b.triangle) {
                EXPECT_TRUE(near_edge(rig, batch[j], a) && near_edge(rig, batch[j], b));
                continue;
            }
            EXPECT_NEAR(a.distance, b.distance, 1e-5f * std::max(1.0f, b.distance));
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.normal[c], b.normal[c], 1e-5f) << "normal " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SceneReads, PtTraversalGpu, testing::Values(SceneReads::Storage, SceneReads::Texels),
                         [](const testing::TestParamInfo<SceneReads>& info) {
                             return info.param == SceneReads::Texels ? "Texels" : "Storage";
                         });

}  // namespace
}  // namespace zerel::test
