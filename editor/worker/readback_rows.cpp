// Row pitch of read-backs and the image taken out of a padded copy.
#include "editor/worker/readback_rows.h"

#include <cstring>

namespace zerel::editor {

uint32_t padded_bytes_per_row(uint32_t width) {
    // Widened to 64 bits before multiplying, so a large width cannot overflow here. A width of 100
    // gives 400 bytes and a pitch of 512.
    const uint64_t row = uint64_t(width) * 4;
    return uint32_t((row + kReadbackRowAlignment - 1) / kReadbackRowAlignment * kReadbackRowAlignment);
}

Result<Image> unpad_rows(std::span<const std::byte> bytes, uint32_t width, uint32_t height,
                         uint32_t bytes_per_row) {
    const size_t row = size_t(width) * 4;
    // The last row must be padded too: 100×2 pixels at pitch 512 need 1024 bytes.
    if (bytes_per_row < row || bytes.size() < size_t(bytes_per_row) * height)
        return Error("The read-back holds fewer rows than the image");
    Image image{width, height, PixelFormat::R8G8B8A8, std::vector<uint8_t>(row * height)};
    // Copies only the pixel bytes, skipping each row's padding.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + row * y, bytes.data() + size_t(bytes_per_row) * y, row);
    return image;
}

}  // namespace zerel::editor
