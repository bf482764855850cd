// UTF-8 validation and lossy decoding of byte strings from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zerel {

bool is_valid_utf8(std::string_view bytes);

// The offset of the first ill-formed sequence, or none for valid UTF-8.
std::optional<size_t> first_invalid_utf8(std::string_view bytes);

// The length of the well-formed sequence that starts at `at` (RFC 3629: no
// overlongs, surrogates or values beyond U+10FFFF), or 0 when it is ill-formed,
// with `bad` set to the length of its maximal ill-formed part (at least 1).
size_t utf8_sequence_length(std::string_view bytes, size_t at, size_t& bad);

// The bytes with every invalid sequence (each maximal ill-formed part)
// replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace zerel
