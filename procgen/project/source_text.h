// Plain-text routines over project generator sources: the type name of a new
// generator and the quoted values of a declaration, without parsing the
// source language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zerel {

// The text with an ASCII a-z first character in upper case.
std::string capitalize_first_letter(std::string_view text);

// The text between the first two double quotes after the first "{field}:";
// escapes are not interpreted.
std::optional<std::string> quoted_field_value(std::string_view source, std::string_view field);

}  // namespace zerel
