// The override constants a compute pipeline really runs with: the defaults its GLSL source declares,
// replaced by the constants the pipeline was created with.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::test {

// Every `layout(constant_id = ZEREL_CONSTANT_ID_<name>) const <type> <name> = <value>;` of the source,
// and the workgroup size given beside `local_size_x_id` as TRACE_GROUP_X and TRACE_GROUP_Y.
inline std::map<std::string, double> declared_constant_defaults(const std::string& source) {
    std::map<std::string, double> values;
    static const std::regex declaration(
        R"(layout\s*\(\s*constant_id\s*=\s*ZEREL_CONSTANT_ID_(\w+)\s*\)\s*const\s+(bool|uint|float)\s+\w+\s*=\s*([^;]+);)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[3];
        values[(*it)[1]] = value == "true" ? 1.0 : value == "false" ? 0.0 : std::stod(value);
    }
    static const std::regex workgroup(
        R"(layout\s*\(\s*local_size_x\s*=\s*(\d+)\s*,\s*local_size_y\s*=\s*(\d+)\s*,\s*local_size_x_id)");
    std::smatch match;
    if (std::regex_search(source, match, workgroup)) {
        values["TRACE_GROUP_X"] = std::stod(match[1]);
        values["TRACE_GROUP_Y"] = std::stod(match[2]);
    }
    return values;
}

inline std::map<std::string, double> effective_constants(
    const std::string& source, const std::vector<gpu::OverrideConstant>& constants) {
    std::map<std::string, double> values = declared_constant_defaults(source);
    for (const auto& [name, value] : constants) values[name] = value;
    return values;
}

}  // namespace zerel::test
