// object_to_value: through the compact text, so floats hash as they are written.
#include "core/records/object_value.h"

#include <cstdio>
#include <cstdlib>

#include "core/json/json_value.h"
#include "core/records/record_json.h"

namespace zerel {

JsonValue object_to_value(const Object& object) {
    const std::string text = record_to_compact_text(object);
    Result<JsonValue> value = parse_json_text(text);
    if (!value) {
        // Text this system has just written always parses.
        std::fputs("serialized JSON parses\n", stderr);
        std::abort();
    }
    if (value->kind() == JsonValue::Kind::kObject) {
        JsonMap& members = value->as_object();
        members.erase("id");
        members.erase("parent");
        members.erase("generated");
    }
    return std::move(value).value();
}

}  // namespace zerel
