// Canonical text and stable hash of a JsonValue.
#include "core/json/canonical_json.h"

#include "core/hash.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace zerel {

// A JsonMap always holds its keys in ascending byte order, so the compact
// layout already is the canonical text.
void write_canonical_json(const JsonValue& value, std::string& out) {
    JsonWriter(out, JsonLayout::kCompact).json_value(value);
}

uint64_t stable_value_hash(const JsonValue& value) {
    std::string text;
    write_canonical_json(value, text);
    return fnv1a64(text);
}

}  // namespace zerel
