// Canonical JSON text of a value and its stable 64-bit hash, the basis of
// generator stamps and of the hand-edit test of generated objects. The text
// is reproduced byte for byte: stored hashes in scene files depend on it.
#pragma once

#include <cstdint>
#include <string>

namespace zerel {

class JsonValue;

// No whitespace outside strings; object keys in ascending byte order; numbers
// by kind (2 and 2.0 differ), floats in the value layout (1e-6, 1e+16).
void write_canonical_json(const JsonValue& value, std::string& out);

// FNV-1a 64 of the canonical text.
uint64_t stable_value_hash(const JsonValue& value);

}  // namespace zerel
