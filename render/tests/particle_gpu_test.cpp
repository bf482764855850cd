// The particle kernels and sprite composition on lavapipe: late bursts, long pauses, the bounded
// ray list, the back-to-front alpha order, and a fixture effect drawn by the four blend pipelines.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/image/image.h"
#include "core/scene/builtin_scenes.h"
#include "render/particles/particle_system.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/renderer_gpu_test.h"
#include "render/tests/raster_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Looks towards the origin, so an effect placed there lands in the middle of the picture.
const OrbitCamera kCamera{{0, 0, 0}, 0.0f, 0.0f, 30.0f, 60.0f};
constexpr uint32_t kTarget = 64;  // the side of the composited image, and of the kernels' view

// One emitter as the tests describe it. It owns the particle slots from start up to but not
// including end, and record is its place in the emitter table. The ranges of one effect must not
// overlap.
struct ParticleFixture {
    size_t record;
    uint32_t start, end;
    double start_time;
    ParticleEmitter emitter;
    Vec3 at{};
};

// Lifetime and size get equal bounds and the colour does not change with age, so particles of a
// burst differ in none of these and the tests can compare exact counts and colours. Secondary
// visibility is off, which keeps them out of the ray list unless a test asks for it.
ParticleEmitter burst_emitter(uint32_t burst, float life) {
    ParticleEmitter e;
    e.burst = burst;
    e.lifetime = {life, life};
    e.size = {0.5f, 0.5f};
    e.color_start = e.color_end = {1.0f, 0.5f, 0.25f, 1.0f};
    e.secondary_visible = false;
    return e;
}

// Builds the snapshot the engine would pass on for these fixtures at the given time. Generation
// and seed depend on the record alone, so calling it again with a later time describes the same
// running emitters, not new ones.
std::shared_ptr<const EffectSnapshot> snapshot_of(const std::vector<ParticleFixture>& fixtures, double time) {
    auto entries = std::make_shared<std::vector<EffectEmitterRecord>>();
    for (const ParticleFixture& f : fixtures) {
        EffectEmitterRecord r;
        r.slot = f.record;
        r.start = f.start;
        r.end = f.end;
        r.generation = 100 + f.record;
        r.start_time = f.start_time;
        // The + 1 keeps record 0 from getting a zero seed; unsigned arithmetic lets larger
        // products wrap.
        r.seed = 0x9e3779b9u * static_cast<uint32_t>(f.record + 1);
        r.emitter = std::make_shared<ParticleEmitter>(f.emitter);
        r.world = Mat4::translation(f.at);
        entries->push_back(r);
    }
    auto s = std::make_shared<EffectSnapshot>();
    s->emitters = entries;
    s->runtime_generation = 1;
    s->time = time;
    return s;
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble. A
// tail shorter than one T is dropped.
template <typename T>
std::vector<T> as_values(const std::vector<std::byte>& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Mirrors one particle in the GPU slot buffer: eight floats and four integers, 48 bytes. The size
// check guards the stride, since a different size would shift each slot after the first.
struct Slot {
    float px, py, pz, age, vx, vy, vz, life;
    uint32_t identity[4];
};
static_assert(sizeof(Slot) == 48);

// Decodes a 16-bit float. Normal values get the hidden bit back: 0x3C00 has exponent 15 and
// mantissa 0, giving 1024 * 2^-10 = 1. With exponent 0 there is no hidden bit, and the mantissa
// counts units of 2^-24.
float from_half(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value = exponent == 0
                      ? std::ldexp(static_cast<float>(mantissa), -24)
                      : std::ldexp(static_cast<float>(mantissa | 1024), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

class ParticlesOnLavapipe : public RendererGpuTest {
protected:
    // The particle passes are recorded here outside a frame, which would compile their pipelines.
    void SetUp() override {
        RendererGpuTest::SetUp();
        // A skip or a fatal failure in the base SetUp just returns to this point, so it has to be
        // checked before renderer_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        renderer_->compile_start_up_pipelines();
    }
    // Runs one simulation frame: hand over the snapshot, record the kernels, submit, and wait. The
    // wait lets the caller read the particle buffers straight afterwards.
    void step(ParticleSystem& system, const std::vector<ParticleFixture>& fixtures, double time) {
        system.accept_snapshot(snapshot_of(fixtures, time));
        gpu::CommandEncoder encoder("particle frame");
        system.record(*device_, encoder, renderer_->particles, particle_view_for(kCamera, kTarget, kTarget),
                      {}, time);
        device_->submit({std::move(encoder).finish()});
        wait();
    }
    // Reads from slot 0 on, so count must reach the highest end among the fixtures being checked.
    std::vector<Slot> slots(uint32_t count) {
        return as_values<Slot>(read_buffer(renderer_->particles.slots, uint64_t{count} * sizeof(Slot)));
    }
    // A slot counts as live while its life is above zero. The range excludes end, like the
    // fixtures' ranges.
    static uint32_t live(const std::vector<Slot>& slots, uint32_t first, uint32_t end) {
        uint32_t n = 0;
        for (uint32_t i = first; i < end; ++i) n += slots[i].life > 0.0f;
        return n;
    }

    // Draws the world and viewmodel layers over a cleared HDR target with far depth; 8-bit result.
    Image composite(ParticleSystem& system, float depth_clear = 0.0f) {
        const uint32_t side = kTarget;
        gpu::Texture hdr =
            device_->create_texture({"hdr", side, side, 1, 1, gpu::TextureFormat::Rgba16Float,
                                     gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        gpu::Texture depth = device_->create_texture(
            {"depth", side, side, 1, 1, gpu::TextureFormat::Depth32Float,
             gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
        gpu::TextureView hdr_view = device_->create_view(hdr, {});
        gpu::TextureView depth_view = device_->create_view(depth, {});
        gpu::Buffer guides = device_->create_buffer({"guides", side * side * 32, gpu::BufferUsage::Storage});
        // Four 16-bit channels take 8 bytes a pixel, so a row of 64 pixels is 512 bytes, the row
        // pitch given to the copy below.
        gpu::Buffer readback = device_->create_buffer(
            {"readback", side * side * 8, gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
        gpu::CommandEncoder encoder("composition");
        // An empty pass whose sole work is clearing the targets. The sprite draws that follow load
        // what it leaves, including the depth that world sprites are tested against.
        encoder.begin_render_pass(
            {"clear",
             {{hdr_view}},
             gpu::DepthAttachment{depth_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, depth_clear},
             {}});
        encoder.end_pass();
        const gpu::BindGroupLayout depth_layout = renderer_->layouts[LayoutId::ParticleDepthAndGuides];
        // The world layer is drawn first and the viewmodel layer second, so the latter lands on
        // top where they overlap.
        system.draw(*device_, encoder, renderer_->particles, depth_layout, hdr_view, depth_view, guides, {},
                    false);
        system.draw(*device_, encoder, renderer_->particles, depth_layout, hdr_view, depth_view, guides, {},
                    true);
        encoder.copy_texture_to_buffer({hdr}, {readback, 0, side * 8}, {side, side, 1});
        device_->submit({std::move(encoder).finish()});
        wait();
        const auto halves = as_values<uint16_t>(read_buffer(readback, side * side * 8));
        Image image{side, side, PixelFormat::R8G8B8A8, std::vector<uint8_t>(side * side * 4)};
        // HDR values above 1 are cut to 1 before scaling, and negative ones end at 0. A half
        // holding 0.5 becomes 127.5 and rounds to 128.
        for (size_t i = 0; i < halves.size(); ++i)
            image.pixels[i] = static_cast<uint8_t>(
                std::clamp(std::lround(std::min(from_half(halves[i]), 1.0f) * 255.0f), 0l, 255l));
        // The resources may go now because wait() has returned and the GPU has finished with them.
        for (gpu::Texture texture : {hdr, depth}) device_->destroy(texture);
        device_->destroy(hdr_view);
        device_->destroy(depth_view);
        device_->destroy(guides);
        device_->destroy(readback);
        return image;
    }

    // A crude brightness measure for comparing pictures of equal size. Alpha bytes are included,
    // and 64 bits leave ample room for the sum.
    static uint64_t byte_sum(const Image& image) {
        uint64_t sum = 0;
        for (uint8_t b : image.pixels) sum += b;
        return sum;
    }
};

// Two steps, at 0.2 s and 10.2 s, check five emitters at once. Their slot ranges are disjoint, so
// each group can be counted on its own.
TEST_F(ParticlesOnLavapipe, LateBurstsLongPausesAndTheBoundedRayList) {
    ParticleEmitter moving = burst_emitter(10, 100.0f);
    moving.velocity = {1.0f, 0.0f, 0.0f};
    ParticleEmitter falling = burst_emitter(4, 100.0f);
    // At 20 units a second the particles would be 1.33 units down after eight steps of 1/120 s,
    // well past the plane at -0.5. Staying above it therefore proves the collision.
    falling.velocity = {0.0f, -20.0f, 0.0f};
    falling.collision = ParticleCollisionPlane{{0.0f, 1.0f, 0.0f}, -0.5f, 0.5f, 0.0f};
    ParticleEmitter rays = burst_emitter(300, 100.0f);
    rays.secondary_visible = true;
    const std::vector<ParticleFixture> fixtures = {
        {0, 0, 16, 0.0, moving},                      // seen 0.2 s after its start: the burst shows
        {1, 16, 32, 0.0, burst_emitter(10, 100.0f)},  // seen 0.26 s after: dropped
        {2, 32, 40, 0.2, burst_emitter(5, 1.0f)},     // expires during the pause
        {3, 64, 364, 0.2, rays},
        {4, 40, 48, 0.2, falling},  // bounces off the plane y = -0.5 instead of passing it
    };
    ParticleSystem system;
    std::vector<ParticleFixture> first = fixtures;
    // Moves this emitter's start to 0.26 s before the first snapshot. That is too late for its
    // burst to be shown, whereas the 0.2 s of emitter 0 is still accepted.
    first[1].start_time = -0.06;
    step(system, first, 0.2);
    // 364 is the end of the highest range, the ray emitter's.
    std::vector<Slot> s = slots(364);
    EXPECT_EQ(live(s, 0, 16), 10u);
    EXPECT_EQ(live(s, 16, 32), 0u);
    EXPECT_EQ(live(s, 32, 40), 5u);
    EXPECT_EQ(live(s, 64, 364), 300u);
    // 300 ray slots: the first 256 become records, the other 44 are omitted.
    const auto header = as_values<uint32_t>(read_buffer(renderer_->particles.ray_list, 16));
    // Word 0 is the number of records written, word 1 the live particles, 10 + 5 + 300 + 4 = 319,
    // word 2 the ray candidates, and word 3 those left out, 300 - 256 = 44. The list must report
    // what it drops, not overrun its buffer.
    EXPECT_EQ(header[0], 256u);
    EXPECT_EQ(header[1], 319u);
    EXPECT_EQ(header[2], 300u);
    EXPECT_EQ(header[3], 44u);
    const auto indirect = as_values<uint32_t>(read_buffer(renderer_->particles.indirect_arguments, 32));
    // The buffer holds two draws of four words each. Words 0 and 1 are the additive draw's
    // vertices per sprite and its instance count; word 5 is the alpha draw's instance count, zero
    // because no emitter here uses alpha.
    EXPECT_EQ(indirect[0], 6u);
    EXPECT_EQ(indirect[1], 319u);  // every additive particle lies in view
    EXPECT_EQ(indirect[5], 0u);

    // Ten seconds later: true ages expire particles, motion advances at most 8 steps.
    step(system, first, 10.2);
    s = slots(364);
    EXPECT_EQ(live(s, 32, 40), 0u);
    for (uint32_t i = 0; i < 16; ++i) {
        // The burst fills 10 of the emitter's 16 slots; the empty ones have no position worth
        // checking.
        if (!(s[i].life > 0.0f)) continue;
        // Eight steps of 1/120 s at 1 unit a second give 0.0667, not the 10 units of real time.
        // Age is not capped: the burst appeared at 0.2 s, so at 10.2 s it reads 10.
        EXPECT_NEAR(s[i].px, 8.0f / 120.0f, 1e-5f) << i;
        EXPECT_NEAR(s[i].age, 10.0f, 1e-4f);
    }
    EXPECT_EQ(live(s, 0, 16), 10u);
    EXPECT_EQ(live(s, 16, 32), 0u);  // no late burst replayed
    // Asserted, not just expected: with no live particle the loop below would pass without
    // checking anything.
    ASSERT_EQ(live(s, 40, 48), 4u);
    for (uint32_t i = 40; i < 48; ++i) {
        if (!(s[i].life > 0.0f)) continue;
        EXPECT_GE(s[i].py, -0.5f - 1e-4f) << i;
        EXPECT_GT(s[i].vy, 0.0f) << i;
    }
}

TEST_F(ParticlesOnLavapipe, AlphaParticlesAreSortedBackToFront) {
    // The 200 particles start at slot 100, so a sort that confused its own index with the slot
    // number would fail the range check below.
    ParticleEmitter smoke = burst_emitter(200, 100.0f);
    smoke.blend = ParticleBlend::Alpha;
    smoke.radius = 6.0f;
    ParticleSystem system;
    step(system, {{5, 100, 300, 0.0, smoke}}, 0.1);
    const auto indirect = as_values<uint32_t>(read_buffer(renderer_->particles.indirect_arguments, 32));
    ASSERT_EQ(indirect[5], 200u);
    EXPECT_EQ(indirect[1], 0u);
    // Each entry is 8 bytes: the depth as float bits, then the slot number plus one. The whole
    // 512-entry table is read, so the unused tail can be checked as well.
    const auto keys = as_values<uint32_t>(read_buffer(renderer_->particles.depth_keys, 512 * 8));
    const std::vector<Slot> s = slots(300);
    const Mat4 projection = particle_view_for(kCamera, kTarget, kTarget).projection;
    // Infinity lets the first, farthest particle pass the ordering check.
    float previous = INFINITY;
    std::vector<bool> seen(300);
    for (uint32_t i = 0; i < 200; ++i) {
        // Zero marks an empty entry, hence the subtraction: a stored 101 means slot 100. An
        // unexpected zero wraps to the largest uint32_t and fails the next check, which tests the
        // range before it indexes seen.
        const uint32_t slot = keys[i * 2 + 1] - 1;
        ASSERT_TRUE(slot >= 100 && slot < 300 && !seen[slot]) << i;
        // A slot may appear once. With 200 entries and 200 possible slots, this also proves that
        // none is missing.
        seen[slot] = true;
        const float depth = std::bit_cast<float>(keys[i * 2]);
        // Recomputes the sort depth on the CPU as the clip-space w of the particle's position. The
        // tolerance is relative, a thousandth of w, to allow for rounding that grows with
        // distance.
        const float w = (projection * Vec4{s[slot].px, s[slot].py, s[slot].pz, 1.0f}).w;
        EXPECT_NEAR(depth, w, 1e-3f * std::abs(w));
        EXPECT_LE(depth, previous) << i;
        previous = depth;
    }
    for (uint32_t i = 200; i < 512; ++i) EXPECT_EQ(keys[i * 2 + 1], 0u) << "cleared keys go last";
}

TEST_F(ParticlesOnLavapipe, FixtureEffectDrawsThroughTheFourBlendPipelines) {
    constexpr uint32_t kSide = kTarget;
    // One group of 24 large sprites. Its velocity alone decides which quadrant it drifts into: a
    // negative x goes left and a positive y goes up.
    auto fixture = [](ParticleBlend blend, ParticleLayer layer, Float4 color, Float3 at) {
        ParticleEmitter e = burst_emitter(24, 100.0f);
        e.blend = blend;
        e.layer = layer;
        e.radius = 2.0f;
        e.size = {3.0f, 3.0f};
        e.color_start = e.color_end = color;
        e.velocity = at;  // spread the groups apart in a tenth of a second
        return e;
    };
    const std::vector<ParticleFixture> effect = {
        {0, 0, 24, 0.0,
         fixture(ParticleBlend::Additive, ParticleLayer::World, {0.6f, 0.2f, 0.1f, 1}, {-60, 40, 0})},
        {1, 24, 48, 0.0,
         fixture(ParticleBlend::Alpha, ParticleLayer::World, {0.1f, 0.4f, 0.9f, 0.7f}, {60, 40, 0})},
        {2, 48, 72, 0.0,
         fixture(ParticleBlend::Additive, ParticleLayer::Viewmodel, {0.2f, 0.7f, 0.1f, 1}, {-60, -40, 0})},
        {3, 72, 96, 0.0,
         fixture(ParticleBlend::Alpha, ParticleLayer::Viewmodel, {0.9f, 0.9f, 0.2f, 0.8f}, {60, -40, 0})},
    };
    ParticleSystem system;
    // The first step creates the bursts around the origin, where all four groups overlap. The
    // second moves them apart, and without it the quadrants would show mixed colours.
    step(system, effect, 0.0);
    step(system, effect, 0.1);

    const Image image = composite(system);
    keep_artifact("particles_four_blends.png", image);

    // Each quadrant holds its group's colour: additive red and green, alpha blue and yellow.
    auto quadrant = [&](bool right, bool top) {
        std::array<double, 4> sum{};
        for (uint32_t y = top ? 0 : kSide / 2; y < (top ? kSide / 2 : kSide); ++y)
            for (uint32_t x = right ? kSide / 2 : 0; x < (right ? kSide : kSide / 2); ++x)
                for (int c = 0; c < 4; ++c) sum[c] += image.pixels[(y * kSide + x) * 4 + c];
        return sum;
    };
    const auto additive_world = quadrant(false, true), alpha_world = quadrant(true, true);
    const auto additive_viewmodel = quadrant(false, false), alpha_viewmodel = quadrant(true, false);
    // The source colour has six times as much red as blue. Asking for just twice leaves room for
    // clamping at 255 where additive sprites pile up, and for neighbours reaching in.
    EXPECT_GT(additive_world[0], additive_world[2] * 2);
    EXPECT_GT(alpha_world[2], alpha_world[0] * 2);
    EXPECT_GT(alpha_world[3], 0.0);  // alpha composites coverage
    EXPECT_GT(additive_viewmodel[1], additive_viewmodel[0] * 2);
    // Yellow has (0.9 + 0.9) / 0.2 = 9 times as much red and green as blue, so a factor of 4
    // leaves a margin.
    EXPECT_GT(alpha_viewmodel[0] + alpha_viewmodel[1], alpha_viewmodel[2] * 4);

    // An opaque surface in front of everything hides world sprites; viewmodel ones ignore depth.
    const Image covered = composite(system, 1.0f);
    auto halves = [&](const Image& picture) {
        std::array<uint64_t, 2> sums{};  // top (world groups), bottom (viewmodel groups)
        // Skips alpha and sums the colours by half. Byte 8192 belongs to pixel 2048, which is in
        // row 32 and so the first to count as bottom.
        for (uint32_t i = 0; i < picture.pixels.size(); ++i)
            if (i % 4 != 3) sums[i / 4 / kSide >= kSide / 2] += picture.pixels[i];
        return sums;
    };
    const auto open = halves(image), hidden = halves(covered);
    // What is left of each half is the other layer's edges reaching across the middle.
    EXPECT_LT(hidden[0] * 20, open[0]);
    // Allows one percent of difference, since hiding the world groups also removes the little they
    // add below the middle.
    EXPECT_NEAR(static_cast<double>(hidden[1]), static_cast<double>(open[1]), open[1] * 0.01);
}

// A raster frame with an effect snapshot brightens the picture where the burst is; a refused
// snapshot leaves the frame as it was without one.
TEST_F(ParticlesOnLavapipe, FramesCompositeTheEffectAndIgnoreARefusedSnapshot) {
    constexpr uint32_t kW = 96, kH = 64;
    const Scene scene = material_playground_scene();
    ASSERT_TRUE(renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
    resize_viewport(*device_, renderer_->error_slot(), renderer_->layouts,
                    renderer_->targets, {kW, kH});
    const OrbitCamera camera{{0, 1, 0}, 0.0f, 0.2f, 8.0f, 60.0f};
    // Renders one raster frame with the given snapshot, or none, and returns its brightness. Scene
    // and camera stay the same, so a difference between two calls comes from the particles.
    auto render = [&](const EffectSnapshot* effects) {
        auto buffers =
            record_frame(*renderer_, {&scene, camera, std::nullopt, false, false, nullptr, effects});
        return byte_sum(read_color(std::move(buffers)));
    };
    const uint64_t plain = render(nullptr);
    ParticleEmitter glow = burst_emitter(64, 100.0f);
    glow.size = {1.0f, 1.0f};
    glow.radius = 1.0f;
    glow.color_start = glow.color_end = {4.0f, 3.0f, 2.0f, 1.0f};
    std::vector<ParticleFixture> effect = {{0, 0, 64, 0.0, glow, {0, 3.5f, 0}}};
    auto lit = snapshot_of(effect, 0.0);
    // Creates the burst; its picture is not used. The measured frame comes 0.05 s later, by which
    // time the emitter is already running.
    render(lit.get());
    const uint64_t with_effect = render(snapshot_of(effect, 0.05).get());
    const auto indirect = as_values<uint32_t>(read_buffer(renderer_->particles.indirect_arguments, 32));
    EXPECT_EQ(indirect[1], 64u);
    // The effect has to add more than two percent, so that a stray changed pixel is not enough to
    // pass.
    EXPECT_GT(with_effect, plain + plain / 50);

    // Removes the live burst first. Otherwise its particles would go on being drawn, and the
    // comparison with plain would say nothing about the refused snapshot.
    renderer_->particle_system.clear();
    // Same glow and slot range as before, but in record 256. The snapshot must be turned down as a
    // whole, leaving the system idle.
    std::vector<ParticleFixture> oversized = {{256, 0, 64, 0.0, glow}};
    auto refused = snapshot_of(oversized, 1.0);
    auto refused_copy = std::make_shared<EffectSnapshot>(*refused);
    refused_copy->runtime_generation = 2;
    const uint64_t after = render(refused_copy.get());
    // Exact equality works because both frames draw the same scene with no particles in it.
    EXPECT_EQ(after, plain);
    EXPECT_TRUE(renderer_->particle_system.idle());
}

// A path-traced view that converged goes on compositing a live effect: its frames record the
// particle passes without tracing again, and the burst brightens the converged picture.
TEST_F(ParticlesOnLavapipe, AConvergedTracedViewKeepsCompositingALiveEffect) {
    constexpr uint32_t kW = 32, kH = 24;
    const Scene scene = material_playground_scene();
    ASSERT_TRUE(renderer_->upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false).ok());
    renderer_->settings.path_trace = true;
    renderer_->settings.samples_per_frame = 1;
    resize_viewport(*device_, renderer_->error_slot(), renderer_->layouts,
                    renderer_->targets, {kW, kH});
    const OrbitCamera camera{{0, 1, 0}, 0.0f, 0.2f, 8.0f, 60.0f};
    // The frame's pass labels and its picture; no labels for an empty frame.
    auto render = [&](const EffectSnapshot* effects) -> std::pair<std::vector<std::string>, Image> {
        auto buffers =
            record_frame(*renderer_, {&scene, camera, std::nullopt, true, false, nullptr, effects});
        if (buffers.empty()) return {};
        // The labels are read before the buffers are moved into read_color, which uses them up.
        const std::vector<std::string> labels = pass_labels(buffers);
        return {labels, read_color(std::move(buffers))};
    };
    const Image converged = render(nullptr).second;
    keep_artifact("path_traced_converged_view.png", converged);
    // Sets the sample count by hand to reach the converged state without tracing thousands of
    // frames. The assertion after it confirms that the renderer then has nothing to record, so
    // later frames exist because of the effect.
    renderer_->frame.accumulated_samples = 4096;
    ASSERT_TRUE(render(nullptr).first.empty());

    ParticleEmitter glow = burst_emitter(64, 100.0f);
    glow.size = {1.0f, 1.0f};
    glow.radius = 1.0f;
    glow.color_start = glow.color_end = {4.0f, 3.0f, 2.0f, 1.0f};
    const std::vector<ParticleFixture> effect = {{0, 0, 64, 0.0, glow, {0, 3.5f, 0}}};
    struct Frame {
        const char* name;
        std::shared_ptr<const EffectSnapshot> snapshot;
    };
    // The array holds the shared pointers, so each snapshot outlives the frame that gets its raw
    // pointer. The last entry has none: particles already alive must keep the frames coming by
    // themselves.
    const Frame frames[] = {{"the burst's first snapshot", snapshot_of(effect, 0.0)},
                            {"a later snapshot", snapshot_of(effect, 0.05)},
                            {"live particles without a new snapshot", nullptr}};
    Image last;
    for (const Frame& frame : frames) {
        auto [labels, image] = render(frame.snapshot.get());
        ASSERT_FALSE(labels.empty()) << frame.name;
        // The simulation has to run once per frame while no rays are traced, and the sample count
        // must stay put. A reset there would throw the converged picture away and start tracing
        // again.
        EXPECT_EQ(std::ranges::count(labels, "GPU particle simulation"), 1) << frame.name;
        EXPECT_EQ(std::ranges::count(labels, "Trace rays"), 0) << frame.name;
        EXPECT_EQ(renderer_->frame.accumulated_samples, 4096u) << frame.name;
        last = std::move(image);
    }
    keep_artifact("path_traced_converged_view_with_live_effect.png", last);
    EXPECT_GT(byte_sum(last), byte_sum(converged) + byte_sum(converged) / 50);
    EXPECT_FALSE(renderer_->error_slot().flagged());
}

// A medium around the camera covers the whole picture; one in front only its own part.
TEST_F(ParticlesOnLavapipe, MediaDrawFromInsideAndOutside) {
    // A single particle drawn as a volume instead of a flat sprite. The burst of one keeps the
    // picture down to one medium.
    ParticleEmitter glow = burst_emitter(1, 100.0f);
    glow.size = {8.0f, 8.0f};
    glow.color_start = glow.color_end = {1.0f, 0.6f, 0.3f, 1.0f};
    glow.volume = ParticleVolume{};
    glow.volume->length_scale = 1.0f;
    glow.volume->density = 4.0f;
    glow.volume->emission = 2.0f;
    glow.volume->steps = 16;
    auto red_at = [](const Image& image, uint32_t x, uint32_t y) {
        return image.pixels[(y * image.width + x) * 4];
    };

    ParticleSystem inside;
    const Vec3 eye = kCamera.eye();
    // Puts the medium at the camera's own position, so every view ray starts inside it. Drawing
    // that relied on its front surface would show nothing here, as that surface lies behind the
    // viewer.
    step(inside, {{0, 0, 1, 0.0, glow, eye}}, 0.0);
    const Image around = composite(inside);
    keep_artifact("particles_medium_inside.png", around);
    // Checks the middle and a point near each corner, one pixel in from the edges.
    for (auto [x, y] : {std::pair{1u, 1u}, {62u, 1u}, {32u, 32u}, {1u, 62u}, {62u, 62u}})
        EXPECT_GT(red_at(around, x, y), 0) << x << "," << y;

    // A second system knows nothing of the first one's emitter. It uses the same slot 0 in the
    // renderer's shared buffers, so the old medium is replaced.
    ParticleSystem ahead;
    step(ahead, {{0, 0, 1, 0.0, glow, {0, 0, 0}}}, 0.0);
    const Image front = composite(ahead);
    EXPECT_GT(red_at(front, 32, 32), 0);
    // The corner must stay black: the medium covers its own outline and not the full screen, as it
    // did from inside.
    EXPECT_EQ(red_at(front, 1, 1), 0);
}

}  // namespace
}  // namespace zerel::test
