// The post-stack settings uniform ("Post settings", 224 bytes) and how a frame fills it from the
// scene's post-processing record, its exposure and the gameplay screen effect.
#pragma once

#include <cstdint>

#include "core/effects/screen_effect.h"
#include "core/math/vec.h"
#include "core/scene/environment.h"

namespace zerel::render {

struct PostRecord {
    Vec4 settings;  // exposure, tone mapper index, bloom intensity, auto exposure on
    Vec4 bloom;     // threshold, knee fraction, radius, frame seconds
    Vec4 grading;   // saturation, contrast, temperature, tint
    Vec4 lift;
    Vec4 gamma;
    Vec4 gain;
    Vec4 vignette;  // intensity, radius, smoothness
    Vec4 vignette_color;
    Vec4 auto_exposure;  // compensation, min_ev, max_ev
    Vec4 adaptation;     // speed_up, speed_down
    Vec4 screen_tint;
    Vec4 screen_flash;
    Vec4 screen_vignette;
    Vec4 screen;  // desaturation, exposure offset in stops, vignette radius
};
static_assert(sizeof(PostRecord) == 224);

float tonemapper_index(Tonemapper tonemapper);

// An invalid screen effect leaves the four screen rows zero (no effect this frame).
PostRecord build_post_record(const PostProcess& post, float exposure, const ScreenEffect& screen,
                             float frame_seconds);

// What the final pass compiles in for a record: the stages (POST_STAGES bits) whose settings change
// the picture, each tested as the pass tests it, and the tone mapper index, Aces for one outside the
// table.
struct PostDisplayVariant {
    uint32_t stages = 0;
    uint32_t tone_mapper = 0;
    bool operator==(const PostDisplayVariant&) const = default;
};
PostDisplayVariant post_display_variant(const PostRecord& record);

}  // namespace zerel::render
