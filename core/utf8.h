// UTF-8 validation and lossy decoding of byte strings from outside.
#pragma once

#include <string>
#include <string_view>

namespace zerel {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence (each maximal ill-formed part)
// replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace zerel
