// PNG chunks: the header, IDAT data cut into chunks, the end.
#include "core/image/png_stream.h"

#include "core/image/png_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace zerel {

namespace {

// Builds a PNG file in a string: start_png lays down the signature and header, then one of the two
// finish functions appends the image data and the closing chunk. finish_png compresses filtered
// rows into a per-thread buffer and passes the stream to finish_png_deflated, which also accepts
// one compressed elsewhere.
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// Image data is cut into IDAT chunks of this size.
constexpr size_t kIdatBytes = 64 * 1024;

void put_u32(std::string& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

void put_chunk(std::string& out, const char (&type)[5], const uint8_t* data, size_t size) {
    put_u32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    // The checksum covers the type and content but not the length, so `start` is taken after the
    // length is written. It is an offset because appending may move the string's bytes.
    put_u32(out, libdeflate_crc32(0, out.data() + start, size + 4));
}

thread_local PngScratch deflated_scratch;

}  // namespace

uint8_t png_color_type(uint32_t channels) {
    switch (channels) {
        case 1:
            return 0;  // grey
        case 2:
            return 4;  // grey and alpha
        case 3:
            return 2;  // RGB
        default:
            return 6;  // RGBA
    }
}

std::string start_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type) {
    std::string out(kPngSignature);
    uint8_t header[13];
    const uint32_t big_width = __builtin_bswap32(width), big_height = __builtin_bswap32(height);
    std::memcpy(header, &big_width, 4);
    std::memcpy(header + 4, &big_height, 4);
    header[8] = bit_depth;
    header[9] = color_type;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, not interlaced
    put_chunk(out, "IHDR", header, sizeof(header));
    return out;
}

void finish_png_deflated(std::string& out, std::span<const uint8_t> deflated) {
    // Each chunk adds 12 bytes of length, type and checksum. For 150000 bytes, 150000 / 65536 + 2
    // = 4 covers three IDAT chunks and IEND.
    out.reserve(out.size() + deflated.size() + (deflated.size() / kIdatBytes + 2) * 12);
    for (size_t at = 0; at < deflated.size(); at += kIdatBytes)
        put_chunk(out, "IDAT", deflated.data() + at, std::min(kIdatBytes, deflated.size() - at));
    put_chunk(out, "IEND", nullptr, 0);
}

void finish_png(std::string& out, std::span<const uint8_t> filtered, size_t pixel_bytes, size_t row_stride) {
    // png_deflate is given no capacity, so the buffer must hold its worst case.
    uint8_t* deflated = deflated_scratch.take(png_deflate_bound(filtered.size()));
    const size_t size = png_deflate(filtered, pixel_bytes, row_stride, deflated);
    finish_png_deflated(out, {deflated, size});
    // Trimming may free `deflated`, so it waits until the chunks are copied out.
    deflated_scratch.trim();
}

}  // namespace zerel
