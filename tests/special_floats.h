// The non-finite floats tests feed to readers, checks and conversions.
#pragma once

#include <limits>

namespace zerel {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace zerel
