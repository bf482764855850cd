// Scene objects and their parts as JSON values, for agent commands, object
// patches, scene updates and the inspector: object_to_json keeps every key of
// the scene file (id, parent and generated included) with floats widened to 64
// bits; object_from_json reads any such value back to an equal object.
#pragma once

#include <vector>

#include "core/json/json_value.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

JsonValue object_to_json(const Object& object);
Result<Object> object_from_json(JsonValue value);

Result<Material> read_material_value(JsonValue value);

// Three keys, always: "position", "rotation" (degrees) and "scale".
JsonValue write_transform_value(const Transform& transform);
Result<Transform> read_transform_value(JsonValue value);

// "Cube", "Sphere", "Mesh" or "Empty".
JsonValue write_primitive_value(PrimitiveKind primitive);
Result<PrimitiveKind> read_primitive_value(JsonValue value);

// Lists of whole records: the first failing element's message, unchanged.
Result<std::vector<Object>> read_object_list_value(JsonValue value);
Result<std::vector<EffectTemplate>> read_effect_template_list_value(JsonValue value);
// One object with "id" and "path" per template, in list order.
JsonValue write_effect_templates_value(const std::vector<EffectTemplate>& templates);

}  // namespace zerel
