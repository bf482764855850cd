// Unicode text as entity searches compare it: splitting at white space and
// full lower-casing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zerel {

// The runs of text between runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_at_unicode_whitespace(std::string_view text);

// Full Unicode lower-casing (one character may become several); bytes that
// are not UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view text);

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace zerel
