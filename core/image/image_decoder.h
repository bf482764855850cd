// The one image decoder: PNG, JPEG, WebP, TGA and BMP to 8-bit RGBA, with the
// limits each caller gives (particle sprites and imported textures differ).
// The format comes from the leading bytes, else from the file extension, and
// the size is read from the header and checked before any pixel is decoded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

enum class ImageFormat : uint8_t { Png, Jpeg, WebP, Tga, Bmp };

struct ImageLimits {
    uint32_t max_width = 0;
    uint32_t max_height = 0;
    // The largest buffer a decode may hold: the pixels in the file's own
    // layout, or their 8-bit RGBA form, whichever is larger.
    uint64_t max_working_memory = 0;
};

struct ImageInfo {
    ImageFormat format = ImageFormat::Png;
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
// dot, any letter case) names. Formats the decoder does not take are errors.
Result<ImageFormat> detect_image_format(std::string_view bytes, std::string_view extension);

// Format, width and height from the header alone, checked against `limits`.
Result<ImageInfo> read_image_info(std::string_view bytes, std::string_view extension,
                                  const ImageLimits& limits);

// The whole image as 8-bit RGBA, after the same header checks.
Result<RgbaImage> decode_image_rgba(std::string_view bytes, std::string_view extension,
                                    const ImageLimits& limits);

}  // namespace zerel
