// The bracketed id list of the edit model's messages: "[12, 40]".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zerel {

inline std::string bracketed_ids(std::span<const uint32_t> ids) {
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

}  // namespace zerel
