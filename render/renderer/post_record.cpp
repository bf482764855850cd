// Filling the post-stack settings uniform.
#include "render/renderer/post_record.h"

#include <cmath>

namespace zerel::render {

namespace {

Vec4 padded_row(const Float3& rgb, float w) { return {rgb[0], rgb[1], rgb[2], w}; }

}  // namespace

// These numbers are a contract with tone_map and post_display_variant, which compare the stored
// float exactly. A new operator needs its own index there as well, otherwise it is shown as Aces.
float tonemapper_index(Tonemapper tonemapper) {
    switch (tonemapper) {
        case Tonemapper::Aces:
            return 0.0f;
        case Tonemapper::Neutral:
            return 1.0f;
        case Tonemapper::Agx:
            return 2.0f;
        case Tonemapper::Reinhard:
            return 3.0f;
        case Tonemapper::None:
            return 4.0f;
    }
    return 0.0f;
}

PostRecord build_post_record(const PostProcess& post, float exposure, const ScreenEffect& screen,
                             float frame_seconds) {
    const auto& g = post.grading;
    const auto& a = post.auto_exposure;
    PostRecord r;
    // The auto exposure switch travels as 1 or 0, and exposure_scale tests it against 0.5. The
    // exposure itself is stored unmodified, and the metered and screen offsets are applied later
    // as stops.
    r.settings = {exposure, tonemapper_index(post.tonemapper), post.bloom.intensity, a.enabled ? 1.0f : 0.0f};
    r.bloom = {post.bloom.threshold, post.bloom.knee, post.bloom.radius, frame_seconds};
    r.grading = {g.saturation, g.contrast, g.temperature, g.tint};
    r.lift = padded_row(g.lift, 0.0f);
    r.gamma = padded_row(g.gamma, 1.0f);
    r.gain = padded_row(g.gain, 1.0f);
    r.vignette = {post.vignette.intensity, post.vignette.radius, post.vignette.smoothness, 0.0f};
    r.vignette_color = padded_row(post.vignette.color, 1.0f);
    r.auto_exposure = {a.compensation, a.min_ev, a.max_ev, 0.0f};
    r.adaptation = {a.speed_up, a.speed_down, 0.0f, 0.0f};
    // The flat effect array is unpacked in rows of four. Elements 3, 7 and 11 land in w, where
    // they act as the strengths of tint, flash and vignette, so a zero there switches that stage
    // off.
    if (validate_screen_effect(screen)) {
        r.screen_tint = {screen[0], screen[1], screen[2], screen[3]};
        r.screen_flash = {screen[4], screen[5], screen[6], screen[7]};
        r.screen_vignette = {screen[8], screen[9], screen[10], screen[11]};
        r.screen = {screen[12], screen[13], screen[14], 0.0f};
    }
    return r;
}

PostDisplayVariant post_display_variant(const PostRecord& r) {
    // The position in this array is the bit number, so the order must not change on its own. Bloom
    // intensity 0.5 with saturation 0.8 and everything else neutral sets bits 0 and 2, giving
    // stages 5. Exposure and the screen's exposure offset have no bit.
    const bool stage[] = {
        r.settings.z > 0.0f,
        r.grading.z != 0.0f || r.grading.w != 0.0f,
        r.grading.x != 1.0f,
        r.grading.y != 1.0f,
        r.lift.x != 0.0f || r.lift.y != 0.0f || r.lift.z != 0.0f || r.gain.x != 1.0f || r.gain.y != 1.0f ||
            r.gain.z != 1.0f || r.gamma.x != 1.0f || r.gamma.y != 1.0f || r.gamma.z != 1.0f,
        r.vignette.x > 0.0f,
        r.screen.x > 0.0f,
        r.screen_tint.w > 0.0f,
        r.screen_vignette.w > 0.0f,
        r.screen_flash.w > 0.0f,
    };
    PostDisplayVariant variant;
    for (uint32_t i = 0; i < std::size(stage); ++i)
        if (stage[i]) variant.stages |= 1u << i;
    const float index = r.settings.y;
    // The range is tested before the cast because converting a negative, NaN or oversized float to
    // an unsigned integer is undefined. A fractional index such as 2.5 also keeps the default 0,
    // matching the fall-through in tone_map.
    if (index >= 0.0f && index <= 4.0f && index == std::floor(index)) variant.tone_mapper = uint32_t(index);
    return variant;
}

}  // namespace zerel::render
