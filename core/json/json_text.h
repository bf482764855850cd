// Text forms of JSON scalars: string escapes and every number layout the
// system writes (record files, value trees, messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zerel {

// A JSON string with minimal escapes: quote and backslash, \b \t \n \f \r,
// other bytes below 0x20 as \u00xx (lower-case hex); well-formed UTF-8 as is,
// and each ill-formed part as U+FFFD, so the reader never refuses the text.
void append_json_string(std::string& out, std::string_view text);
// The same written at `out`, which has room for 6 bytes a byte plus two;
// answers the end.
char* write_json_string(char* out, std::string_view text);

void append_unsigned(std::string& out, uint64_t value);
void append_signed(std::string& out, int64_t value);

// A 32-bit float field in record text (scene files, model assets, stamps):
// shortest f32 digits, plain for decimal exponents -6..12 ("1.0", "0.000001"),
// otherwise "1e-7", "1.5e+13"; non-finite values as null.
void append_record_float(std::string& out, float value);

// A float of a JSON value (value trees, canonical text): shortest f64 digits,
// plain for decimal exponents -5..15, otherwise "1e-6", "1e+16"; non-finite as null.
void append_value_float(std::string& out, double value);

// The value layout written straight into a buffer with room for
// kFloatTextMax bytes; answers the end of the text.
constexpr size_t kFloatTextMax = 32;
char* write_value_float(char* out, double value);
// The record layout likewise.
char* write_record_float(char* out, float value);

// A 32-bit float put into a value tree: its exact widening in value layout
// (0.1f is written 0.10000000149011612).
inline void append_widened_float(std::string& out, float value) {
    append_value_float(out, static_cast<double>(value));
}

// A float found while reading text, for "floating point `x`": the f64 read
// back exactly, laid out like record text ("1e-7", "1.5e+13", "3.0").
void append_found_text_float(std::string& out, double value);

// A 32-bit float inside a validation message: shortest f32 digits, never an
// exponent, no ".0" for whole numbers ("16", "0.02"), "NaN", "inf", "-inf".
std::string message_float_text(float value);

// The same for a 64-bit float: the shortest digits that read back as the
// same double ("0.5", "1000000", "-5").
std::string message_double_text(double value);

}  // namespace zerel
