// Typed reads of checked parameter values, and item seeds.
#include "procgen/params/params.h"

#include <limits>

#include "core/hash.h"

namespace zerel {

float number_as_f32(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kUnsigned:
            return static_cast<float>(static_cast<double>(value.as_unsigned()));
        case JsonValue::Kind::kNegative:
            return static_cast<float>(static_cast<double>(value.as_negative()));
        case JsonValue::Kind::kFloat:
            return static_cast<float>(value.as_float());
        default:
            return 0.0f;
    }
}

Vec3 point_from_value(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kArray) return {0.0f, 0.0f, 0.0f};
    const JsonArray& elements = value.as_array();
    auto at = [&](size_t i) { return i < elements.size() ? number_as_f32(elements[i]) : 0.0f; };
    return {at(0), at(1), at(2)};
}

int64_t Params::get_int(std::string_view name) const {
    const JsonValue* value = find(name);
    if (value == nullptr) return 0;
    if (value->kind() == JsonValue::Kind::kNegative) return value->as_negative();
    if (value->kind() == JsonValue::Kind::kUnsigned &&
        value->as_unsigned() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(value->as_unsigned());
    }
    return 0;
}

float Params::get_float(std::string_view name) const {
    const JsonValue* value = find(name);
    return value == nullptr ? 0.0f : number_as_f32(*value);
}

Vec3 Params::vec3(std::string_view name) const {
    const JsonValue* value = find(name);
    return value == nullptr ? Vec3{0.0f, 0.0f, 0.0f} : point_from_value(*value);
}

std::vector<Vec3> Params::points(std::string_view name) const {
    std::vector<Vec3> out;
    const JsonValue* value = find(name);
    if (value == nullptr || value->kind() != JsonValue::Kind::kArray) return out;
    out.reserve(value->as_array().size());
    for (const JsonValue& element : value->as_array()) out.push_back(point_from_value(element));
    return out;
}

std::vector<uint32_t> Params::entities(std::string_view name) const {
    std::vector<uint32_t> out;
    const JsonValue* value = find(name);
    if (value == nullptr || value->kind() != JsonValue::Kind::kArray) return out;
    for (const JsonValue& element : value->as_array()) {
        if (element.kind() == JsonValue::Kind::kUnsigned) {
            out.push_back(static_cast<uint32_t>(element.as_unsigned()));
        }
    }
    return out;
}

uint64_t item_seed(uint64_t seed, std::string_view op_name, std::string_view key) {
    uint64_t hash = fnv1a64_update_le(kFnv1a64Offset, seed);
    hash = fnv1a64_update(hash, op_name);
    hash = fnv1a64_update(hash, std::string_view("\0", 1));
    return fnv1a64_update(hash, key);
}

}  // namespace zerel
