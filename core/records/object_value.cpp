// object_to_value: the text road, so floats hash as they are written.
#include "core/records/object_value.h"

#include "core/records/value/text_value.h"

namespace zerel {

JsonValue object_to_value(const Object& object) {
    JsonValue value = record_to_text_value(object);
    if (value.kind() == JsonValue::Kind::kObject) {
        JsonMap& members = value.as_object();
        members.erase("id");
        members.erase("parent");
        members.erase("generated");
    }
    return value;
}

}  // namespace zerel
