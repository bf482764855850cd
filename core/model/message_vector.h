// Vectors inside validation messages: "[0.0, 1.0, 0.0]", each component in its
// shortest f32 digits with at least one fractional digit, in exponent form
// ("1e-5", "1.5e16") below 1e-4 (but not zero) or from 1e16.
#pragma once

#include <span>
#include <string>

namespace zerel {

std::string message_vector_text(std::span<const float> values);

}  // namespace zerel
