// Fuzzes the 8-bit PNG decoder against stb_image: any input ends in pixels or in none (stb then
// decides), never a crash; pixels it gives have the header's size and equal stb's where stb reads
// the file too.
#include <stb/stb_image.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zerel;
    const ImageDecodeLimits limits{1024, 1024, 16u << 20};
    std::optional<Image> decoded = decode_png_8bit(std::span<const uint8_t>(data, size), limits);
    if (!decoded) return 0;
    const size_t channels = channel_count(decoded->format);
    if (decoded->width == 0 || decoded->height == 0 || decoded->width > limits.max_width ||
        decoded->height > limits.max_height ||
        decoded->pixels.size() != size_t(decoded->width) * decoded->height * channels)
        __builtin_trap();
    int width = 0, height = 0, file_channels = 0;
    stbi_uc* theirs = stbi_load_from_memory(data, int(size), &width, &height, &file_channels, int(channels));
    if (!theirs) return 0;
    const bool same = uint32_t(width) == decoded->width && uint32_t(height) == decoded->height &&
                      std::memcmp(theirs, decoded->pixels.data(), decoded->pixels.size()) == 0;
    stbi_image_free(theirs);
    if (!same) __builtin_trap();
    return 0;
}
