// The checked parameter values an op receives, their typed getters, and the
// per-item seeds the random ops derive from a node's seed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/math/vec.h"

namespace zerel {

// Parameter name to value, every value already in the normal form of its
// kind. A getter never fails: a value of another shape, or a name the map
// does not hold, reads as 0 or as an empty list.
class Params {
public:
    Params() = default;
    explicit Params(JsonMap values) : values_(std::move(values)) {}

    const JsonMap& values() const { return values_; }
    JsonMap take() && { return std::move(values_); }
    const JsonValue* find(std::string_view name) const { return values_.find(name); }

    int64_t get_int(std::string_view name) const;
    float get_float(std::string_view name) const;
    Vec3 vec3(std::string_view name) const;
    std::vector<Vec3> points(std::string_view name) const;
    std::vector<uint32_t> entities(std::string_view name) const;

private:
    JsonMap values_;
};

// A JSON number narrowed to 32 bits; anything else is 0.
float number_as_f32(const JsonValue& value);

// Elements 0 to 2 of an array as numbers (0 where missing or not a number);
// (0, 0, 0) for anything but an array.
Vec3 point_from_value(const JsonValue& value);

// FNV-1a 64 over the seed (8 bytes little-endian), the op name, one zero byte
// and the key.
uint64_t item_seed(uint64_t seed, std::string_view op_name, std::string_view key);

}  // namespace zerel
