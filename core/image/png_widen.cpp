// PNG files re-encoded as RGBA without decoding their pixels: the rows are
// widened as they stand filtered. A filter predicts each byte from the same
// byte of the pixel to the left, the one above and the one above-left, so a
// grey sample copied into red, green and blue filters to the grey's filtered
// byte, and an opaque alpha filters to a constant that depends only on the
// row's filter and whether the byte is in the first row or the first pixel.
// 8-bit true-colour files are also decoded here, their inflated rows
// unfiltered, for the decoder of image.h.
#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/image/image.h"
#include "core/image/png_stream.h"

namespace zerel {

namespace {

uint32_t png_u32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

struct PngFileLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bit_depth = 0;
    uint8_t color_type = 0;
    std::vector<std::span<const uint8_t>> data;  // the IDAT chunks' contents in file order
    std::span<const uint8_t> palette;            // PLTE, of a palette file
    std::span<const uint8_t> palette_alpha;      // tRNS, of a palette file
};

// The header and the image data of a whole PNG that can be widened as it is
// filtered, or of an 8-bit palette file: one header, no colour key (critical
// chunks other than the header, palette, data and end are not read here), 8
// or 16 bits, not interlaced.
std::optional<PngFileLayout> read_png_layout(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return std::nullopt;
    PngFileLayout layout;
    bool header = false;
    for (size_t at = 8;;) {
        if (bytes.size() - at < 12) return std::nullopt;
        const uint32_t length = png_u32(bytes.data() + at);
        if (length > bytes.size() - at - 12) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        const uint8_t* content = bytes.data() + at + 8;
        at += 12 + size_t{length};
        if (!header) {
            if (type != "IHDR" || length != 13) return std::nullopt;
            layout.width = png_u32(content);
            layout.height = png_u32(content + 4);
            layout.bit_depth = content[8];
            layout.color_type = content[9];
            const bool supported_type = layout.color_type == 0 || layout.color_type == 2 ||
                                        layout.color_type == 4 || layout.color_type == 6 ||
                                        (layout.color_type == 3 && layout.bit_depth == 8);
            if (layout.width == 0 || layout.height == 0 || !supported_type ||
                (layout.bit_depth != 8 && layout.bit_depth != 16) || content[10] != 0 || content[11] != 0 ||
                content[12] != 0)
                return std::nullopt;
            header = true;
        } else if (type == "IDAT") {
            layout.data.emplace_back(content, length);
        } else if (type == "IEND") {
            break;
        } else if (layout.color_type == 3 && type == "PLTE" && layout.palette.empty() &&
                   layout.data.empty()) {
            layout.palette = {content, length};
        } else if (layout.color_type == 3 && type == "tRNS" && layout.palette_alpha.empty() &&
                   !layout.palette.empty() && layout.data.empty()) {
            layout.palette_alpha = {content, length};
        } else if (type == "tRNS" || (type[0] & 0x20) == 0) {
            return std::nullopt;
        }
    }
    if (layout.data.empty()) return std::nullopt;
    if (layout.color_type == 3) {
        const size_t entries = layout.palette.size() / 3;
        if (entries == 0 || entries > 256 || layout.palette.size() % 3 != 0 ||
            layout.palette_alpha.size() > entries)
            return std::nullopt;
    }
    return layout;
}

enum RowFilter : uint8_t { kRowNone, kRowSub, kRowUp, kRowAverage, kRowPaeth, kRowFilterCount };

// An opaque byte (255) as `filter` leaves it, in the first row or not, in the
// first pixel or not: the neighbours outside the image are zero.
uint8_t filtered_opaque(uint8_t filter, bool first_row, bool first_pixel) {
    const int x = 255, a = first_pixel ? 0 : 255, b = first_row ? 0 : 255;
    const int c = first_row || first_pixel ? 0 : 255;
    switch (filter) {
        case kRowSub:
            return static_cast<uint8_t>(x - a);
        case kRowUp:
            return static_cast<uint8_t>(x - b);
        case kRowAverage:
            return static_cast<uint8_t>(x - ((a + b) >> 1));
        case kRowPaeth: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            return static_cast<uint8_t>(x - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        default:
            return static_cast<uint8_t>(x);
    }
}

// One filtered row of `width` pixels of `Channels` samples of `Bytes` bytes
// written as RGBA of the same sample size.
template <int Channels, int Bytes>
void widen_row(const uint8_t* row, uint8_t* out, uint32_t width, uint8_t first_alpha, uint8_t alpha) {
    constexpr int kSample = Bytes;
    if constexpr (Bytes == 1 && std::endian::native == std::endian::little) {
        // A pixel of 8-bit samples is one 32-bit store. The first pixel has an alpha of its own;
        // an RGB pixel before the last is read as four bytes, the fourth (the next pixel's red)
        // then replaced by the alpha.
        const auto pixel_at = [&](uint32_t x, uint32_t a) {
            const uint8_t* in = row + size_t{x} * Channels;
            if constexpr (Channels == 1) return in[0] * 0x010101u | a << 24;
            if constexpr (Channels == 2) return in[0] * 0x010101u | uint32_t{in[1]} << 24;
            uint32_t pixel = 0;
            std::memcpy(&pixel, in, 3);
            return pixel | a << 24;
        };
        if (width == 0) return;
        const uint32_t first = pixel_at(0, first_alpha);
        std::memcpy(out, &first, 4);
        const uint32_t opaque = uint32_t{alpha} << 24;
        uint32_t x = 1;
        if constexpr (Channels == 3)
            for (; x + 1 < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + size_t{x} * 3, 4);
                pixel = (pixel & 0xffffffu) | opaque;
                std::memcpy(out + size_t{x} * 4, &pixel, 4);
            }
        for (; x < width; ++x) {
            const uint32_t pixel = pixel_at(x, alpha);
            std::memcpy(out + size_t{x} * 4, &pixel, 4);
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x, row += Channels * kSample, out += 4 * kSample) {
        if constexpr (Channels <= 2) {
            for (int k = 0; k < 3; ++k) std::memcpy(out + k * kSample, row, kSample);
        } else {
            std::memcpy(out, row, 3 * kSample);
        }
        if constexpr (Channels == 2)
            std::memcpy(out + 3 * kSample, row + kSample, kSample);
        else
            std::memset(out + 3 * kSample, x == 0 ? first_alpha : alpha, kSample);
    }
}

using WidenRow = void (*)(const uint8_t*, uint8_t*, uint32_t, uint8_t, uint8_t);

WidenRow widen_row_for(uint32_t channels, uint32_t bytes) {
    static constexpr WidenRow k8[] = {widen_row<1, 1>, widen_row<2, 1>, widen_row<3, 1>};
    static constexpr WidenRow k16[] = {widen_row<1, 2>, widen_row<2, 2>, widen_row<3, 2>};
    return (bytes == 2 ? k16 : k8)[channels - 1];
}

libdeflate_decompressor* png_inflater() {
    struct Deleter {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Deleter> kept(libdeflate_alloc_decompressor());
    return kept.get();
}

uint8_t largest_byte(const uint8_t* bytes, size_t size) {
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    Bytes16 top = {};
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        Bytes16 next;
        std::memcpy(&next, bytes + i, 16);
        top = top > next ? top : next;
    }
    uint8_t largest = 0;
    for (int lane = 0; lane < 16; ++lane) largest = std::max(largest, top[lane]);
    for (; i < size; ++i) largest = std::max(largest, bytes[i]);
    return largest;
}

// A palette file's rows as RGBA rows for the writer, one at a time: a filter
// predicts each index from its neighbours' indices, so each row is
// unfiltered first, beside the row above, then its colours are looked up.
// An index outside the palette stops the writer (the codec alone decides
// those colours).
struct PaletteRows {
    const uint8_t* filtered;  // the inflated rows, each its filter byte and indices
    uint32_t width;
    size_t entries;
    uint8_t* indices;  // two rows of indices, the current one and the one above
    uint32_t colours[256];
};

PaletteRows palette_rows(const uint8_t* filtered, uint32_t width, const PngFileLayout& layout,
                         uint8_t* indices) {
    PaletteRows rows{.filtered = filtered,
                     .width = width,
                     .entries = layout.palette.size() / 3,
                     .indices = indices,
                     .colours = {}};
    for (size_t i = 0; i < rows.entries; ++i) {
        const uint8_t colour[4] = {layout.palette[3 * i], layout.palette[3 * i + 1],
                                   layout.palette[3 * i + 2],
                                   i < layout.palette_alpha.size() ? layout.palette_alpha[i] : uint8_t{255}};
        std::memcpy(&rows.colours[i], colour, 4);
    }
    // The row above the first is zeros.
    std::memset(indices, 0, width);
    return rows;
}

bool palette_row(void* context, uint32_t y, uint8_t* rgba) {
    const PaletteRows& rows = *static_cast<const PaletteRows*>(context);
    const uint32_t width = rows.width;
    uint8_t* row = rows.indices + size_t{(y + 1) % 2} * width;
    const uint8_t* above = rows.indices + size_t{y % 2} * width;
    const uint8_t* filtered = rows.filtered + size_t{y} * (width + 1);
    const uint8_t* in = filtered + 1;
    switch (filtered[0]) {
        case kRowSub:
            row[0] = in[0];
            for (uint32_t x = 1; x < width; ++x) row[x] = static_cast<uint8_t>(in[x] + row[x - 1]);
            break;
        case kRowUp:
            for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(in[x] + above[x]);
            break;
        case kRowAverage:
            row[0] = static_cast<uint8_t>(in[0] + (above[0] >> 1));
            for (uint32_t x = 1; x < width; ++x)
                row[x] = static_cast<uint8_t>(in[x] + ((row[x - 1] + above[x]) >> 1));
            break;
        case kRowPaeth:
            row[0] = static_cast<uint8_t>(in[0] + above[0]);
            for (uint32_t x = 1; x < width; ++x) {
                const int a = row[x - 1], b = above[x], c = above[x - 1];
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                row[x] = static_cast<uint8_t>(in[x] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
            break;
        default:
            std::memcpy(row, in, width);
    }
    // The largest index first, sixteen at a time, so that the look-up loop is a load and a
    // store per pixel.
    if (largest_byte(row, width) >= rows.entries) return false;
    for (uint32_t x = 0; x < width; ++x) std::memcpy(rgba + size_t{x} * 4, &rows.colours[row[x]], 4);
    return true;
}

thread_local PngScratch joined_data, inflated_rows, widened_rows, palette_indices;

// Trims the kept buffers however the re-encoding ends.
struct TrimWidenScratch {
    ~TrimWidenScratch() {
        joined_data.trim();
        inflated_rows.trim();
        widened_rows.trim();
        palette_indices.trim();
    }
};

// One inflated row of `Bpp`-byte pixels unfiltered beside the row above (zeros above the first).
template <uint32_t Bpp>
void unfilter_row(uint8_t filter, const uint8_t* in, const uint8_t* above, uint8_t* row, size_t size) {
    switch (filter) {
        case kRowSub:
            std::memcpy(row, in, std::min<size_t>(Bpp, size));
            for (size_t x = Bpp; x < size; ++x) row[x] = static_cast<uint8_t>(in[x] + row[x - Bpp]);
            break;
        case kRowUp:
            for (size_t x = 0; x < size; ++x) row[x] = static_cast<uint8_t>(in[x] + above[x]);
            break;
        case kRowAverage:
            for (size_t x = 0; x < std::min<size_t>(Bpp, size); ++x)
                row[x] = static_cast<uint8_t>(in[x] + (above[x] >> 1));
            for (size_t x = Bpp; x < size; ++x)
                row[x] = static_cast<uint8_t>(in[x] + ((row[x - Bpp] + above[x]) >> 1));
            break;
        case kRowPaeth: {
            // Pixel by pixel, the left and upper-left neighbours kept in registers: each channel's
            // chain runs through the pixel before it, not through memory.
            int left[Bpp], upper_left[Bpp];
            for (size_t j = 0; j < Bpp && j < size; ++j) {
                left[j] = row[j] = static_cast<uint8_t>(in[j] + above[j]);
                upper_left[j] = above[j];
            }
            for (size_t x = Bpp; x + Bpp <= size; x += Bpp)
#pragma GCC unroll 4
                for (size_t j = 0; j < Bpp; ++j) {
                    // The predictor nearest a + b − c, ties to a, then b, chosen without branches.
                    const int a = left[j], b = above[x + j], c = upper_left[j];
                    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - c - c);
                    const int ab = pb < pa ? b : a, nearest = pb < pa ? pb : pa;
                    const uint8_t value = static_cast<uint8_t>(in[x + j] + (pc < nearest ? c : ab));
                    row[x + j] = value;
                    left[j] = value;
                    upper_left[j] = b;
                }
            break;
        }
        default:
            std::memcpy(row, in, size);
    }
}

template <uint32_t Bpp>
void unfilter_rows(const uint8_t* rows, uint32_t height, size_t row_bytes, uint8_t* out,
                   const uint8_t* zeros) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* filtered = rows + size_t{y} * (row_bytes + 1);
        uint8_t* row = out + size_t{y} * row_bytes;
        unfilter_row<Bpp>(filtered[0], filtered + 1, y == 0 ? zeros : row - row_bytes, row, row_bytes);
    }
}

struct InflatedRows {
    std::span<const uint8_t> deflated;  // the image data's zlib stream, the IDAT chunks joined
    const uint8_t* rows;                // each row its filter byte and samples
    size_t used;                        // bytes of `deflated` the stream took
};

// The rows of `row_bytes` bytes each the layout's header promises, exactly those, each with a
// known filter; none otherwise (the codec then decides). Held in this thread's scratch buffers.
std::optional<InflatedRows> inflate_rows(const PngFileLayout& layout, size_t row_bytes) {
    std::span<const uint8_t> deflated = layout.data.front();
    if (layout.data.size() > 1) {
        size_t total = 0;
        for (std::span<const uint8_t> piece : layout.data) total += piece.size();
        uint8_t* joined = joined_data.take(total);
        size_t at = 0;
        for (std::span<const uint8_t> piece : layout.data) {
            std::memcpy(joined + at, piece.data(), piece.size());
            at += piece.size();
        }
        deflated = {joined, total};
    }
    const size_t rows_size = (row_bytes + 1) * layout.height;
    uint8_t* rows = inflated_rows.take(rows_size);
    libdeflate_decompressor* inflater = png_inflater();
    size_t used = 0;
    if (inflater == nullptr || libdeflate_zlib_decompress_ex(inflater, deflated.data(), deflated.size(), rows,
                                                             rows_size, &used, nullptr) != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    for (uint32_t y = 0; y < layout.height; ++y)
        if (rows[y * (row_bytes + 1)] >= kRowFilterCount) return std::nullopt;
    return InflatedRows{deflated, rows, used};
}

}  // namespace

std::optional<std::string> png_as_rgba(std::span<const uint8_t> png, uint32_t max_side,
                                       const ImageDecodeLimits& limits) {
    const std::optional<PngFileLayout> layout = read_png_layout(png);
    if (!layout) return std::nullopt;
    const uint32_t width = layout->width, height = layout->height;
    const uint32_t channels = layout->color_type == 0 || layout->color_type == 3 ? 1
                              : layout->color_type == 4                          ? 2
                              : layout->color_type == 2                          ? 3
                                                                                 : 4;
    const uint32_t sample = layout->bit_depth / 8;
    if (width > max_side || height > max_side || width > limits.max_width || height > limits.max_height ||
        uint64_t(width) * height * 4 * sample > limits.max_bytes)
        return std::nullopt;

    TrimWidenScratch trim;
    const size_t row_bytes = size_t{width} * channels * sample;
    const std::optional<InflatedRows> inflated = inflate_rows(*layout, row_bytes);
    if (!inflated) return std::nullopt;
    const std::span<const uint8_t> deflated = inflated->deflated;
    const uint8_t* rows = inflated->rows;
    const size_t used = inflated->used;

    if (layout->color_type == 3) {
        // Straight into the writer's rows: the colours of the whole image are never held.
        PaletteRows palette = palette_rows(rows, width, *layout, palette_indices.take(size_t{width} * 2));
        return encode_png_rows(width, height, 4, 1, PngCompression::Default, palette_row, &palette);
    }
    std::string out = start_png(width, height, layout->bit_depth, png_color_type(4));
    if (channels == 4) {
        // Already RGBA: the file's own compressed rows, without anything after their stream.
        finish_png_deflated(out, deflated.first(used));
        return out;
    }
    const size_t wide_row = size_t{width} * 4 * sample;
    uint8_t* wide = widened_rows.take((wide_row + 1) * height);
    const WidenRow widen = widen_row_for(channels, sample);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + y * (row_bytes + 1);
        uint8_t* into = wide + y * (wide_row + 1);
        const uint8_t filter = row[0];
        into[0] = filter;
        widen(row + 1, into + 1, width, filtered_opaque(filter, y == 0, true),
              filtered_opaque(filter, y == 0, false));
    }
    finish_png(out, {wide, (wide_row + 1) * height}, 4 * sample, wide_row + 1);
    return out;
}

std::optional<Image> decode_png_8bit(std::span<const uint8_t> png, const ImageDecodeLimits& limits) {
    const std::optional<PngFileLayout> layout = read_png_layout(png);
    if (!layout || layout->bit_depth != 8 || layout->color_type == 3) return std::nullopt;
    const uint32_t channels = layout->color_type == 0   ? 1
                              : layout->color_type == 4 ? 2
                              : layout->color_type == 2 ? 3
                                                        : 4;
    static constexpr PixelFormat kFormats[] = {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8,
                                               PixelFormat::R8G8B8A8};
    if (layout->width > limits.max_width || layout->height > limits.max_height ||
        uint64_t(layout->width) * layout->height * channels > limits.max_bytes)
        return std::nullopt;
    TrimWidenScratch trim;
    const size_t row_bytes = size_t{layout->width} * channels;
    const std::optional<InflatedRows> inflated = inflate_rows(*layout, row_bytes);
    if (!inflated) return std::nullopt;
    Image image{.width = layout->width, .height = layout->height, .format = kFormats[channels - 1]};
    image.pixels.resize(row_bytes * layout->height);
    const std::vector<uint8_t> zeros(row_bytes);
    const auto unfilter = channels == 1   ? unfilter_rows<1>
                          : channels == 2 ? unfilter_rows<2>
                          : channels == 3 ? unfilter_rows<3>
                                          : unfilter_rows<4>;
    unfilter(inflated->rows, layout->height, row_bytes, image.pixels.data(), zeros.data());
    return image;
}

}  // namespace zerel
