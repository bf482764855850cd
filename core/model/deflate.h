// Raw DEFLATE (no zlib or gzip wrapper) and the IEEE CRC-32, over zlib, as the
// model asset container stores its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zerel {

// CRC-32 of IEEE 802.3 (reflected, all-ones start, final inversion).
uint32_t crc32_ieee(std::span<const uint8_t> bytes);

// One raw DEFLATE stream of `bytes` at the given zlib level.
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
