// The image decoder entry: formats by signature or by name, the size limit
// read from the header, 16-bit PNG kept, PNG encoding round trips.
#include <gtest/gtest.h>

#include <cstring>

#include "core/image/image.h"

namespace zerel {
namespace {

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Image gradient(uint32_t width, uint32_t height, PixelFormat format) {
    Image image{.width = width, .height = height, .format = format, .pixels = {}};
    image.pixels.resize(std::size_t(width) * height * channel_count(format) * bytes_per_channel(format));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
    return image;
}

// An uncompressed true-colour TGA: it has no signature.
std::string tga(uint16_t width, uint16_t height) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    std::memcpy(&bytes[12], &width, 2);
    std::memcpy(&bytes[14], &height, 2);
    bytes[16] = 24;
    bytes.append(std::size_t(width) * height * 3, '\x40');
    return bytes;
}

TEST(Image, PngRoundTripsInItsOwnFormat) {
    for (PixelFormat format : {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8A8, PixelFormat::R16,
                               PixelFormat::R16G16B16A16}) {
        const Image image = gradient(5, 3, format);
        const auto png = encode_png(image);
        ASSERT_TRUE(png.ok());
        const auto decoded = decode_image(bytes_of(*png), std::nullopt, kImageFileLimits);
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, image) << static_cast<int>(format);
    }
}

TEST(Image, FormatBySignatureThenByName) {
    const std::string png = encode_png(gradient(2, 2, PixelFormat::R8G8B8)).value();
    EXPECT_TRUE(decode_image(bytes_of(png), ImageFileFormat::Jpeg, kImageFileLimits).ok());
    EXPECT_TRUE(decode_image(bytes_of(tga(3, 2)), ImageFileFormat::Tga, kImageFileLimits).ok());
    EXPECT_FALSE(decode_image(bytes_of(tga(3, 2)), ImageFileFormat::Png, kImageFileLimits).ok());
    EXPECT_EQ(decode_image(bytes_of(tga(3, 2)), std::nullopt, kImageFileLimits).error().message(),
              "Unknown image format");
}

TEST(Image, SizeIsCheckedFromTheHeader) {
    // The header claims 8193 × 16; the pixel data is missing altogether.
    std::string wide = encode_png(gradient(8192, 16, PixelFormat::R8)).value();
    EXPECT_TRUE(decode_image(bytes_of(wide), std::nullopt, kImageFileLimits).ok());
    const uint32_t width = __builtin_bswap32(8193);
    std::memcpy(&wide[16], &width, 4);
    const auto refused = decode_image(bytes_of(wide), std::nullopt, kImageFileLimits);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Image of 8193 × 16 pixels exceeds the limit of 8192 × 8192");
    const auto memory =
        decode_image(bytes_of(tga(64, 64)), ImageFileFormat::Tga, ImageDecodeLimits{.max_bytes = 1000});
    ASSERT_FALSE(memory.ok());
}

TEST(Image, ResizeKeepsTheFormat) {
    const Image small = resize_image(gradient(8, 4, PixelFormat::R16G16B16), 4, 2);
    EXPECT_EQ(small.format, PixelFormat::R16G16B16);
    EXPECT_EQ(small.pixels.size(), 4u * 2 * 3 * 2);
}

}  // namespace
}  // namespace zerel
