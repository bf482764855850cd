// PNG encoding (8 and 16 bits per channel, our own writer and deflate).
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/image/avx2_clones.h"
#include "core/image/image.h"
#include "core/image/png_stream.h"

namespace zerel {

namespace {

// Eight bytes widened to 16-bit lanes: the filters and their sums without
// overflow, eight at a time.
using Lanes = int16_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));

Lanes load_lanes(const uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        // The bytes interleaved with zeros are the lanes: one widening load,
        // where the conversion below costs the compiler five instructions.
        using Bytes16 = uint8_t __attribute__((vector_size(16)));
        using Words = uint64_t __attribute__((vector_size(16)));
        uint64_t word;
        std::memcpy(&word, bytes, sizeof(word));
        const Bytes16 low = reinterpret_cast<Bytes16>(Words{word, 0});
        return reinterpret_cast<Lanes>(
            __builtin_shufflevector(low, Bytes16{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    }
    Bytes8 packed;
    std::memcpy(&packed, bytes, sizeof(packed));
    return __builtin_convertvector(packed, Lanes);
}

void store_lanes(uint8_t* bytes, Lanes lanes) {
    const Bytes8 packed = __builtin_convertvector(lanes, Bytes8);
    std::memcpy(bytes, &packed, sizeof(packed));
}

Lanes absolute(Lanes v) { return v < 0 ? -v : v; }

// A filtered byte read as a signed number, made positive: the row cost.
Lanes byte_cost(Lanes v) {
    v &= 0xff;
    return v < 128 ? v : 256 - v;
}

int byte_cost(uint8_t v) { return v < 128 ? v : 256 - v; }

enum PngFilter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilterCount };

// Rows of at least this many bytes choose their filter from one group of
// eight bytes in every four, evenly spread: a long row's bytes agree on the
// best filter nearly always, at a quarter of the cost of trying all of them.
constexpr size_t kSampledRow = 512;

// The row filters are built for AVX2 and without it: the absolute values,
// minimums and blends of their lanes take single instructions with AVX2.

// The filter whose bytes for one row, read as signed numbers, sum to the
// least magnitude (the usual adaptive choice; ties go to the lower filter).
// `current` and `previous` start with `pixel_bytes` zero bytes (the pixel
// left of the row). Only the sums are made here; write_filtered_row writes
// the chosen row.

ZEREL_AVX2_CLONES PngFilter choose_filter(const uint8_t* current, const uint8_t* previous, size_t size,
                                          size_t pixel_bytes, bool allow_none) {
    uint64_t sums[kFilterCount] = {};
    const size_t step = size >= kSampledRow ? 32 : 8;
    size_t i = 0;
    const size_t whole = size & ~size_t{7};
    while (i < whole) {
        // 16-bit lane sums stay below 65536 for 256 steps of at most 128. One
        // named sum per filter: in an array the compiler keeps them in memory.
        Lanes none = {}, sub = {}, up = {}, average = {}, paeth = {};
        for (const size_t stop = std::min(whole, i + step * 256); i < stop; i += step) {
            const Lanes a = load_lanes(current + i), x = load_lanes(current + i + pixel_bytes);
            const Lanes c = load_lanes(previous + i), b = load_lanes(previous + i + pixel_bytes);
            const Lanes pa = absolute(b - c), pb = absolute(a - c), pc = absolute(a + b - c - c);
            const Lanes predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            none += byte_cost(x);
            sub += byte_cost(x - a);
            up += byte_cost(x - b);
            average += byte_cost(x - ((a + b) >> 1));
            paeth += byte_cost(x - predicted);
        }
        const Lanes lane_sums[kFilterCount] = {none, sub, up, average, paeth};
        for (int k = 0; k < kFilterCount; ++k)
            for (int lane = 0; lane < 8; ++lane) sums[k] += static_cast<uint16_t>(lane_sums[k][lane]);
    }
    for (i = whole; i < size; ++i) {
        const int a = current[i], x = current[i + pixel_bytes], c = previous[i],
                  b = previous[i + pixel_bytes];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        const uint8_t row[kFilterCount] = {
            static_cast<uint8_t>(x), static_cast<uint8_t>(x - a), static_cast<uint8_t>(x - b),
            static_cast<uint8_t>(x - ((a + b) >> 1)), static_cast<uint8_t>(x - predicted)};
        for (int k = 0; k < kFilterCount; ++k) sums[k] += byte_cost(row[k]);
    }
    PngFilter best = allow_none ? kNone : kSub;
    for (int k = best + 1; k < kFilterCount; ++k)
        if (sums[k] < sums[best]) best = static_cast<PngFilter>(k);
    return best;
}

// Writes the filter byte and the row filtered by `filter` to `out`; the
// rows are laid out as for choose_filter. Eight bytes at a time in lanes:
// the compiler would not vectorise these loops itself, `out` might alias the
// rows.
ZEREL_AVX2_CLONES void write_filtered_row(PngFilter filter, const uint8_t* current, const uint8_t* previous,
                                          size_t size, size_t pixel_bytes, uint8_t* out) {
    *out++ = filter;
    const uint8_t* x = current + pixel_bytes;
    const uint8_t* b = previous + pixel_bytes;
    // Inlined into each build of the function, so that it takes on its instructions.
    const auto filter_with = [&](auto predict) __attribute__((always_inline)) {
        size_t i = 0;
        for (; i + 8 <= size; i += 8)
            store_lanes(out + i, load_lanes(x + i) - predict(load_lanes(current + i), load_lanes(b + i),
                                                             load_lanes(previous + i)));
        for (; i < size; ++i) {
            const Lanes a = {current[i]}, up = {b[i]}, c = {previous[i]};
            out[i] = static_cast<uint8_t>(x[i] - predict(a, up, c)[0]);
        }
    };
    switch (filter) {
        case kNone:
            std::memcpy(out, x, size);
            return;
        case kSub:
            return filter_with([](Lanes a, Lanes, Lanes) { return a; });
        case kUp:
            return filter_with([](Lanes, Lanes up, Lanes) { return up; });
        case kAverage:
            return filter_with([](Lanes a, Lanes up, Lanes) { return (a + up) >> 1; });
        default:
            return filter_with([](Lanes a, Lanes up, Lanes c) {
                const Lanes pa = absolute(up - c), pb = absolute(a - c), pc = absolute(a + up - c - c);
                return (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
            });
    }
}

thread_local PngScratch filtered_rows;

}  // namespace

std::optional<std::string> encode_png_rows(uint32_t width, uint32_t height, uint32_t channels,
                                           uint32_t channel_bytes, PngCompression compression,
                                           PngRowSource source, void* context) {
    const size_t pixel_bytes = size_t{channels} * channel_bytes;
    const size_t row_bytes = size_t{width} * pixel_bytes;
    std::string out =
        start_png(width, height, static_cast<uint8_t>(channel_bytes * 8), png_color_type(channels));

    // Fastest leaves out the None filter, which pays only on rows that no predictor fits.
    const bool allow_none = compression != PngCompression::Fastest;
    // Every row filtered into one buffer (the deflate takes whole
    // buffers), with two source rows that have the zero pixel in front,
    // swapped each row.
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(pixel_bytes + row_bytes, 0),
                                    std::vector<uint8_t>(pixel_bytes + row_bytes, 0)};
    const size_t stream_size = height * (row_bytes + 1);
    uint8_t* stream = filtered_rows.take(stream_size);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t>& current = rows[y % 2];
        if (!source(context, y, current.data() + pixel_bytes)) {
            filtered_rows.trim();
            return std::nullopt;
        }
        const uint8_t* previous = rows[(y + 1) % 2].data();
        const PngFilter filter = choose_filter(current.data(), previous, row_bytes, pixel_bytes, allow_none);
        write_filtered_row(filter, current.data(), previous, row_bytes, pixel_bytes,
                           stream + y * (row_bytes + 1));
    }
    finish_png(out, {stream, stream_size}, pixel_bytes, row_bytes + 1);
    filtered_rows.trim();
    return out;
}

Result<std::string> encode_png(const ImageView& image, PngCompression compression) {
    const uint32_t channel_bytes = bytes_per_channel(image.format);
    if (channel_bytes == 4) return make_error("PNG cannot hold floating-point pixels");
    const uint32_t channels = channel_count(image.format);
    const uint64_t row_bytes = uint64_t(image.width) * channels * channel_bytes;
    if (image.width == 0 || image.height == 0) return make_error("PNG cannot hold an image without pixels");
    if (image.pixels.size() < row_bytes * image.height)
        return make_error("Image holds fewer pixels than its size");
    struct Rows {
        const uint8_t* pixels;
        size_t row_bytes;
        bool wide;  // 16-bit samples, turned big-endian on the way in
    } rows{image.pixels.data(), row_bytes, channel_bytes == 2};
    const PngRowSource copy_row = [](void* context, uint32_t y, uint8_t* row) {
        const Rows& from = *static_cast<const Rows*>(context);
        const uint8_t* source = from.pixels + y * from.row_bytes;
        if (from.wide) {
            for (size_t i = 0; i < from.row_bytes; i += 2) {
                row[i] = source[i + 1];
                row[i + 1] = source[i];
            }
        } else {
            std::memcpy(row, source, from.row_bytes);
        }
        return true;
    };
    return std::move(
        *encode_png_rows(image.width, image.height, channels, channel_bytes, compression, copy_row, &rows));
}

}  // namespace zerel
