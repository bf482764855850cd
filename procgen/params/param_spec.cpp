// Parameter value checks, their messages, and the JSON and schema forms.
#include "procgen/params/param_spec.h"

#include <cmath>
#include <limits>

#include <fmt/ranges.h>

#include "core/json/json_text.h"

namespace zerel {

namespace {

// The two counts are repeated as literals in the messages of validate_value and in json_schema;
// change them together.
constexpr size_t kMaxPoints = 4096;
constexpr size_t kMaxEntities = 256;
// Each coordinate of a point must lie within plus or minus this value.
constexpr double kPointBound = 1000000.0;

JsonValue object_of(std::vector<JsonMember> members) {
    return JsonValue(JsonMap::from_members(std::move(members)));
}

std::string within_message(double min, double max) {
    return fmt::format("must be within {}..={}", message_double_text(min), message_double_text(max));
}

// One real within bounds, as float parameters and vec3 components take it.
Result<double> check_number_element(const JsonValue& value, double min, double max) {
    // Infinity and NaN are refused before the range test, so even unbounded parameters yield a
    // finite number.
    std::optional<double> number = json_number(value);
    if (!number || !std::isfinite(*number)) return Error("must be a finite number");
    // Both ends are allowed. Written as a negated "inside" test, it also refuses every number when
    // a bound is NaN.
    if (!(*number >= min && *number <= max)) return Error(within_message(min, max));
    return *number;
}

Result<JsonValue> check_vec3(const JsonValue& value, double min, double max) {
    if (value.kind() != JsonValue::Kind::kArray || value.as_array().size() != 3) {
        return Error("must be [x, y, z]");
    }
    JsonArray out;
    out.reserve(3);
    for (const JsonValue& element : value.as_array()) {
        // The first bad component ends the check, and its message does not say which of the three
        // it was. Components are stored as doubles, however the input wrote them.
        double component = ZEREL_TRY(check_number_element(element, min, max));
        out.emplace_back(component);
    }
    return JsonValue(std::move(out));
}

}  // namespace

// Each of these builders sets only the fields its type reads in validate_value, to_json and
// json_schema; the others keep their defaults.
ParamKind ParamKind::integer(int64_t min, int64_t max) {
    ParamKind kind{ParamType::Int};
    kind.int_min = min;
    kind.int_max = max;
    return kind;
}

ParamKind ParamKind::real(double min, double max, double step) {
    ParamKind kind{ParamType::Float};
    kind.min = min;
    kind.max = max;
    kind.step = step;
    return kind;
}

ParamKind ParamKind::vec3(double min, double max) {
    ParamKind kind{ParamType::Vec3};
    kind.min = min;
    kind.max = max;
    return kind;
}

ParamKind ParamKind::choice(std::vector<std::string> options) {
    ParamKind kind{ParamType::Enum};
    kind.options = std::move(options);
    return kind;
}

// These names are what to_json writes as "kind", so changing one changes that output. The switch
// has no default case, which lets compilers warn when a new type is not handled.
const char* param_type_name(ParamType type) {
    switch (type) {
        case ParamType::Int:
            return "int";
        case ParamType::Float:
            return "float";
        case ParamType::Bool:
            return "bool";
        case ParamType::Vec3:
            return "vec3";
        case ParamType::Enum:
            return "enum";
        case ParamType::Entity:
            return "entity";
        case ParamType::Points:
            return "points";
        case ParamType::Seed:
            return "seed";
        case ParamType::Entities:
            return "entities";
    }
    // Reached only by a value that is none of the enumerators.
    return "bool";
}

// JSON has no form for infinity or NaN, so an open bound is written as null.
JsonValue real_or_null(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(); }

// Returns the value in normal form, which resolve_generator_params stores. Float, vec3 and points
// are rebuilt from checked doubles; bool, enum, seed and entities come back as given.
Result<JsonValue> ParamSpec::validate_value(const JsonValue& value) const {
    switch (kind.type) {
        case ParamType::Int: {
            int64_t number = 0;
            if (value.kind() == JsonValue::Kind::kNegative) {
                // Negative and unsigned integers are separate JSON kinds, so each is read by its
                // own accessor. A number of any other kind is refused rather than rounded.
                number = value.as_negative();
            } else if (value.kind() == JsonValue::Kind::kUnsigned &&
                       value.as_unsigned() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                // The test above keeps this cast in range: 9223372036854775808 would not fit and
                // gets "must be an integer", not the bounds message.
                number = static_cast<int64_t>(value.as_unsigned());
            } else {
                return Error("must be an integer");
            }
            if (number < kind.int_min || number > kind.int_max) {
                return make_error("must be within {}..={}", kind.int_min, kind.int_max);
            }
            return JsonValue(number);
        }
        case ParamType::Float: {
            double number = ZEREL_TRY(check_number_element(value, kind.min, kind.max));
            return JsonValue(number);
        }
        case ParamType::Bool:
            if (value.kind() != JsonValue::Kind::kBool) return Error("must be a boolean");
            return value;
        case ParamType::Vec3:
            return check_vec3(value, kind.min, kind.max);
        case ParamType::Enum:
            if (value.kind() == JsonValue::Kind::kString) {
                // Options must match exactly, including case. A value that is not a string ends in
                // the same message as an unlisted one.
                for (const std::string& option : kind.options) {
                    if (option == value.as_string()) return value;
                }
            }
            return make_error("must be one of {}", fmt::join(kind.options, ", "));
        case ParamType::Entity:
            // Entity inputs live in the node's separate inputs map, so no stored value is
            // accepted. resolve_generator_params skips these parameters before calling here.
            return Error("is an entity input; set it in inputs");
        case ParamType::Points: {
            // The size is tested before any point is read. An empty list passes.
            if (value.kind() != JsonValue::Kind::kArray || value.as_array().size() > kMaxPoints) {
                return Error("must be at most 4096 [x, y, z] points");
            }
            JsonArray out;
            out.reserve(value.as_array().size());
            for (const JsonValue& point : value.as_array()) {
                // One bad point refuses the whole list, with the message of check_vec3 and no
                // index.
                JsonValue normal = ZEREL_TRY(check_vec3(point, -kPointBound, kPointBound));
                out.push_back(std::move(normal));
            }
            return JsonValue(std::move(out));
        }
        case ParamType::Seed:
            // There is no upper limit beyond what the unsigned kind holds.
            if (value.kind() != JsonValue::Kind::kUnsigned) return Error("must be a non-negative integer");
            return value;
        case ParamType::Entities: {
            if (value.kind() != JsonValue::Kind::kArray || value.as_array().size() > kMaxEntities) {
                return Error("must be at most 256 entity ids");
            }
            for (const JsonValue& id : value.as_array()) {
                // An id must fit in 32 bits and not be 0. Repeated ids pass, the order is kept,
                // and nothing here looks them up in a scene.
                if (id.kind() != JsonValue::Kind::kUnsigned || id.as_unsigned() < 1 ||
                    id.as_unsigned() > 4294967295u) {
                    return Error("must hold entity ids");
                }
            }
            return value;
        }
    }
    return Error("must be a boolean");
}

// Describes the parameter itself, label and bounds included, whereas json_schema describes the
// values it accepts.
JsonValue ParamSpec::to_json() const {
    std::vector<JsonMember> members{
        {"name", JsonValue(name)},
        {"label", JsonValue(label)},
        {"doc", JsonValue(doc)},
        {"default", default_value},
        {"input", JsonValue(kind.type == ParamType::Entity)},
        {"kind", JsonValue(param_type_name(kind.type))},
    };
    switch (kind.type) {
        case ParamType::Int:
            members.push_back({"min", JsonValue(kind.int_min)});
            members.push_back({"max", JsonValue(kind.int_max)});
            break;
        case ParamType::Float:
            members.push_back({"step", real_or_null(kind.step)});
            // Float continues into the vec3 case for its bounds, so it gets step, min and max
            // while vec3 gets min and max. The vec3 case must stay directly below.
            [[fallthrough]];
        case ParamType::Vec3:
            members.push_back({"min", real_or_null(kind.min)});
            members.push_back({"max", real_or_null(kind.max)});
            break;
        case ParamType::Enum: {
            JsonArray options(kind.options.begin(), kind.options.end());
            members.push_back({"options", JsonValue(std::move(options))});
            break;
        }
        // The remaining types have no bounds or options and are told apart by "kind" alone.
        default:
            break;
    }
    return object_of(std::move(members));
}

JsonValue number_schema_fragment(double min, double max) {
    return object_of({{"type", "number"}, {"minimum", real_or_null(min)}, {"maximum", real_or_null(max)}});
}

// The type decides the constraints, then the description and default are added for all types.
// These mirror validate_value, so a rule changed there usually needs a change here.
JsonValue ParamSpec::json_schema() const {
    std::vector<JsonMember> members;
    switch (kind.type) {
        case ParamType::Int:
            members = {{"type", "integer"},
                       {"minimum", JsonValue(kind.int_min)},
                       {"maximum", JsonValue(kind.int_max)}};
            break;
        case ParamType::Float: {
            // The fragment is held in a local so that begin and end below come from the same live
            // object. The step is left out; only to_json gives it.
            const JsonValue fragment = number_schema_fragment(kind.min, kind.max);
            members.assign(fragment.as_object().begin(), fragment.as_object().end());
            break;
        }
        case ParamType::Bool:
            members = {{"type", "boolean"}};
            break;
        case ParamType::Vec3:
            members = {{"type", "array"},
                       {"items", number_schema_fragment(kind.min, kind.max)},
                       {"minItems", 3},
                       {"maxItems", 3}};
            break;
        case ParamType::Enum: {
            JsonArray options(kind.options.begin(), kind.options.end());
            members = {{"type", "string"}, {"enum", JsonValue(std::move(options))}};
            break;
        }
        case ParamType::Entity:
            members = {{"type", "integer"}, {"minimum", 1}, {"maximum", 4294967295u}};
            break;
        // Only the counts are given here; the coordinate bound is applied by validate_value.
        case ParamType::Points:
            members = {{"type", "array"},
                       {"maxItems", 4096},
                       {"items", object_of({{"type", "array"},
                                            {"items", object_of({{"type", "number"}})},
                                            {"minItems", 3},
                                            {"maxItems", 3}})}};
            break;
        case ParamType::Seed:
            members = {{"type", "integer"}, {"minimum", 0}};
            break;
        case ParamType::Entities:
            members = {{"type", "array"},
                       {"maxItems", 256},
                       {"items", object_of({{"type", "integer"}, {"minimum", 1}, {"maximum", 4294967295u}})}};
            break;
    }
    // Label and doc are joined as two sentences: "Count" and "Copies to place" give "Count. Copies
    // to place".
    members.push_back({"description", JsonValue(fmt::format("{}. {}", label, doc))});
    // A parameter without a default gets no "default" key here, while to_json writes the null.
    if (!default_value.is_null()) members.push_back({"default", default_value});
    return object_of(std::move(members));
}

ParamSpec ParamSpec::points(std::string name, std::string label, std::string doc,
                            std::span<const std::array<double, 3>> default_points) {
    // Neither the number of points nor their bounds are checked here; that happens when the
    // default is resolved through validate_value.
    JsonArray list;
    list.reserve(default_points.size());
    for (const std::array<double, 3>& point : default_points) {
        list.emplace_back(JsonArray{real_or_null(point[0]), real_or_null(point[1]), real_or_null(point[2])});
    }
    return ParamSpec{ParamKind::points(), JsonValue(std::move(list)), std::move(name), std::move(label),
                     std::move(doc)};
}

JsonValue param_list_schema(std::span<const ParamSpec> specs) {
    JsonMap properties;
    for (const ParamSpec& spec : specs) {
        // Entity inputs are left out because resolve_generator_params refuses them as stored
        // values.
        if (spec.kind.type == ParamType::Entity) continue;
        properties.insert_or_assign(spec.name, spec.json_schema());
    }
    // Nothing is required, since a missing parameter falls back to its default. Extra properties
    // are disallowed, matching the "Unknown parameter" error.
    return object_of({{"type", "object"},
                      {"properties", JsonValue(std::move(properties))},
                      {"required", JsonValue(JsonArray{})},
                      {"additionalProperties", false}});
}

}  // namespace zerel
