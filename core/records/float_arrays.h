// Fixed-size float arrays of the records: colours, fades, rectangles and the
// three-float vectors (positions, rotations, scales, bounds, velocities).
#pragma once

#include <array>

namespace zerel {

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

}  // namespace zerel
