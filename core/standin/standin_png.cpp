// PNG encoding of stand-in atlases through stb_image_write.
#include "core/standin/standin_png.h"

#include <limits>

#include <stb_image_write.h>

namespace zerel {

namespace {

// Appends, since the encoder may hand over its output in pieces; `context` is the std::string that
// encode_rgba8_png passes in.
void append_png_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

Result<std::string> encode_rgba8_png(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
    // Keeps width * 4, the row stride in bytes, within an int, which is what the encoder takes.
    constexpr uint32_t kLargestSide = std::numeric_limits<int>::max() / 4;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
        pixels.size() != static_cast<size_t>(width) * height * 4) {
        return make_error("PNG image of {} x {} texels does not match its {} bytes", width, height,
                          pixels.size());
    }
    std::string png;
    const int row_bytes = static_cast<int>(width) * 4;
    if (stbi_write_png_to_func(append_png_bytes, &png, static_cast<int>(width), static_cast<int>(height), 4,
                               pixels.data(), row_bytes) == 0) {
        return make_error("PNG encoding failed");
    }
    return png;
}

}  // namespace zerel
