// The streaming JSON reader: tokens, numbers, strings, skipping and the error
// texts with their positions.
#include "core/json/json_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json/json_messages.h"

namespace zerel {

namespace {

// Reads JSON from a byte range through one cursor, cur_, without building a tree. The read
// functions skip whitespace, check the first byte and hand over to the scan functions, which move
// the cursor and leave their result in number_ or string_. The begin functions spend one level of
// remaining_depth_ and the matching end functions give it back, so the calls must pair up. A wrong
// kind of value goes to invalid_type, which reads it far enough to name it. Error positions are
// worked out from the cursor, so where it stands when an error is made is part of the message.
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedCommaOrBracket = "expected `,` or `]`";
constexpr std::string_view kExpectedCommaOrBrace = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Powers of ten as the nearest f64 of each; the second step of the float parse.
constexpr double kPow10[309] = {
#include "core/json/pow10.inc"
};

// Powers of ten that an f32 holds exactly (5^10 < 2^24).
constexpr float kPow10f[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// An f32 has 24 significant bits, so each whole number up to 2^24 is exact; 16777217 is the first
// that is not.
constexpr uint64_t kF32Exact = uint64_t{1} << 24;

// Digits and power of ten both exact in f32: one f32 operation rounds the text once to the nearest.
bool f32_exact(uint64_t significand, int32_t exponent) {
    // For 0.1 the digits are 1 and the exponent is -1, so 1 / 10 is rounded once. With 11 as
    // exponent the power itself would already be rounded.
    return significand <= kF32Exact && exponent >= -10 && exponent <= 10;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end the fast run inside a string: quote, backslash, controls,
// and on the bytes road everything outside ASCII (checked as UTF-8).
struct StopTable {
    // Both tables are indexed by the byte as unsigned char; a plain char may be negative for bytes
    // from 0x80 up.
    bool text[256] = {};
    bool bytes[256] = {};
    constexpr StopTable() {
        for (int c = 0; c < 256; ++c) {
            text[c] = c < 0x20 || c == '"' || c == '\\';
            bytes[c] = text[c] || c >= 0x80;
        }
    }
};
constexpr StopTable kStop;

// Writes one to four bytes by the size of the code point: 0x20AC becomes E2 82 AC. The value must
// be a valid code point, which scan_escape sees to before it calls.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Passes sixteen bytes at a time that are plain ASCII string content; the
// table does the rest.
const char* skip_plain_string_bytes(const char* cur, const char* end) {
#if defined(__SSE2__)
    // A full block must be left, so that the load stays inside the text; a shorter tail goes to
    // the caller's table loop.
    while (end - cur >= 16) {
        const unsigned mask = json_string_stop_mask(cur);
        // The lowest set bit belongs to the first byte that stops the run.
        if (mask != 0) return cur + std::countr_zero(mask);
        cur += 16;
    }
#endif
    return cur;
}

// significand * 10 + digit would not fit in T's maximum.
template <typename T>
bool overflows(T value, T digit, T max) {
    // Tested by division, since value * 10 could itself wrap. For u64 the limit is
    // 1844674407370955161 with last digit 5: a following 5 still fits, a 6 does not.
    return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

}  // namespace

// ---------------------------------------------------------------- positions

JsonPosition JsonReader::position_of(size_t offset) const {
    // Lines are not counted while reading. The text is searched again from its start up to the
    // offset, so the cost grows with the offset.
    JsonPosition position;
    const char* line_start = begin_;
    const char* end = begin_ + offset;
    for (const char* p = begin_; p < end;) {
        const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!found) break;
        p = static_cast<const char*>(found) + 1;
        line_start = p;
        ++position.line;
    }
    // Counts bytes, not characters, from the last line break before the offset.
    position.column = static_cast<uint64_t>(end - line_start);
    return position;
}

Error JsonReader::error_at_offset(size_t offset, std::string_view message) const {
    JsonPosition p = position_of(offset);
    return make_error("{} at line {} column {}", message, p.line, p.column);
}

// For errors found after the offending byte was consumed: the count of bytes up to the cursor is
// then that byte's column, counted from one.
Error JsonReader::error_here(std::string_view message) const { return error_at_offset(offset(), message); }

// For errors about the byte under the cursor, not yet consumed. In `[1 2]` the 2 stands at offset
// 3 and is reported as column 4. At the end of the text there is no next byte, so the offset is
// held to the text's size.
Error JsonReader::error_at_next(std::string_view message) const {
    return error_at_offset(std::min(offset() + 1, static_cast<size_t>(end_ - begin_)), message);
}

// ---------------------------------------------------------------- structure

void JsonReader::skip_whitespace_run() {
#if defined(__SSE2__)
    // Pretty text puts a line break and an indent between tokens: sixteen
    // bytes are checked at a time.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i line = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i ret = _mm_set1_epi8('\r');
    while (end_ - cur_ >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur_));
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, line)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, ret)));
        // Inverting sets the upper sixteen bits too; without the mask an all-blank block would
        // seem to hold another byte.
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (other != 0) {
            cur_ += std::countr_zero(other);
            return;
        }
        cur_ += 16;
    }
#endif
    // Handles the last bytes, fewer than sixteen, and the whole run where SSE2 is absent.
    while (cur_ < end_) {
        const char c = *cur_;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++cur_;
        } else {
            return;
        }
    }
}

// Judges by the first byte alone and consumes only the whitespace before it. A `t` reports a bool
// even if the word turns out to be misspelt; the read that follows finds that.
JsonPeek JsonReader::peek() {
    skip_whitespace();
    if (cur_ == end_) return JsonPeek::kEnd;
    switch (*cur_) {
        case 'n':
            return JsonPeek::kNull;
        case 't':
        case 'f':
            return JsonPeek::kBool;
        case '"':
            return JsonPeek::kString;
        case '[':
            return JsonPeek::kArray;
        case '{':
            return JsonPeek::kObject;
        default:
            return *cur_ == '-' || is_digit(*cur_) ? JsonPeek::kNumber : JsonPeek::kOther;
    }
}

// Called with the cursor on the opening bracket. The depth is checked before the cursor moves, so
// the error names that bracket. A budget of 3 opens two nested levels and refuses the third.
Status JsonReader::enter_level() {
    if (--remaining_depth_ == 0) return error_at_next(kRecursionLimit);
    ++cur_;
    // No member of this container has been read yet, so none needs a comma before it.
    first_ = true;
    return {};
}

// Opens the object but reads no key. The level it takes is given back by end_object.
Status JsonReader::begin_object(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ != '{') return invalid_type(expected);
    return enter_level();
}

Status JsonReader::begin_array(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ != '[') return invalid_type(expected);
    return enter_level();
}

// The uncommon turns of next_key, read_colon and next_element, which the
// header keeps inline for the common ones.

Error JsonReader::key_error() {
    if (cur_ == end_) return error_at_next(kEofObject);
    // The flag picks the message: `{1` lacks a string key, while `{"a":1 2` lacks a comma or
    // brace.
    if (first_) {
        first_ = false;
        return error_at_next(kKeyMustBeString);
    }
    return error_at_next(kExpectedCommaOrBrace);
}

Error JsonReader::key_error_after_comma() const {
    // After a comma the end of the text is reported as a missing value, not as an unfinished
    // object as in key_error.
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ == '}') return error_at_next(kTrailingComma);
    return error_at_next(kKeyMustBeString);
}

Error JsonReader::colon_error() const {
    if (cur_ == end_) return error_at_next(kEofObject);
    return error_at_next(kExpectedColon);
}

Error JsonReader::element_error() const {
    if (cur_ == end_) return error_at_next(kEofList);
    return error_at_next(kExpectedCommaOrBracket);
}

// Fits only two places after a comma: the end of the text and a closing bracket. Any byte other
// than the end is reported as a trailing comma.
Error JsonReader::element_error_after_comma() const {
    if (cur_ == end_) return error_at_next(kEofValue);
    return error_at_next(kTrailingComma);
}

// Accepts nothing but the closing brace. A comma is reported as trailing whatever follows it,
// since a caller that ends here expects no further member.
Status JsonReader::end_object() {
    skip_whitespace();
    // One flag serves all levels. After an empty inner object it would still be true, and the
    // outer container would seem to have no member yet.
    first_ = false;
    if (cur_ == end_) return error_at_next(kEofObject);
    if (*cur_ == '}') {
        ++cur_;
        ++remaining_depth_;
        return {};
    }
    return error_at_next(*cur_ == ',' ? kTrailingComma : kTrailingCharacters);
}

Status JsonReader::end_array() {
    skip_whitespace();
    first_ = false;
    if (cur_ == end_) return error_at_next(kEofList);
    if (*cur_ == ']') {
        ++cur_;
        ++remaining_depth_;
        return {};
    }
    if (*cur_ == ',') {
        // The comma is passed to see what follows: `[1,]` has a trailing comma, `[1,2]` has
        // trailing characters when the caller stops after one element. Both errors stand beyond
        // the comma.
        ++cur_;
        skip_whitespace();
        if (cur_ < end_ && *cur_ == ']') return error_at_next(kTrailingComma);
    }
    return error_at_next(kTrailingCharacters);
}

// Called after the top value: only whitespace may remain, so a second value such as in `1 2` is an
// error.
Status JsonReader::finish() {
    skip_whitespace();
    if (cur_ != end_) return error_at_next(kTrailingCharacters);
    return {};
}

// ---------------------------------------------------------------- scalars

Status JsonReader::expect_ident(std::string_view rest) {
    // The caller has consumed the first letter and passes the rest of the word. What follows the
    // word is not looked at, so in `nullx` the x is left for the next call.
    for (char expected : rest) {
        if (cur_ == end_) return error_here(kEofValue);
        // The byte is consumed before it is compared, so the error stands on the byte that
        // differs.
        if (*cur_++ != expected) return error_here(kExpectedIdent);
    }
    return {};
}

// False means that nothing but whitespace was consumed and the value can still be read. The end of
// the text also gives false and is left for that read to report. Once an `n` is seen, the word
// must be `null`.
Result<bool> JsonReader::read_null_if_present() {
    skip_whitespace();
    if (cur_ == end_ || *cur_ != 'n') return false;
    ++cur_;
    ZEREL_TRY(expect_ident("ull"));
    return true;
}

Status JsonReader::read_null(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ != 'n') return invalid_type(expected);
    ++cur_;
    return expect_ident("ull");
}

Result<bool> JsonReader::read_bool(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ == 't') {
        ++cur_;
        ZEREL_TRY(expect_ident("rue"));
        return true;
    }
    if (*cur_ == 'f') {
        ++cur_;
        ZEREL_TRY(expect_ident("alse"));
        return false;
    }
    return invalid_type(expected);
}

// The view may point into the text or, for a string with escapes, into scratch_. In the second
// case it holds only until the next kept string is scanned, so a caller that needs it longer must
// copy it.
Result<std::string_view> JsonReader::read_string(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ != '"') return invalid_type(expected);
    ++cur_;
    std::string_view text;
    // Tried first for short strings without escapes; the others take the full scan.
    if (scan_short_plain_string(text)) return text;
    ZEREL_TRY(scan_string(true));
    return string_;
}

Result<JsonNumber> JsonReader::read_number(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    // scan_number reads its first byte without a check of its own, so it may be called only at a
    // minus or a digit.
    if (*cur_ != '-' && !is_digit(*cur_)) return invalid_type(expected);
    ZEREL_TRY(scan_number());
    return number_;
}

// Negative numbers and those above max are invalid values. Anything written as a float is an
// invalid type, even 5.0 or 5e0, and so is -0, which scan_number stores as a float to keep its
// sign.
Result<uint64_t> JsonReader::read_unsigned(uint64_t max, std::string_view expected) {
    const JsonNumber n = ZEREL_TRY(read_number(expected));
    switch (n.kind) {
        case JsonNumber::Kind::kUnsigned:
            if (n.unsigned_value <= max) return n.unsigned_value;
            return error_here(invalid_value_message(describe_unsigned(n.unsigned_value), expected));
        case JsonNumber::Kind::kNegative:
            return error_here(invalid_value_message(describe_negative(n.negative_value), expected));
        case JsonNumber::Kind::kFloat:
            break;
    }
    return error_here(invalid_type_message(describe_text_float(n.float_value), expected));
}

Result<int64_t> JsonReader::read_integer(int64_t min, int64_t max, std::string_view expected) {
    const JsonNumber n = ZEREL_TRY(read_number(expected));
    switch (n.kind) {
        case JsonNumber::Kind::kUnsigned:
            // A negative max must be tested first: cast to u64, -1 would become the largest value
            // and let every number pass.
            if (max >= 0 && n.unsigned_value <= static_cast<uint64_t>(max))
                return static_cast<int64_t>(n.unsigned_value);
            return error_here(invalid_value_message(describe_unsigned(n.unsigned_value), expected));
        case JsonNumber::Kind::kNegative:
            if (n.negative_value >= min && n.negative_value <= max) return n.negative_value;
            return error_here(invalid_value_message(describe_negative(n.negative_value), expected));
        case JsonNumber::Kind::kFloat:
            break;
    }
    return error_here(invalid_type_message(describe_text_float(n.float_value), expected));
}

// Tries the cheap exact ways first: small integers, then one f32 operation on the digits, then a
// whole-number double. What is left is parsed again from the text, because rounding to f64 and
// then to f32 can give a different result from rounding once.
Result<float> JsonReader::read_f32(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    if (*cur_ != '-' && !is_digit(*cur_)) return invalid_type(expected);
    f32_only_ = true;
    Status scanned = scan_number();
    // Reset before the error return as well. Left on, it would make later reads get only a signed
    // zero for numbers that f32_exact accepts.
    f32_only_ = false;
    if (!scanned) return std::move(scanned).error();
    const JsonNumber& n = number_;
    // Integers below 2^24 in magnitude are floats as they stand.
    if (n.kind == JsonNumber::Kind::kUnsigned && n.unsigned_value < kF32Exact)
        return static_cast<float>(n.unsigned_value);
    // Only negative integers that fit an i64 have this kind; -0 is a float and keeps its sign
    // below.
    if (n.kind == JsonNumber::Kind::kNegative && n.negative_value > -static_cast<int64_t>(kF32Exact))
        return static_cast<float>(n.negative_value);
    if (n.kind == JsonNumber::Kind::kFloat) {
        // The same test as in finish_float. When it holds, float_value carries only the sign, so
        // the magnitude must come from the digits: 1.5 is 15 with exponent -1, giving 15 / 10.
        if (f32_exact(float_significand_, float_exponent_)) {
            const float digits = static_cast<float>(float_significand_);
            const float value =
                float_exponent_ < 0 ? digits / kPow10f[-float_exponent_] : digits * kPow10f[float_exponent_];
            return std::signbit(n.float_value) ? -value : value;
        }
        // A text whose nearest double is a whole number below 2^24 in magnitude has that number as
        // its nearest float too (a signed zero keeps its sign).
        constexpr double kWhole = 16777216.0;
        // The size is tested before the cast, since converting a double outside the i32 range is
        // undefined.
        if (std::fabs(n.float_value) < kWhole &&
            n.float_value == static_cast<double>(static_cast<int32_t>(n.float_value)))
            return static_cast<float>(n.float_value);
    }
    // Otherwise rounded once, from the text itself, not through the f64.
    float value = 0.0f;
    // number_start_ to cur_ is the number just scanned, with its minus if it has one.
    auto [end, ec] = std::from_chars(number_start_, cur_, value);
    // from_chars reports overflow and underflow with the same code and leaves value unchanged, so
    // the double has to tell them apart: 1e39 becomes infinity and 1e-60 becomes zero. A number
    // too large even for f64, such as 1e400, was already refused by the scan.
    if (ec == std::errc::result_out_of_range) {
        const double wide = std::fabs(number_.float_value);
        const bool negative = *number_start_ == '-';
        if (number_.kind != JsonNumber::Kind::kFloat || wide >= 1.0) {
            value =
                negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        } else {
            value = negative ? -0.0f : 0.0f;
        }
    }
    return value;
}

// Integers are accepted too; above 2^53 the conversion may round them.
Result<double> JsonReader::read_f64(std::string_view expected) {
    const JsonNumber n = ZEREL_TRY(read_number(expected));
    switch (n.kind) {
        case JsonNumber::Kind::kUnsigned:
            return static_cast<double>(n.unsigned_value);
        case JsonNumber::Kind::kNegative:
            return static_cast<double>(n.negative_value);
        case JsonNumber::Kind::kFloat:
            break;
    }
    return n.float_value;
}

// Describes the number scanned last, so it must follow a successful scan_number with nothing
// scanned between.
std::string JsonReader::describe_number() const {
    switch (number_.kind) {
        case JsonNumber::Kind::kUnsigned:
            return describe_unsigned(number_.unsigned_value);
        case JsonNumber::Kind::kNegative:
            return describe_negative(number_.negative_value);
        case JsonNumber::Kind::kFloat:
            break;
    }
    return describe_text_float(number_.float_value);
}

// Consumes a wrong scalar in full before naming it. A malformed one is thus reported as a syntax
// error, and an invalid type error stands at the end of the value.
Error JsonReader::invalid_type(std::string_view expected) {
    skip_whitespace();
    if (cur_ == end_) return error_at_next(kEofValue);
    std::string found;
    Status scanned;
    switch (*cur_) {
        case 'n':
            ++cur_;
            scanned = expect_ident("ull");
            found = "null";
            break;
        case 't':
            ++cur_;
            scanned = expect_ident("rue");
            found = describe_bool(true);
            break;
        case 'f':
            ++cur_;
            scanned = expect_ident("alse");
            found = describe_bool(false);
            break;
        case '"':
            ++cur_;
            // Kept, because the message shows the decoded text.
            scanned = scan_string(true);
            if (scanned) found = describe_string(string_);
            break;
        case '[':
            // Arrays and objects are not entered: the cursor stays before the bracket and
            // `scanned` keeps its initial success.
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            if (*cur_ != '-' && !is_digit(*cur_)) return error_at_next(kExpectedValue);
            scanned = scan_number();
            if (scanned) found = describe_number();
    }
    if (!scanned) return std::move(scanned).error();
    return error_here(invalid_type_message(found, expected));
}

// ---------------------------------------------------------------- numbers
//
// Integers stay exact as u64 (negative: i64) while they fit. Every other
// number is a float computed in two roundings: the significant digits as one
// u64 converted to f64, then one multiplication or division by the f64 nearest
// 10^|exponent|. Digits beyond what a u64 holds are dropped but still count
// in the exponent.

Status JsonReader::scan_number() {
    // Kept for read_f32 and finish_nearest_float, which parse the same text again.
    number_start_ = cur_;
    bool positive = true;
    if (*cur_ == '-') {
        ++cur_;
        positive = false;
    }
    if (cur_ == end_) return error_here(kEofValue);
    const char first = *cur_++;
    uint64_t significand = 0;
    // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
    if (first == '0') {
        if (cur_ < end_ && is_digit(*cur_)) return error_at_next(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<uint64_t>(first - '0');
        while (cur_ < end_ && is_digit(*cur_)) {
            const uint64_t digit = static_cast<uint64_t>(*cur_ - '0');
            // The digit that no longer fits and all integer digits after it are counted, not
            // stored. 18446744073709551616 becomes 1844674407370955161 with exponent 1, and so a
            // float.
            if (overflows<uint64_t>(significand, digit, std::numeric_limits<uint64_t>::max())) {
                int32_t exponent = 0;
                while (cur_ < end_ && is_digit(*cur_)) {
                    ++cur_;
                    ++exponent;
                }
                if (cur_ < end_ && *cur_ == '.') return scan_decimal(positive, significand, exponent);
                if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E'))
                    return scan_exponent(positive, significand, exponent);
                return finish_float(positive, significand, exponent);
            }
            ++cur_;
            significand = significand * 10 + digit;
        }
    } else {
        return error_here(kInvalidNumber);
    }
    if (cur_ < end_ && *cur_ == '.') return scan_decimal(positive, significand, 0);
    if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) return scan_exponent(positive, significand, 0);
    if (positive) {
        number_.kind = JsonNumber::Kind::kUnsigned;
        number_.unsigned_value = significand;
        return {};
    }
    // The negation wraps in unsigned arithmetic. 9223372036854775808 gives the least i64 and stays
    // an integer; 9223372036854775809 gives a positive number, and zero stays zero, so both become
    // floats.
    const int64_t negated = static_cast<int64_t>(0ull - significand);
    if (negated >= 0) {  // -0, or below the i64 range
        float_significand_ = significand;
        float_exponent_ = 0;
        number_.kind = JsonNumber::Kind::kFloat;
        number_.float_value = -static_cast<double>(significand);
    } else {
        number_.kind = JsonNumber::Kind::kNegative;
        number_.negative_value = negated;
    }
    return {};
}

// Each fraction digit taken into the significand lowers the exponent by one: 12.34 becomes 1234
// with exponent -2. The exponent passed in is above zero when integer digits were dropped.
Status JsonReader::scan_decimal(bool positive, uint64_t significand, int32_t exponent) {
    ++cur_;  // '.'
    int32_t fraction_digits = 0;
    while (cur_ < end_ && is_digit(*cur_)) {
        const uint64_t digit = static_cast<uint64_t>(*cur_ - '0');
        // Dropped fraction digits leave the exponent alone, as it falls only for digits that were
        // stored.
        if (overflows<uint64_t>(significand, digit, std::numeric_limits<uint64_t>::max())) {
            while (cur_ < end_ && is_digit(*cur_)) ++cur_;
            // The first fraction digit may be the one that does not fit; a count still at zero
            // would then be taken for a point without digits.
            fraction_digits = -1;  // at least one digit was seen
            break;
        }
        ++cur_;
        significand = significand * 10 + digit;
        --exponent;
        ++fraction_digits;
    }
    // JSON wants a digit after the point, so `1.` and `1.e5` are refused.
    if (fraction_digits == 0) return error_at_next(cur_ == end_ ? kEofValue : kInvalidNumber);
    if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) return scan_exponent(positive, significand, exponent);
    return finish_float(positive, significand, exponent);
}

// Adds the written exponent to the one from the digits: 12.5e3 arrives as 125 with -1 and leaves
// as 125 with 2.
Status JsonReader::scan_exponent(bool positive, uint64_t significand, int32_t exponent) {
    ++cur_;  // 'e'
    bool positive_exponent = true;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) {
        positive_exponent = *cur_ == '+';
        ++cur_;
    }
    if (cur_ == end_) return error_here(kEofValue);
    const char first = *cur_++;
    if (!is_digit(first)) return error_here(kInvalidNumber);
    int32_t value = first - '0';
    while (cur_ < end_ && is_digit(*cur_)) {
        const int32_t digit = *cur_++ - '0';
        // A zero significand is zero at any exponent, so 0e9999999999 is accepted where
        // 1e9999999999 is refused.
        if (overflows<int32_t>(value, digit, std::numeric_limits<int32_t>::max())) {
            // An exponent beyond i32: infinite is refused, tiny is zero.
            if (significand != 0 && positive_exponent) return error_here(kNumberOutOfRange);
            while (cur_ < end_ && is_digit(*cur_)) ++cur_;
            // float_significand_ is not set on this path. The least i32 makes f32_exact fail, so
            // read_f32 goes by float_value instead of old digits.
            float_exponent_ = std::numeric_limits<int32_t>::min();
            number_.kind = JsonNumber::Kind::kFloat;
            number_.float_value = positive ? 0.0 : -0.0;
            return {};
        }
        value = value * 10 + digit;
    }
    // Added in 64 bits, since the sum can leave the i32 range: -2 and -2147483647 give
    // -2147483649, which is then clamped to -2147483648. So far out, the clamp does not change the
    // result.
    int64_t total = positive_exponent ? int64_t{exponent} + value : int64_t{exponent} - value;
    total =
        std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return finish_float(positive, significand, static_cast<int32_t>(total));
}

// Stores the digits and exponent for read_f32, then picks one of three ways: sign only, one
// rounding from the text, or digits times a power of ten.
Status JsonReader::finish_float(bool positive, uint64_t significand, int32_t exponent) {
    float_significand_ = significand;
    float_exponent_ = exponent;
    number_.kind = JsonNumber::Kind::kFloat;
    if (f32_only_ && f32_exact(significand, exponent)) {
        // The f32 read rounds these digits itself: only the sign is kept.
        number_.float_value = positive ? 0.0 : -0.0;
        return {};
    }
    if (nearest_floats_) return finish_nearest_float(positive, exponent);
    double f = static_cast<double>(significand);
    for (;;) {
        // Negated as unsigned, because the least i32 has no positive counterpart.
        const uint32_t magnitude =
            exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
        // The table ends at 10^308, the largest power of ten that a double holds.
        if (magnitude < 309) {
            if (exponent >= 0) {
                f *= kPow10[magnitude];
                // The power is finite, but the product need not be: 2e308 is refused here. A
                // division cannot overflow.
                if (std::isinf(f)) return error_here(kNumberOutOfRange);
            } else {
                f /= kPow10[magnitude];
            }
            break;
        }
        // Comes before the range test so that 0e400 is zero and not an error. It also ends the
        // loop for hugely negative exponents, where a few divisions bring f down to zero.
        if (f == 0.0) break;
        if (exponent >= 0) return error_here(kNumberOutOfRange);
        // Splits the division: 1e-320 becomes 1e-308 with exponent -12, and the next round divides
        // by 10^12 to reach a subnormal number.
        f /= 1e308;
        exponent += 308;
    }
    number_.kind = JsonNumber::Kind::kFloat;
    number_.float_value = positive ? f : -f;
    return {};
}

// The whole text in one rounding. Out of range, a power of ten that is not negative overflows (the
// significand is below 2^64) and a negative one underflows to zero.
Status JsonReader::finish_nearest_float(bool positive, int32_t exponent) {
    double f = 0.0;
    // from_chars reads the minus itself, so only the zero below needs its sign set.
    const auto [end, ec] = std::from_chars(number_start_, cur_, f);
    if (ec == std::errc::result_out_of_range) {
        // from_chars does not say which end of the range was left, but the exponent does: 1e400 is
        // refused and 1e-400 becomes zero.
        if (exponent >= 0) return error_here(kNumberOutOfRange);
        f = positive ? 0.0 : -0.0;
    }
    number_.float_value = f;
    return {};
}

// ---------------------------------------------------------------- strings

Status JsonReader::scan_string(bool keep) {
    // Only strings that are kept are checked for UTF-8: a skipped value is
    // scanned for its syntax alone, as the record readers require.
    const bool* stop = check_utf8_ && keep ? kStop.bytes : kStop.text;
    bool escaped = false;
    // Left alone for skipped strings, so a view that read_string returned stays valid while values
    // are skipped.
    if (keep) scratch_.clear();
    const char* run = cur_;
    for (;;) {
        // A local cursor: stores to the member would follow every byte.
        const char* p = skip_plain_string_bytes(cur_, end_);
        // A quote ends the string in either table. Another byte that stopped the block check may
        // still be plain for the table in use, as non-ASCII text is when UTF-8 is not checked.
        if (p == end_ || *p != '"') {
            while (p < end_ && !stop[static_cast<unsigned char>(*p)]) ++p;
        }
        cur_ = p;
        if (cur_ == end_) return error_here(kEofString);
        const unsigned char c = static_cast<unsigned char>(*cur_);
        if (c == '"') {
            if (!escaped) {
                // Without escapes the result is a view of the text itself and nothing is copied.
                string_ = std::string_view(run, static_cast<size_t>(cur_ - run));
            } else if (keep) {
                // The piece after the last escape is still missing from scratch_.
                scratch_.append(run, cur_);
                string_ = scratch_;
            }
            ++cur_;
            return {};
        }
        if (c == '\\') {
            // The run up to the backslash is copied before scan_escape adds the decoded character,
            // which keeps the order.
            if (keep) scratch_.append(run, cur_);
            escaped = true;
            ++cur_;
            ZEREL_TRY(scan_escape(keep));
            // The next run starts after the escape, whose raw bytes must not be copied.
            run = cur_;
        } else if (c < 0x20) {
            ++cur_;
            return error_here(kControlCharacter);
        } else {
            // Only the bytes table stops here. The sequence stays part of the current run, so run
            // is not moved.
            ZEREL_TRY(check_utf8_sequence());
        }
    }
}

// Takes exactly four digits of either case: 20aC gives 0x20AC. Each byte is consumed before it is
// judged, so an error stands on the wrong byte.
Status JsonReader::scan_hex4(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (cur_ == end_) return error_here(kEofString);
        const char c = *cur_++;
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return error_here(kUnexpectedEndOfHex);
        }
        value = value * 16 + digit;
    }
    return {};
}

// Starts just after the backslash. With keep false the escape is checked in the same way but
// nothing is written.
Status JsonReader::scan_escape(bool keep) {
    if (cur_ == end_) return error_here(kEofString);
    char plain;
    switch (*cur_++) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            // Zero marks the hex form; none of the one-letter escapes stands for a zero byte.
            plain = 0;
            break;
        default:
            return error_here(kInvalidEscape);
    }
    if (plain != 0) {
        if (keep) scratch_.push_back(plain);
        return {};
    }
    uint32_t code = 0;
    ZEREL_TRY(scan_hex4(code));
    // A trailing surrogate may come only second in a pair; the code below reads it together with
    // its leading half.
    if (code >= 0xDC00 && code <= 0xDFFF) return error_here(kInvalidCodePoint);
    if (code >= 0xD800 && code <= 0xDBFF) {
        // A leading surrogate must be followed at once by a trailing one.
        for (char expected : {'\\', 'u'}) {
            if (cur_ == end_) return error_here(kEofString);
            if (*cur_++ != expected) return error_here(kLoneLeadingSurrogate);
        }
        uint32_t low = 0;
        ZEREL_TRY(scan_hex4(low));
        if (low < 0xDC00 || low > 0xDFFF) return error_here(kLoneLeadingSurrogate);
        // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200, which is
        // 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (keep) append_utf8(scratch_, code);
    return {};
}

// One UTF-8 sequence (RFC 3629: no overlongs, surrogates or values beyond
// U+10FFFF); the error stands just after the first byte that breaks it.
Status JsonReader::check_utf8_sequence() {
    // The caller has seen a byte from 0x80 up here, so there is one to read.
    const unsigned char lead = static_cast<unsigned char>(*cur_++);
    int continuation;
    // Bounds for the next byte. Some lead bytes narrow them for the second byte, which is enough
    // to shut out the forbidden ranges.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead == 0xE0) {
        continuation = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        continuation = 2;
        // ED A0 80 would be U+D800, the first surrogate.
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuation = 2;
    } else if (lead == 0xF0) {
        continuation = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation = 3;
    } else if (lead == 0xF4) {
        continuation = 3;
        // F4 90 80 80 would be U+110000, just past the last code point.
        high = 0x8F;
    } else {
        // Lone continuation bytes, C0 and C1, which could only start overlong forms, and F5 and
        // above.
        return error_here(kInvalidCodePoint);
    }
    for (int i = 0; i < continuation; ++i) {
        if (cur_ == end_) return error_here(kEofString);
        const unsigned char c = static_cast<unsigned char>(*cur_++);
        if (c < low || c > high) return error_here(kInvalidCodePoint);
        // The narrowed bounds apply to the second byte only; those after it take the full range.
        low = 0x80;
        high = 0xBF;
    }
    return {};
}

// ---------------------------------------------------------------- skipping

Status JsonReader::skip_value() {
    // Open brackets live on skip_stack_, so nesting costs no stack frames and
    // no depth budget.
    const size_t base = skip_stack_.size();
    // base is the stack's height at the start, and the skip is over when the height returns to it.
    // For `[1,{"a":2}]` the stack grows to two brackets; the brace and then the bracket take them
    // off again.
    for (;;) {
        // One value starts here.
        skip_whitespace();
        if (cur_ == end_) return error_at_next(kEofValue);
        switch (*cur_) {
            case 'n':
                ++cur_;
                ZEREL_TRY(expect_ident("ull"));
                break;
            case 't':
                ++cur_;
                ZEREL_TRY(expect_ident("rue"));
                break;
            case 'f':
                ++cur_;
                ZEREL_TRY(expect_ident("alse"));
                break;
            case '"':
                ++cur_;
                // Checks syntax and escapes but copies nothing.
                ZEREL_TRY(scan_string(false));
                break;
            case '[':
            case '{': {
                const char open = *cur_++;
                skip_stack_.push_back(open);
                skip_whitespace();
                if (cur_ == end_) return error_at_next(open == '[' ? kEofList : kEofObject);
                if (*cur_ == (open == '[' ? ']' : '}')) {
                    ++cur_;
                    skip_stack_.pop_back();
                    break;
                }
                // The cursor is already on the first element, so the outer loop reads it as the
                // next value.
                if (open == '[') continue;
                if (*cur_ != '"') return error_at_next(kKeyMustBeString);
                ++cur_;
                ZEREL_TRY(scan_string(false));
                // A key and its colon are consumed together, so the outer loop finds only values.
                ZEREL_TRY(read_colon());
                continue;
            }
            default:
                if (*cur_ != '-' && !is_digit(*cur_)) return error_at_next(kExpectedValue);
                // The value is thrown away, but its range still counts: 1e400 is refused in a
                // skipped value too.
                ZEREL_TRY(scan_number());
        }
        // A value ended: close finished containers, then move to the next value.
        for (;;) {
            if (skip_stack_.size() == base) return {};
            const bool in_array = skip_stack_.back() == '[';
            skip_whitespace();
            if (cur_ == end_) return error_at_next(in_array ? kEofList : kEofObject);
            const char c = *cur_;
            if (c == (in_array ? ']' : '}')) {
                ++cur_;
                skip_stack_.pop_back();
                // The closed container is itself a finished value of the one around it, so the
                // check runs again one level up.
                continue;
            }
            if (c != ',') return error_at_next(in_array ? kExpectedCommaOrBracket : kExpectedCommaOrBrace);
            ++cur_;
            skip_whitespace();
            // A comma promises another value, so neither the end of the text nor a closing bracket
            // may follow it.
            if (cur_ == end_) return error_at_next(kEofValue);
            if (*cur_ == (in_array ? ']' : '}')) return error_at_next(kTrailingComma);
            if (!in_array) {
                if (*cur_ != '"') return error_at_next(kKeyMustBeString);
                ++cur_;
                ZEREL_TRY(scan_string(false));
                ZEREL_TRY(read_colon());
            }
            break;
        }
    }
}

}  // namespace zerel
