// Effect asset value rules. Every comparison is written so that NaN fails it,
// and every bound is finite, so infinities fail too.
#include "core/effects/effect_validation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/scene/project_paths.h"

namespace zerel {

namespace {

// The largest finite half-precision value: colours must fit a half-float target.
constexpr float kMaxColorChannel = 65504.0f;

// Both ends are accepted. A bound may itself come from the asset, as when a light's fades are held
// to its lifetime; such a bound has to be checked first.
bool in_range(float value, float low, float high) { return value >= low && value <= high; }

template <size_t N>
bool all_in_range(const std::array<float, N>& values, float low, float high) {
    return std::all_of(values.begin(), values.end(), [&](float v) { return in_range(v, low, high); });
}

// Serves vectors that have no fixed range per component and are judged by their length instead.
template <size_t N>
bool all_finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The limit holds for each component, not for the vector's length: with a limit of 100, (100, 100,
// 100) passes although its length is about 173.
template <size_t N>
bool magnitudes_within(const std::array<float, N>& values, float limit) {
    return all_in_range(values, -limit, limit);
}

// Red, green and blue in 0..=65504, alpha (when there is one) in 0..=1.
bool hdr_color(float r, float g, float b, float alpha) {
    return in_range(r, 0.0f, kMaxColorChannel) && in_range(g, 0.0f, kMaxColorChannel) &&
           in_range(b, 0.0f, kMaxColorChannel) && in_range(alpha, 0.0f, 1.0f);
}

bool hdr_color(const Float4& c) { return hdr_color(c[0], c[1], c[2], c[3]); }

// Requires a project-relative path whose extension is one of the listed image types, in upper or
// lower case.
bool is_sprite_image_path(std::string_view path) {
    if (!is_project_relative_path(path)) return false;
    const std::optional<std::string_view> extension = path_extension(path);
    if (!extension) return false;
    constexpr std::array<std::string_view, 6> kImageExtensions{"png", "jpg", "jpeg", "webp", "tga", "bmp"};
    return std::any_of(kImageExtensions.begin(), kImageExtensions.end(), [&](std::string_view known) {
        // The four-iterator form of equal also compares lengths, so "jpe" does not match "jpeg".
        // Only the path's letters are lowered, so the known extensions must stay in lower case.
        return std::equal(known.begin(), known.end(), extension->begin(), extension->end(),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    });
}

bool valid_collision(const ParticleCollisionPlane& plane) {
    const Float3& n = plane.normal;
    if (!all_finite(n)) return false;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The normal may miss unit length by less than 0.001: (0, 0.9995, 0) passes and (0, 0.99, 0)
    // fails. If the squares overflow, the length is infinite and fails too.
    return std::fabs(length - 1.0f) < 0.001f && std::isfinite(plane.offset) &&
           in_range(plane.restitution, 0.0f, 1.0f) && in_range(plane.friction, 0.0f, 1.0f);
}

}  // namespace

// Stops at the first broken rule, so reordering the checks changes which message an asset with
// several faults gets.
Status validate_particle_volume(const ParticleVolume& v) {
    if (!in_range(v.length_scale, 1.0f, 16.0f)) return Error("Volume length scale must be 1..=16");
    if (!in_range(v.taper, 0.0f, 1.0f)) return Error("Volume taper must be 0..=1");
    if (!in_range(v.density, 0.0f, 10000.0f)) return Error("Volume density must be 0..=10000 per meter");
    if (!in_range(v.emission, 0.0f, 1000.0f)) return Error("Volume emission must be 0..=1000");
    if (!all_in_range(v.albedo, 0.0f, 1.0f)) return Error("Volume albedo must be finite RGB 0..=1");
    if (!in_range(v.ambient, 0.0f, 100.0f)) return Error("Volume ambient must be 0..=100");
    if (!in_range(v.sun_scattering, 0.0f, 100.0f)) return Error("Volume sun scattering must be 0..=100");
    if (!in_range(v.anisotropy, -0.95f, 0.95f)) return Error("Volume anisotropy must be -0.95..=0.95");
    if (!in_range(v.noise_scale, 0.0f, 64.0f)) return Error("Volume noise scale must be 0..=64");
    if (!in_range(v.noise_strength, 0.0f, 1.0f)) return Error("Volume noise strength must be 0..=1");
    if (!magnitudes_within(v.noise_velocity, 100.0f))
        return Error("Volume noise velocity must be finite and within 100 units/s");
    if (v.steps < 4 || v.steps > 64) return Error("Volume steps must be 4..=64");
    return {};
}

// The lower limits of radius and lifetime are above zero, so later code never meets a validated
// light with a zero in either.
Status validate_effect_light(const PointLight& l) {
    if (!all_in_range(l.color, 0.0f, kMaxColorChannel))
        return Error("Light color must be finite linear HDR RGB");
    if (!in_range(l.intensity, 0.0f, 1000000.0f)) return Error("Light intensity must be 0..=1000000");
    if (!in_range(l.radius, 0.001f, 1000.0f)) return Error("Light radius must be 0.001..=1000 meters");
    // This must come before the fades, which use the lifetime as their upper bound. With a
    // lifetime of 0.065, two fades of 0.05 both pass.
    if (!in_range(l.lifetime, 0.001f, 120.0f)) return Error("Light lifetime must be 0.001..=120 seconds");
    // Each fade fits the lifetime on its own; together they may exceed it.
    if (!in_range(l.fade_in, 0.0f, l.lifetime) || !in_range(l.fade_out, 0.0f, l.lifetime))
        return Error("Light fades must be finite and fit its lifetime");
    if (!in_range(l.importance, 0.0f, 1000.0f)) return Error("Light importance must be 0..=1000");
    if (!magnitudes_within(l.offset, 1000.0f))
        return Error("Light offset must be finite and within 1000 meters");
    return {};
}

// Optional parts are checked only when they are present. The order of the checks decides which
// message is returned.
Status validate_particle_emitter(const ParticleEmitter& e) {
    if (e.volume) {
        // The volume's own rules come first, so a broken volume is reported before its clash with
        // a sprite.
        ZEREL_TRY(validate_particle_volume(*e.volume));
        if (e.sprite) return Error("Volume emitters cannot use a sprite");
    }
    const Float3& axis = e.axis;
    // Unlike a collision normal, the axis need not have unit length. The squared length is
    // compared, so the real limit is a length above 0.001: (0, 0.01, 0) passes.
    if (!all_finite(axis) || !(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] > 0.000001f))
        return Error("Alignment axis must be finite and nonzero");
    if (!in_range(e.soft_depth, 0.0f, 1000.0f)) return Error("Soft depth must be 0..=1000 meters");
    if (!in_range(e.importance, 0.0f, 1.0f)) return Error("Importance must be 0..=1");
    const auto [fade_start, fade_end] = e.distance_fade;
    // [0,0] needs its own case because it fails start < end. [10,20] passes as a real fade, while
    // [5,5] is refused.
    const bool fade_off = fade_start == 0.0f && fade_end == 0.0f;
    if (!all_in_range(e.distance_fade, 0.0f, 100000.0f) || !(fade_off || fade_start < fade_end))
        return Error("Distance fade needs 0 <= start < end or [0,0]");
    if (e.size_midpoint) {
        // The time excludes 0 and 1 themselves, so the spans before and after the midpoint both
        // have some length.
        const auto [t, size] = *e.size_midpoint;
        if (!(t > 0.0f && t < 1.0f) || !in_range(size, 0.0f, 1000.0f)) return Error("Invalid size midpoint");
    }
    if (e.color_midpoint) {
        // Element 0 is the time of the midpoint; elements 1 to 4 are red, green, blue and alpha.
        const auto& m = *e.color_midpoint;
        if (!(m[0] > 0.0f && m[0] < 1.0f) || !hdr_color(m[1], m[2], m[3], m[4]))
            return Error("Invalid color midpoint");
    }
    if (e.collision && !valid_collision(*e.collision))
        return Error("Collision plane needs a unit normal, finite offset, and restitution/friction 0..=1");
    // The message spells out 4096, so it has to change together with kMaxEmitterCapacity.
    if (e.capacity < 1 || e.capacity > kMaxEmitterCapacity || e.burst > e.capacity)
        return Error("Capacity must be 1..=4096 and burst <= capacity");
    if (!in_range(e.rate, 0.0f, 100000.0f)) return Error("Rate must be 0..=100000 particles/s");
    // An emitter without a duration is endless and skips the range check; a duration of 0 is
    // valid.
    if (e.duration && !in_range(*e.duration, 0.0f, 3600.0f))
        return Error("Duration must be 0..=3600 seconds or null");
    const auto [life_min, life_max] = e.lifetime;
    // The chain bounds both values: the minimum from below, the maximum from above, and each by
    // the other. Equal values such as [2,2] are allowed.
    if (!(life_min >= 0.001f && life_min <= life_max && life_max <= 120.0f))
        return Error("Lifetime must satisfy 0.001 <= min <= max <= 120 seconds");
    if (!in_range(e.radius, 0.0f, 1000.0f)) return Error("Radius must be 0..=1000 meters");
    // Velocity and gravity may point either way, but a spread may not be negative.
    if (!magnitudes_within(e.velocity, 10000.0f) || !all_in_range(e.velocity_spread, 0.0f, 10000.0f) ||
        !magnitudes_within(e.gravity, 10000.0f))
        return Error("Invalid velocity/spread/gravity");
    if (!in_range(e.drag, 0.0f, 1000.0f)) return Error("Drag must be 0..=1000");
    if (!all_in_range(e.size, 0.0f, 1000.0f)) return Error("Size must be 0..=1000 meters");
    if (!hdr_color(e.color_start) || !hdr_color(e.color_end))
        return Error("Colors must be finite linear HDR RGB and alpha 0..=1");
    if (e.sprite) {
        const ParticleSprite& s = *e.sprite;
        if (!is_sprite_image_path(s.path)) return Error("Sprite must be a project-relative image path");
        // The column and row limits are tested first, so the product is at most 4096 when it is
        // computed. A 4 by 4 atlas may have 16 frames but not 17.
        if (s.columns < 1 || s.columns > 64 || s.rows < 1 || s.rows > 64 || s.frames < 1 ||
            s.frames > s.columns * s.rows)
            return Error("Invalid sprite atlas columns/rows/frame count");
        if (!in_range(s.frames_per_second, 0.0f, 1000.0f)) return Error("Invalid atlas frame rate");
    }
    return {};
}

Status validate_effect_asset(const EffectAsset& asset) {
    // The version comes first, so an asset of another version is refused for that reason and not
    // for a rule it may not share.
    if (asset.version != kEffectVersion)
        return make_error("Unsupported effect version {} (expected {})", asset.version, kEffectVersion);
    if (asset.emitters.empty() || asset.emitters.size() > kMaxEffectEmitters)
        return make_error("Effect needs 1..={} emitters", kMaxEffectEmitters);
    // The index counts from 0, so a fault in the second emitter is reported under "Emitter 1".
    for (size_t i = 0; i < asset.emitters.size(); ++i)
        ZEREL_TRY_CONTEXT(fmt::format("Emitter {}", i), validate_particle_emitter(asset.emitters[i]));
    if (asset.light) ZEREL_TRY_CONTEXT("Effect light", validate_effect_light(*asset.light));
    return {};
}

}  // namespace zerel
