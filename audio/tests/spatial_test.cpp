// Spatial sound: the gain law, smoothing towards its targets and the clip streams it reads.
#include "audio/spatial.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/special_floats.h"

namespace zerel {
namespace {

// Sets just the three fields the gain law cases vary, in the order volume, min_distance,
// max_distance; the rest of AudioSource keeps its defaults.
AudioSource settings(float volume, float min_distance, float max_distance) {
    AudioSource s;
    s.volume = volume;
    s.min_distance = min_distance;
    s.max_distance = max_distance;
    return s;
}

// The expected values follow one law: full volume up to min_distance, silence from max_distance
// on, and in between min/d * ((max - d) / (max - min))^2. With min 1 and max 10, a distance of 4
// gives 1/4 * (6/9)^2 = 0.1111, and a distance of 3 gives 1/3 * (7/9)^2.
TEST(SpatialGains, GainLaw) {
    const AudioListener origin{{0, 0, 0}, {1, 0, 0}};
    struct Case {
        const char* name;
        AudioSource settings;
        std::array<float, 3> emitter;
        AudioListener listener;
        std::array<float, 2> expected;
        float tolerance;  // 0: bit-exact
    };
    // The square root of one half: a centred source has this gain on both sides, so the squares of
    // the two gains still add up to the squared volume.
    const float centre = 0.70710677f;
    // Panning depends on the direction along the listener's right vector, not on that vector's
    // length, and a zero vector falls back to the centre. Positions or distances that aren't
    // finite must give silence, since a NaN gain would reach the output.
    const Case cases[] = {
        {"at the listener", settings(2, 1, 10), {0, 0, 0}, origin, {2 * centre, 2 * centre}, 0},
        {"centre gain", settings(1, 1, 10), {0, 0, 0}, origin, {centre, centre}, 0},
        {"straight ahead is centred", settings(1, 1, 10), {0, 0, -0.5f}, origin, {centre, centre}, 0},
        {"at min_distance, right", settings(1, 2, 10), {2, 0, 0}, origin, {0, 1}, 0},
        {"left within min_distance", settings(1, 1, 10), {-0.5f, 0, 0}, origin, {1, 0}, 0},
        {"at max_distance", settings(1, 1, 10), {0, 10, 0}, origin, {0, 0}, 0},
        {"beyond max_distance", settings(1, 1, 10), {0, 0, 11}, origin, {0, 0}, 0},
        {"example attenuation, above",
         settings(1, 1, 10),
         {0, 4, 0},
         origin,
         {0.1111111f * centre, 0.1111111f * centre},
         1e-6f},
        {"long right vector",
         settings(1, 1, 10),
         {3, 0, 0},
         AudioListener{{0, 0, 0}, {250, 0, 0}},
         {0, (1.0f / 3) * (7.0f / 9) * (7.0f / 9)},
         1e-6f},
        {"zero right vector",
         settings(1, 1, 10),
         {-0.5f, 0, 0},
         AudioListener{{0, 0, 0}, {0, 0, 0}},
         {centre, centre},
         0},
        {"NaN emitter", settings(1, 1, 10), {kNaN, 0, 0}, origin, {0, 0}, 0},
        {"infinite listener",
         settings(1, 1, 10),
         {0, 0, 0},
         AudioListener{{std::numeric_limits<float>::infinity(), 0, 0}, {1, 0, 0}},
         {0, 0},
         0},
        {"distance overflows", settings(1, 1, 10), {3e38f, 3e38f, 0}, origin, {0, 0}, 0},
        {"listener moved",
         settings(1, 1, 10),
         {5, 0, 0},
         AudioListener{{5, 0, 1}, {1, 0, 0}},
         {centre, centre},
         0},
    };
    for (const Case& c : cases) {
        std::array<float, 2> gains = spatial_gains(c.settings, c.emitter, c.listener);
        if (c.tolerance == 0) {
            // NaN compares unequal to everything, so this also fails if a NaN gain comes out where
            // silence is expected.
            EXPECT_EQ(gains, c.expected) << c.name;
        } else {
            EXPECT_NEAR(gains[0], c.expected[0], c.tolerance) << c.name;
            EXPECT_NEAR(gains[1], c.expected[1], c.tolerance) << c.name;
        }
    }
}

TEST(SpatialGains, CellKeepsBothHalves) {
    SpatialGains cell({0.25f, -0.0f});
    cell.store({kNaN, 3.5f});
    auto gains = cell.load();
    // NaN never equals itself, so the left half can't be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(gains[0]));
    EXPECT_EQ(gains[1], 3.5f);
}

// The values match 1 - exp(-1 / (0.005 * rate)), a time constant of 5 ms. At 48000 Hz that is 240
// frames, and 1 - exp(-1/240) = 0.0041580.
TEST(Spatial, SmoothingAlphaGoldens) {
    EXPECT_NEAR(smoothing_alpha(44100), 0.0045249f, 5e-8f);
    EXPECT_NEAR(smoothing_alpha(48000), 0.0041580f, 5e-8f);
    Spatial source(std::make_unique<MemoryDecoder>(std::vector<float>{0}, 1, 48000),
                   std::make_shared<SpatialGains>(std::array<float, 2>{1, 1}));
    EXPECT_EQ(source.alpha(), smoothing_alpha(48000));
}

// Drains the source into interleaved left and right samples. It stops only when next_sample
// returns false, so a source looping over a clip with samples in it would never return from here.
std::vector<float> pull_all(Spatial& source) {
    std::vector<float> out;
    float sample;
    while (source.next_sample(sample)) out.push_back(sample);
    return out;
}

TEST(Spatial, FadesInTowardsTheTarget) {
    const uint32_t rate = 48000;
    auto gains = std::make_shared<SpatialGains>(std::array<float, 2>{0.5f, 1.0f});
    // A clip of constant 1.0 makes each output sample equal to the smoothed gain of its side.
    Spatial source(std::make_unique<MemoryDecoder>(std::vector<float>(rate, 1.0f), 1, rate), gains);
    std::vector<float> out = pull_all(source);
    ASSERT_EQ(out.size(), 2u * rate);
    const float alpha = smoothing_alpha(rate);
    // First frame: one step from (0, 0).
    EXPECT_EQ(out[0], 0.5f * alpha);
    EXPECT_EQ(out[1], 1.0f * alpha);
    // One time constant (5 ms = 240 frames) reaches 1 - 1/e of the target; ten reach it.
    const float one_constant = 1.0f - std::exp(-1.0f);
    // Frame 239 is the 240th smoothing step, because frame 0 has already taken one; the + 1 picks
    // the right sample of the frame.
    EXPECT_NEAR(out[2 * 239 + 1], one_constant, 2e-3f);
    EXPECT_NEAR(out[2 * 239], 0.5f * one_constant, 1e-3f);
    EXPECT_NEAR(out[2 * 2400 + 1], 1.0f, 1e-4f);
    // Smoothing closes a fixed share of the remaining gap per frame, so after ten time constants
    // about exp(-10) = 0.000045 is still missing.
    EXPECT_LT(out[2 * 2400 + 1], 1.0f);
}

TEST(Spatial, TargetChangesGlide) {
    auto gains = std::make_shared<SpatialGains>(std::array<float, 2>{1.0f, 1.0f});
    Spatial source(std::make_unique<MemoryDecoder>(std::vector<float>(20000, 1.0f), 1, 44100), gains);
    float sample;
    // Two pulls per frame for 10000 frames, about 45 time constants at 44100 Hz, so both gains
    // have settled near 1. The even count also makes the next sample a left one.
    for (int i = 0; i < 2 * 10000; ++i) source.next_sample(sample);
    // The source shares this cell, so the new target takes effect while it is playing. One step
    // takes the left gain only to about 1 - 0.0045 = 0.9955.
    gains->store({0.0f, 1.0f});
    ASSERT_TRUE(source.next_sample(sample));
    EXPECT_GT(sample, 0.99f);  // the left gain leaves 1 gradually
    float right;
    source.next_sample(right);
    EXPECT_NEAR(right, 1.0f, 1e-5f);
}

// A multi-channel frame plays exactly like a mono clip holding the average,
// with non-finite samples counted as zero but still counted.
TEST(Spatial, FoldsFramesToMono) {
    struct Case {
        const char* name;
        uint16_t channels;
        std::vector<float> frames;
        std::vector<float> mono;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The divisor is always the channel count. In the first case the sum 5.0625 over 6 gives
    // 0.84375; with the first sample NaN, 4.6875 is still divided by 6, giving 0.78125.
    const Case cases[] = {
        {"six channels", 6, {0.375f, 0.75f, 1.5f, 3, -0.75f, 0.1875f, 6, 6, 6, 6, 6, 6}, {0.84375f, 6}},
        {"NaN counts as zero", 6, {kNaN, 0.75f, 1.5f, 3, -0.75f, 0.1875f}, {0.78125f}},
        {"infinity counts as zero", 2, {inf, 0.5f, -inf, kNaN}, {0.25f, 0}},
        {"stereo loses its image", 2, {1, 0, 0, 1}, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        auto gains = std::make_shared<SpatialGains>(std::array<float, 2>{0.75f, 0.25f});
        Spatial folded(std::make_unique<MemoryDecoder>(c.frames, c.channels, 48000), gains);
        Spatial mono(std::make_unique<MemoryDecoder>(c.mono, 1, 48000), gains);
        // Exact equality works because these averages are representable as floats and both sources
        // run through the same gain ramp.
        EXPECT_EQ(pull_all(folded), pull_all(mono)) << c.name;
    }
}

TEST(Spatial, IncompleteLastFrameIsDropped) {
    auto gains = std::make_shared<SpatialGains>(std::array<float, 2>{1, 1});
    // Five samples in two channels make two whole frames, hence four output samples; the fifth has
    // no partner.
    Spatial source(std::make_unique<MemoryDecoder>(std::vector<float>{1, 1, 1, 1, 1}, 2, 48000), gains);
    EXPECT_EQ(pull_all(source).size(), 4u);
}

TEST(Spatial, StreamProperties) {
    auto gains = std::make_shared<SpatialGains>(std::array<float, 2>{1, 1});
    Spatial one_shot(std::make_unique<MemoryDecoder>(std::vector<float>(6 * 4800, 0.5f), 6, 48000), gains);
    EXPECT_EQ(one_shot.channels(), 2);
    EXPECT_EQ(one_shot.sample_rate(), 48000u);
    EXPECT_EQ(one_shot.total_duration(), 0.1);
    // The span counts output samples, two per frame whatever the clip's channel count: 28800 input
    // samples in six channels become 9600.
    EXPECT_EQ(one_shot.span_length(), uint64_t{2 * 4800});
    float sample;
    one_shot.next_sample(sample);  // a right sample is now pending
    EXPECT_EQ(one_shot.span_length(), uint64_t{2 * 4799 + 1});
    EXPECT_FALSE(one_shot.exhausted());
    one_shot.next_sample(sample);
    EXPECT_EQ(one_shot.span_length(), uint64_t{2 * 4799});
    Status seek = one_shot.seek(0.0);
    ASSERT_FALSE(seek.ok());
    EXPECT_EQ(seek.error().message(), "Seeking is not supported by the source Spatial");
    while (one_shot.next_sample(sample)) {
    }
    EXPECT_TRUE(one_shot.exhausted());

    Spatial looping(std::make_unique<LoopingDecoder>(
                        std::make_unique<MemoryDecoder>(std::vector<float>{0.25f, 0.5f}, 1, 22050)),
                    gains);
    EXPECT_EQ(looping.channels(), 2);
    EXPECT_EQ(looping.total_duration(), std::nullopt);
    EXPECT_EQ(looping.alpha(), smoothing_alpha(22050));
    // 1000 output samples are 500 frames, so the two-sample clip has to restart many times without
    // a gap.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(looping.next_sample(sample));
}

TEST(Spatial, LoopOverAnEmptyClipEnds) {
    auto looping =
        std::make_unique<LoopingDecoder>(std::make_unique<MemoryDecoder>(std::vector<float>{}, 2, 8000));
    // Spatial takes ownership below; this pointer stays usable for as long as source lives.
    LoopingDecoder* decoder = looping.get();
    Spatial source(std::move(looping), std::make_shared<SpatialGains>(std::array<float, 2>{1, 1}));
    float sample;
    // The first pull finds nothing to loop over, and the looping decoder lets go of its inner
    // decoder. The checks below describe the state after that pull, so they must follow it.
    EXPECT_FALSE(source.next_sample(sample));
    EXPECT_FALSE(decoder->holds_decoder());
    // With no decoder left, the rate reads 44100 instead of the clip's 8000.
    EXPECT_EQ(source.sample_rate(), 44100u);
    EXPECT_EQ(source.span_length(), std::nullopt);
    // Even though no sample will come, exhausted() stays false here and the span is unknown; the
    // end shows only in next_sample returning false.
    EXPECT_FALSE(source.exhausted());
}

}  // namespace
}  // namespace zerel
