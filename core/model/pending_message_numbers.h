// TEMPORARY: number layouts of validation messages until the JSON core branch
// with its float layouts is merged; deleted then.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>

namespace zerel::pending {

struct Digits {
    bool negative;
    std::string digits;  // significant digits, no dot
    int exponent;        // of the first digit
};

inline Digits shortest_digits(float value) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string text(buffer, end);
    Digits d{text[0] == '-', {}, 0};
    std::size_t e = text.find('e');
    for (std::size_t i = d.negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') d.digits += text[i];
    d.exponent = std::atoi(text.c_str() + e + 1);
    return d;
}

inline std::string positional(const Digits& d, bool force_fraction) {
    std::string out = d.negative ? "-" : "";
    int point = d.exponent + 1;  // digits before the point
    if (point <= 0) {
        out += "0." + std::string(-point, '0') + d.digits;
    } else if (point >= static_cast<int>(d.digits.size())) {
        out += d.digits + std::string(point - d.digits.size(), '0');
        if (force_fraction) out += ".0";
    } else {
        out += d.digits.substr(0, point) + "." + d.digits.substr(point);
    }
    return out;
}

inline std::string nonfinite(float value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

// Shortest digits, never an exponent: 16.0 is "16", 0.0001 is "0.0001".
inline std::string message_float(float value) {
    if (!std::isfinite(value)) return nonfinite(value);
    return positional(shortest_digits(value), false);
}

// One vector component: at least one fractional digit, exponent form below
// 1e-4 (but not zero) or from 1e16.
inline std::string message_component(float value) {
    if (!std::isfinite(value)) return nonfinite(value);
    Digits d = shortest_digits(value);
    float magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude < 1e-4f || magnitude >= 1e16f)) {
        std::string out = d.negative ? "-" : "";
        out += d.digits.substr(0, 1);
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        return out + "e" + std::to_string(d.exponent);
    }
    return positional(d, true);
}

inline std::string message_vector(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += message_component(values[i]);
    }
    return out + "]";
}

}  // namespace zerel::pending
