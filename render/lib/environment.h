// Environment switches: how the renderer reads a variable, with a lookup that tests can replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zerel::render {

// The value of a variable, or none when it is unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

Environment process_environment();

// Off only when the value is exactly the one character "0"; unset, "00", "false" or "" leave it on.
bool off_when_exactly_zero(const std::optional<std::string>& value);
// On only when the value is exactly the one character "1".
bool on_when_exactly_one(const std::optional<std::string>& value);
// The value when it is set and valid UTF-8; a value that is not counts as unset for most switches.
std::optional<std::string> text_value(const Environment& env, std::string_view name);

}  // namespace zerel::render
