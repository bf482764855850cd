// Streaming JSON reader over text or bytes, with the system's exact error texts
// and positions. Every JSON reader of the system (records, value trees) walks
// the input through this one class.
//
// Using it
// --------
//   JsonReader reader = JsonReader::bytes(file_contents);   // or ::text(...)
//   switch (reader.peek()) { ... }                           // what comes next
//
// Objects:
//   ZEREL_TRY(reader.begin_object("struct Fog"));   // '{' (else invalid type)
//   std::string_view key;
//   while (ZEREL_TRY(reader.next_key(key))) {        // false at '}'
//       // `key` has its escapes resolved; it stays valid until the next read.
//       // A repeated listed key is refused here, before the colon:
//       //   return reader.error_here(duplicate_field_message(key));
//       ZEREL_TRY(reader.read_colon());
//       float density = ZEREL_TRY(reader.read_f32());  // or reader.skip_value()
//   }
//   ZEREL_TRY(reader.end_object());                  // consumes '}'
//   // A missing field is reported here, just after the '}':
//   //   return reader.error_here(missing_field_message("node"));
//
// Arrays: begin_array(expected), then `while (ZEREL_TRY(reader.next_element()))`
// reading one value each; next_element() is false at ']'. end_array() consumes
// the ']' and, when a record's array form has read its last field, refuses a
// further element ("trailing characters") or ", ]" ("trailing comma").
//
// Scalars: read_null_if_present() (optional fields), read_bool(),
// read_string(), read_unsigned(max, "u32"), read_integer(min, max, "i32"),
// read_f32() (nearest f32 to the text), read_f64() (two-step f64, or the
// nearest f64 after read_nearest_floats()),
// read_number() (the number with its kind). A value of the wrong kind fails
// with "invalid type: <found>, expected <expected>"; invalid_type(expected)
// builds that error for any value, consuming a scalar to describe it.
//
// Errors carry " at line L column C". error_here() positions just after what
// was consumed; error_at_next() includes the next byte (the column of the
// offending character). Nesting of begin_object/begin_array is limited to 127
// levels ("recursion limit exceeded" at the 128th); skip_value() scans a
// whole value with its own stack and takes no levels. finish() checks that
// only whitespace follows the document.
//
// The bytes road also refuses strings that are not UTF-8 ("invalid unicode
// code point"); the text road trusts its input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zerel {

#if defined(__SSE2__)
// One bit per byte of the sixteen at `p` that is not plain ASCII string
// content: a quote, a backslash, a control or a non-ASCII byte.
inline unsigned json_string_stop_mask(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: control bytes and non-ASCII bytes both compare below a space.
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// What the next value starts with (after whitespace).
enum class JsonPeek : uint8_t { kEnd, kNull, kBool, kNumber, kString, kArray, kObject, kOther };

// A number with the kind fixed by its text: integers without fraction or
// exponent are unsigned, or negative when below zero; everything else
// (fractions, exponents, -0, integers beyond 64 bits) is a float.
struct JsonNumber {
    enum class Kind : uint8_t { kUnsigned, kNegative, kFloat };
    Kind kind = Kind::kUnsigned;
    uint64_t unsigned_value = 0;
    int64_t negative_value = 0;
    double float_value = 0.0;
};

struct JsonPosition {
    uint64_t line = 1;
    uint64_t column = 0;
};

class JsonReader {
public:
    static constexpr int kDepthBudget = 128;

    static JsonReader text(std::string_view input) { return JsonReader(input, false); }
    static JsonReader bytes(std::string_view input) { return JsonReader(input, true); }
    // From here on floats are read to the f64 nearest their text, in one rounding, instead of by
    // the two-step rule: text this system wrote from an f64 then reads back as that same f64.
    void read_nearest_floats() { nearest_floats_ = true; }

    // Skips whitespace and tells what comes next without consuming it.
    JsonPeek peek();

    // --- containers ---
    Status begin_object(std::string_view expected);
    Status begin_array(std::string_view expected);
    // Reads the next key of the object (false at '}', which stays unread).
    Result<bool> next_key(std::string_view& key) {
        skip_whitespace();
        if (cur_ != end_ && *cur_ == '}') return false;
        if (cur_ == end_ || *cur_ != (first_ ? '"' : ',')) return key_error();
        if (!first_) {
            ++cur_;
            skip_whitespace();
            if (cur_ == end_ || *cur_ != '"') return key_error_after_comma();
        }
        first_ = false;
        ++cur_;
        if (!scan_short_plain_string(key)) {
            Status scanned = scan_string(true);
            if (!scanned) return std::move(scanned).error();
            key = string_;
        }
        return true;
    }
    Status read_colon() {
        skip_whitespace();
        if (cur_ == end_ || *cur_ != ':') return colon_error();
        ++cur_;
        return {};
    }
    // Moves to the next element of the array (false at ']', which stays unread).
    Result<bool> next_element() {
        skip_whitespace();
        if (cur_ == end_) return element_error();
        if (*cur_ == ']') return false;
        if (first_) {
            first_ = false;
            return true;
        }
        if (*cur_ != ',') return element_error();
        ++cur_;
        skip_whitespace();
        if (cur_ == end_ || *cur_ == ']') return element_error_after_comma();
        return true;
    }
    Status end_object();
    Status end_array();

    // --- scalars ---
    // Consumes a null and answers true; answers false for any other value.
    Result<bool> read_null_if_present();
    Status read_null(std::string_view expected);
    Result<bool> read_bool(std::string_view expected = "a boolean");
    // The string with escapes resolved; valid until the next read.
    Result<std::string_view> read_string(std::string_view expected = "a string");
    // An integer in 0..max; another integer is "invalid value", a float or
    // another kind "invalid type".
    Result<uint64_t> read_unsigned(uint64_t max, std::string_view expected);
    Result<int64_t> read_integer(int64_t min, int64_t max, std::string_view expected);
    // Any number, rounded once to the nearest f32 (beyond range: infinite).
    Result<float> read_f32(std::string_view expected = "f32");
    // Any number as f64 (floats by the two-step parse, integers converted).
    Result<double> read_f64(std::string_view expected = "f64");
    Result<JsonNumber> read_number(std::string_view expected);

    // Scans one whole value of any depth and drops it.
    Status skip_value();
    // After the document's value: only whitespace may follow.
    Status finish();

    // "invalid type: <found>, expected <expected>" for the value at the cursor;
    // a scalar is consumed to describe it (its syntax error wins if malformed).
    Error invalid_type(std::string_view expected);

    // --- positions and errors ---
    JsonPosition position() const { return position_of(offset()); }
    size_t offset() const { return static_cast<size_t>(cur_ - begin_); }
    // Whether a string read lies in the input itself (no escapes), and so
    // outlives the next read.
    bool in_input(std::string_view text) const {
        return std::less_equal<>()(begin_, text.data()) && std::less_equal<>()(text.data(), end_);
    }
    JsonPosition position_of(size_t offset) const;
    Error error_here(std::string_view message) const;
    Error error_at_next(std::string_view message) const;
    Error error_at_offset(size_t offset, std::string_view message) const;

private:
    JsonReader(std::string_view input, bool check_utf8)
        : begin_(input.data()),
          cur_(input.data()),
          end_(input.data() + input.size()),
          check_utf8_(check_utf8) {}

    // Most tokens follow whitespace at once or none at all: the check for
    // none stays inline.
    void skip_whitespace() {
        if (cur_<end_&& static_cast<unsigned char>(*cur_)> ' ') return;
        // One space, as after a colon in pretty text.
        if (end_ - cur_ >= 2 && *cur_ == ' ' && static_cast<unsigned char>(cur_[1]) > ' ') {
            ++cur_;
            return;
        }
        skip_whitespace_run();
    }
    void skip_whitespace_run();
    Status enter_level();
    Status expect_ident(std::string_view rest);
    Status scan_number();
    Status scan_decimal(bool positive, uint64_t significand, int32_t exponent);
    Status scan_exponent(bool positive, uint64_t significand, int32_t exponent);
    Status finish_float(bool positive, uint64_t significand, int32_t exponent);
    Status finish_nearest_float(bool positive, int32_t exponent);
    // A plain ASCII string that ends within the next sixteen bytes (most keys and names), read
    // without the general scan into `text` and string_; false leaves the cursor as it was.
    // `text` is written from the same registers, not read back from string_: a read of the
    // whole view just after its two halves were stored waits for the stores to land.
    bool scan_short_plain_string(std::string_view& text) {
#if defined(__SSE2__)
        if (end_ - cur_ < 16) return false;
        const unsigned mask = json_string_stop_mask(cur_);
        if (mask == 0) return false;
        const int length = __builtin_ctz(mask);
        if (cur_[length] != '"') return false;
        const std::string_view found(cur_, static_cast<size_t>(length));
        string_ = found;
        text = found;
        cur_ += length + 1;
        return true;
#else
        (void)text;
        return false;
#endif
    }
    Error key_error();
    Error key_error_after_comma() const;
    Error colon_error() const;
    Error element_error() const;
    Error element_error_after_comma() const;
    Status scan_string(bool keep);
    Status scan_escape(bool keep);
    Status scan_hex4(uint32_t& value);
    Status check_utf8_sequence();
    std::string describe_number() const;

    const char* begin_;
    const char* cur_;
    const char* end_;
    bool check_utf8_;
    int remaining_depth_ = kDepthBudget;
    bool first_ = false;  // no entry read yet in the innermost container
    JsonNumber number_;   // the number scanned last
    // A float's decimal digits as one integer and its power of ten, kept for the
    // f32 read; the power is out of any fast range when digits were dropped.
    uint64_t float_significand_ = 0;
    int32_t float_exponent_ = 0;
    // Set while the f32 read scans: a float it rounds itself gets no f64, only its sign.
    bool f32_only_ = false;
    bool nearest_floats_ = false;
    const char* number_start_ = nullptr;
    std::string scratch_;      // strings with escapes, unescaped
    std::string_view string_;  // the string scanned last
    std::string skip_stack_;   // open brackets of skip_value
};

}  // namespace zerel
