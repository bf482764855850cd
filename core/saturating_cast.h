// Float-to-integer conversion that saturates: NaN gives 0, values beyond the
// integer's range give its nearest bound, everything else is truncated
// toward zero. Plain static_cast is undefined for all but the last case.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace zerel {

template <std::integral Int, std::floating_point Float>
Int saturating_cast(Float value) {
    using Limits = std::numeric_limits<Int>;
    if (value != value) return 0;  // NaN
    // 2^digits is exactly representable and is the first value out of range above.
    const Float upper = std::ldexp(Float(1), Limits::digits);
    if (value >= upper) return Limits::max();
    if constexpr (Limits::is_signed) {
        if (value <= -upper) return Limits::min();
    } else {
        if (value <= Float(0)) return 0;
    }
    return static_cast<Int>(value);
}

}  // namespace zerel
