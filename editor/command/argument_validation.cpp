// The argument validator: a small subset of JSON Schema whose order of checks
// and messages are part of the agent contract.
#include "editor/command/argument_validation.h"

#include <algorithm>
#include <array>

#include "editor/command/schema_builders.h"
#include "editor/command/tool_entries.h"

namespace zerel {

namespace {

// Walks a value and its schema together, choosing a check by the schema's type and recursing into
// array elements and object fields. The path grows on the way down, so a message names the exact
// spot, such as arguments.ids[3]. The first failure ends the walk, except under anyOf, where
// failures are collected and the most telling one is reported. Tool calls enter by name through
// the tool list, which supplies the schema. Where a schema sets no upper limit for string length
// or item count, these two constants apply.
constexpr uint64_t kDefaultMaxLength = 4096;
constexpr uint64_t kDefaultMaxItems = 1024;

const JsonValue* argument_member(const JsonValue& object, std::string_view key) {
    return object.kind() == JsonValue::Kind::kObject ? object.as_object().find(key) : nullptr;
}

// Accepts a null pointer so that the result of a member lookup can be passed straight in; a limit
// that is absent or not a number then means no limit.
std::optional<double> number_of(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->kind()) {
        case JsonValue::Kind::kUnsigned:
            return static_cast<double>(value->as_unsigned());
        case JsonValue::Kind::kNegative:
            return static_cast<double>(value->as_negative());
        case JsonValue::Kind::kFloat:
            return value->as_float();
        default:
            return std::nullopt;
    }
}

// A limit written as a negative or floating-point number counts as absent, so the caller's default
// takes over.
std::optional<uint64_t> unsigned_of(const JsonValue* value) {
    if (value == nullptr || value->kind() != JsonValue::Kind::kUnsigned) return std::nullopt;
    return value->as_unsigned();
}

// Unicode scalar values: every byte that does not continue a sequence.
uint64_t character_count(std::string_view text) {
    // In UTF-8 a continuation byte has 10 as its top two bits. An é is stored as C3 A9; A9 masked
    // with C0 gives 80 and is skipped, so the pair counts as one character.
    return static_cast<uint64_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Estimates how deep a failure lies from the path inside its message: "arguments.items[2].id is
// required" has three marks, "arguments must be an object" has none.
size_t depth_marks(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c == '.' || c == '['; }));
}

Error at(const std::string& path, std::string_view what) { return Error(path + std::string(what)); }

// The first alternative that accepts the value wins. Otherwise the failure with the most marks is
// kept, since the alternative that got deepest is probably the one the caller meant. For
// arguments.target, "arguments.target must be null" has one mark and "arguments.target.id must be
// an integer" has two, so the second is quoted as closest.
Status check_any_of(const JsonArray& alternatives, const JsonValue& value, const std::string& path) {
    std::string closest;
    size_t closest_marks = 0;
    bool any = false;
    for (const JsonValue& alternative : alternatives) {
        Status status = validate_argument_values(alternative, value, path);
        if (status) return {};
        const std::string& message = status.error().message();
        size_t marks = depth_marks(message);
        if (!any || marks >= closest_marks) {  // a tie keeps the later alternative
            closest = message;
            closest_marks = marks;
            any = true;
        }
    }
    // A failure no deeper than the value itself would add nothing useful, so the short message is
    // used.
    if (any && closest_marks > depth_marks(path)) {
        return Error(path + " does not match any allowed shape; closest: " + closest);
    }
    return at(path, " does not match any allowed shape");
}

Status check_number(const JsonValue& schema, const JsonValue& value, const std::string& path) {
    // Dereferenced without a test, so callers must have established that the value is a number, as
    // the integer and number branches do.
    double number = *number_of(&value);
    std::optional<double> minimum = number_of(argument_member(schema, "minimum"));
    std::optional<double> maximum = number_of(argument_member(schema, "maximum"));
    // Written as negated comparisons so that NaN, which compares false with everything, fails a
    // limit instead of slipping past it.
    if ((minimum && !(number >= *minimum)) || (maximum && !(number <= *maximum))) {
        return at(path, " is outside its valid range");
    }
    return {};
}

Status check_array(const JsonValue& schema, const JsonValue& value, const std::string& path) {
    if (value.kind() != JsonValue::Kind::kArray) return at(path, " must be an array");
    const JsonArray& elements = value.as_array();
    std::optional<uint64_t> min_items = unsigned_of(argument_member(schema, "minItems"));
    uint64_t max_items = unsigned_of(argument_member(schema, "maxItems")).value_or(kDefaultMaxItems);
    if ((min_items && elements.size() < *min_items) || elements.size() > max_items) {
        return at(path, " has an invalid length");
    }
    // Stands in when the schema has no items entry. A null schema has no type, so the first
    // element then reports an invalid schema, while an empty array still passes.
    static const JsonValue kNoSchema;
    const JsonValue* items = argument_member(schema, "items");
    for (size_t i = 0; i < elements.size(); ++i) {
        ZEREL_TRY(validate_argument_values(items ? *items : kNoSchema, elements[i],
                                           fmt::format("{}[{}]", path, i)));
    }
    return {};
}

Status check_object(const JsonValue& schema, const JsonValue& value, const std::string& path) {
    if (value.kind() != JsonValue::Kind::kObject) return at(path, " must be an object");
    const JsonValue* properties = argument_member(schema, "properties");
    const JsonValue* additional = argument_member(schema, "additionalProperties");
    // Objects are closed unless additionalProperties is literally true. This is stricter than
    // standard JSON Schema, where leaving it out allows extra fields.
    bool open = additional && additional->kind() == JsonValue::Kind::kBool && additional->as_bool();
    bool has_properties = properties && properties->kind() == JsonValue::Kind::kObject;
    // A closed object without a property list could accept no field at all, so this is reported as
    // an error in the schema, not in the caller's value.
    if (!has_properties && !open) return Error("Invalid object schema");
    const JsonMap& fields = value.as_object();
    // Runs before the fields are looked at, so a missing field is reported ahead of an unknown or
    // malformed one.
    if (const JsonValue* required = argument_member(schema, "required");
        required && required->kind() == JsonValue::Kind::kArray) {
        for (const JsonValue& name : required->as_array()) {
            if (name.kind() == JsonValue::Kind::kString && !fields.contains(name.as_string())) {
                return Error(path + "." + name.as_string() + " is required");
            }
        }
    }
    for (const JsonMember& field : fields) {
        const JsonValue* field_schema = has_properties ? properties->as_object().find(field.key) : nullptr;
        // A declared field is checked even in an open object; only undeclared ones pass there
        // unchecked.
        if (field_schema != nullptr) {
            ZEREL_TRY(validate_argument_values(*field_schema, field.value, path + "." + field.key));
        } else if (!open) {
            return Error("Unknown field " + path + "." + field.key);
        }
    }
    return {};
}

}  // namespace

Status validate_argument_values(const JsonValue& schema, const JsonValue& value, const std::string& path) {
    // An anyOf decides alone: an enum, type or limit written beside it in the same node is not
    // looked at.
    if (const JsonValue* any_of = argument_member(schema, "anyOf");
        any_of && any_of->kind() == JsonValue::Kind::kArray) {
        return check_any_of(any_of->as_array(), value, path);
    }
    // Matching the list is not enough by itself. The type below is still required and checked, so
    // an enum node without a type is an invalid schema.
    if (const JsonValue* values = argument_member(schema, "enum");
        values && values->kind() == JsonValue::Kind::kArray) {
        const JsonArray& allowed = values->as_array();
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
            return at(path, " has an unsupported value");
        }
    }
    const JsonValue* type = argument_member(schema, "type");
    if (type == nullptr || type->kind() != JsonValue::Kind::kString)
        return Error("Invalid bundled MCP schema");
    const std::string& name = type->as_string();
    JsonValue::Kind kind = value.kind();
    if (name == "null") return kind == JsonValue::Kind::kNull ? Status() : at(path, " must be null");
    if (name == "boolean") return kind == JsonValue::Kind::kBool ? Status() : at(path, " must be boolean");
    if (name == "string") {
        uint64_t max_length = unsigned_of(argument_member(schema, "maxLength")).value_or(kDefaultMaxLength);
        if (kind != JsonValue::Kind::kString || character_count(value.as_string()) > max_length) {
            return at(path, " must be a string within the allowed length");
        }
        return {};
    }
    // The decision rests on how the number is stored, so a value held as floating point is refused
    // even when it is whole.
    if (name == "integer") {
        if (kind != JsonValue::Kind::kUnsigned && kind != JsonValue::Kind::kNegative) {
            return at(path, " must be an integer");
        }
        return check_number(schema, value, path);
    }
    if (name == "number") {
        if (!value.is_number()) return at(path, " must be a number");
        return check_number(schema, value, path);
    }
    if (name == "array") return check_array(schema, value, path);
    if (name == "object") return check_object(schema, value, path);
    return Error("Invalid bundled MCP schema");
}

const JsonValue& mcp_tool_list() {
    static const JsonValue list = [] {
        JsonMap document;
        document.insert_or_assign("tools", mcp_tool_entries(shared_schema_definitions()));
        return JsonValue(std::move(document));
    }();
    return list;
}

Status validate_tool_arguments(std::string_view tool, const JsonValue& arguments) {
    static const JsonValue kNoSchema;
    // The lookup of "tools" needs no test because the builder of the list inserts that key
    // unconditionally.
    for (const JsonValue& entry : mcp_tool_list().as_object().find("tools")->as_array()) {
        const JsonValue* name = argument_member(entry, "name");
        if (name && name->kind() == JsonValue::Kind::kString && name->as_string() == tool) {
            const JsonValue* schema = argument_member(entry, "inputSchema");
            // A tool entry without an input schema is checked against null, which refuses the call
            // as an invalid schema instead of letting arguments through unchecked.
            return validate_argument_values(schema ? *schema : kNoSchema, arguments, "arguments");
        }
    }
    return Error("Unknown editor tool");
}

}  // namespace zerel
