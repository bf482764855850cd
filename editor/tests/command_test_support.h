// Small helpers shared by the command tests.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "core/result.h"
#include "core/tests/scene_test_support.h"

namespace zerel::command_testing {

inline JsonValue parse(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    if (!value) throw std::runtime_error("bad test JSON: " + value.error().one_line());
    return std::move(value).value();
}

// The one helper the scene tests use too.
using zerel::testing::message_of;

inline std::string compact(const JsonValue& value) { return json_to_compact_text(value); }

}  // namespace zerel::command_testing
