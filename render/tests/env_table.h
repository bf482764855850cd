// A fixed environment for switch tests.
#pragma once

#include <map>
#include <string>

#include "render/lib/environment.h"

namespace zerel::test {

inline render::Environment env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace zerel::test
