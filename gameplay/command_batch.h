// A drained batch of command records: the drain's buffer of 128 records,
// reused as the result, and how many of them the game wrote.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zerel {

template <typename T>
struct CommandBatch {
    std::vector<T> buffer;  // empty (capacity 0) when the game has no such drain
    size_t count = 0;

    std::span<const T> records() const { return std::span<const T>(buffer).first(count); }
};

}  // namespace zerel
