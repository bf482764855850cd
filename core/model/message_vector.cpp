// The vector layout of validation messages.
#include "core/model/message_vector.h"

#include <charconv>
#include <cmath>

namespace zerel {

namespace {

// Writes a float vector as bracketed, comma-separated text. message_vector_text adds the brackets
// and separators, and append_component appends each value to the same string: not-a-number and
// infinities first, then finite values rebuilt from their digits and exponent. An empty span gives
// "[]".
void append_component(std::string& out, float value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Shortest round-trip digits, read back out of the scientific form.
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, end - buffer);
    bool negative = text.front() == '-';
    std::size_t e = text.find('e');
    std::string digits;
    // 12.5 arrives as 1.25e+01 and leaves the digits 125; exponent 1 later puts the point after
    // two of them.
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    std::string_view exponent_text = text.substr(e + 1);
    // from_chars takes a minus sign but no plus sign.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    if (negative) out += '-';
    float magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude < 1e-4f || magnitude >= 1e16f)) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.001 has digit 1 and exponent -3, so two zeros follow the point.
        out += "0." + std::string(-exponent - 1, '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
        // 100 has digit 1 and exponent 2, so two zeros are added: 100.0. Zero comes here too, as
        // 0.0.
        out += digits + std::string(exponent + 1 - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    }
}

}  // namespace

std::string message_vector_text(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        append_component(out, values[i]);
    }
    return out + "]";
}

}  // namespace zerel
