// Lenient readers of validated command arguments.
#include "editor/command/argument_readers.h"

#include <fmt/format.h>

#include <unordered_set>

#include "core/scene/scene.h"

namespace zerel {

// Gives handlers typed access to JSON arguments, with lookup by key as the common first step. The
// optional readers treat a missing key and a value of the wrong kind alike, as not given, whereas
// the vector readers report a malformed value as an error. The id helpers serve the next stage,
// where requested ids are checked against an index of the scene and stripped of repeats.
const JsonValue* argument(const JsonValue& arguments, std::string_view key) {
    return arguments.kind() == JsonValue::Kind::kObject ? arguments.as_object().find(key) : nullptr;
}

Result<Vec3> read_vec3_argument(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kArray) return Error("Expected an array of 3 numbers");
    const JsonArray& items = value.as_array();
    if (items.size() != 3) return make_error("Expected 3 numbers, found {}", items.size());
    Vec3 result;
    for (int axis = 0; axis < 3; ++axis) {
        std::optional<double> number = json_number(items[static_cast<size_t>(axis)]);
        if (!number) return Error("Expected a number");
        result[axis] = static_cast<float>(*number);
    }
    return result;
}

Result<std::optional<Vec3>> read_vec3_option(const JsonValue& arguments, std::string_view key) {
    const JsonValue* value = argument(arguments, key);
    if (value == nullptr) return std::optional<Vec3>();
    Result<Vec3> vector = read_vec3_argument(*value);
    // Replaces the detailed error, which does not know the argument's name, with one that names
    // the key.
    if (!vector) return make_error("{} must be three numbers", key);
    return std::optional<Vec3>(*vector);
}

std::optional<uint32_t> optional_id(const JsonValue& arguments, std::string_view key) {
    const JsonValue* value = argument(arguments, key);
    if (value == nullptr || value->kind() != JsonValue::Kind::kUnsigned) return std::nullopt;
    return static_cast<uint32_t>(value->as_unsigned());
}

bool flag_set(const JsonValue& arguments, std::string_view key) {
    const JsonValue* value = argument(arguments, key);
    return value && value->kind() == JsonValue::Kind::kBool && value->as_bool();
}

std::optional<std::string_view> optional_text(const JsonValue& arguments, std::string_view key) {
    const JsonValue* value = argument(arguments, key);
    if (value == nullptr || value->kind() != JsonValue::Kind::kString) return std::nullopt;
    // The view points into the string held by `arguments`, so it must not outlive that value.
    return std::string_view(value->as_string());
}

// The positions hold only while the object list keeps its order and length; build the index again
// after adding or removing objects.
std::unordered_map<uint32_t, size_t> entity_index(const Scene& scene) {
    return Scene::index_by_id(scene.objects);
}

Status require_entities(const std::unordered_map<uint32_t, size_t>& index, std::span<const uint32_t> ids,
                        std::string_view hint) {
    // An empty list passes, and repeated ids do no harm here.
    for (uint32_t id : ids) {
        if (!index.contains(id)) return make_error("Entity {} not found; {}", id, hint);
    }
    return {};
}

std::vector<uint32_t> unique_ids(std::span<const uint32_t> ids) {
    std::unordered_set<uint32_t> seen;
    seen.reserve(ids.size());
    std::vector<uint32_t> result;
    result.reserve(ids.size());
    for (uint32_t id : ids) {
        // The insertion reports whether the id was new, so 7, 3, 7, 5 becomes 7, 3, 5.
        if (seen.insert(id).second) result.push_back(id);
    }
    return result;
}

}  // namespace zerel
