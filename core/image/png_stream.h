// The PNG container shared by the writer and the re-encoder of PNG files:
// signature and header, image data deflated into IDAT chunks, and the
// buffers kept per thread between images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/image/image.h"
#include "core/result.h"

namespace zerel {

// PNG colour type of an image with 1 to 4 channels (grey, grey-alpha, RGB, RGBA).
uint8_t png_color_type(uint32_t channels);

// The signature and the header of a non-interlaced image.
std::string start_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type);

// Deflates the filtered rows (png_deflate, with the distances to the pixel
// to the left and the row above) and appends them as IDAT chunks, then the
// IEND chunk.
void finish_png(std::string& out, std::span<const uint8_t> filtered, size_t pixel_bytes, size_t row_stride);

// Writes row `y` of the image (top first, each row once, in order) as the PNG holds its
// samples (16-bit ones big-endian) into `row`; false stops the encoding.
using PngRowSource = bool (*)(void* context, uint32_t y, uint8_t* row);

// The PNG of width × height pixels of `channels` samples of `channel_bytes` bytes (1 or 2)
// whose rows `source` writes, filtered and deflated as encode_png does; empty when the source
// stops.
std::optional<std::string> encode_png_rows(uint32_t width, uint32_t height, uint32_t channels,
                                           uint32_t channel_bytes, PngCompression compression,
                                           PngRowSource source, void* context);

// Appends an already deflated zlib stream as IDAT chunks, then the IEND chunk.
void finish_png_deflated(std::string& out, std::span<const uint8_t> deflated);

// Uninitialised bytes for one image, kept for the next one up to 16 MiB: a
// fresh buffer of a texture's size costs a page fault and a clear for every
// page it touches.
class PngScratch {
public:
    uint8_t* take(size_t size) {
        if (size > kept_size_) {
            kept_ = std::make_unique_for_overwrite<uint8_t[]>(size);
            kept_size_ = size;
        }
        return kept_.get();
    }
    // Lets go of a buffer larger than is worth keeping.
    void trim() {
        if (kept_size_ > kKeptBytes) {
            kept_.reset();
            kept_size_ = 0;
        }
    }

private:
    static constexpr size_t kKeptBytes = 16 << 20;
    std::unique_ptr<uint8_t[]> kept_;
    size_t kept_size_ = 0;
};

}  // namespace zerel
