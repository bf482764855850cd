// Images as 8-bit RGBA through the decoder of image.h, for particle sprites:
// only PNG, JPEG, WebP, TGA and BMP are taken, a file must carry the
// signature of the format its extension names, and the size and working
// memory are checked from the header before any pixel is decoded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/image/image.h"
#include "core/result.h"

namespace zerel {

struct ImageInfo {
    ImageFileFormat format = ImageFileFormat::Png;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Rows from the top, four bytes per pixel.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The format the leading bytes name, else the one the extension (without the
// dot, any letter case) names. Formats not taken here are errors.
Result<ImageFileFormat> detect_image_format(std::string_view bytes, std::string_view extension);

// Format, width and height from the header alone, checked against `limits`,
// whose `max_bytes` bounds the working memory: the pixels in the file's own
// layout or their 8-bit RGBA form, whichever is larger.
Result<ImageInfo> read_image_info(std::string_view bytes, std::string_view extension,
                                  const ImageDecodeLimits& limits);

// The whole image as 8-bit RGBA, after the same header checks.
Result<RgbaImage> decode_image_rgba(std::string_view bytes, std::string_view extension,
                                    const ImageDecodeLimits& limits);

}  // namespace zerel
