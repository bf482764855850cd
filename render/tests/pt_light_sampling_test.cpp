// Scene-light selection on the GPU: the light tree's sampled pmf equals light_tree_pmf of the leaf
// and the sampled frequencies follow it; the alias table selects in proportion to power.
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "render/scene/alias_table.h"
#include "render/scene/light_tree.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

// Mode 0: a tree sample from (p, n) with seed i and the pmf retraced from its leaf.
// Mode 1: the alias entry for r = query.x.
constexpr const char* kLightEntry = R"(
layout(set = 0, binding = 4, std430) readonly buffer Queries { vec4 queries[]; };
layout(set = 0, binding = 5, std430) writeonly buffer Results { vec4 results[]; };
layout(local_size_x = 64) in;
void light_main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i * 2u >= uint(queries.length())) return;
    const vec4 a = queries[i * 2u], b = queries[i * 2u + 1u];
    if (b.w < 0.5) {
        uint rng = i * 1973u + 89173u;
        const LightChoice choice = sample_light_tree(a.xyz, b.xyz, rng);
        const float retraced = light_tree_pmf(light_source(choice.entry).w, a.xyz, b.xyz);
        results[i] = vec4(float(choice.entry), choice.pmf, retraced, 0.0);
    } else {
        const LightChoice choice = sample_light_alias(a.x);
        results[i] = vec4(float(choice.entry), choice.pmf, 0.0, 0.0);
    }
}
)";

struct LightScene {
    std::vector<float> powers;
    std::vector<LightBounds> bounds;
};

LightScene random_lights(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    LightScene scene;
    for (size_t i = 0; i < count; ++i) {
        LightBounds b;
        const Vec3 centre{unit(random) * 20 - 10, unit(random) * 5, unit(random) * 20 - 10};
        const float size = unit(random) * 0.5f;
        b.min = centre - Vec3{size, size, size};
        b.max = centre + Vec3{size, size, size};
        b.power = 0.1f + unit(random) * 10.0f;
        if (i % 3 == 0) {  // spots looking down
            b.axis = {0.0f, -1.0f, 0.0f};
            b.cos_theta_o = 0.6f;
            b.cos_theta_e = 0.2f;
        }
        b.range = i % 4 == 0 ? 8.0f : 40.0f;
        scene.bounds.push_back(b);
        scene.powers.push_back(b.power);
    }
    return scene;
}

class PtLightSamplingGpu : public GpuTest {
protected:
    // Entries from lights.z = 0 (two rows each), then the tree nodes.
    std::vector<Vec4> light_rows(const LightScene& scene, const LightTree* tree, CameraRecord& camera) {
        const std::vector<AliasSlot> table = build_alias_table(scene.powers);
        float sum = 0.0f;
        for (float p : scene.powers) sum += p;
        std::vector<Vec4> rows;
        for (size_t i = 0; i < scene.powers.size(); ++i) {
            const uint32_t leaf = tree ? uint32_t(tree->leaf_of_entry[i]) : 0xffffffffu;
            rows.push_back({table[i].threshold, std::bit_cast<float>(table[i].alias), scene.powers[i] / sum,
                            std::bit_cast<float>(3u)});
            rows.push_back({std::bit_cast<float>(uint32_t(i)), 0.0f, std::bit_cast<float>(2u),
                            std::bit_cast<float>(leaf)});
        }
        camera.lights = {uint32_t(scene.powers.size()), 0, 0, 0};
        camera.light_sampling.w = uint32_t(rows.size());
        if (tree)
            for (const LightNode& node : tree->nodes) {
                rows.push_back(node.sphere);
                rows.push_back(node.axis_power);
                rows.push_back({std::bit_cast<float>(node.info.x), std::bit_cast<float>(node.info.y),
                                std::bit_cast<float>(node.info.z), std::bit_cast<float>(node.info.w)});
            }
        return rows;
    }

    std::vector<Vec4> run(const CameraRecord& camera, const std::vector<Vec4>& geometry,
                          const std::vector<Vec4>& queries, bool tree) {
        KernelScene scene;
        scene.camera = camera;
        scene.geometry = geometry;
        return run_query_kernel(*device_, scene, kLightEntry, "light_main", queries,
                                {{"LIGHT_TREE", tree ? 1.0 : 0.0}});
    }
};

TEST_F(PtLightSamplingGpu, TreeSamplesCarryThePmfOfTheirLeaf) {
    const LightScene scene = random_lights(5, 40);
    const auto tree = build_light_tree(scene.bounds, nullptr);
    ASSERT_TRUE(tree.has_value());
    CameraRecord camera;
    const std::vector<Vec4> geometry = light_rows(scene, &*tree, camera);
    // Shading points: open floor, under the spots, facing sideways, and far out of every range.
    const std::vector<std::pair<Vec3, Vec3>> points = {{{0, 0, 0}, {0, 1, 0}},
                                                       {{3, 0.2f, -4}, {0, 1, 0}},
                                                       {{-2, 2, 1}, {1, 0, 0}},
                                                       {{5000, 0, 0}, {0, 1, 0}}};
    constexpr size_t kSamples = 8192;
    std::vector<Vec4> queries;
    for (const auto& [p, n] : points)
        for (size_t k = 0; k < kSamples; ++k) {
            queries.push_back({p.x, p.y, p.z, 0.0f});
            queries.push_back({n.x, n.y, n.z, 0.0f});
        }
    const auto results = run(camera, geometry, queries, true);
    ASSERT_EQ(results.size(), points.size() * kSamples);
    for (size_t point = 0; point < points.size(); ++point) {
        SCOPED_TRACE(point);
        std::map<int, std::pair<size_t, float>> seen;  // entry → (count, pmf)
        size_t zero = 0;
        for (size_t k = 0; k < kSamples; ++k) {
            const Vec4& r = results[point * kSamples + k];
            if (r.y <= 0.0f) {
                ++zero;
                continue;
            }
            ASSERT_NEAR(r.z, r.y, 1e-5f * r.y) << "sample " << k << " entry " << r.x;
            auto& [count, pmf] = seen[int(r.x)];
            if (count > 0) {
                ASSERT_NEAR(pmf, r.y, 1e-5f * r.y);
            }
            ++count;
            pmf = r.y;
        }
        if (point == 3) {
            // Out of every range the tree has nothing to offer: pmf 0, no light sampled.
            EXPECT_EQ(zero, kSamples);
            continue;
        }
        // A walk may end where both children turn out unreachable: that probability is missing from
        // the leaves' pmfs, and nothing else is.
        float total = float(zero) / float(kSamples);
        for (const auto& [entry, value] : seen) {
            const auto [count, pmf] = value;
            total += pmf;
            const float frequency = float(count) / float(kSamples);
            const float sigma = std::sqrt(pmf * (1.0f - pmf) / float(kSamples));
            EXPECT_NEAR(frequency, pmf, 5.0f * sigma + 1e-3f) << "entry " << entry;
        }
        EXPECT_NEAR(total, 1.0f, 0.02f);
    }
}

TEST_F(PtLightSamplingGpu, AliasTableSelectsInProportionToPower) {
    const LightScene scene = random_lights(11, 23);
    CameraRecord camera;
    const std::vector<Vec4> geometry = light_rows(scene, nullptr, camera);
    constexpr size_t kDraws = 1 << 16;
    std::vector<Vec4> queries;
    for (size_t k = 0; k < kDraws; ++k) {
        queries.push_back({(float(k) + 0.5f) / float(kDraws), 0, 0, 0});
        queries.push_back({0, 0, 0, 1});
    }
    const auto results = run(camera, geometry, queries, false);
    ASSERT_EQ(results.size(), kDraws);
    float sum = 0.0f;
    for (float p : scene.powers) sum += p;
    std::vector<size_t> counts(scene.powers.size());
    for (const Vec4& r : results) {
        const size_t entry = size_t(r.x);
        ASSERT_LT(entry, counts.size());
        ASSERT_FLOAT_EQ(r.y, scene.powers[entry] / sum);
        ++counts[entry];
    }
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_NEAR(float(counts[i]) / float(kDraws), scene.powers[i] / sum, 2e-4f) << "entry " << i;
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

// Mode 0: scene_light_ray from a.xyz (normals up) → (value.x, maximum, direction.y, value.y).
// Mode 1: emitter_weight of object 0 hit at distance b.x straight up from a.xyz with diffuse
// density b.y → (weight, 0, 0, 0).
constexpr const char* kLightRayEntry = R"(
layout(set = 0, binding = 4, std430) readonly buffer Queries { vec4 queries[]; };
layout(set = 0, binding = 5, std430) writeonly buffer Results { vec4 results[]; };
layout(local_size_x = 64) in;
void light_ray_main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i * 2u >= uint(queries.length())) return;
    const vec4 a = queries[i * 2u], b = queries[i * 2u + 1u];
    const vec3 up = vec3(0.0, 1.0, 0.0);
    if (b.w < 0.5) {
        uint rng = i * 31u + 5u;
        const ShadowRay ray = scene_light_ray(a.xyz, up, up, up, vec3(0.5), 0.5, 0.0, vec3(0.5), 0.5, 1.0, rng);
        results[i] = vec4(ray.value.x, ray.maximum, ray.direction.y, ray.value.y);
    } else {
        const Hit hit = Hit(b.x, 0, -up, -1, vec2(0.0));
        results[i] = vec4(emitter_weight(objects[0], 0u, hit, a.xyz + up * b.x, up, b.y, vec3(0.0), up), 0.0, 0.0, 0.0);
    }
}
)";

float as_float(uint32_t v) { return std::bit_cast<float>(v); }

// One list entry (kind, source) with probability 1, the per-object table at row 6 and one authored
// point light at row 2.
KernelScene light_scene(uint32_t kind, uint32_t source, uint32_t flags, bool box_in_table) {
    KernelScene scene;
    scene.camera.lights = {1, 6, 0, 2};
    scene.camera.light_sampling = {1, 1, 2, 0};
    scene.geometry = std::vector<Vec4>(8);
    scene.geometry[0] = {1.0f, as_float(0), 1.0f, as_float(kind)};
    scene.geometry[1] = {as_float(source), 0, as_float(flags), as_float(0xffffffffu)};
    scene.geometry[2] = {0, 3, 0, 100};
    scene.geometry[5] = {10, 10, 10, 0};
    scene.geometry[6] = {as_float(box_in_table ? 0u : 0xffffffffu), 0, 0, 0};
    ObjectRecord& box = scene.objects[0];
    box.model = Mat4::translation({0, 3, 0});
    box.inverse_model = inverse(box.model);
    box.color = {1, 1, 1, 1};
    box.material = {0.5f, 0, 2.0f, 0};
    box.surface_settings = {1, 0, 1, 0};
    return scene;
}

std::vector<Vec4> ask(Vec3 point, uint32_t mode, float x = 0, float y = 0) {
    return {{point.x, point.y, point.z, 0}, {x, y, 0, float(mode)}};
}

class PtLightRayGpu : public GpuTest {};

TEST_F(PtLightRayGpu, SceneLightRaysAndEmitterWeights) {
    const auto run = [&](const KernelScene& scene, const std::vector<Vec4>& q) {
        return run_query_kernel(*device_, scene, kLightRayEntry, "light_ray_main", q);
    };
    // No lights: no ray, and emission keeps its full weight.
    KernelScene empty = light_scene(3, 0, 2, false);
    empty.camera.lights.x = 0;
    auto r = run(empty, [] {
        auto q = ask({0, 0, 0}, 0);
        const auto w = ask({0, 0, 0}, 1, 2.5f, 0.3f);
        q.insert(q.end(), w.begin(), w.end());
        return q;
    }());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].x, 0.0f);
    EXPECT_EQ(r[0].y, 0.0f);
    EXPECT_EQ(r[1].x, 1.0f);

    // A point light above: one ray up to just short of it; without the shadow flag, no limit.
    r = run(light_scene(3, 0, 2, false), ask({0, 0, 0}, 0));
    EXPECT_GT(r[0].x, 0.0f);
    EXPECT_NEAR(r[0].y, 2.998f - 0.004f, 1e-5f);
    EXPECT_NEAR(r[0].z, 1.0f, 1e-6f);
    r = run(light_scene(3, 0, 0, false), ask({0, 0, 0}, 0));
    EXPECT_GT(r[0].x, 0.0f);
    EXPECT_EQ(r[0].y, 0.0f);
    // Behind the shading point: nothing.
    r = run(light_scene(3, 0, 2, false), ask({0, 5, 0}, 0));
    EXPECT_EQ(r[0].x, 0.0f);

    // A box light: seen from below it is sampled on its lower face; from inside it offers nothing.
    r = run(light_scene(1, 0, 2, true), ask({0, 0, 0}, 0));
    EXPECT_GT(r[0].x, 0.0f);
    EXPECT_GT(r[0].y, 2.4f);
    EXPECT_LT(r[0].y, 2.6f);
    r = run(light_scene(1, 0, 2, true), ask({0, 3, 0}, 0));
    EXPECT_EQ(r[0].x, 0.0f);

    // The MIS weight of the box hit at 2.5 m by a diffuse bounce: pmf 1, one visible face of 1 m².
    const float density = 0.3f;
    r = run(light_scene(1, 0, 2, true), ask({0, 0, 0}, 1, 2.5f, density));
    const float light_density = 1.0f * 1.0f * 2.5f * 2.5f / 1.0f;
    EXPECT_NEAR(r[0].x, density * density / (density * density + light_density * light_density), 1e-6f);
    // Not in the table: full weight.
    r = run(light_scene(1, 0, 2, false), ask({0, 0, 0}, 1, 2.5f, density));
    EXPECT_EQ(r[0].x, 1.0f);
}

}  // namespace
}  // namespace zerel::test
