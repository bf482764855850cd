// Parameter declarations of generator ops: the nine kinds of value, the
// check that turns a proposed value into its normal form, and the JSON and
// JSON-schema descriptions the generator catalog carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

enum class ParamType : uint8_t { Int, Float, Bool, Vec3, Enum, Entity, Points, Seed, Entities };

// The kind of a parameter with its bounds or options; only the fields of its
// type are meaningful.
struct ParamKind {
    ParamType type = ParamType::Bool;
    int64_t int_min = 0;  // Int
    int64_t int_max = 0;
    double min = 0.0;  // Float, Vec3
    double max = 0.0;
    double step = 0.0;                 // Float
    std::vector<std::string> options;  // Enum

    static ParamKind integer(int64_t min, int64_t max);
    static ParamKind real(double min, double max, double step);
    static ParamKind boolean() { return {ParamType::Bool}; }
    static ParamKind vec3(double min, double max);
    static ParamKind choice(std::vector<std::string> options);
    static ParamKind entity() { return {ParamType::Entity}; }
    static ParamKind points() { return {ParamType::Points}; }
    static ParamKind seed() { return {ParamType::Seed}; }
    static ParamKind entities() { return {ParamType::Entities}; }
};

// The JSON name of a kind: "int", "float", "bool", "vec3", "enum", "entity",
// "points", "seed", "entities".
const char* param_type_name(ParamType type);

struct ParamSpec {
    ParamKind kind;
    JsonValue default_value;  // goes through the same check as a given value
    std::string name;
    std::string label;
    std::string doc;

    // The value in the normal form of its kind, or a message without the
    // parameter's name ("must be an integer").
    Result<JsonValue> validate_value(const JsonValue& value) const;
    JsonValue to_json() const;
    JsonValue json_schema() const;

    // A points parameter whose default lists the given points (non-finite
    // coordinates as null).
    static ParamSpec points(std::string name, std::string label, std::string doc,
                            std::span<const std::array<double, 3>> default_points);
};

// {"type": "number", "minimum": min, "maximum": max}, non-finite bounds as null.
JsonValue number_schema_fragment(double min, double max);

// The schema of a whole parameter list: one property per parameter that is
// not an entity input, nothing required, no other properties.
JsonValue param_list_schema(std::span<const ParamSpec> specs);

// A real as a JSON number, null when it is not finite.
JsonValue real_or_null(double value);

}  // namespace zerel
