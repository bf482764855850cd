// Argument schemas of the commands: the small builders, the shared schema
// definitions and the "$use" expansion that turns a raw command schema into
// the input schema agents see and dispatch checks against.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

inline constexpr uint64_t kU32Max = 4294967295u;

JsonValue entity_id_schema();
JsonValue uint_schema();
JsonValue text_schema();
JsonValue vec3_schema();
JsonValue object_schema(JsonMap properties, const std::vector<std::string_view>& required);
// `object_schema` with a "description".
JsonValue described(JsonValue schema, std::string_view description);

// Smaller pieces the command schemas are written with. Number bounds that
// are whole numbers are stored as integers, as the shared definitions do.
JsonValue integer_schema(int64_t minimum, int64_t maximum);
JsonValue integer_at_least_schema(int64_t minimum);
JsonValue number_schema();
JsonValue number_schema(double minimum, double maximum);
JsonValue number_at_least_schema(double minimum);
JsonValue boolean_schema();
JsonValue null_schema();
JsonValue string_schema(uint64_t max_length);
JsonValue enum_schema(std::initializer_list<std::string_view> values);
JsonValue enum_schema(std::span<const std::string_view> values);
JsonValue array_schema(JsonValue items, std::optional<uint64_t> min_items, std::optional<uint64_t> max_items);
JsonValue number_array_schema(uint64_t count);
JsonValue any_of_schema(JsonArray alternatives);
JsonValue use_schema(std::string_view definition);
// An object that admits any keys.
JsonValue open_object_schema();
JsonMap schema_properties(std::initializer_list<std::pair<std::string_view, JsonValue>> entries);

// The schema of the commands that take no arguments: an object without keys.
JsonValue empty_arguments_schema();
JsonValue get_profile_schema();

// The text of editor/command/schemas.json, exactly as compiled in.
std::string_view shared_schemas_text();
// Its parsed top-level object (definition name to definition), parsed once.
const JsonMap& shared_schema_definitions();

// Replaces every object holding "$use" by the named definition (expanded the
// same way) with the object's other keys added on top.
Result<JsonValue> expand_shared_schemas(const JsonValue& value, const JsonMap& definitions);

}  // namespace zerel
