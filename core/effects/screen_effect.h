// Value rules of the gameplay screen effect: tint, flash and vignette colours,
// desaturation, exposure offset and vignette radius, as 16 floats.
#pragma once

#include <array>

#include "core/result.h"

namespace zerel {

using ScreenEffect = std::array<float, 16>;

// Success, or "Invalid screen effect". All zeros means no effect.
Status validate_screen_effect(const ScreenEffect& values);

}  // namespace zerel
