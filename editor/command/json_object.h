// A JSON object written as a list of members, for command arguments.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/json/json_value.h"

namespace zerel::editor {

inline JsonValue json_object(std::initializer_list<std::pair<std::string_view, JsonValue>> members) {
    JsonMap map;
    for (const auto& [key, value] : members) map.insert_or_assign(std::string(key), value);
    return JsonValue(std::move(map));
}

}  // namespace zerel::editor
