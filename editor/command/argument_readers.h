// Lenient readers of validated command arguments shared by the object and
// inspect handlers: members, numbers, vectors, entity ids and the existence
// check of requested entities.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json/json_value.h"
#include "core/math/vec.h"
#include "core/result.h"

namespace zerel {

struct Scene;

// The member `key` of an object, or nothing.
const JsonValue* argument(const JsonValue& arguments, std::string_view key);
// Exactly three numbers, each converted to the nearest f32.
Result<Vec3> read_vec3_argument(const JsonValue& value);
// The vector under `key`: none when absent, "<key> must be three numbers"
// for anything but three numbers.
Result<std::optional<Vec3>> read_vec3_option(const JsonValue& arguments, std::string_view key);
// A non-negative integer under `key`, taken as an entity id.
std::optional<uint32_t> optional_id(const JsonValue& arguments, std::string_view key);
// True only for the boolean true.
bool flag_set(const JsonValue& arguments, std::string_view key);
// The string under `key`, or nothing.
std::optional<std::string_view> optional_text(const JsonValue& arguments, std::string_view key);

// Entity id to position in the object list, built once per call.
std::unordered_map<uint32_t, size_t> entity_index(const Scene& scene);
// Every id must name an entity: "Entity <id> not found; <hint>" for the first
// that does not.
Status require_entities(const std::unordered_map<uint32_t, size_t>& index, std::span<const uint32_t> ids,
                        std::string_view hint = "zerel_object_list lists entity ids");
// The ids without repeats, first occurrences kept.
std::vector<uint32_t> unique_ids(std::span<const uint32_t> ids);

}  // namespace zerel
