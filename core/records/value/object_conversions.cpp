// Scene objects, materials, transforms, primitives and record lists as JSON
// values: thin entries into the record engine's value road.
#include "core/records/value/object_conversions.h"

#include "core/records/record_tables.h"
#include "core/records/value/record_value.h"

namespace zerel {

// Binds scene types to the templates of record_value.h, which create a source or sink for the one
// call and run the type's codec over it. Readers consume the value passed in and return either a
// complete result or the error that stopped the read. Writers take a constant reference and have
// no error path.
JsonValue object_to_json(const Object& object) { return record_to_value(object); }

Result<Object> object_from_json(JsonValue value) { return read_record_value<Object>(std::move(value)); }

Result<Material> read_material_value(JsonValue value) {
    return read_record_value<Material>(std::move(value));
}

JsonValue write_transform_value(const Transform& transform) { return record_to_value(transform); }

Result<Transform> read_transform_value(JsonValue value) {
    return read_record_value<Transform>(std::move(value));
}

// The name goes straight into a JsonValue without a sink, since a variant without data has no
// structure to build.
JsonValue write_primitive_value(PrimitiveKind primitive) { return enum_value(primitive); }

Result<PrimitiveKind> read_primitive_value(JsonValue value) {
    return read_enum_value<PrimitiveKind>(std::move(value));
}

Result<std::vector<Object>> read_object_list_value(JsonValue value) {
    return read_value_with<List<Nested<Object>>>(std::move(value));
}

Result<std::vector<EffectTemplate>> read_effect_template_list_value(JsonValue value) {
    return read_value_with<List<Nested<EffectTemplate>>>(std::move(value));
}

JsonValue write_effect_templates_value(const std::vector<EffectTemplate>& templates) {
    return value_with<List<Nested<EffectTemplate>>>(templates);
}

}  // namespace zerel
