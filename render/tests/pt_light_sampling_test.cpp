// Scene-light selection on the GPU: the light tree's sampled pmf equals light_tree_pmf of the leaf
// and the sampled frequencies follow it; the alias table selects in proportion to power.
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "render/scene/alias_table.h"
#include "render/scene/light_tree.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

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
        namespace Stage = gpu::Stage;
        BindGroupLayout layout = device_->create_bind_group_layout(
            {"light layout",
             {{.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
              {.binding = 1, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
              {.binding = 2, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
              {.binding = 3, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
              {.binding = 4, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
              {.binding = 5, .stages = Stage::Compute, .type = BindingType::StorageBuffer},
              {.binding = 11, .stages = Stage::Compute, .type = BindingType::UniformBuffer}}});
        PipelineLayout pipeline_layout = device_->create_pipeline_layout({"light", {layout}});
        ShaderModule module =
            device_->create_shader_module({"light module", traversal_prelude() + kLightEntry});
        ComputePipeline pipeline = device_->create_compute_pipeline(
            {"light", pipeline_layout, module, "light_main", {{"LIGHT_TREE", tree ? 1.0 : 0.0}}});
        EXPECT_TRUE(pipeline);
        if (!pipeline) return {};
        const auto upload = [&](const char* label, uint32_t usage, std::span<const std::byte> bytes) {
            Buffer buffer = device_->create_buffer(
                {label, std::max<uint64_t>(bytes.size(), 320), usage | BufferUsage::CopyDst});
            device_->write_buffer(buffer, 0, bytes);
            return buffer;
        };
        const std::array<Vec4, 9> ground{};
        const std::vector<ObjectRecord> no_objects(1);
        const std::vector<Node> no_nodes(3);
        Buffer camera_buffer = upload("camera", BufferUsage::Uniform, std::as_bytes(std::span(&camera, 1)));
        Buffer objects = upload("objects", BufferUsage::Storage, std::as_bytes(std::span(no_objects)));
        Buffer nodes = upload("nodes", BufferUsage::Storage, std::as_bytes(std::span(no_nodes)));
        Buffer geometry_buffer = upload("geometry", BufferUsage::Storage, std::as_bytes(std::span(geometry)));
        Buffer query_buffer = upload("queries", BufferUsage::Storage, std::as_bytes(std::span(queries)));
        Buffer atmosphere = upload("atmosphere", BufferUsage::Uniform, std::as_bytes(std::span(ground)));
        const uint64_t size = queries.size() / 2 * sizeof(Vec4);
        Buffer output =
            device_->create_buffer({"results", size, BufferUsage::Storage | BufferUsage::CopySrc});
        BindGroup group = device_->create_bind_group({"light group",
                                                      layout,
                                                      {{0, BufferBinding{camera_buffer}},
                                                       {1, BufferBinding{objects}},
                                                       {2, BufferBinding{nodes}},
                                                       {3, BufferBinding{geometry_buffer}},
                                                       {4, BufferBinding{query_buffer}},
                                                       {5, BufferBinding{output}},
                                                       {11, BufferBinding{atmosphere}}}});
        CommandEncoder encoder("light");
        encoder.begin_compute_pass("light pass");
        encoder.set_pipeline(pipeline);
        encoder.set_bind_group(0, group);
        encoder.dispatch(uint32_t((queries.size() / 2 + 63) / 64));
        encoder.end_pass();
        device_->submit({std::move(encoder).finish()});
        const auto bytes = read_buffer(output, size);
        std::vector<Vec4> values(bytes.size() / sizeof(Vec4));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(Vec4));
        return values;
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
            if (count > 0) ASSERT_NEAR(pmf, r.y, 1e-5f * r.y);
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
