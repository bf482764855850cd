// IEEE binary16 (half) conversions in plain integer code: the same bits on
// every compiler, including those without a half type (clang 14 on x86).
#pragma once

#include <cstdint>

namespace zerel {

// The binary16 bits of a float: round to nearest even, overflow to infinity, NaN stays NaN.
uint16_t f32_to_binary16(float value);
// The float a binary16 holds (exact: every half is a float); NaN stays NaN, quietened.
float binary16_to_f32(uint16_t bits);

}  // namespace zerel
