// The display transform of the post stack's final pass on the CPU: the tone mappers, grading,
// vignette and screen effects, formula for formula as the shader computes them. Tests compare
// GPU output with it.
#pragma once

#include <cstdint>

#include "core/math/vec.h"
#include "render/renderer/post_record.h"

namespace zerel::render {

float post_luminance(Vec3 c);
// The five tone mappers by index; any index other than 1..4 is the ACES fit.
Vec3 tone_map(Vec3 x, float index);
// The exposure scale of the bloom prefilter and the final pass; `eye` is the adapted-exposure state.
float exposure_scale(const PostRecord& post, Vec4 eye);

struct PostPixel {
    Vec3 source;    // the linear HDR texel
    Vec3 bloom;     // the bloom texture sampled at the pixel (read only with bloom on)
    Vec2 position;  // the pixel centre
    Vec2 size;      // the source size
};
// The final pass's output colour for one pixel, before it is stored as 8 bits.
Vec3 post_display_color(const PostRecord& post, Vec4 eye, const PostPixel& pixel);

}  // namespace zerel::render
