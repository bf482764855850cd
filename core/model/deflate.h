// Raw DEFLATE (no zlib or gzip wrapper) and the IEEE CRC-32, as the model
// asset container stores its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zerel {

// CRC-32 of IEEE 802.3 (reflected, all-ones start, final inversion).
uint32_t crc32_ieee(std::span<const uint8_t> bytes);

// Input bytes per piece of a deflated stream: pieces are deflated apart (on
// the worker pool) and joined into one stream.
inline constexpr std::size_t kDeflatePiece = std::size_t{512} << 10;

// One raw DEFLATE stream of `bytes` at the given level (1-9, as zlib counts).
// The bytes depend on the input and level only, not on the thread count.
std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes, int level = 6);

enum class InflateStatus {
    Done,                      // the final block was reached within the limit
    Failed,                    // the stream is not valid DEFLATE data
    FailedCannotMakeProgress,  // the input ends before the final block
    HasMoreOutput,             // the stream would produce more than the limit
};

std::string_view inflate_status_name(InflateStatus status);

// Inflates one raw DEFLATE stream into `output`, producing at most `limit`
// bytes; `output` holds what was produced. Bytes after the final block are not
// examined.
InflateStatus inflate_raw(std::span<const uint8_t> input, std::size_t limit, std::vector<uint8_t>& output);

}  // namespace zerel
