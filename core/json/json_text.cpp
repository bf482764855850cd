// Scalar text forms: escapes and the float layouts placed by decimal exponent.
#include "core/json/json_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace zerel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

struct EscapeTable {
    bool table[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\';
    }
};
constexpr EscapeTable kNeedsEscape;

// Shortest round-trip digits of a finite value, without sign or point, and
// the decimal exponent p of the first digit (value = d.ddd x 10^p).
struct Digits {
    char digits[32];
    int count = 0;
    int exponent = 0;
    bool negative = false;
};

template <typename Float>
Digits shortest_digits(Float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    Digits d;
    const char* p = buffer;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    while (p < end && *p != 'e') {
        if (*p != '.') d.digits[d.count++] = *p;
        ++p;
    }
    ++p;  // 'e'
    bool negative_exponent = *p == '-';
    ++p;
    int exponent = 0;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    d.exponent = negative_exponent ? -exponent : exponent;
    return d;
}

// Plain decimal for min_p <= p <= max_p, else "d.ddde+p"; whole numbers get
// ".0" when `whole_suffix` is set.
void lay_out(std::string& out, const Digits& d, int min_p, int max_p, bool whole_suffix) {
    if (d.negative) out.push_back('-');
    const int n = d.count;
    const int p = d.exponent;
    if (p < min_p || p > max_p) {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(d.digits + 1, n - 1);
        }
        out.push_back('e');
        out.push_back(p < 0 ? '-' : '+');
        append_unsigned(out, static_cast<uint64_t>(p < 0 ? -p : p));
        return;
    }
    if (p < 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-p - 1), '0');
        out.append(d.digits, n);
        return;
    }
    const int whole = p + 1;
    if (n <= whole) {
        out.append(d.digits, n);
        out.append(static_cast<size_t>(whole - n), '0');
        if (whole_suffix) out.append(".0");
        return;
    }
    out.append(d.digits, whole);
    out.push_back('.');
    out.append(d.digits + whole, n - whole);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kNeedsEscape.table[c]) continue;
        out.append(run, p);
        run = p + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.append(escape, 6);
            }
        }
    }
    out.append(run, end);
    out.push_back('"');
}

void append_unsigned(std::string& out, uint64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, end);
}

void append_signed(std::string& out, int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, end);
}

void append_record_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    lay_out(out, shortest_digits(value), -6, 12, true);
}

void append_value_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    lay_out(out, shortest_digits(value), -5, 15, true);
}

void append_found_text_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    lay_out(out, shortest_digits(value), -6, 12, true);
}

std::string message_float_text(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    lay_out(out, shortest_digits(value), -1000, 1000, false);
    return out;
}

std::string message_double_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    lay_out(out, shortest_digits(value), -1000, 1000, false);
    return out;
}

}  // namespace zerel
