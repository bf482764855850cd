// A fixed environment for switch tests, and the one a GPU test's renderer reads.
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

// No pipeline cache file, and no prewarm thread compiling variants that the test never draws with:
// on lavapipe those compiles take longer than the test itself (the prewarm has tests of its own).
inline render::Environment gpu_test_environment() {
    return env_of({{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_PREWARM", "0"}});
}

}  // namespace zerel::test
