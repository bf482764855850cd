// The shared medium march on the GPU against a C++ reference of the same rules: empty intervals,
// a ray starting inside, the unlit and the sunlit march, noise, taper and stretch.
#include <bit>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/math/vec.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// One march through one medium. Several fields share a vector: centre_size.w is the diameter,
// medium.x the density, medium.z and medium.w the noise frequency and strength, flow.w the step
// count, scattering.w the noise seed, and lighting.z the phase function's g. The direction and the
// axis are expected to have unit length.
struct VolumeCase {
    const char* name;
    Vec4 centre_size, colour, medium, flow, scattering, axis_length;
    float taper, age;
    Vec3 origin, direction;
    float maximum;
    Vec4 sun;
    Vec3 sun_colour;
    Vec4 lighting;
};

// Must agree with the 12u stride in kVolumeEntry and with the order in which the test packs a
// case. A new row shifts the reads of all later cases.
constexpr int kRows = 12;  // vec4 rows per case

// ---- The reference ----

Vec3 local_of(Vec3 v, Vec4 axis_length) {
    // Keeps the part of v along the axis and scales the part across it by w, which turns the
    // ellipsoid into a sphere. With axis (0, 1, 0) and w 0.5, (2, 3, 0) becomes (1, 3, 0). The map
    // is linear, so a ray parameter found in local space is also valid on the world ray.
    const Vec3 a = axis_length.xyz();
    const float along = dot(a, v);
    return (v - a * along) * axis_length.w + a * along;
}

float hash(int x, int y, int z) {
    // The casts wrap negative cells to large unsigned values, so cells below zero hash as well as
    // those above. Multiplication binds tighter than xor here. Cell (0, 0, 0) gives exactly 0, and
    // the result stays within 0 to 1.
    uint32_t h = uint32_t(x) * 1597334677u ^ uint32_t(y) * 3812015801u ^ uint32_t(z) * 2798796415u;
    h = (h ^ (h >> 16)) * 2246822519u;
    return float(h ^ (h >> 13)) / 4294967295.0f;
}

float noise(Vec3 p) {
    // Floor, not truncation: -0.3 lies in cell -1 with fraction 0.7. Truncating would fold the
    // cells on both sides of zero together.
    const Vec3 cell{std::floor(p.x), std::floor(p.y), std::floor(p.z)};
    const Vec3 f = p - cell;
    // The cubic weights have zero slope at 0 and 1, so the noise has no creases at cell faces.
    const Vec3 w{f.x * f.x * (3 - 2 * f.x), f.y * f.y * (3 - 2 * f.y), f.z * f.z * (3 - 2 * f.z)};
    const int x = int(cell.x), y = int(cell.y), z = int(cell.z);
    const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    // The digits in the corner names are the y and z offsets; x is already blended. x10 is the
    // edge at y + 1 and z, x01 the one at y and z + 1.
    const float x00 = lerp(hash(x, y, z), hash(x + 1, y, z), w.x),
                x10 = lerp(hash(x, y + 1, z), hash(x + 1, y + 1, z), w.x);
    const float x01 = lerp(hash(x, y, z + 1), hash(x + 1, y, z + 1), w.x);
    const float x11 = lerp(hash(x, y + 1, z + 1), hash(x + 1, y + 1, z + 1), w.x);
    return lerp(lerp(x00, x10, w.y), lerp(x01, x11, w.y), w.z);
}

float smoothstep(float a, float b, float x) {
    // The edges must differ, or this divides by zero. With edges 0.15 and 0.85, x = 0.5 gives t =
    // 0.5 and a result of 0.5.
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The exact integral of (1 - |local + step * s|²)² from s = 0 to the point where the path leaves
// the unit sphere, so the sun needs no second march. From the centre with a unit step it is 1 -
// 2/3 + 1/5 = 8/15. Taper and noise play no part in it.
float envelope_depth(Vec3 local, Vec3 step) {
    const float a = std::max(dot(step, step), 1e-12f), b = dot(local, step), c = 1 - dot(local, local);
    if (c <= 0) return 0;
    // The positive root of a s² + 2 b s - c = 0, the way out of the sphere. The floor on a keeps a
    // zero step from dividing by zero.
    const float s = (-b + std::sqrt(std::max(b * b + a * c, 0.0f))) / a;
    return c * c * s - 2 * b * c * s * s + (4 * b * b - 2 * a * c) * s * s * s / 3 + a * b * s * s * s * s +
           a * a * s * s * s * s * s / 5;
}

Vec4 reference(const VolumeCase& v) {
    const float radius = v.centre_size.w * 0.5f;
    const Vec3 o = local_of(v.origin - v.centre_size.xyz(), v.axis_length);
    const Vec3 d = local_of(v.direction, v.axis_length);
    // The ray parameter of the closest approach to the centre. Dividing by a is needed because the
    // stretch leaves d without unit length.
    const float a = dot(d, d), along = -dot(o, d) / a;
    const Vec3 p = o + d * along;
    // The squared half chord in local space; zero or less means the ray misses. In the case that
    // passes at height 3 it is 1 - 9 = -8.
    const float disc = radius * radius - dot(p, p);
    if (radius <= 0 || disc <= 0) return {};
    const float root = std::sqrt(disc / a);
    // The interval is cut at the ray's start and at its maximum. From z = -5 through the unit ball
    // it is 4 to 6, a maximum of 4.6 leaves 4 to 4.6, and a start inside makes t0 zero.
    const float t0 = std::max(along - root, 0.0f), t1 = std::min(along + root, v.maximum);
    // Written as a negation so that a NaN interval also counts as empty.
    if (!(t1 > t0) || v.medium.x <= 0 || v.colour.w <= 0) return {};
    // The fraction is dropped first, then the count is held to 4 to 64, so a step count of zero
    // still marches.
    const int steps = std::clamp(int(v.flow.w), 4, 64);
    const float stride = (t1 - t0) / float(steps);
    const Vec3 albedo = v.scattering.xyz();
    const Vec3 source = v.colour.xyz() * v.medium.y + albedo * v.lighting.x;
    // Extinction per unit of world length: density times the colour's alpha, 2.0 × 0.9 = 1.8 for
    // the dense rows.
    const float scale = v.medium.x * v.colour.w;
    // Shape and noise at a point given in units of the radius. The edge is returned unsquared
    // because the sunlit march tests it for zero; both marches square it themselves.
    const auto terms = [&](Vec3 local) {
        const float axial = dot(local, v.axis_length.xyz());
        const Vec3 radial = local - v.axis_length.xyz() * axial;
        // The cross-section narrows towards the positive end of the axis. With taper 0.6 the width
        // is 1 at the negative tip, 0.745 in the middle and 0.49 at the positive tip. For a taper
        // up to 1 it stays at 0.15 or more, so the division below is never by zero.
        const float width = 1 - v.taper * 0.85f * std::clamp(axial * 0.5f + 0.5f, 0.0f, 1.0f);
        const float edge = std::max(1 - axial * axial - dot(radial, radial) / (width * width), 0.0f);
        float n = 1;
        if (v.medium.w > 0) {
            const float seed = v.scattering.w * 0.0137f;
            // The seed shifts all three axes alike, and flow times age makes the pattern drift.
            // Flow (0.3, 0.5, 0) at age 1.7 moves it by (0.51, 0.85, 0).
            const Vec3 q = local * v.medium.z + v.flow.xyz() * v.age + Vec3{seed, seed, seed};
            // Noise only thins the medium: the factor runs from 1 - medium.w to 1, so from 0.3 to
            // 1 at strength 0.7.
            n = 1 + (smoothstep(0.15f, 0.85f, noise(q)) - 1) * v.medium.w;
        }
        return std::pair{edge, n};
    };
    // The sun counts only if its intensity and both lighting factors multiply to more than zero
    // and the medium scatters some channel. Otherwise the cheaper march below gives the answer.
    const bool sunlit =
        v.lighting.y * v.lighting.w * v.sun.w > 0 && (albedo.x > 0 || albedo.y > 0 || albedo.z > 0);
    // Without the sun the source is the same all along the ray, so the total depth is enough and
    // the radiance is the source times the opacity.
    if (!sunlit) {
        float depth = 0;
        for (int i = 0; i < steps; ++i) {
            // Samples sit at the middle of each step. A chord from 4 to 6 in 16 steps has stride
            // 0.125 and its first sample at 4.0625.
            const Vec3 local =
                local_of(v.origin + v.direction * (t0 + (float(i) + 0.5f) * stride) - v.centre_size.xyz(),
                         v.axis_length) /
                radius;
            const auto [edge, n] = terms(local);
            depth += scale * edge * edge * n * stride;
            // The natural logarithm of 1000: less than a thousandth of the light still gets
            // through. The step that crosses the limit is already counted, and the shader must
            // stop at the same point to match.
            if (depth > 6.907755f) break;
        }
        const float opacity = 1 - std::exp(-depth);
        return {source.x * opacity, source.y * opacity, source.z * opacity, opacity};
    }
    // Deliberately not normalised: it is the local movement per unit of world distance, so
    // envelope_depth returns a world length that scale can multiply.
    const Vec3 sun_local = local_of(v.sun.xyz(), v.axis_length) / radius;
    // The Henyey-Greenstein phase function. c is 1 when looking towards the sun, so a positive g
    // brightens that view; g = 0 gives 1 / (4π) in all directions. The floor on dd guards the
    // division when g and c both approach 1.
    const float g = v.lighting.z, c = dot(v.sun.xyz(), v.direction);
    const float dd = std::max(1 + g * g - 2 * g * c, 0.0001f);
    const float hg = (1 - g * g) / (4 * 3.14159265f * dd * std::sqrt(dd));
    const Vec3 sun_radiance = albedo * v.sun_colour * (v.sun.w * v.lighting.y * v.lighting.w * hg);
    Vec3 radiance;
    float transmittance = 1;
    for (int i = 0; i < steps; ++i) {
        const Vec3 local =
            local_of(v.origin + v.direction * (t0 + (float(i) + 0.5f) * stride) - v.centre_size.xyz(),
                     v.axis_length) /
            radius;
        const auto [edge, n] = terms(local);
        // Taper can leave samples inside the bounding sphere but outside the medium; they add
        // nothing and block nothing.
        if (edge <= 0) continue;
        // The shadow path uses an average for the noise: at strength 0.7 the factor is 0.65,
        // halfway between 0.3 and 1.
        const float sun_t = std::exp(-scale * (1 - 0.5f * v.medium.w) * envelope_depth(local, sun_local));
        const float segment = std::exp(-scale * edge * edge * n * stride);
        // Uses the transmittance in front of this segment, so it must come before the update
        // below. The other way round, each segment would dim its own light twice.
        radiance = radiance + (source + sun_radiance * sun_t) * (transmittance * (1 - segment));
        transmittance *= segment;
        if (transmittance < 0.001f) break;
    }
    return {radiance.x, radiance.y, radiance.z, 1 - transmittance};
}

// ---- The GPU side ----

constexpr const char* kVolumeEntry = R"(
layout(set = 0, binding = 0, std430) readonly buffer Cases { vec4 rows[]; };
layout(set = 0, binding = 1, std430) writeonly buffer Results { vec4 results[]; };
layout(local_size_x = 1) in;
void volume_main() {
    const uint b = gl_GlobalInvocationID.x * 12u;
    results[gl_GlobalInvocationID.x] = integrate_lit_volume(rows[b], rows[b + 1u], rows[b + 2u], rows[b + 3u],
        rows[b + 4u], rows[b + 5u], rows[b + 6u].x, rows[b + 6u].y, rows[b + 7u].xyz, rows[b + 8u].xyz,
        rows[b + 8u].w, rows[b + 9u], rows[b + 10u].xyz, rows[b + 11u]);
}
)";

// The order is part of the test: the checks at its end pick rows 0, 1, 2, 3, 6 and 8 by index, so
// new cases belong at the end.
std::vector<VolumeCase> cases() {
    const Vec4 up_axis{0, 1, 0, 1};
    // Diameter 2, so radius 1. The stretched rows use diameter 3 with a cross scale of 0.5, an
    // ellipsoid reaching 1.5 along its axis and 3 across it.
    const Vec4 ball{0, 0, 0, 2};
    const Vec4 warm{1.0f, 0.6f, 0.3f, 0.9f};
    const Vec4 dense{2.0f, 1.5f, 0, 0};
    const Vec4 noisy{1.2f, 0.8f, 2.0f, 0.7f};
    const Vec4 steps16{0, 0, 0, 16}, drifting{0.3f, 0.5f, 0, 24};
    // The ambient lighting has a zero sun factor and so never takes the sunlit march. The sunny
    // one with the sun below gives 1.5 × 0.8 × 2 = 2.4, which does.
    const Vec4 ambient{0.2f, 0, 0, 1}, sunny{0.1f, 1.5f, 0.4f, 0.8f};
    const Vec4 sun{0.286f, 0.953f, 0.095f, 2.0f};
    const Vec3 white{1, 1, 1};
    const Vec4 grey{0.6f, 0.6f, 0.6f, 117};
    const Vec4 none{};
    return {
        {"through the middle, unlit",
         ball,
         warm,
         dense,
         steps16,
         none,
         up_axis,
         0,
         0,
         {0, 0, -5},
         {0, 0, 1},
         1000,
         none,
         {},
         ambient},
        {"starting inside",
         ball,
         warm,
         dense,
         steps16,
         none,
         up_axis,
         0,
         0,
         {0, 0.2f, 0},
         {0, 0, 1},
         1000,
         none,
         {},
         ambient},
        {"missing the ellipsoid",
         ball,
         warm,
         dense,
         steps16,
         none,
         up_axis,
         0,
         0,
         {0, 3, -5},
         {0, 0, 1},
         1000,
         none,
         {},
         ambient},
        {"zero density",
         ball,
         warm,
         {0, 1, 0, 0},
         steps16,
         none,
         up_axis,
         0,
         0,
         {0, 0, -5},
         {0, 0, 1},
         1000,
         none,
         {},
         ambient},
        {"clipped by the maximum",
         ball,
         warm,
         dense,
         steps16,
         grey,
         up_axis,
         0,
         0,
         {0, 0, -5},
         {0, 0, 1},
         4.6f,
         none,
         {},
         ambient},
        {"noise, taper and stretch",
         {1, 2, 0, 3},
         warm,
         noisy,
         drifting,
         grey,
         {0.6f, 0.8f, 0, 0.5f},
         0.6f,
         1.7f,
         {-4, 2.5f, 0.3f},
         {1, 0, 0},
         1000,
         none,
         {},
         ambient},
        {"sunlit",
         ball,
         warm,
         dense,
         steps16,
         grey,
         up_axis,
         0,
         0,
         {0, 0.3f, -5},
         {0, 0, 1},
         1000,
         sun,
         white,
         sunny},
        {"sunlit, noisy and stretched",
         {1, 2, 0, 3},
         warm,
         noisy,
         drifting,
         grey,
         {0.6f, 0.8f, 0, 0.5f},
         0.4f,
         0.9f,
         {-4, 2.3f, 0.1f},
         {1, 0, 0},
         1000,
         sun,
         white,
         sunny},
        {"a sun of no intensity marches unlit",
         ball,
         warm,
         dense,
         steps16,
         grey,
         up_axis,
         0,
         0,
         {0, 0.3f, -5},
         {0, 0, 1},
         1000,
         {0, 1, 0, 0},
         white,
         sunny},
    };
}

class PtParticleVolumeGpu : public GpuTest {};

TEST_F(PtParticleVolumeGpu, MarchMatchesTheReference) {
    const auto table = cases();
    std::vector<Vec4> rows;
    for (const VolumeCase& v : table) {
        // The order must follow the arguments in kVolumeEntry. Taper and age share the seventh
        // row, and the maximum travels in w beside the direction.
        const Vec4 r[kRows] = {v.centre_size,
                               v.colour,
                               v.medium,
                               v.flow,
                               v.scattering,
                               v.axis_length,
                               {v.taper, v.age, 0, 0},
                               {v.origin.x, v.origin.y, v.origin.z, 0},
                               {v.direction.x, v.direction.y, v.direction.z, v.maximum},
                               v.sun,
                               {v.sun_colour.x, v.sun_colour.y, v.sun_colour.z, 0},
                               v.lighting};
        rows.insert(rows.end(), std::begin(r), std::end(r));
    }
    namespace Stage = gpu::Stage;
    // Access types must match the readonly and writeonly buffers declared in kVolumeEntry.
    BindGroupLayout layout = device_->create_bind_group_layout(
        {"volume layout",
         {{.binding = 0, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 1, .stages = Stage::Compute, .type = BindingType::StorageBuffer}}});
    PipelineLayout pipeline_layout = device_->create_pipeline_layout({"volume", {layout}});
    // The march comes from the path tracer's own shader text, not from a copy, so a change there
    // is tested here. The version line has to come first in GLSL.
    ShaderModule module = device_->create_shader_module(
        {"volume module", "#version 460\n" +
                              shader_section("path_tracer_integration.glsl", kParticleMedium, kRayParticles) +
                              kVolumeEntry});
    ComputePipeline pipeline = device_->create_compute_pipeline(
        {"volume", pipeline_layout, module, "volume_main", production_constants(*device_)});
    ASSERT_TRUE(pipeline);
    Buffer input =
        device_->create_buffer({"cases", rows.size() * 16, BufferUsage::Storage | BufferUsage::CopyDst});
    device_->write_buffer(input, 0, std::as_bytes(std::span(rows)));
    Buffer output =
        device_->create_buffer({"results", table.size() * 16, BufferUsage::Storage | BufferUsage::CopySrc});
    BindGroup group = device_->create_bind_group(
        {"volume group", layout, {{0, BufferBinding{input}}, {1, BufferBinding{output}}}});
    CommandEncoder encoder("volume");
    encoder.begin_compute_pass("volume pass");
    encoder.set_pipeline(pipeline);
    encoder.set_bind_group(0, group);
    // The local size is 1, so each workgroup handles one case and its global index picks the rows
    // and the result slot.
    encoder.dispatch(uint32_t(table.size()));
    encoder.end_pass();
    device_->submit({std::move(encoder).finish()});
    const auto bytes = read_buffer(output, table.size() * 16);
    std::vector<Vec4> results(table.size());
    std::memcpy(results.data(), bytes.data(), bytes.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const Vec4 expected = reference(table[i]);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(results[i][c], expected[c], 1e-4f + 1e-4f * std::fabs(expected[c]))
                << table[i].name << " channel " << c;
    }
    // The table means what it says: visible media, and empty ones.
    EXPECT_GT(results[0].w, 0.5f);
    // The depth from inside is about 0.87 against 1.92 for the whole chord, so the opacities are
    // near 0.58 and 0.85.
    EXPECT_GT(results[1].w, 0.0f);
    EXPECT_LT(results[1].w, results[0].w);  // from inside, half the chord
    // Exact zeros, because an empty interval or a zero density returns before any marching.
    EXPECT_EQ(results[2].w, 0.0f);
    EXPECT_EQ(results[3].w, 0.0f);
    EXPECT_GT(results[6].x, results[8].x);  // the sun lights the medium
}

}  // namespace
}  // namespace zerel::test
