// Temporal accumulation and the display filter on the GPU: history written as the exact average
// when reuse is off or the camera is still, reprojected history blended after a restart, and the
// display filter against a reference of the same rules, fading as samples accumulate.
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "core/math/orbit_camera.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// Equal to the shader's local size of 8 × 8, so a single workgroup covers the grid. A larger side
// would leave pixels unwritten unless the dispatch in run grows too.
constexpr uint32_t kGridSide = 8;
constexpr uint32_t kGridPixels = kGridSide * kGridSide;

// The frame buffers in group 0 beside the scene; the output image is a buffer here.
constexpr const char* kFrameBindings = R"(
layout(set = 0, binding = 20, std430) buffer Accumulation { vec4 accumulation[]; };
layout(set = 0, binding = 21, std430) buffer Guides { vec4 guides[]; };
layout(set = 0, binding = 22, std430) readonly buffer PreviousGuides { vec4 previous_guides[]; };
layout(set = 0, binding = 23, std430) readonly buffer PreviousHistory { vec4 previous_history[]; };
layout(set = 0, binding = 24, std430) buffer History { vec4 history[]; };
layout(set = 0, binding = 25, std430) writeonly buffer Output { vec4 output_pixels[]; };
#define imageStore(image, p, v) output_pixels[uint(p.y) * camera.viewport.x + uint(p.x)] = v
vec3 transient_overlay(uvec2 pixel, vec3 color) { return color; }
layout(local_size_x = 8, local_size_y = 8) in;
)";

// The CPU side of the buffers for one frame. Guides take two vectors a pixel: normal and depth,
// then colour and surface id, where -2 marks sky. The w of a history entry is its sample count.
struct Frame {
    CameraRecord camera;
    // Two records, so that the surface ids 0 and 1 used by the tests both exist.
    std::vector<ObjectRecord> objects = std::vector<ObjectRecord>(2);
    std::vector<Vec4> accumulation = std::vector<Vec4>(kGridPixels);
    std::vector<Vec4> guides = std::vector<Vec4>(kGridPixels * 2);
    std::vector<Vec4> previous_guides = std::vector<Vec4>(kGridPixels * 2);
    std::vector<Vec4> previous_history = std::vector<Vec4>(kGridPixels);
    std::vector<Vec4> history = std::vector<Vec4>(kGridPixels);
};

struct Output {
    std::vector<Vec4> history;
    std::vector<Vec4> pixels;
};

// The weights add up to 1, so a grey keeps its own value as luminance.
float luminance(Vec3 c) { return c.x * 0.2126f + c.y * 0.7152f + c.z * 0.0722f; }

// The display filter, pixel by pixel, as the rules state it (finite input only).
Vec3 present_reference(const Frame& f, uint32_t x, uint32_t y) {
    const uint32_t index = y * kGridSide + x;
    Vec3 color = f.history[index].xyz();
    const Vec4 cn = f.guides[index * 2], ca = f.guides[index * 2 + 1];
    // With the filter off, or on a sky pixel, the history passes through untouched.
    if (f.camera.settings.w <= 0.5f || ca.w == -2.0f) return color;
    // The tolerated depth difference grows with distance and shrinks with resolution: at depth 10
    // on this grid it is 10 × 4 / 8 = 5. The floor keeps the division below from blowing up near
    // depth zero.
    const float depth_scale = std::max(cn.w * 4.0f / kGridSide, 0.005f);
    const auto weight = [&](uint32_t i, int dx, int dy) {
        const Vec4 nn = f.guides[i * 2], na = f.guides[i * 2 + 1];
        // Surface ids are compared exactly, so nothing blends across two objects or into the sky.
        if (na.w != ca.w) return 0.0f;
        const Vec3 delta = ca.xyz() - na.xyz();
        // Four falloffs multiplied. Normals with a dot of 0.9 leave about 0.03, a colour
        // difference of 0.1 about 0.53, and the far corner of the window about 0.14.
        return std::pow(std::max(dot(cn.xyz(), nn.xyz()), 0.0f), 32.0f) *
               std::exp(-std::fabs(cn.w - nn.w) / depth_scale) * std::exp(-64.0f * dot(delta, delta)) *
               std::exp(-float(dx * dx + dy * dy) / 4.0f);
    };
    // The first pass finds the neighbourhood's typical brightness before any colour is summed,
    // since the second pass needs the finished ceiling.
    float level = 0, level_weights = 0;
    const float exposure = f.camera.settings.x;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Signed arithmetic, so that a step left of column 0 gives -1 and is skipped instead
            // of wrapping round.
            const int px = int(x) + dx, py = int(y) + dy;
            if (px < 0 || py < 0 || px >= int(kGridSide) || py >= int(kGridSide)) continue;
            const uint32_t i = uint32_t(py) * kGridSide + uint32_t(px);
            const float w = weight(i, dx, dy);
            if (w <= 0) continue;
            const float l = std::max(luminance(f.history[i].xyz()), 0.0f) * exposure;
            // Each luminance counts with an extra weight of 1 / (1 + l), so one very bright pixel
            // hardly moves the mean. At l = 28 it adds 28 / 29 to the sum instead of 28.
            level += w * l / (1 + l);
            level_weights += w / (1 + l);
        }
    // Four times the brighter of the neighbourhood and the pixel itself, so the centre is never
    // clipped by its own ceiling. Dividing by the exposure returns to history units, which needs
    // an exposure above zero; the small addition keeps the ceiling positive in black areas.
    const float ceiling =
        4 * std::max(level / std::max(level_weights, 1e-6f), luminance(color) * exposure) / exposure + 1e-4f;
    Vec3 sum;
    float weights = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            if (px < 0 || py < 0 || px >= int(kGridSide) || py >= int(kGridSide)) continue;
            const uint32_t i = uint32_t(py) * kGridSide + uint32_t(px);
            const float w = weight(i, dx, dy);
            if (w <= 0) continue;
            const Vec3 v = f.history[i].xyz();
            // Scales the whole colour, not each channel, so a clipped neighbour keeps its hue. A
            // luminance of 40 under a ceiling of 2 is multiplied by 0.05.
            sum = sum + v * (std::min(1.0f, ceiling / std::max(luminance(v), 1e-6f)) * w);
            weights += w;
        }
    // The filter fades as samples arrive: about 0.99 at one sample, 1 / 3 at 256 and 1 / 33 at
    // 4096.
    const float strength = 1.0f / (1.0f + f.history[index].w / 128.0f);
    // The guard avoids dividing by zero when no neighbour, nor the pixel itself, has any weight.
    if (weights > 0) color = color + (sum / weights - color) * strength;
    return color;
}

class PtTemporalGpu : public GpuTest {
protected:
    // Runs one entry point over the grid and reads back history and output. Everything is rebuilt
    // on each call, so no state passes from one run to the next and a test can change the frame
    // and run again.
    Output run(const Frame& frame, const char* entry) {
        namespace Stage = gpu::Stage;
        std::vector<BindGroupLayoutEntry> entries = {
            {.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
            {.binding = 1, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 2, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 3, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 11, .stages = Stage::Compute, .type = BindingType::UniformBuffer}};
        // Only the previous guides and the previous history are read-only, as in kFrameBindings;
        // the types here must follow those qualifiers.
        for (uint32_t b = 20; b <= 25; ++b)
            entries.push_back({.binding = b,
                               .stages = Stage::Compute,
                               .type = (b == 22 || b == 23) ? BindingType::ReadOnlyStorageBuffer
                                                            : BindingType::StorageBuffer});
        BindGroupLayout layout = device_->create_bind_group_layout({"temporal layout", entries});
        PipelineLayout pipeline_layout = device_->create_pipeline_layout({"temporal", {layout}});
        // The order matters: the bindings and the imageStore macro have to stand before the shader
        // sections that use them. The macro turns image writes into buffer writes, which can be
        // read back directly.
        ShaderModule module = device_->create_shader_module(
            {"temporal module", traversal_prelude() + kFrameBindings +
                                    shader_section("path_tracer_integration.glsl", kDenoiseReads, kAfterDenoiseReads) +
                                    shader_section("path_tracer_integration.glsl", kTemporalDenoise, {})});
        ComputePipeline pipeline = device_->create_compute_pipeline(
            {"temporal", pipeline_layout, module, entry, production_constants(*device_)});
        // ASSERT_TRUE cannot be used in a function that returns a value. A failed pipeline gives
        // empty vectors instead, and the size check after each test's first run stops it before
        // indexing them.
        EXPECT_TRUE(pipeline);
        if (!pipeline) return {};
        const auto upload = [&](const char* label, uint32_t usage, std::span<const std::byte> bytes) {
            Buffer buffer = device_->create_buffer({label, std::max<uint64_t>(bytes.size(), 144),
                                                    usage | BufferUsage::CopyDst | BufferUsage::CopySrc});
            device_->write_buffer(buffer, 0, bytes);
            return buffer;
        };
        const std::array<Vec4, 9> ground{};
        const std::vector<Node> nodes(3);
        const std::vector<Vec4> geometry(12);
        const std::vector<Vec4> blank(kGridPixels);
        // These two get names because they are read back after the pass.
        Buffer history = upload("history", BufferUsage::Storage, std::as_bytes(std::span(frame.history)));
        Buffer output = upload("output", BufferUsage::Storage, std::as_bytes(std::span(blank)));
        BindGroup group = device_->create_bind_group(
            {"temporal group",
             layout,
             {{0, BufferBinding{upload("camera", BufferUsage::Uniform,
                                       std::as_bytes(std::span(&frame.camera, 1)))}},
              {1, BufferBinding{upload("objects", BufferUsage::Storage,
                                       std::as_bytes(std::span(frame.objects)))}},
              {2, BufferBinding{upload("nodes", BufferUsage::Storage, std::as_bytes(std::span(nodes)))}},
              {3,
               BufferBinding{upload("geometry", BufferUsage::Storage, std::as_bytes(std::span(geometry)))}},
              {11,
               BufferBinding{upload("atmosphere", BufferUsage::Uniform, std::as_bytes(std::span(ground)))}},
              {20, BufferBinding{upload("accumulation", BufferUsage::Storage,
                                        std::as_bytes(std::span(frame.accumulation)))}},
              {21,
               BufferBinding{upload("guides", BufferUsage::Storage, std::as_bytes(std::span(frame.guides)))}},
              {22, BufferBinding{upload("previous guides", BufferUsage::Storage,
                                        std::as_bytes(std::span(frame.previous_guides)))}},
              {23, BufferBinding{upload("previous history", BufferUsage::Storage,
                                        std::as_bytes(std::span(frame.previous_history)))}},
              {24, BufferBinding{history}},
              {25, BufferBinding{output}}}});
        CommandEncoder encoder("temporal");
        encoder.begin_compute_pass("temporal pass");
        encoder.set_pipeline(pipeline);
        encoder.set_bind_group(0, group);
        // One group of 8 × 8 invocations, one for each pixel.
        encoder.dispatch(1, 1, 1);
        encoder.end_pass();
        device_->submit({std::move(encoder).finish()});
        const auto as_vec4 = [](const std::vector<std::byte>& bytes) {
            std::vector<Vec4> values(bytes.size() / sizeof(Vec4));
            std::memcpy(values.data(), bytes.data(), values.size() * sizeof(Vec4));
            return values;
        };
        // History first, then pixels, in the order of Output's members.
        return {as_vec4(read_buffer(history, kGridPixels * 16)),
                as_vec4(read_buffer(output, kGridPixels * 16))};
    }
};

// A still camera looking down -z from (0, 1, 5) at a wall 10 m away; every guide on object 0.
Frame still_frame() {
    Frame f;
    // Target, yaw, pitch, distance and field of view: ten metres back from z = -5 puts the eye at
    // z = 5.
    OrbitCamera eye{{0, 1, -5}, 0.0f, 0.0f, 10.0f, 60.0f};
    f.camera.view_projection = eye.view_projection(1.0f);
    // The previous view equals the current one, so a pixel reprojects onto itself.
    f.camera.previous_view_projection = f.camera.view_projection;
    f.camera.unprojection = inverse(eye.rotation_view_projection(1.0f));
    const Vec3 position = eye.eye();
    f.camera.position = {position.x, position.y, position.z, 0};
    f.camera.previous_position = f.camera.position;
    // The third value is the number of samples accumulated before this frame; zero means a
    // restart.
    f.camera.viewport = {kGridSide, kGridSide, 0, 1};
    // Exposure 1, four samples this frame, and the display filter on. The tests rely on the 4 when
    // they check sample counts.
    f.camera.settings = {1.0f, 0.0f, 4.0f, 1.0f};
    // The second value turns temporal reuse on.
    f.camera.temporal = {0, 1, 0, 0};
    f.objects[0].material = {1.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < kGridPixels; ++i) {
        // The current average is 0.5 while the previous history below holds 0.8 with 1000 samples.
        // The gap is what makes any leak of old history show up in the results.
        f.accumulation[i] = {0.5f, 0.5f, 0.5f, 1};
        f.guides[i * 2] = f.previous_guides[i * 2] = {0, 0, 1, 10};
        f.guides[i * 2 + 1] = f.previous_guides[i * 2 + 1] = {0.5f, 0.5f, 0.5f, 0};
        f.previous_history[i] = {0.8f, 0.8f, 0.8f, 1000};
    }
    return f;
}

TEST_F(PtTemporalGpu, HistoryIsTheExactAverageWithoutReuseAndWithAStillCamera) {
    struct Row {
        const char* name;
        uint32_t reuse, accumulated;
    };
    // Two separate reasons to ignore the previous history: reuse is off, or samples have already
    // accumulated under a still camera.
    for (const Row& row : {Row{"reuse off", 0, 0}, Row{"still camera after samples", 1, 1200}}) {
        Frame f = still_frame();
        f.camera.temporal.y = row.reuse;
        f.camera.viewport.z = row.accumulated;
        const Output out = run(f, "temporal_main");
        ASSERT_EQ(out.history.size(), kGridPixels) << row.name;
        for (const Vec4& h : out.history) {
            // Compared exactly, since even a slight blend with the old 0.8 would move the value.
            // The count is 0 + 4 in the first row and 1200 + 4 in the second.
            ASSERT_EQ(h.x, 0.5f) << row.name;
            ASSERT_EQ(h.w, float(row.accumulated + 4)) << row.name;
        }
    }
}

TEST_F(PtTemporalGpu, ARestartBlendsUpToSevenFramesOfReprojectedSamples) {
    // The frame as built is a restart: reuse is on and no samples have accumulated. The 1000 old
    // samples are cut to 28.
    Frame f = still_frame();
    const Output out = run(f, "temporal_main");
    ASSERT_EQ(out.history.size(), kGridPixels);
    for (uint32_t i = 0; i < kGridPixels; ++i) {
        // Uniform neighbours clamp the history to the current value; 4 + 7 × 4 samples remain.
        EXPECT_NEAR(out.history[i].x, 0.5f, 1e-6f) << i;
        EXPECT_NEAR(out.history[i].w, 32.0f, 1e-3f) << i;
    }
    // A sky pixel is never reprojected.
    f.guides[9 * 2 + 1].w = -2.0f;
    // Only the four samples of this frame count here, against 32 for the same pixel before it
    // became sky.
    EXPECT_EQ(run(f, "temporal_main").history[9].w, 4.0f);
}

TEST_F(PtTemporalGpu, DisplayFilterMatchesTheReferenceAndFades) {
    // A fixed seed makes the run repeatable. The generator lives outside the loop, so each sample
    // count gets different pixels.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float samples : {1.0f, 256.0f, 4096.0f}) {
        Frame f = still_frame();
        // An exposure other than 1, so that leaving out the multiplication or the division in the
        // ceiling would show.
        f.camera.settings.x = 0.7f;
        for (uint32_t i = 0; i < kGridPixels; ++i) {
            f.history[i] = {unit(random), unit(random), unit(random), samples};
            f.guides[i * 2].w = 10.0f + unit(random) * 0.05f;
            // Pixels 3, 10, 17 and so on, nine in all. Neither the firefly at 20 nor the sky at 27
            // is among them.
            if (i % 7 == 3) f.guides[i * 2 + 1].w = 1.0f;  // another surface
        }
        // Both special pixels are set after the loop, which would otherwise overwrite them.
        f.history[20] = {40.0f, 40.0f, 40.0f, samples};  // a firefly
        f.guides[27 * 2 + 1].w = -2.0f;                  // sky
        const Output out = run(f, "present_main");
        ASSERT_EQ(out.pixels.size(), kGridPixels);
        for (uint32_t y = 0; y < kGridSide; ++y)
            for (uint32_t x = 0; x < kGridSide; ++x) {
                const Vec3 expected = present_reference(f, x, y);
                const Vec4 got = out.pixels[y * kGridSide + x];
                // Absolute up to a value of 1 and relative above it, so the firefly's large values
                // are not held to a tighter bound than a float can keep.
                EXPECT_NEAR(got.x, expected.x, 1e-4f * std::max(1.0f, expected.x))
                    << samples << " " << x << "," << y;
                EXPECT_NEAR(got.z, expected.z, 1e-4f * std::max(1.0f, expected.z))
                    << samples << " " << x << "," << y;
                EXPECT_EQ(got.w, 1.0f);
            }
        EXPECT_EQ(out.pixels[27].x, f.history[27].x);  // sky: never filtered
        // Counts the pixels that moved visibly. With one sample the filter is almost at full
        // strength and must change more than half of the grid.
        int filtered = 0;
        for (uint32_t i = 0; i < kGridPixels; ++i)
            filtered += std::fabs(out.pixels[i].x - f.history[i].x) > 0.02f;
        if (samples == 1.0f) {
            EXPECT_GT(filtered, int(kGridPixels) / 2);
        }
        if (samples == 4096.0f) {
            EXPECT_LT(out.pixels[20].x, 40.0f);
        }                            // the firefly still dims a little
        f.camera.settings.w = 0.0f;  // denoise off: the history unfiltered
        // The same frame again with only the switch changed, so each pixel must equal its history
        // exactly.
        const Output plain = run(f, "present_main");
        for (uint32_t i = 0; i < kGridPixels; ++i) ASSERT_EQ(plain.pixels[i].y, f.history[i].y) << i;
    }
}

}  // namespace
}  // namespace zerel::test
