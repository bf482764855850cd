// Raw DEFLATE (no zlib or gzip wrapper) and the IEEE CRC-32, as the model
// asset container stores its payload.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/thread/named_thread.h"

namespace zerel {

// CRC-32 of IEEE 802.3 (reflected, all-ones start, final inversion).
uint32_t crc32_ieee(std::span<const uint8_t> bytes);

// Input bytes per piece of a deflated stream: pieces are deflated apart (on
// the worker pool) and joined into one stream.
inline constexpr std::size_t kDeflatePiece = std::size_t{512} << 10;

// One raw DEFLATE stream of `bytes` at the given level (1-9, as zlib counts).
// The bytes depend on the input and level only, not on the thread count.
std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes, int level = 6);

// The start of a stream's input deflated while the caller makes the rest: a
// thread of its own makes those bytes and deflates each whole piece of them
// but the one they end in.
class DeflateAhead {
public:
    // `make_start` runs on that thread; it must not read what the caller changes meanwhile.
    static Result<std::unique_ptr<DeflateAhead>> start(std::function<std::vector<uint8_t>()> make_start,
                                                       int level = 6);
    ~DeflateAhead();
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    // deflate_raw(bytes, level), with the pieces made ahead where `bytes`
    // begins with the same start at the same level; once.
    std::vector<uint8_t> finish(std::span<const uint8_t> bytes, int level);

private:
    DeflateAhead(int level) : level_(level) {}
    void work(const std::function<std::vector<uint8_t>()>& make_start);

    const int level_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool start_made_ = false;
    std::vector<uint8_t> start_;
    size_t ahead_count_ = 0;       // the pieces the thread may take
    std::atomic<size_t> next_{0};  // the next of them to take, by the thread or by finish
    std::vector<std::vector<uint8_t>> pieces_;
    NamedThread thread_;
};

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
