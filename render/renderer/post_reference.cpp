// The post stack's display transform on the CPU.
#include "render/renderer/post_reference.h"

#include <algorithm>
#include <cmath>

namespace zerel::render {

namespace {

Vec3 splat(float s) { return {s, s, s}; }
Vec3 rgb(Vec4 v) { return {v.x, v.y, v.z}; }

template <typename F>
Vec3 each(Vec3 v, F f) {
    return {f(v.x), f(v.y), f(v.z)};
}
Vec3 clamp3(Vec3 v, float lo, float hi) {
    return each(v, [&](float c) { return std::clamp(c, lo, hi); });
}
// The weight is not clamped, so a t above 1 extrapolates past b. Saturation above 1 relies on
// this.
Vec3 mix3(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
float max3(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }
float min3(Vec3 v) { return std::min(v.x, std::min(v.y, v.z)); }

// Column-major 3 × 3 times a vector, as GLSL's mat3(c0, c1, c2) * v.
Vec3 mul(const Vec3 (&columns)[3], Vec3 v) { return columns[0] * v.x + columns[1] * v.y + columns[2] * v.z; }

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

Vec3 aces(Vec3 x) {
    return each(x, [](float c) {
        // The curve tends to about 1.03 for large inputs, so the upper clamp is what holds bright
        // colours at 1.
        return std::clamp(c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
    });
}

Vec3 neutral(Vec3 x) {
    constexpr float kStart = 0.76f;
    const float m = min3(x);
    // The two branches meet at 0.08, where 0.08 - 6.25 × 0.0064 is also 0.04, so the offset has no
    // step.
    const float offset = m < 0.08f ? m - 6.25f * m * m : 0.04f;
    Vec3 c = x - splat(offset);
    const float peak = max3(c);
    if (peak < kStart) return c;
    const float d = 1.0f - kStart;
    // Only the range above 0.76 is compressed, and the curve joins there without a jump: a peak of
    // 0.76 stays 0.76, while 1.0 becomes 0.88.
    const float new_peak = 1.0f - d * d / (peak + d - kStart);
    c = c * (new_peak / peak);
    // The more the peak was compressed, the further the colour moves towards grey. Mixing towards
    // new_peak leaves the brightest channel where it is.
    const float g = 1.0f - 1.0f / (0.15f * (peak - new_peak) + 1.0f);
    return mix3(c, splat(new_peak), g);
}

Vec3 agx(Vec3 x) {
    static const Vec3 kInset[3] = {{0.842479062253094f, 0.0423282422610123f, 0.0423756549057051f},
                                   {0.0784335999999992f, 0.878468636469772f, 0.0784336f},
                                   {0.0792237451477643f, 0.0791661274605434f, 0.879142973793104f}};
    static const Vec3 kOutset[3] = {{1.19687900512017f, -0.0528968517574562f, -0.0529716355144438f},
                                    {-0.0980208811401368f, 1.15190312990417f, -0.0980434501171241f},
                                    {-0.0990297440797205f, -0.0989611768448433f, 1.15107367264116f}};
    static constexpr float kLow = -12.47393f, kHigh = 4.026069f;
    // The floor of 1e-10 keeps zero and negative channels out of the logarithm. The result is the
    // position within the log range, so 0.18 maps to about 0.606.
    const Vec3 v = each(mul(kInset, x), [](float c) {
        return (std::clamp(std::log2(std::max(c, 1e-10f)), kLow, kHigh) - kLow) / (kHigh - kLow);
    });
    const Vec3 curve = each(v, [](float t) {
        const float t2 = t * t, t4 = t2 * t2;
        return 15.5f * t4 * t2 - 40.14f * t4 * t + 31.96f * t4 - 6.868f * t2 * t + 0.4298f * t2 +
               0.1191f * t - 0.00232f;
    });
    // The polynomial is slightly negative at 0, so the values are floored before the power.
    // Raising to 2.2 returns the result to linear, because post_display_color applies the 1 / 2.2
    // encoding after every operator.
    return each(mul(kOutset, curve),
                [](float c) { return std::clamp(std::pow(std::max(c, 0.0f), 2.2f), 0.0f, 1.0f); });
}

Vec3 reinhard(Vec3 x) {
    const float l = post_luminance(x);
    if (l <= 0.0f) return {};
    // Luminance 16 maps to exactly 1. All channels share one scale, which keeps their ratios, but
    // a saturated colour can still have a channel above 1 and is clamped afterwards.
    const float mapped = l * (1.0f + l / 256.0f) / (1.0f + l);
    return clamp3(x * (mapped / l), 0.0f, 1.0f);
}

float vignette_mask(float radius, float smoothness, Vec2 p, Vec2 size) {
    const float aspect = size.x / size.y;
    const float dx = (p.x / size.x - 0.5f) * aspect, dy = p.y / size.y - 0.5f;
    // Dividing by the half diagonal puts the centre at 0 and the corners at 1 for any aspect
    // ratio, so radius and smoothness are fractions of that distance.
    const float d = std::sqrt(dx * dx + dy * dy) / std::sqrt(aspect * 0.5f * aspect * 0.5f + 0.25f);
    return smoothstep(radius, radius + smoothness, d);
}

}  // namespace

float post_luminance(Vec3 c) { return c.x * 0.2126f + c.y * 0.7152f + c.z * 0.0722f; }

Vec3 tone_map(Vec3 x, float index) {
    if (index == 1.0f) return neutral(x);
    if (index == 2.0f) return agx(x);
    if (index == 3.0f) return reinhard(x);
    if (index == 4.0f) return clamp3(x, 0.0f, 1.0f);
    return aces(x);
}

float exposure_scale(const PostRecord& post, Vec4 eye) {
    // Offsets add up as stops and are applied as one power of two, so a screen offset of 1 doubles
    // the exposure. The eye value and the compensation count only with auto exposure on.
    float stops = post.screen.y;
    if (post.settings.w > 0.5f) stops += eye.x + post.auto_exposure.x;
    return stops == 0.0f ? post.settings.x : post.settings.x * std::exp2(stops);
}

Vec3 post_display_color(const PostRecord& post, Vec4 eye, const PostPixel& pixel) {
    // Exposure and the clamp come before bloom, so bloom is added at its own scale and may lift
    // the result above the limit.
    Vec3 x = clamp3(pixel.source * exposure_scale(post, eye), 0.0f, 65504.0f);
    if (post.settings.z > 0.0f) x = x + pixel.bloom * post.settings.z;
    const Vec4& g = post.grading;
    if (g.z != 0.0f || g.w != 0.0f) {
        // Dividing the balance colour by its own luminance keeps white at the same brightness.
        // Temperature 0.5 gives (1.1, 1, 0.9), whose luminance of about 1.014 is divided out.
        const Vec3 b{1.0f + 0.2f * g.z, 1.0f - 0.2f * g.w, 1.0f - 0.2f * g.z};
        x = x * (b * (1.0f / post_luminance(b)));
    }
    // Saturation above 1 can push a channel below zero, which the contrast and encoding powers
    // further down could not take.
    if (g.x != 1.0f)
        x = each(mix3(splat(post_luminance(x)), x, g.x), [](float c) { return std::max(c, 0.0f); });
    // Contrast pivots on 0.18, which stays fixed. At contrast 2 a value of 0.36 becomes 0.72.
    if (g.y != 1.0f) x = each(x, [&](float c) { return 0.18f * std::pow(c / 0.18f, g.y); });
    Vec3 colour = each(tone_map(x, post.settings.y), [](float c) { return std::pow(c, 1.0f / 2.2f); });
    const Vec3 lift = rgb(post.lift), gamma = rgb(post.gamma), gain = rgb(post.gain);
    const bool neutral_lgg = lift == Vec3{} && gain == splat(1.0f) && gamma == splat(1.0f);
    if (!neutral_lgg) {
        // Lift is weighted by the distance to white, so with unit gain a lift of 0.1 turns 0 into
        // 0.1 and leaves 1 alone. The clamp keeps the base of the gamma power non-negative.
        const Vec3 graded = clamp3(gain * (colour + lift * (splat(1.0f) - colour)), 0.0f, 1.0f);
        colour = {std::pow(graded.x, 1.0f / gamma.x), std::pow(graded.y, 1.0f / gamma.y),
                  std::pow(graded.z, 1.0f / gamma.z)};
    }
    if (post.vignette.x > 0.0f)
        colour = mix3(
            colour, rgb(post.vignette_color),
            vignette_mask(post.vignette.y, post.vignette.z, pixel.position, pixel.size) * post.vignette.x);
    if (post.screen.x > 0.0f) colour = mix3(colour, splat(post_luminance(colour)), post.screen.x);
    if (post.screen_tint.w > 0.0f) colour = mix3(colour, colour * rgb(post.screen_tint), post.screen_tint.w);
    if (post.screen_vignette.w > 0.0f) {
        // A radius of zero or less selects 0.4. The ramp then normally ends at the corners, and
        // its minimum width of 0.05 avoids a division by zero when the radius is 1.
        const float radius = post.screen.z > 0.0f ? post.screen.z : 0.4f;
        colour = mix3(colour, rgb(post.screen_vignette),
                      vignette_mask(radius, std::max(1.0f - radius, 0.05f), pixel.position, pixel.size) *
                          post.screen_vignette.w);
    }
    // The flash is mixed in last so that it covers every earlier stage, and at strength 1 the
    // pixel is exactly the flash colour.
    if (post.screen_flash.w > 0.0f) colour = mix3(colour, rgb(post.screen_flash), post.screen_flash.w);
    return colour;
}

}  // namespace zerel::render
