// Finiteness and range checks of float fields, shared by every validator of
// records, assets and gameplay output. A NaN fails every check.
#pragma once

#include <array>
#include <cstddef>

#include "core/math/vec.h"

namespace zerel {

inline bool is_finite(float x) { return x - x == 0.0f; }
inline bool in_range(float x, float lo, float hi) { return x >= lo && x <= hi; }
inline bool abs_within(float x, float m) { return x >= -m && x <= m; }
template <size_t N>
bool all_in_range(const std::array<float, N>& a, float lo, float hi) {
    for (float x : a) {
        if (!in_range(x, lo, hi)) return false;
    }
    return true;
}
inline bool all_finite(Vec3 v) { return is_finite(v.x) && is_finite(v.y) && is_finite(v.z); }
template <size_t N>
bool all_finite(const std::array<float, N>& a) {
    for (float x : a) {
        if (!is_finite(x)) return false;
    }
    return true;
}

}  // namespace zerel
