// Scalar text forms: escapes and the float layouts placed by decimal exponent.
#include "core/json/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/utf8.h"

namespace zerel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes a string's text does not copy blindly: those that need an escape, and
// every byte outside ASCII, which is copied only as part of a well-formed
// UTF-8 sequence.
struct EscapeTable {
    bool table[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    }
};
constexpr EscapeTable kNeedsEscape;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The bytes of `text` from `at` that are copied as they are: a well-formed
// UTF-8 sequence (its length), or none when they start an ill-formed part,
// whose length is then in `bad`.
size_t well_formed_at(std::string_view text, const char* at, size_t& bad) {
    return utf8_sequence_length(text, static_cast<size_t>(at - text.data()), bad);
}

// The escape of a byte that needs one; answers the end of the escape.
char* write_escape(char* out, unsigned char c) {
    char plain = 0;
    switch (c) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '\b':
            plain = 'b';
            break;
        case '\t':
            plain = 't';
            break;
        case '\n':
            plain = 'n';
            break;
        case '\f':
            plain = 'f';
            break;
        case '\r':
            plain = 'r';
            break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            return std::copy_n(escape, 6, out);
        }
    }
    *out++ = '\\';
    *out++ = plain;
    return out;
}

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
// ".0" when `whole_suffix` is set. Writes at `out` and answers the end.
char* lay_out(char* out, const Digits& d, int min_p, int max_p, bool whole_suffix) {
    if (d.negative) *out++ = '-';
    const int n = d.count;
    const int p = d.exponent;
    if (p < min_p || p > max_p) {
        *out++ = d.digits[0];
        if (n > 1) {
            *out++ = '.';
            out = std::copy(d.digits + 1, d.digits + n, out);
        }
        *out++ = 'e';
        *out++ = p < 0 ? '-' : '+';
        return std::to_chars(out, out + 8, p < 0 ? -p : p).ptr;
    }
    if (p < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -p - 1, '0');
        return std::copy(d.digits, d.digits + n, out);
    }
    const int whole = p + 1;
    if (n <= whole) {
        out = std::copy(d.digits, d.digits + n, out);
        out = std::fill_n(out, whole - n, '0');
        if (whole_suffix) {
            *out++ = '.';
            *out++ = '0';
        }
        return out;
    }
    out = std::copy(d.digits, d.digits + whole, out);
    *out++ = '.';
    return std::copy(d.digits + whole, d.digits + n, out);
}

// The record and value layouts, whose text fits kFloatTextMax bytes.
template <typename Float>
char* write_float_text(char* out, Float value, int min_p, int max_p) {
    if (!std::isfinite(value)) return std::copy_n("null", 4, out);
    // A whole number below 2^24 is its own shortest digits (every other number of as few digits
    // is a different float) and lies inside every layout's plain range: written as an integer.
    if (value > Float(-16777216) && value < Float(16777216)) {
        const auto whole = static_cast<int32_t>(value);
        if (static_cast<Float>(whole) == value) {
            if (whole == 0 && std::signbit(value)) *out++ = '-';
            out = std::to_chars(out, out + 12, whole).ptr;
            *out++ = '.';
            *out++ = '0';
            return out;
        }
    }
    return lay_out(out, shortest_digits(value), min_p, max_p, true);
}

template <typename Float>
void append_laid_out(std::string& out, Float value, int min_p, int max_p) {
    char buffer[kFloatTextMax];
    out.append(buffer, write_float_text(buffer, value, min_p, max_p));
}

// Message layouts never use an exponent: up to 330 digits and zeros.
template <typename Float>
std::string message_text(Float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    return std::string(buffer, lay_out(buffer, shortest_digits(value), -1000, 1000, false));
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
        if (c >= 0x80) {
            size_t bad = 0;
            if (const size_t length = well_formed_at(text, p, bad)) {
                p += length - 1;
                continue;
            }
            // Text that is not UTF-8 never reaches a file or a peer: each ill-formed part becomes U+FFFD.
            out.append(run, p);
            out.append(kReplacement);
            p += bad - 1;
            run = p + 1;
            continue;
        }
        out.append(run, p);
        run = p + 1;
        char escape[6];
        out.append(escape, write_escape(escape, c));
    }
    out.append(run, end);
    out.push_back('"');
}

char* write_json_string(char* out, std::string_view text) {
    *out++ = '"';
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kNeedsEscape.table[c]) {
            *out++ = *p;
        } else if (c < 0x80) {
            out = write_escape(out, c);
        } else {
            size_t bad = 0;
            if (const size_t length = well_formed_at(text, p, bad)) {
                out = std::copy_n(p, length, out);
                p += length - 1;
            } else {
                out = std::copy(kReplacement.begin(), kReplacement.end(), out);
                p += bad - 1;
            }
        }
    }
    *out++ = '"';
    return out;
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

char* write_value_float(char* out, double value) { return write_float_text(out, value, -5, 15); }

char* write_record_float(char* out, float value) { return write_float_text(out, value, -6, 12); }

void append_record_float(std::string& out, float value) { append_laid_out(out, value, -6, 12); }

void append_value_float(std::string& out, double value) { append_laid_out(out, value, -5, 15); }

void append_found_text_float(std::string& out, double value) { append_laid_out(out, value, -6, 12); }

std::string message_float_text(float value) { return message_text(value); }

std::string message_double_text(double value) { return message_text(value); }

}  // namespace zerel
