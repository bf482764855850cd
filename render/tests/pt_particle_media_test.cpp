// Ray particles on the GPU with CPU-filled particle lists: emissive spheres as geometry, the eight
// nearest media along a segment, and next-event estimation of a sphere against its expected value.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

constexpr uint32_t kListRows = 2337;
constexpr uint32_t kBoundsRow = 1 + 256 * 9;

// Mode 0: nearest sphere for a camera ray (distance, index, normal.xy), 3: the same for a bounce;
// 1: media composite; 2: the mean of 256 sphere estimates for a point on the ground facing up.
constexpr const char* kParticleEntry = R"(
layout(set = 0, binding = 4, std430) readonly buffer Queries { vec4 queries[]; };
layout(set = 0, binding = 5, std430) writeonly buffer Results { vec4 results[]; };
layout(local_size_x = 64) in;
void particle_main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i * 2u >= uint(queries.length())) return;
    const vec4 a = queries[i * 2u], b = queries[i * 2u + 1u];
    const uint mode = uint(b.w);
    if (mode == 0u || mode == 3u) {
        const EmissiveParticleHit hit = trace_emissive_particles(a.xyz, b.xyz, a.w, mode == 3u ? 1u : 0u);
        results[i] = vec4(hit.distance, float(hit.index), hit.normal.xy);
    } else if (mode == 1u) {
        results[i] = trace_particle_volumes(a.xyz, b.xyz, a.w, 0u, true);
    } else {
        vec3 sum = vec3(0.0);
        for (uint k = 0u; k < 256u; ++k) {
            uint rng = i * 7919u + k * 104729u + 17u;
            sum += sample_particle_emission(a.xyz, vec3(0.0, 1.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(1.0), rng);
        }
        results[i] = vec4(sum / 256.0, 0.0);
    }
}
)";

float bits(uint32_t v) { return std::bit_cast<float>(v); }

struct ParticleList {
    std::vector<UVec4> rows = std::vector<UVec4>(kListRows);

    void set_row(uint32_t row, Vec4 v) {
        rows[row] = {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z),
                     std::bit_cast<uint32_t>(v.w)};
    }
    // A record; groups get the union of their records' boxes and flags.
    void add(Vec3 centre, float size, Vec4 colour, uint32_t flags, Vec4 volume = {},
             Vec4 axis = {0, 1, 0, 1}) {
        const uint32_t i = rows[0].x++;
        const uint32_t b = 1 + i * 9;
        set_row(b, {centre.x, centre.y, centre.z, size});
        set_row(b + 1, colour);
        set_row(b + 3, {0, 0, float(flags), 0});
        set_row(b + 4, axis);
        set_row(b + 5, volume);
        set_row(b + 6, {0, 0, 0, 16});
        set_row(b + 8, {0.0f, 0.0f, 0.0f, 1.0f});
        const uint32_t g = i / 16;
        const float r = size;
        Vec4 low = float_row(kBoundsRow + g * 2), high = float_row(kBoundsRow + g * 2 + 1);
        if (i % 16 == 0) {
            low = {centre.x - r, centre.y - r, centre.z - r, 0};
            high = {centre.x + r, centre.y + r, centre.z + r, high.w};
        }
        low = {std::min(low.x, centre.x - r), std::min(low.y, centre.y - r), std::min(low.z, centre.z - r),
               float(uint32_t(low.w) | ((flags & 2) ? 1u : 0u) | ((flags & 16) ? 4u : 0u))};
        high = {std::max(high.x, centre.x + r), std::max(high.y, centre.y + r),
                std::max(high.z, centre.z + r), high.w};
        set_row(kBoundsRow + g * 2, low);
        set_row(kBoundsRow + g * 2 + 1, high);
    }
    Vec4 float_row(uint32_t row) const {
        return {bits(rows[row].x), bits(rows[row].y), bits(rows[row].z), bits(rows[row].w)};
    }
    // The list-wide counts in the high.w of groups 0..3.
    void set_count(uint32_t which, uint32_t value) {
        Vec4 high = float_row(kBoundsRow + which * 2 + 1);
        high.w = float(value);
        set_row(kBoundsRow + which * 2 + 1, high);
    }
};

class PtParticleMediaGpu : public GpuTest {
protected:
    std::vector<Vec4> run(const ParticleList& list, const std::vector<Vec4>& queries) {
        KernelScene scene;
        scene.camera.sun = {0, 1, 0, 0};
        scene.particles = list.rows;
        return run_query_kernel(*device_, scene, kParticleEntry, "particle_main", queries);
    }
};

std::vector<Vec4> query(Vec3 origin, float maximum, Vec3 direction, uint32_t mode) {
    return {{origin.x, origin.y, origin.z, maximum}, {direction.x, direction.y, direction.z, float(mode)}};
}

TEST_F(PtParticleMediaGpu, EmissiveSpheresAreGeometryForTheRaysThatSeeThem) {
    ParticleList list;
    list.add({0, 2, 0}, 1.0f, {2, 1, 0.5f, 1}, 2 | 8);       // seen by every ray
    list.add({0, 2, 10}, 1.0f, {2, 1, 0.5f, 1}, 2 | 4 | 8);  // viewmodel layer: camera rays only
    list.set_count(1, 2);
    std::vector<Vec4> queries;
    for (uint32_t mode : {0u, 3u})
        for (const auto& q :
             {query({0, 2, -5}, 1000, {0, 0, 1}, mode), query({0, 2, 5}, 1000, {0, 0, 1}, mode),
              query({0, 2, -5}, 3.0f, {0, 0, 1}, mode), query({0, 2, 0}, 1000, {1, 0, 0}, mode)})
            queries.insert(queries.end(), q.begin(), q.end());
    const auto results = run(list, queries);
    ASSERT_EQ(results.size(), 8u);
    for (int bounce = 0; bounce < 2; ++bounce) {
        SCOPED_TRACE(bounce);
        const Vec4* r = &results[bounce * 4];
        EXPECT_NEAR(r[0].x, 4.5f, 1e-5f);
        EXPECT_EQ(r[0].y, 0.0f);
        EXPECT_NEAR(r[0].w, 0.0f, 1e-6f);               // normal (0, 0, −1)
        EXPECT_EQ(r[2].y, -1.0f);                       // beyond the maximum
        EXPECT_NEAR(r[3].x, 0.5f, 1e-5f);               // from the centre: the far side
        EXPECT_EQ(r[1].y, bounce == 0 ? 1.0f : -1.0f);  // the viewmodel sphere: camera rays only
    }
}

TEST_F(PtParticleMediaGpu, EmptyListsAddNothing) {
    ParticleList list;
    std::vector<Vec4> queries;
    for (uint32_t mode : {0u, 1u, 2u}) {
        const auto q = query({0, 0.5f, 0}, 1000, {0, 0, 1}, mode);
        queries.insert(queries.end(), q.begin(), q.end());
    }
    const auto results = run(list, queries);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].y, -1.0f);
    EXPECT_EQ(results[1], Vec4{});
    EXPECT_EQ(results[2], Vec4{});
}

TEST_F(PtParticleMediaGpu, OnlyTheEightNearestMediaComposite) {
    const Vec4 dense{3.0f, 1.0f, 0, 0};
    ParticleList nine, eight;
    for (int k = 0; k < 9; ++k) {
        nine.add({0, 0, float(k) * 1.2f}, 1.5f, {0.4f, 0.5f, 0.6f, 0.5f}, 1 | 2 | 8 | 16, dense);
        if (k < 8) eight.add({0, 0, float(k) * 1.2f}, 1.5f, {0.4f, 0.5f, 0.6f, 0.5f}, 1 | 2 | 8 | 16, dense);
    }
    for (ParticleList* list : {&nine, &eight}) {
        list->set_count(1, list->rows[0].x);
        list->set_count(2, list->rows[0].x);
        list->set_count(3, list->rows[0].x);
    }
    const auto q = query({0, 0, -3}, 1000, {0, 0, 1}, 1);
    const Vec4 a = run(nine, q)[0], b = run(eight, q)[0];
    EXPECT_GT(b.w, 0.5f);
    EXPECT_EQ(a, b);
    // A camera inside the first medium integrates from distance 0.
    const Vec4 inside = run(eight, query({0, 0, 0}, 1000, {0, 0, 1}, 1))[0];
    EXPECT_GT(inside.w, 0.0f);
}

TEST_F(PtParticleMediaGpu, SphereEstimateMatchesItsExpectedValue) {
    ParticleList list;
    const float radius = 0.25f, height = 3.0f;
    list.add({0, height, 0}, 2 * radius, {2.0f, 1.0f, 0.5f, 0.8f}, 2 | 8);
    list.set_count(1, 1);
    // The ground point below: Ω ≈ 2π(1 − cos θ) with cos θ ≈ 1 over the small cone, so the expected
    // estimate is colour × alpha × Ω / π (weight 1).
    std::vector<Vec4> queries;
    for (int k = 0; k < 256; ++k) {
        const auto q = query({0, 0, 0}, 1000, {0, 1, 0}, 2);
        queries.insert(queries.end(), q.begin(), q.end());
    }
    const auto results = run(list, queries);
    ASSERT_EQ(results.size(), 256u);
    double mean = 0;
    for (const Vec4& r : results) mean += r.x;
    mean /= results.size();
    const double d = height - 0.002;
    const double sin2 = radius * radius / (d * d);
    const double omega = 2 * 3.14159265358979 * (1 - std::sqrt(1 - sin2));
    const double cos_mean = 1 - (1 - std::sqrt(1 - sin2)) / 2;  // mean cosine over the cone
    const double expected = 2.0 * 0.8 * omega * cos_mean / 3.14159265358979;
    EXPECT_NEAR(mean, expected, expected * 0.03);
}

}  // namespace
}  // namespace zerel::test
