// Raw DEFLATE (no zlib or gzip wrapper) and the IEEE CRC-32, as the model
// asset container stores its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/large_buffer.h"
#include "core/result.h"

namespace zerel {

// CRC-32 of IEEE 802.3 (reflected, all-ones start, final inversion).
uint32_t crc32_ieee(std::span<const uint8_t> bytes);
// The CRC-32 of the bytes whose CRC-32 is `before` followed by `bytes`.
uint32_t crc32_ieee(uint32_t before, std::span<const uint8_t> bytes);

// Input bytes per piece of a deflated stream: pieces are deflated apart (on
// the worker pool) and joined into one stream.
inline constexpr std::size_t kDeflatePiece = std::size_t{512} << 10;

// One raw DEFLATE stream of `bytes` at the given level (1-9, as zlib counts).
// The bytes depend on the input and level only, not on the thread count.
std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes, int level = 6);
// The same stream as the pieces it is made of, in order (a file writes them
// without joining them first).
using DeflatedPieces = std::vector<std::vector<uint8_t>>;
DeflatedPieces deflate_raw_pieces(std::span<const uint8_t> bytes, int level = 6);
// The pieces one after another behind `before` (what a file holds ahead of the stream), in one buffer.
std::vector<uint8_t> join_pieces(const DeflatedPieces& pieces, std::vector<uint8_t> before = {});

// The start of a stream's input deflated while the caller makes the rest: a
// thread of its own makes those bytes, then deflates each whole piece of
// what is known of the input but the one it ends in, at a lowered priority
// (the idle class where it can be left again), so that it takes only the
// processor time the caller's other threads leave.
class DeflateAhead {
public:
    // `make_start` runs on that thread; it must not read what the caller
    // changes meanwhile, and what it reads must outlive the DeflateAhead.
    static Result<std::unique_ptr<DeflateAhead>> start(std::function<std::vector<uint8_t>()> make_start,
                                                       int level = 6);
    ~DeflateAhead();
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    // The bytes that are likely to follow what is known so far (copied): a
    // guess that turns out wrong costs only the pieces deflated of it.
    void add(std::span<const uint8_t> bytes);

    // The input known so far is likely the whole (until bytes are added):
    // the piece it ends in is deflated ahead as the stream's last as well.
    void ends_here();

    // deflate_raw_pieces(bytes, level), with each piece made ahead that holds
    // the same bytes at the same level (the last piece only where it was made
    // as the last); once. Waits for the start to be made, not for the pieces:
    // one still being deflated is made again.
    DeflatedPieces finish_pieces(std::span<const uint8_t> bytes, int level);

    struct Shared;

private:
    explicit DeflateAhead(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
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
// The same into a buffer on huge pages where it is large (a model's payload).
InflateStatus inflate_raw(std::span<const uint8_t> input, std::size_t limit, LargeVector<uint8_t>& output);

}  // namespace zerel
