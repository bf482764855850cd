// Value rules of the gameplay screen effect.
#include "core/effects/screen_effect.h"

#include <cmath>

namespace zerel {

Status validate_screen_effect(const ScreenEffect& values) {
    bool valid = true;
    // Indices 0 to 12: three colours and desaturate; 14: vignette radius.
    for (int i = 0; i <= 12; ++i) valid = valid && values[i] >= 0.0f && values[i] <= 1.0f;
    valid = valid && std::fabs(values[13]) <= 8.0f;
    valid = valid && values[14] >= 0.0f && values[14] <= 1.0f;
    valid = valid && values[15] == 0.0f;  // reserved; -0 passes
    // Comparisons already refuse NaN; infinity fails every bound too.
    if (!valid) return Error("Invalid screen effect");
    return {};
}

}  // namespace zerel
