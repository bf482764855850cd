// The message texts that JSON readers of every road share: record-rule
// errors, found-value descriptions and lists of names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zerel {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
inline std::string name_list(std::initializer_list<std::string_view> names) {
    return name_list(std::span<const std::string_view>(names.begin(), names.size()));
}

std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
// `keys` lists the record's keys in record order.
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);
std::string invalid_length_message(uint64_t length, std::string_view expected);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);

// Found-value descriptions: "integer `5`", "boolean `true`", "string \"a\"".
std::string describe_unsigned(uint64_t value);
std::string describe_negative(int64_t value);
std::string describe_bool(bool value);
std::string describe_string(std::string_view text);
// "floating point `x`" with the number laid out as a text reader shows it.
std::string describe_text_float(double value);
// "floating point `x`" with the number laid out as a value tree shows it.
std::string describe_value_float(double value);

// Array-form expected text of a record: "struct Name with N elements".
std::string struct_with_elements(std::string_view record, size_t fields);

}  // namespace zerel
