// Saturating float-to-integer casts at NaN, the infinities and the range edges.
#include "core/saturating_cast.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/special_floats.h"

namespace zerel {
namespace {

TEST(SaturatingCast, FloatToIntegers) {
    struct Case {
        float value;
        int32_t i32;
        uint32_t u32;
        uint8_t u8;
        int64_t i64;
        uint64_t u64;
    };
    // The large values are neighbours of the limits. Floats just above 2^31 are 256 apart, so
    // -2147483904 is the first one below INT32_MIN, and 9223371487098961920 is the last one below
    // 2^63. A plain cast of an out-of-range value is undefined in C++, so these rows depend on the
    // limit being applied.
    const Case cases[] = {
        {kNaN, 0, 0, 0, 0, 0},
        {-kNaN, 0, 0, 0, 0, 0},
        {kInf, INT32_MAX, UINT32_MAX, 255, INT64_MAX, UINT64_MAX},
        {-kInf, INT32_MIN, 0, 0, INT64_MIN, 0},
        {0.0f, 0, 0, 0, 0, 0},
        {-0.0f, 0, 0, 0, 0, 0},
        {2.9f, 2, 2, 2, 2, 2},
        {-2.9f, -2, 0, 0, -2, 0},
        {-0.5f, 0, 0, 0, 0, 0},
        {255.9f, 255, 255, 255, 255, 255},
        {256.0f, 256, 256, 255, 256, 256},
        {2147483520.0f, 2147483520, 2147483520u, 255, 2147483520, 2147483520u},  // largest float below 2^31
        {2147483648.0f, INT32_MAX, 2147483648u, 255, 2147483648, 2147483648u},
        {-2147483648.0f, INT32_MIN, 0, 0, -2147483648LL, 0},
        {-2147483904.0f, INT32_MIN, 0, 0, -2147483904LL, 0},
        {4294967296.0f, INT32_MAX, UINT32_MAX, 255, 4294967296LL, 4294967296ull},
        {9223371487098961920.0f, INT32_MAX, UINT32_MAX, 255, 9223371487098961920LL, 9223371487098961920ull},
        {9223372036854775808.0f, INT32_MAX, UINT32_MAX, 255, INT64_MAX, 9223372036854775808ull},
        {-9223372036854775808.0f, INT32_MIN, 0, 0, INT64_MIN, 0},
        {1e30f, INT32_MAX, UINT32_MAX, 255, INT64_MAX, UINT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_cast<int32_t>(c.value), c.i32) << c.value;
        EXPECT_EQ(saturating_cast<uint32_t>(c.value), c.u32) << c.value;
        EXPECT_EQ(saturating_cast<uint8_t>(c.value), c.u8) << c.value;
        EXPECT_EQ(saturating_cast<int64_t>(c.value), c.i64) << c.value;
        EXPECT_EQ(saturating_cast<uint64_t>(c.value), c.u64) << c.value;
    }
}

// A double can hold values between neighbouring 32-bit integers, which a float cannot do near
// 2^31. So 2147483647.9 is still in range and is cut to INT32_MAX, while 2147483648.0 has to be
// clamped to the same result.
TEST(SaturatingCast, DoubleToIntegers) {
    EXPECT_EQ(saturating_cast<int32_t>(2147483647.9), INT32_MAX);
    EXPECT_EQ(saturating_cast<int32_t>(2147483648.0), INT32_MAX);
    EXPECT_EQ(saturating_cast<int32_t>(-2147483648.9), INT32_MIN);
    EXPECT_EQ(saturating_cast<uint16_t>(65535.99), 65535);
    EXPECT_EQ(saturating_cast<int16_t>(-32769.0), INT16_MIN);
    EXPECT_EQ(saturating_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()), 0u);
}

}  // namespace
}  // namespace zerel
