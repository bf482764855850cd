// Deflate for filtered PNG rows. Contents: the code tables, the bit writer,
// Huffman code lengths, one block's header and symbols, the stream.
//
// A filtered image repeats where its pixels repeat: flat areas filter to
// runs of one byte, and rows like the one above filter (Up) to zeros or
// repeat the row above. Only those two distances are tried at each byte, so
// the parse is two compares per byte, without the hash chains of a general
// compressor; what it misses is mostly found by the filters already.
#include "core/image/png_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace zerel {

namespace {

constexpr size_t kMinMatch = 4;  // a 3-byte repeat costs about what its literals do
constexpr size_t kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;
// A block's tables follow the counts of this many input bytes at most.
constexpr size_t kBlockBytes = size_t{1} << 17;
constexpr size_t kBlockRepeats = kBlockBytes / kMinMatch;
constexpr size_t kStoredMax = 65535;

constexpr int kLitLenSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kLengthSymbols = 19;
constexpr int kEndOfBlock = 256;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are sent.
constexpr uint8_t kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// A length's symbol and extra bits, by length − 3.
struct LengthCode {
    uint16_t symbol;
    uint8_t extra_bits;
    uint8_t extra;
};

constexpr std::array<LengthCode, 256> make_length_codes() {
    std::array<LengthCode, 256> codes{};
    for (int code = 0; code < 29; ++code) {
        const int count = code == 28 ? 1 : 1 << kLengthExtra[code];
        for (int k = 0; k < count && kLengthBase[code] - 3 + k < 256; ++k)
            codes[kLengthBase[code] - 3 + k] = {static_cast<uint16_t>(257 + code), kLengthExtra[code],
                                                static_cast<uint8_t>(k)};
    }
    return codes;
}
constexpr std::array<LengthCode, 256> kLengthCodes = make_length_codes();

struct DistanceCode {
    uint8_t symbol = 0;
    uint8_t extra_bits = 0;
    uint16_t extra = 0;
};

DistanceCode distance_code(size_t distance) {
    int code = 29;
    while (kDistanceBase[code] > distance) --code;
    return {static_cast<uint8_t>(code), kDistanceExtra[code],
            static_cast<uint16_t>(distance - kDistanceBase[code])};
}

// Bits least significant first, as deflate packs them. Each put stores
// eight bytes and moves on by the whole ones, without a branch; `out` has
// room for eight bytes past the stream.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    // At most 57 bits at once.
    void put(uint64_t value, int count) {
        bits_ |= value << count_;
        count_ += count;
        std::memcpy(out_, &bits_, 8);
        out_ += count_ >> 3;
        bits_ >>= count_ & ~7;
        count_ &= 7;
    }
    // Pads to a whole byte.
    void align() {
        if (count_ > 0) put(0, 8 - count_);
    }
    void bytes(const uint8_t* data, size_t size) {
        std::memcpy(out_, data, size);
        out_ += size;
    }
    uint8_t* end() const { return out_; }

private:
    uint8_t* out_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

// Code lengths of at most `limit` bits for `counts`, 0 for the unused
// symbols. At least two symbols get a code, so that every code is complete.
void huffman_lengths(const uint32_t* counts, int size, int limit, uint8_t* lengths) {
    // Each leaf is its count above its symbol in one number, so that the sort
    // by count, then symbol, compares plain integers.
    constexpr int kSymbolBits = 9;
    uint64_t leaves[kLitLenSymbols];
    int used = 0;
    for (int s = 0; s < size; ++s)
        if (counts[s] > 0) leaves[used++] = uint64_t{counts[s]} << kSymbolBits | uint64_t(s);
    for (int s = 0; used < 2; ++s)
        if (counts[s] == 0) leaves[used++] = uint64_t{1} << kSymbolBits | uint64_t(s);
    std::sort(leaves, leaves + used);
    const auto symbol_of = [](uint64_t leaf) { return static_cast<int>(leaf & ((1u << kSymbolBits) - 1)); };

    // Two queues, the leaves and the merged nodes, both in rising weight:
    // the merged nodes' parents give every leaf's depth.
    uint64_t weight[2 * kLitLenSymbols];
    int parent[2 * kLitLenSymbols];
    for (int i = 0; i < used; ++i) weight[i] = leaves[i] >> kSymbolBits;
    int next_leaf = 0, next_node = used, nodes = used;
    const auto take = [&]() {
        if (next_leaf < used && (next_node == nodes || weight[next_leaf] <= weight[next_node]))
            return next_leaf++;
        return next_node++;
    };
    while (nodes < 2 * used - 1) {
        const int a = take(), b = take();
        weight[nodes] = weight[a] + weight[b];
        parent[a] = parent[b] = nodes;
        ++nodes;
    }
    int depth[2 * kLitLenSymbols];
    depth[nodes - 1] = 0;
    for (int n = nodes - 2; n >= 0; --n) depth[n] = depth[parent[n]] + 1;

    // Lengths above the limit are cut to it and the code made whole again by
    // lengthening shorter codes (the lengths only, then handed out again in
    // count order).
    int per_length[64] = {};
    for (int i = 0; i < used; ++i) ++per_length[std::min(depth[i], limit)];
    uint64_t kraft = 0;
    for (int length = 1; length <= limit; ++length) kraft += uint64_t(per_length[length]) << (limit - length);
    while (kraft > (uint64_t{1} << limit)) {
        --per_length[limit];
        for (int length = limit - 1; length > 0; --length)
            if (per_length[length] > 0) {
                --per_length[length];
                per_length[length + 1] += 2;
                break;
            }
        --kraft;
    }
    std::memset(lengths, 0, size_t(size));
    int leaf = 0;
    for (int length = limit; length >= 1; --length)
        for (int k = 0; k < per_length[length]; ++k)
            lengths[symbol_of(leaves[leaf++])] = static_cast<uint8_t>(length);
}

uint16_t reverse_bits16(uint16_t v) {
    v = static_cast<uint16_t>((v & 0x5555) << 1 | (v >> 1 & 0x5555));
    v = static_cast<uint16_t>((v & 0x3333) << 2 | (v >> 2 & 0x3333));
    v = static_cast<uint16_t>((v & 0x0f0f) << 4 | (v >> 4 & 0x0f0f));
    return __builtin_bswap16(v);
}

// Canonical codes for the lengths, bit-reversed for the writer.
void huffman_codes(const uint8_t* lengths, int size, uint16_t* codes) {
    int per_length[16] = {};
    for (int s = 0; s < size; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    uint32_t next[16] = {};
    for (int length = 1, code = 0; length < 16; ++length) {
        code = (code + per_length[length - 1]) << 1;
        next[length] = static_cast<uint32_t>(code);
    }
    for (int s = 0; s < size; ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        const uint32_t code = next[length]++;
        codes[s] = static_cast<uint16_t>(reverse_bits16(static_cast<uint16_t>(code)) >> (16 - length));
    }
}

// A repeat of `length` bytes at `at`, of the pixel (0) or row (1) before;
// the bytes between repeats are literals, read from the data as they are
// written.
struct Repeat {
    uint32_t at;
    uint16_t symbol;  // the length symbol
    uint8_t length;   // length − 3
    uint8_t row;
};

// A block's lengths of the code-length code, run-length coded as deflate sends them.
struct LengthRun {
    uint8_t symbol;
    uint8_t extra;
};

size_t length_runs(const uint8_t* lengths, size_t size, LengthRun* runs) {
    size_t count = 0;
    for (size_t i = 0; i < size;) {
        const uint8_t value = lengths[i];
        size_t run = 1;
        while (i + run < size && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const size_t take = std::min<size_t>(run, 138);
                runs[count++] = {18, static_cast<uint8_t>(take - 11)};
                run -= take;
            }
            if (run >= 3) {
                runs[count++] = {17, static_cast<uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            runs[count++] = {value, 0};
            --run;
            while (run >= 3) {
                const size_t take = std::min<size_t>(run, 6);
                runs[count++] = {16, static_cast<uint8_t>(take - 3)};
                run -= take;
            }
        }
        while (run-- > 0) runs[count++] = {value, 0};
    }
    return count;
}

constexpr int run_extra_bits(int symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

struct Distances {
    DistanceCode pixel, row;
};

void write_stored(BitWriter& writer, std::span<const uint8_t> data, bool final) {
    do {
        const size_t size = std::min(data.size(), kStoredMax);
        const bool last = size == data.size();
        writer.put(final && last ? 1 : 0, 1);
        writer.put(0, 2);
        writer.align();
        const uint8_t header[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                   static_cast<uint8_t>(~size), static_cast<uint8_t>(~size >> 8)};
        writer.bytes(header, 4);
        writer.bytes(data.data(), size);
        data = data.subspan(size);
    } while (!data.empty());
}

// Writes one block of `repeats` and the literals between them, which cover
// `data` (from `start` in the whole input), Huffman-coded with its
// own tables, or stored when that is smaller.
void write_block(BitWriter& writer, std::span<const Repeat> repeats, uint32_t* litlen_counts,
                 uint32_t* distance_counts, const Distances& distances, std::span<const uint8_t> data,
                 size_t start, bool final) {
    litlen_counts[kEndOfBlock] = 1;
    uint8_t litlen_lengths[kLitLenSymbols];
    uint8_t distance_lengths[kDistanceSymbols];
    huffman_lengths(litlen_counts, kLitLenSymbols, 15, litlen_lengths);
    huffman_lengths(distance_counts, kDistanceSymbols, 15, distance_lengths);
    int litlen_used = kLitLenSymbols, distance_used = kDistanceSymbols;
    while (litlen_lengths[litlen_used - 1] == 0) --litlen_used;
    while (distance_lengths[distance_used - 1] == 0) --distance_used;
    // Both codes' lengths are sent as one sequence.
    uint8_t lengths[kLitLenSymbols + kDistanceSymbols];
    std::memcpy(lengths, litlen_lengths, size_t(litlen_used));
    std::memcpy(lengths + litlen_used, distance_lengths, size_t(distance_used));

    LengthRun runs[kLitLenSymbols + kDistanceSymbols];
    const size_t run_count = length_runs(lengths, size_t(litlen_used + distance_used), runs);
    uint32_t run_counts[kLengthSymbols] = {};
    for (size_t r = 0; r < run_count; ++r) ++run_counts[runs[r].symbol];
    uint8_t run_lengths[kLengthSymbols];
    huffman_lengths(run_counts, kLengthSymbols, 7, run_lengths);
    int order_used = kLengthSymbols;
    while (order_used > 4 && run_lengths[kLengthOrder[order_used - 1]] == 0) --order_used;

    // The block's size in bits either way.
    uint64_t coded = 3 + 5 + 5 + 4 + 3 * uint64_t(order_used);
    for (size_t r = 0; r < run_count; ++r)
        coded += run_lengths[runs[r].symbol] + run_extra_bits(runs[r].symbol);
    for (int s = 0; s < kLitLenSymbols; ++s)
        coded +=
            uint64_t(litlen_counts[s]) * (litlen_lengths[s] + (s > kEndOfBlock ? kLengthExtra[s - 257] : 0));
    for (int s = 0; s < kDistanceSymbols; ++s)
        coded += uint64_t(distance_counts[s]) * (distance_lengths[s] + kDistanceExtra[s]);
    const uint64_t stored = 8 * (data.size() + 5 * (data.size() / kStoredMax + 1) + 1);
    if (stored <= coded) {
        write_stored(writer, data, final);
        return;
    }

    uint16_t litlen_codes[kLitLenSymbols], distance_codes[kDistanceSymbols], run_codes[kLengthSymbols];
    huffman_codes(litlen_lengths, kLitLenSymbols, litlen_codes);
    huffman_codes(distance_lengths, kDistanceSymbols, distance_codes);
    huffman_codes(run_lengths, kLengthSymbols, run_codes);
    writer.put(final ? 1 : 0, 1);
    writer.put(2, 2);  // dynamic Huffman codes
    writer.put(static_cast<uint32_t>(litlen_used - 257), 5);
    writer.put(static_cast<uint32_t>(distance_used - 1), 5);
    writer.put(static_cast<uint32_t>(order_used - 4), 4);
    for (int k = 0; k < order_used; ++k) writer.put(run_lengths[kLengthOrder[k]], 3);
    for (size_t r = 0; r < run_count; ++r) {
        writer.put(run_codes[runs[r].symbol], run_lengths[runs[r].symbol]);
        if (const int extra = run_extra_bits(runs[r].symbol)) writer.put(runs[r].extra, extra);
    }

    // A local writer: the stores of its bytes could otherwise alias its own state.
    BitWriter local = writer;
    const DistanceCode* by_row[2] = {&distances.pixel, &distances.row};
    // Literals three at a time, at most 45 bits in one put: the writer's steps
    // depend on each other, so fewer of them is what makes it quicker.
    const auto put_literals = [&](const uint8_t* from, const uint8_t* to) {
        for (; to - from >= 3; from += 3) {
            const int first = litlen_lengths[from[0]], second = litlen_lengths[from[1]];
            local.put(uint64_t{litlen_codes[from[0]]} | uint64_t{litlen_codes[from[1]]} << first |
                          uint64_t{litlen_codes[from[2]]} << (first + second),
                      first + second + litlen_lengths[from[2]]);
        }
        for (; from < to; ++from) local.put(litlen_codes[*from], litlen_lengths[*from]);
    };
    const uint8_t* at = data.data();
    const uint8_t* const origin = data.data() - start;
    for (const Repeat& repeat : repeats) {
        put_literals(at, origin + repeat.at);
        local.put(litlen_codes[repeat.symbol], litlen_lengths[repeat.symbol]);
        const LengthCode& length = kLengthCodes[repeat.length];
        if (length.extra_bits > 0) local.put(length.extra, length.extra_bits);
        const DistanceCode& distance = *by_row[repeat.row];
        local.put(distance_codes[distance.symbol], distance_lengths[distance.symbol]);
        if (distance.extra_bits > 0) local.put(distance.extra, distance.extra_bits);
        at = origin + repeat.at + repeat.length + 3;
    }
    put_literals(at, data.data() + data.size());
    local.put(litlen_codes[kEndOfBlock], litlen_lengths[kEndOfBlock]);
    writer = local;
}

// How many bytes from `at` repeat the bytes `distance` before, up to `limit`.
size_t repeat_length(const uint8_t* data, size_t at, size_t distance, size_t limit) {
    const uint8_t* here = data + at;
    const uint8_t* there = here - distance;
    size_t length = 0;
    while (length + 8 <= limit) {
        uint64_t a, b;
        std::memcpy(&a, here + length, 8);
        std::memcpy(&b, there + length, 8);
        if (a != b) return length + static_cast<size_t>(__builtin_ctzll(a ^ b) / 8);
        length += 8;
    }
    while (length < limit && here[length] == there[length]) ++length;
    return length;
}

// One block's repeats and counts as the parse makes them.
struct BlockParse {
    const uint8_t* data;
    size_t size;
    Repeat* repeats;
    DistanceCode distance_symbols[2];
    size_t count = 0;
    size_t end = 0;  // where the block must end
    uint32_t litlen_counts[kLitLenSymbols];
    uint32_t distance_counts[kDistanceSymbols];

    void start(size_t at) {
        count = 0;
        end = std::min(size, at + kBlockBytes);
        std::memset(litlen_counts, 0, sizeof(litlen_counts));
        std::memset(distance_counts, 0, sizeof(distance_counts));
    }
    // Parses from `at` to `stop` or the block's end and returns where it
    // stopped (a repeat may reach past either); `at` is at least `left` and
    // `above` into the data, and `row` says which distance `above` is coded
    // as. Most bytes of a detailed image repeat neither neighbour: the
    // four-byte test keeps that path short and its branch predictable. The
    // loop works on locals, since the stores of the repeats' byte fields
    // could alias every member.
    size_t run(size_t at, size_t stop, size_t left, size_t above, uint8_t row) {
        const uint8_t* const bytes = data;
        Repeat* const out = repeats;
        uint32_t* const literals = litlen_counts;
        uint32_t* const distances = distance_counts;
        const uint8_t symbols[2] = {distance_symbols[0].symbol, distance_symbols[1].symbol};
        stop = std::min(stop, end);
        const size_t last = std::min(stop, size >= kMinMatch ? size - kMinMatch + 1 : 0);
        size_t n = count;
        while (at < last) {
            uint32_t here, from_left, from_above;
            std::memcpy(&here, bytes + at, 4);
            std::memcpy(&from_left, bytes + at - left, 4);
            std::memcpy(&from_above, bytes + at - above, 4);
            if (here != from_left && here != from_above) [[likely]] {
                ++literals[bytes[at++]];
                continue;
            }
            const size_t limit = std::min(kMaxMatch, size - at);
            size_t length = here == from_left ? repeat_length(bytes, at, left, limit) : 0;
            uint8_t which = 0;
            // The row above can only give the longer repeat if it also holds the byte where the
            // left one stopped; in flat areas, where both repeat, that one compare saves a scan.
            if (here == from_above && length < limit &&
                (length == 0 || bytes[at + length] == bytes[at + length - above])) {
                const size_t up = repeat_length(bytes, at, above, limit);
                if (up > length) {
                    length = up;
                    which = row;
                }
            }
            const LengthCode& code = kLengthCodes[length - 3];
            out[n++] = {static_cast<uint32_t>(at), code.symbol, static_cast<uint8_t>(length - 3), which};
            ++literals[code.symbol];
            ++distances[symbols[which]];
            at += length;
        }
        count = n;
        for (; at < stop; ++at) ++literals[bytes[at]];
        return at;
    }
};

}  // namespace

size_t png_deflate_bound(size_t size) {
    // Stored blocks at worst: a header per 64 KiB of every block, the zlib
    // wrapping, and the writer's eight bytes of slack.
    return size + 5 * (size / kStoredMax + 2) * 2 + 5 * (size / kBlockBytes + 2) + 16;
}

size_t png_deflate(std::span<const uint8_t> rows, size_t pixel_bytes, size_t row_stride, uint8_t* out) {
    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x01;  // fastest
    BitWriter writer(out + 2);
    const uint8_t* data = rows.data();
    const size_t size = rows.size();
    const Distances distances{distance_code(pixel_bytes), distance_code(std::min(row_stride, kMaxDistance))};

    thread_local std::vector<Repeat> kept_repeats;
    kept_repeats.resize(kBlockRepeats + 1);
    BlockParse parse{.data = data,
                     .size = size,
                     .repeats = kept_repeats.data(),
                     .distance_symbols = {distances.pixel, distances.row}};
    // Within the first row, and where the row above is out of deflate's
    // reach, the pixel to the left is the only neighbour.
    const size_t first_row_end = row_stride <= kMaxDistance ? std::min(row_stride, size) : size;
    size_t at = 0;
    do {
        const size_t start = at;
        parse.start(at);
        for (; at < std::min(pixel_bytes, size); ++at) ++parse.litlen_counts[data[at]];
        at = parse.run(at, first_row_end, pixel_bytes, pixel_bytes, 0);
        if (at >= first_row_end) at = parse.run(at, size, pixel_bytes, row_stride, 1);
        write_block(writer, {parse.repeats, parse.count}, parse.litlen_counts, parse.distance_counts,
                    distances, rows.subspan(start, at - start), start, at == size);
    } while (at < size);
    writer.align();
    uint8_t* end = writer.end();
    const uint32_t adler = libdeflate_adler32(1, data, size);
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    std::memcpy(end, trailer, 4);
    return size_t(end + 4 - out);
}

}  // namespace zerel
