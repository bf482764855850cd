// zlib behind raw DEFLATE and CRC-32. zlib counts in 32-bit lengths, so input
// longer than that is fed in slices.
#include "core/model/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <limits>

namespace zerel {

namespace {

constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();
constexpr int kRawWindowBits = -15;  // negative: no wrapper

// Moves the next slice of `input` into the stream once it has used the last.
void refill(z_stream& stream, std::span<const uint8_t>& rest) {
    if (stream.avail_in != 0 || rest.empty()) return;
    std::size_t take = std::min(rest.size(), kSlice);
    stream.next_in = const_cast<Bytef*>(rest.data());
    stream.avail_in = static_cast<uInt>(take);
    rest = rest.subspan(take);
}

}  // namespace

uint32_t crc32_ieee(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes, int level) {
    z_stream stream{};
    int status = deflateInit2(&stream, level, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY);
    assert(status == Z_OK);
    std::vector<uint8_t> out;
    std::size_t capacity = bytes.size() <= kSlice ? deflateBound(&stream, static_cast<uLong>(bytes.size()))
                                                  : bytes.size() + bytes.size() / 1000 + 64;
    out.resize(capacity);
    std::span<const uint8_t> rest = bytes;
    std::size_t produced = 0;
    do {
        refill(stream, rest);
        if (produced == out.size()) out.resize(out.size() * 2 + 64);
        std::size_t room = std::min(out.size() - produced, kSlice);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        status = deflate(&stream, rest.empty() ? Z_FINISH : Z_NO_FLUSH);
        produced += room - stream.avail_out;
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    out.resize(produced);
    return out;
}

std::string_view inflate_status_name(InflateStatus status) {
    switch (status) {
        case InflateStatus::Done:
            return "Done";
        case InflateStatus::Failed:
            return "Failed";
        case InflateStatus::FailedCannotMakeProgress:
            return "FailedCannotMakeProgress";
        case InflateStatus::HasMoreOutput:
            return "HasMoreOutput";
    }
    return "Failed";
}

InflateStatus inflate_raw(std::span<const uint8_t> input, std::size_t limit, std::vector<uint8_t>& output) {
    assert(limit <= kSlice);
    output.assign(limit, 0);
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return InflateStatus::Failed;
    std::span<const uint8_t> rest = input;
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(limit);
    // Once the limit is reached, one spare byte tells whether the stream ends
    // there or goes on.
    uint8_t spare = 0;
    bool on_spare = false;
    InflateStatus result = InflateStatus::Done;
    for (;;) {
        refill(stream, rest);
        if (stream.avail_out == 0 && !on_spare) {
            on_spare = true;
            stream.next_out = &spare;
            stream.avail_out = 1;
        }
        int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            result = on_spare && stream.avail_out == 0 ? InflateStatus::HasMoreOutput : InflateStatus::Done;
            break;
        }
        if (on_spare && stream.avail_out == 0) {
            result = InflateStatus::HasMoreOutput;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result = InflateStatus::Failed;
            break;
        }
        // A full output may leave bytes inside the inflater although all input
        // is read: the spare byte is tried before the input counts as spent.
        if (stream.avail_out == 0 && !on_spare) continue;
        if (stream.avail_in == 0 && rest.empty()) {
            result = InflateStatus::FailedCannotMakeProgress;
            break;
        }
    }
    std::size_t produced = on_spare ? limit : limit - stream.avail_out;
    inflateEnd(&stream);
    output.resize(produced);
    return result;
}

}  // namespace zerel
