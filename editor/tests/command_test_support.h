// Small helpers shared by the command tests.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "core/result.h"

namespace zerel::command_testing {

inline JsonValue parse(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    if (!value) throw std::runtime_error("bad test JSON: " + value.error().one_line());
    return std::move(value).value();
}

inline std::string message_of(const Status& status) { return status.ok() ? "ok" : status.error().one_line(); }

template <typename T>
std::string message_of(const Result<T>& result) {
    return result.ok() ? "ok" : result.error().one_line();
}

inline std::string compact(const JsonValue& value) { return json_to_compact_text(value); }

}  // namespace zerel::command_testing
