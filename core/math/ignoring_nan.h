// Minimum and maximum that ignore a NaN operand (the other one is taken), for
// reductions over distances and bounds where one side may be NaN.
#pragma once

#include <cmath>

namespace zerel {

template <typename T>
T min_ignoring_nan(T a, T b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

template <typename T>
T max_ignoring_nan(T a, T b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace zerel
