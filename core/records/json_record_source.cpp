// The record source over the JSON reader.
#include "core/records/json_record_source.h"

#include "core/json/json_messages.h"
#include "core/json/json_reader.h"
#include "core/json/json_value.h"

namespace zerel {

// Translates the record source calls into calls on one JsonReader, whose position is the state
// they share. A record may arrive as an object or as an array, and the returned form tells the
// caller which loop to run. The caller opens a container, then asks next_key or next_element until
// it answers false, which also consumes the closing bracket. Between a key and its value,
// enter_member_value or skip_member_value must take the colon.
Result<RecordSource::Form> JsonRecordSource::begin_record(std::string_view expected) {
    if (reader_.peek() == JsonPeek::kArray) {
        ZEREL_TRY(reader_.begin_array(expected));
        return Form::Array;
    }
    ZEREL_TRY(reader_.begin_object(expected));
    return Form::Object;
}

Status JsonRecordSource::begin_sequence(std::string_view expected) { return reader_.begin_array(expected); }

Status JsonRecordSource::begin_map(std::string_view expected) { return reader_.begin_object(expected); }

// False means the closing brace has been read too, so the caller has nothing left to close.
Result<bool> JsonRecordSource::next_key(std::string_view& key) {
    const bool more = ZEREL_TRY(reader_.next_key(key));
    if (!more) ZEREL_TRY(reader_.end_object());
    return more;
}

Status JsonRecordSource::enter_member_value() { return reader_.read_colon(); }

Status JsonRecordSource::skip_member_value() {
    ZEREL_TRY(reader_.read_colon());
    return reader_.skip_value();
}

// Accepts only a plain decimal integer from 0 to `max`, and sets `key` only after every check has
// passed. Error offsets count from the first character inside the quotes: if the reader stands at
// 14 after the key "42", that is 14 - 2 - 1 = 11.
Result<bool> JsonRecordSource::next_integer_key(uint64_t& key, uint64_t max, std::string_view expected) {
    std::string_view text;
    const bool more = ZEREL_TRY(next_key(text));
    if (!more) return false;
    // The key is an integer written inside quotes; `start` is the offset of its
    // first character (the key of a map written by us has no escapes).
    const size_t start = reader_.offset() - text.size() - 1;
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return reader_.error_at_offset(start, "invalid value: expected key to be a number in quotes");
    const bool negative = text[0] == '-';
    const size_t digits_start = negative ? 1 : 0;
    size_t i = digits_start;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying whether value * 10 + digit would pass UINT64_MAX. With value
        // 1844674407370955161, digit 5 still fits and digit 6 does not. The loop goes on after an
        // overflow so that `i` reaches the end of the digits for the message.
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    const size_t digits = i - digits_start;
    // Refuses a lone "-" and leading zeros such as "007"; a single "0" passes.
    if (digits == 0 || (digits > 1 && text[digits_start] == '0'))
        return reader_.error_at_offset(start + i + 1, "invalid number");
    // "-0" counts as the float -0.0, so it is reported as a wrong type, not as a value out of
    // range.
    if (negative && value == 0)
        return reader_.error_at_offset(start + i, invalid_type_message(describe_text_float(-0.0), expected));
    // Comes before the fraction test, so "-1.5" is reported as integer `-1`.
    if (negative || overflow || value > max) {
        const std::string found = fmt::format("integer `{}`", text.substr(0, i));
        return reader_.error_at_offset(start + i, invalid_value_message(found, expected));
    }
    if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
        // A fraction or an exponent makes the key's number a float, which no id is.
        JsonReader number = JsonReader::text(text);
        // A second reader over the key text alone leaves the main reader's position untouched.
        // "1.5" and "1e3" are both refused as floats, "1.5x" for the text after the number; if no
        // float can be read, the check below reports the key.
        const Result<double> value = number.read_f64();
        if (value && number.offset() == text.size())
            return reader_.error_at_offset(start + text.size(),
                                           invalid_type_message(describe_text_float(*value), expected));
        if (value) return reader_.error_at_offset(start + number.offset() + 1, "expected `\"`");
    }
    if (i != text.size()) return reader_.error_at_offset(start + i + 1, "expected `\"`");
    key = value;
    return true;
}

// As with next_key, false has already consumed the closing bracket; end_sequence is for a caller
// that stops without having seen false.
Result<bool> JsonRecordSource::next_element() {
    const bool more = ZEREL_TRY(reader_.next_element());
    if (!more) ZEREL_TRY(reader_.end_array());
    return more;
}

Status JsonRecordSource::end_sequence() { return reader_.end_array(); }

Error JsonRecordSource::error_here(std::string message) { return reader_.error_here(message); }

Error JsonRecordSource::error_in_object(std::string message) {
    // A reader leaving the object passes the whitespace that follows and a
    // closing brace, and nothing else.
    reader_.peek();
    // Noted before next_key can move the reader. If the object ends here the error is placed after
    // its brace, otherwise at this offset.
    const size_t at = reader_.offset();
    std::string_view key;
    auto more = reader_.next_key(key);
    if (more && !*more && reader_.end_object()) return reader_.error_here(message);
    return reader_.error_at_offset(at, message);
}

Result<bool> JsonRecordSource::take_null() { return reader_.read_null_if_present(); }

// ZEREL_TRY returns early on an error, so `out` changes only on success; the value readers below
// work the same way.
Status JsonRecordSource::read_f32(float& out) {
    out = ZEREL_TRY(reader_.read_f32());
    return {};
}

Status JsonRecordSource::read_bool(bool& out) {
    out = ZEREL_TRY(reader_.read_bool());
    return {};
}

Status JsonRecordSource::read_string(std::string& out) {
    out = ZEREL_TRY(reader_.read_string());
    return {};
}

Status JsonRecordSource::read_unsigned(uint64_t& out, uint64_t max, std::string_view expected) {
    out = ZEREL_TRY(reader_.read_unsigned(max, expected));
    return {};
}

Status JsonRecordSource::read_signed(int64_t& out, int64_t min, int64_t max, std::string_view expected) {
    out = ZEREL_TRY(reader_.read_integer(min, max, expected));
    return {};
}

Status JsonRecordSource::read_json_value(JsonValue& out) {
    // The qualifier is needed because the member function of the same name hides the free one.
    out = ZEREL_TRY(zerel::read_json_value(reader_));
    return {};
}

// A string is a variant without data, an object one whose first key is the name. In the object
// case the reader stops before the colon, so the caller goes on with enter_member_value, the value
// and end_variant.
Result<RecordSource::Variant> JsonRecordSource::begin_variant() {
    switch (reader_.peek()) {
        case JsonPeek::kString:
            name_ = ZEREL_TRY(reader_.read_string());
            return Variant{name_, false};
        case JsonPeek::kObject: {
            ZEREL_TRY(reader_.begin_object("unit"));
            std::string_view key;
            const bool more = ZEREL_TRY(reader_.next_key(key));
            // An empty object names no variant and is refused.
            if (!more) return reader_.error_at_next("expected value");
            name_ = key;
            return Variant{name_, true};
        }
        case JsonPeek::kEnd:
            return reader_.error_at_next("EOF while parsing a value");
        default:
            return reader_.error_at_next("expected value");
    }
}

Status JsonRecordSource::read_unit() { return reader_.read_null("unit"); }

Status JsonRecordSource::end_variant() {
    // Only the closing brace may follow the single entry.
    if (reader_.peek() == JsonPeek::kEnd) return reader_.error_here("EOF while parsing an object");
    // Taken before next_key, so that a second entry, as in {"patch": 1, "deleted": null}, is
    // reported right after the first value and not behind the second key.
    const size_t at = reader_.offset();
    std::string_view key;
    auto more = reader_.next_key(key);
    if (!more || *more) return reader_.error_at_offset(at, "expected value");
    return reader_.end_object();
}

}  // namespace zerel
