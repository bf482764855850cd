// A drained batch of command records: the drain's buffer of 128 records,
// reused as the result, and how many of them the game wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace zerel {

template <typename T>
struct CommandBatch {
    std::vector<T> buffer;  // empty (capacity 0) when the game has no such drain
    size_t count = 0;

    std::span<const T> records() const { return std::span<const T>(buffer).first(count); }
};

// The drained buffer as a batch: a count beyond the buffer gives
// `count_message`; the first record that fails `check` gives
// `record_message`, or the check's own error when that is null.
template <typename T>
Result<CommandBatch<T>> checked_batch(std::vector<T> buffer, uint64_t count, const char* count_message,
                                      Status (*check)(const T&), const char* record_message) {
    if (count > buffer.size()) return Error(count_message);
    CommandBatch<T> batch{std::move(buffer), static_cast<size_t>(count)};
    for (const T& record : batch.records()) {
        Status status = check(record);
        if (!status.ok()) {
            if (record_message) return Error(record_message);
            return std::move(status).error();
        }
    }
    return batch;
}

}  // namespace zerel
