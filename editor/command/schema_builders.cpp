// The schema builders and the "$use" expansion.
#include "editor/command/schema_builders.h"

#include <cstdlib>

#include "core/json/json_writer.h"

namespace zerel {

namespace {

// Takes unsigned bounds, both inclusive; integer_schema is the counterpart for ranges that may be
// negative.
JsonValue bounded_integer(uint64_t minimum, uint64_t maximum) {
    JsonMap schema;
    schema.insert_or_assign("type", "integer");
    schema.insert_or_assign("minimum", minimum);
    schema.insert_or_assign("maximum", maximum);
    return schema;
}

}  // namespace

// Starts at 1, so an id of 0 is refused by the schema, unlike in uint_schema.
JsonValue entity_id_schema() { return bounded_integer(1, kU32Max); }

JsonValue uint_schema() { return bounded_integer(0, kU32Max); }

JsonValue text_schema() {
    JsonMap schema;
    schema.insert_or_assign("type", "string");
    schema.insert_or_assign("maxLength", uint64_t{4096});
    return schema;
}

// Equal lower and upper item counts fix the length at three. number_array_schema(3) builds the
// same schema.
JsonValue vec3_schema() {
    JsonMap number;
    number.insert_or_assign("type", "number");
    JsonMap schema;
    schema.insert_or_assign("type", "array");
    schema.insert_or_assign("items", std::move(number));
    schema.insert_or_assign("minItems", uint64_t{3});
    schema.insert_or_assign("maxItems", uint64_t{3});
    return schema;
}

// Unknown keys are refused through "additionalProperties". A name in required must therefore also
// be a key of properties, or no object could satisfy the schema. Properties not named in required
// are optional.
JsonValue object_schema(JsonMap properties, const std::vector<std::string_view>& required) {
    JsonArray names;
    for (std::string_view name : required) names.emplace_back(name);
    JsonMap schema;
    schema.insert_or_assign("type", "object");
    schema.insert_or_assign("properties", std::move(properties));
    schema.insert_or_assign("required", std::move(names));
    schema.insert_or_assign("additionalProperties", false);
    return schema;
}

// The schema has to hold an object. A description already present is replaced.
JsonValue described(JsonValue schema, std::string_view description) {
    schema.as_object().insert_or_assign("description", description);
    return schema;
}

namespace {

// Stores 1.0 as the integer 1, while 0.5 stays a double. The limits are exclusive at 2^53, beyond
// which a double can no longer tell neighbouring integers apart.
JsonValue bound(double value) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (value == static_cast<double>(static_cast<int64_t>(value)) && value > -kExact && value < kExact) {
        return JsonValue(static_cast<int64_t>(value));
    }
    return JsonValue(value);
}

JsonMap typed(std::string_view type) {
    JsonMap schema;
    schema.insert_or_assign("type", type);
    return schema;
}

}  // namespace

// The signed parameters allow negative ranges, such as -10 to 10.
JsonValue integer_schema(int64_t minimum, int64_t maximum) {
    JsonMap schema = typed("integer");
    schema.insert_or_assign("minimum", minimum);
    schema.insert_or_assign("maximum", maximum);
    return schema;
}

JsonValue integer_at_least_schema(int64_t minimum) {
    JsonMap schema = typed("integer");
    schema.insert_or_assign("minimum", minimum);
    return schema;
}

JsonValue number_schema() { return typed("number"); }

// Only the bounds go through bound(): for 0.0 and 1.0 they are stored as the integers 0 and 1, yet
// the type stays "number", so 0.5 is still accepted.
JsonValue number_schema(double minimum, double maximum) {
    JsonMap schema = typed("number");
    schema.insert_or_assign("minimum", bound(minimum));
    schema.insert_or_assign("maximum", bound(maximum));
    return schema;
}

JsonValue number_at_least_schema(double minimum) {
    JsonMap schema = typed("number");
    schema.insert_or_assign("minimum", bound(minimum));
    return schema;
}

JsonValue boolean_schema() { return typed("boolean"); }

JsonValue null_schema() { return typed("null"); }

JsonValue string_schema(uint64_t max_length) {
    JsonMap schema = typed("string");
    schema.insert_or_assign("maxLength", max_length);
    return schema;
}

// Forwards to the span overload. The span only views the caller's list, which lives until the call
// is over.
JsonValue enum_schema(std::initializer_list<std::string_view> values) {
    return enum_schema(std::span<const std::string_view>(values.begin(), values.size()));
}

JsonValue enum_schema(std::span<const std::string_view> values) {
    JsonArray allowed;
    for (std::string_view value : values) allowed.emplace_back(value);
    JsonMap schema = typed("string");
    schema.insert_or_assign("enum", std::move(allowed));
    return schema;
}

// A missing count leaves its key out, so the array has no limit on that side.
JsonValue array_schema(JsonValue items, std::optional<uint64_t> min_items,
                       std::optional<uint64_t> max_items) {
    JsonMap schema = typed("array");
    schema.insert_or_assign("items", std::move(items));
    if (min_items) schema.insert_or_assign("minItems", *min_items);
    if (max_items) schema.insert_or_assign("maxItems", *max_items);
    return schema;
}

JsonValue number_array_schema(uint64_t count) { return array_schema(number_schema(), count, count); }

// Sets no "type" of its own, so the alternatives may differ in type, for example a number or null.
JsonValue any_of_schema(JsonArray alternatives) {
    JsonMap schema;
    schema.insert_or_assign("anyOf", std::move(alternatives));
    return schema;
}

// Writes just a reference. The name is not checked here; an unknown one shows up as an error when
// expand_shared_schemas runs.
JsonValue use_schema(std::string_view definition) {
    JsonMap schema;
    schema.insert_or_assign("$use", definition);
    return schema;
}

JsonValue open_object_schema() {
    JsonMap schema = typed("object");
    schema.insert_or_assign("additionalProperties", true);
    return schema;
}

// When a name occurs twice, the later entry wins. The schemas are copied, as the elements of an
// initializer list are const.
JsonMap schema_properties(std::initializer_list<std::pair<std::string_view, JsonValue>> entries) {
    JsonMap properties;
    for (const auto& [name, schema] : entries) properties.insert_or_assign(std::string(name), schema);
    return properties;
}

// With no properties and no further keys allowed, only {} is accepted.
JsonValue empty_arguments_schema() { return object_schema(JsonMap(), {}); }

// Nothing is required, so frame_limit may be left out; if given, it must lie between 0 and 120.
JsonValue get_profile_schema() {
    JsonMap properties;
    properties.insert_or_assign("frame_limit", bounded_integer(0, 120));
    return object_schema(std::move(properties), {});
}

const JsonMap& shared_schema_definitions() {
    // The static is set up on the first call, and later calls return the same map, so the
    // reference stays valid for the rest of the program's run.
    static const JsonMap definitions = [] {
        Result<JsonValue> parsed = parse_json_text(shared_schemas_text());
        // The document is part of the program: a defect here is a build fault.
        if (!parsed || parsed->kind() != JsonValue::Kind::kObject) {
            fmt::print(stderr, "editor/command/schemas.json does not parse: {}\n",
                       parsed ? "not an object" : parsed.error().one_line());
            std::abort();
        }
        return std::move(parsed)->as_object();
    }();
    return definitions;
}

// Builds a new value and leaves the input as it is. Arrays and objects are walked recursively,
// other values are returned unchanged, and an error at any depth ends the whole expansion. The
// definitions must not lead back to themselves, as the recursion ends only where no "$use"
// remains.
Result<JsonValue> expand_shared_schemas(const JsonValue& value, const JsonMap& definitions) {
    if (value.kind() == JsonValue::Kind::kArray) {
        JsonArray expanded;
        expanded.reserve(value.as_array().size());
        for (const JsonValue& element : value.as_array()) {
            expanded.push_back(ZEREL_TRY(expand_shared_schemas(element, definitions)));
        }
        return JsonValue(std::move(expanded));
    }
    if (value.kind() != JsonValue::Kind::kObject) return value;

    const JsonValue* use = nullptr;
    JsonMap entries;
    for (const JsonMember& member : value.as_object()) {
        // The reference is set aside and not copied, so that no "$use" key is left in the result.
        if (member.key == "$use") {
            use = &member.value;
            continue;
        }
        entries.insert_or_assign(member.key, ZEREL_TRY(expand_shared_schemas(member.value, definitions)));
    }
    if (use == nullptr) return JsonValue(std::move(entries));

    // A "$use" that is not a string takes the same error path as an unknown name.
    const JsonValue* definition =
        use->kind() == JsonValue::Kind::kString ? definitions.find(use->as_string()) : nullptr;
    if (definition == nullptr) {
        return make_error("Unknown shared schema {}", json_to_compact_text(*use));
    }
    // The definition is expanded too, so definitions may build on one another.
    JsonValue expanded = ZEREL_TRY(expand_shared_schemas(*definition, definitions));
    if (expanded.kind() != JsonValue::Kind::kObject) return Error("Shared schemas are objects");
    // Keys beside "$use" override those of the definition. With x defined as {"type": "string",
    // "maxLength": 10}, {"$use": "x", "maxLength": 5} becomes {"type": "string", "maxLength": 5}.
    // The merge is shallow: a local "properties" replaces the definition's whole "properties".
    for (JsonMember& member : entries) {
        expanded.as_object().insert_or_assign(std::move(member.key), std::move(member.value));
    }
    return expanded;
}

}  // namespace zerel
