// The 8-bit RGBA entry: every taken format decodes to the pixels its encoder
// was given, the format comes from the bytes before the extension, and the
// caller's limits are enforced from the header.
#include <gtest/gtest.h>

#include <cstring>

#include "core/image/image_decoder.h"
#include "core/tests/image_fixtures.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::encode_image;
using testing::gradient_pixels;
using testing::message_of;
using testing::TestImage;

// Images are encoded in memory and passed to both the header reader and the full decoder, whose
// results are compared with known pixels, format names or exact error texts. Both entries take the
// bytes, an extension used as a hint, and limits, and the limit cases require the same answer from
// each. These shared limits allow 8192 pixels a side and 64 MiB of decoding memory, so tests about
// other matters stay clear of them. A full 8192x8192 RGBA image would need 256 MiB, so the byte
// limit can refuse an image whose sides are both allowed.
constexpr ImageDecodeLimits kRoomy{8192, 8192, 64 * 1024 * 1024};

TEST(ImageDecoder, DecodesEveryFormatToRgba) {
    const struct {
        TestImage kind;
        const char* extension;
        ImageFileFormat format;
        // False for JPEG, which is lossy: its size, format and buffer length are checked, but its
        // pixels are not compared.
        bool exact;
    } cases[] = {
        {TestImage::Png, "png", ImageFileFormat::Png, true},
        {TestImage::Bmp, "bmp", ImageFileFormat::Bmp, true},
        {TestImage::Tga, "tga", ImageFileFormat::Tga, true},
        {TestImage::Jpeg, "jpg", ImageFileFormat::Jpeg, false},
        {TestImage::WebP, "webp", ImageFileFormat::Webp, true},
    };
    for (const auto& c : cases) {
        // Unequal sides expose a swap of width and height, which a square image would hide.
        const std::string bytes = encode_image(c.kind, 19, 7);
        Result<ImageInfo> info = read_image_info(bytes, c.extension, kRoomy);
        ASSERT_TRUE(info.ok()) << c.extension << ": " << info.error().one_line();
        EXPECT_EQ(info->format, c.format) << c.extension;
        EXPECT_EQ(info->width, 19u);
        EXPECT_EQ(info->height, 7u);
        Result<RgbaImage> image = decode_image_rgba(bytes, c.extension, kRoomy);
        ASSERT_TRUE(image.ok()) << c.extension << ": " << image.error().one_line();
        EXPECT_EQ(image->width, 19u);
        EXPECT_EQ(image->height, 7u);
        ASSERT_EQ(image->pixels.size(), 19u * 7 * 4);
        if (c.exact) {
            EXPECT_EQ(image->pixels, gradient_pixels(19, 7)) << c.extension;
        }
    }
}

TEST(ImageDecoder, FormatFromBytesThenExtension) {
    // A valid PNG keeps its format under a wrong or empty extension, because its signature
    // decides. TGA has no leading signature, so the extension has to name it, and the upper-case
    // entry shows that case does not matter. GIF and PNM are recognised by their first bytes and
    // refused by name, whatever the extension claims. The last entry keeps 20 bytes: the 8-byte
    // signature, the 4-byte chunk length, the 4-byte chunk type and the width, but no height.
    const std::string png = encode_image(TestImage::Png, 2, 2);
    const struct {
        std::string bytes;
        const char* extension;
        std::string expected;
    } cases[] = {
        {png, "jpg", "PNG"},
        {png, "", "PNG"},
        {encode_image(TestImage::Tga, 2, 2), "TGA", "TGA"},
        {encode_image(TestImage::Tga, 2, 2), "png", "Invalid PNG image: missing signature"},
        {encode_image(TestImage::WebP, 2, 2), "bmp", "WebP"},
        {"GIF89a and the rest", "png", "Unsupported image format GIF"},
        {"P6 3 3 255", "tga", "Unsupported image format PNM"},
        {"plain text", "txt", "Unrecognised image format"},
        {"plain text", "bmp", "Invalid BMP image: missing signature"},
        {"plain text", "tga", "Invalid TGA image: unknown image type"},
        {"", "png", "Invalid PNG image: missing signature"},
        {png.substr(0, 20), "png", "Invalid PNG image: unknown image type"},
    };
    for (const auto& c : cases) {
        Result<ImageInfo> info = read_image_info(c.bytes, c.extension, kRoomy);
        // Success and failure fold into one string, so a single column can expect either a format
        // name or an error.
        EXPECT_EQ(info.ok() ? std::string(image_format_name(info->format)) : info.error().one_line(),
                  c.expected)
            << c.bytes.substr(0, 12);
    }
}

// Limits are inclusive: 16x16 RGBA needs 16 * 16 * 4 = 1024 bytes, which passes at 1024 and fails
// at 1023. Each side is checked by itself, since 1x9 needs only 36 bytes and still fails an 8x8
// limit.
TEST(ImageDecoder, LimitsComeFromTheHeader) {
    const struct {
        TestImage kind;
        int w, h;
        ImageDecodeLimits limits;
        std::string expected;
    } cases[] = {
        {TestImage::Png, 8193, 1, kRoomy, "Image of 8193x1 pixels exceeds the 8192x8192 limit"},
        {TestImage::Png, 1, 9, {8, 8, 1024}, "Image of 1x9 pixels exceeds the 8x8 limit"},
        {TestImage::Png, 16, 16, {64, 64, 1024}, "ok"},
        {TestImage::Png,
         16,
         16,
         {64, 64, 1023},
         "Decoding the 16x16 image needs 1024 bytes, more than the 1023 byte limit"},
        {TestImage::WebP,
         16,
         16,
         {64, 64, 1023},
         "Decoding the 16x16 image needs 1024 bytes, more than the 1023 byte limit"},
    };
    for (const auto& c : cases) {
        const std::string bytes = encode_image(c.kind, c.w, c.h);
        // The empty extension leaves the format to the bytes alone, which works here because PNG
        // and WebP both carry signatures. A call that succeeds is expected to read as "ok".
        EXPECT_EQ(message_of(read_image_info(bytes, "", c.limits)), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(message_of(decode_image_rgba(bytes, "", c.limits)), c.expected) << c.w << "x" << c.h;
    }
}

// Grey is spread over red, green and blue, a missing alpha is opaque, and
// 16-bit channels keep their high byte; the working memory counts the file's
// own 16-bit layout when it is larger than RGBA.
TEST(ImageDecoder, EveryPixelFormatBecomesRgba8) {
    // Copies 16-bit samples into the byte vector an Image holds, two bytes each in the host's byte
    // order.
    const auto wide = [](std::vector<uint16_t> values) {
        std::vector<uint8_t> bytes(values.size() * 2);
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    const struct {
        PixelFormat format;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> rgba;
    } cases[] = {
        {PixelFormat::R8, {0x40}, {0x40, 0x40, 0x40, 0xFF}},
        {PixelFormat::R8G8, {0x40, 0x80}, {0x40, 0x40, 0x40, 0x80}},
        {PixelFormat::R8G8B8, {1, 2, 3}, {1, 2, 3, 0xFF}},
        {PixelFormat::R16, wide({0xABCD}), {0xAB, 0xAB, 0xAB, 0xFF}},
        {PixelFormat::R16G16B16A16, wide({0x1234, 0x5678, 0x9ABC, 0xDEF0}), {0x12, 0x56, 0x9A, 0xDE}},
    };
    for (const auto& c : cases) {
        // The pixel goes through a real PNG, so the decoder meets the file's own channel count and
        // depth. With R8G8 the second channel is alpha, so {0x40, 0x80} becomes grey 0x40 with
        // alpha 0x80.
        const std::string png = encode_png(Image{1, 1, c.format, c.pixel}).value();
        Result<RgbaImage> image = decode_image_rgba(png, "png", kRoomy);
        ASSERT_TRUE(image.ok()) << int(c.format) << ": " << image.error().one_line();
        EXPECT_EQ(image->pixels, c.rgba) << int(c.format);
    }

    // Four 16-bit channels take 16 * 16 * 8 = 2048 bytes, twice the 1024 of the RGBA result. A
    // limit of 2047 would hold the result but not the file's own layout, so the decode is refused.
    const std::string deep =
        encode_png(Image{16, 16, PixelFormat::R16G16B16A16, std::vector<uint8_t>(16 * 16 * 8, 0x11)}).value();
    EXPECT_EQ(message_of(decode_image_rgba(deep, "png", {64, 64, 2047})),
              "Decoding the 16x16 image needs 2048 bytes, more than the 2047 byte limit");
}

TEST(ImageDecoder, CorruptPixelDataIsAnError) {
    std::string png = encode_image(TestImage::Png, 32, 32);
    png.resize(png.size() / 2);  // the header survives, the pixels do not
    EXPECT_TRUE(read_image_info(png, "png", kRoomy).ok());
    Result<RgbaImage> image = decode_image_rgba(png, "png", kRoomy);
    ASSERT_FALSE(image.ok());
    // Calling rfind with position 0 tests for a prefix, leaving the rest of the message free to
    // vary.
    EXPECT_EQ(image.error().message().rfind("Invalid PNG image: ", 0), 0u) << image.error().message();

    std::string webp = encode_image(TestImage::WebP, 32, 32);
    // Dropping the last 8 bytes leaves the RIFF header declaring more data than remains. Only
    // failure is required here, not a particular message.
    webp.resize(webp.size() - 8);
    EXPECT_FALSE(decode_image_rgba(webp, "webp", kRoomy).ok());
}

}  // namespace
}  // namespace zerel
