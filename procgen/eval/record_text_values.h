// Records as JSON values on the text road (written as compact record text,
// parsed back, so floats carry their shortest 32-bit digits) and read back
// from such values: the form every comparison, hash and patch of generated
// content works on.
#pragma once

#include "core/json/json_value.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

// The whole object, every key it writes (id, parent and generated included).
JsonValue object_text_value(const Object& object);
JsonValue instance_text_value(const Instance& instance);
JsonValue material_text_value(const Material& material);
JsonValue transform_text_value(const Transform& transform);

Result<Object> object_from_text_value(JsonValue value);
Result<Instance> instance_from_text_value(JsonValue value);

}  // namespace zerel
