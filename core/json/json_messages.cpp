// Message templates of the JSON readers.
#include "core/json/json_messages.h"

#include <fmt/format.h>

#include "core/json/json_text.h"

namespace zerel {

// Builds message texts without a position; JsonReader adds line and column when it makes the
// error. The describe functions word the value that was found, and their result goes in as `found`
// of the invalid type and invalid value texts. The list of names allowed is worded here once for
// both unknown-name messages. No state is kept, so the calls need no order.
std::string name_list(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    // Three names or more come here, and so does an empty list, which gives just the opening
    // words.
    std::string out = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out.append(", ");
        out.push_back('`');
        out.append(names[i]);
        out.push_back('`');
    }
    return out;
}

std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field_message(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// With keys `a` and `b`, a key `x` gives: unknown field `x`, expected `a` or `b`.
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> keys) {
    return fmt::format("unknown field `{}`, expected {}", key, name_list(keys));
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
    return fmt::format("unknown variant `{}`, expected {}", name, name_list(names));
}

std::string invalid_length_message(uint64_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string describe_unsigned(uint64_t value) { return fmt::format("integer `{}`", value); }

std::string describe_negative(int64_t value) { return fmt::format("integer `{}`", value); }

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

// The text goes through append_json_string, so it is shown as JSON rather than raw.
std::string describe_string(std::string_view text) {
    std::string out = "string ";
    append_json_string(out, text);
    return out;
}

// Differs from describe_value_float only in the function that lays out the number.
std::string describe_text_float(double value) {
    std::string out = "floating point `";
    append_found_text_float(out, value);
    out.push_back('`');
    return out;
}

std::string describe_value_float(double value) {
    std::string out = "floating point `";
    append_value_float(out, value);
    out.push_back('`');
    return out;
}

std::string struct_with_elements(std::string_view record, size_t fields) {
    return fmt::format("struct {} with {} elements", record, fields);
}

}  // namespace zerel
