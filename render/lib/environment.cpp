// Environment switches.
#include "render/lib/environment.h"

#include <cstdlib>

#include "core/utf8.h"

namespace zerel::render {

// Wraps getenv in a lookup that copies each value into a string of its own, so a result outlives
// later changes to the environment; the helpers after it judge such results by exact text or UTF-8
// validity.
Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The copy adds the terminating null that getenv needs and a string_view does not promise.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

bool off_when_exactly_zero(const std::optional<std::string>& value) { return !(value && *value == "0"); }

bool on_when_exactly_one(const std::optional<std::string>& value) { return value && *value == "1"; }

std::optional<std::string> text_value(const Environment& env, std::string_view name) {
    auto value = env(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace zerel::render
