// The image decoder entry: formats by signature or by name, the size limit
// read from the header, 16-bit PNG kept, PNG encoding round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/tests/image_fixtures.h"

#include <zlib.h>

namespace zerel {
namespace {

using testing::bytes_of;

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

// Smooth on the left, noise on the right, a hard step half way down: rows
// where None, Sub, Up, Average and Paeth each win somewhere.
Image mixed(uint32_t width, uint32_t height, PixelFormat format) {
    Image image{.width = width, .height = height, .format = format, .pixels = {}};
    const std::size_t row = std::size_t(width) * channel_count(format) * bytes_per_channel(format);
    image.pixels.resize(row * height);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row; ++i) {
            seed = seed * 1103515245u + 12345u;
            const bool noisy = i >= row / 2;
            image.pixels[y * row + i] =
                noisy ? static_cast<uint8_t>(seed >> 16)
                      : static_cast<uint8_t>(i / 3 + y * 2 + (y >= height / 2 ? 90 : 0));
        }
    }
    return image;
}

uint32_t big_endian(const std::string& bytes, std::size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return __builtin_bswap32(value);
}

// Walks the chunks checking each CRC with zlib, inflates the IDAT data and
// returns each row's filter byte; empty when the file is malformed.
std::vector<uint8_t> png_row_filters(const std::string& png, std::size_t row_bytes, uint32_t height) {
    std::string data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t size = big_endian(png, at);
        if (at + 12 + size > png.size()) return {};
        const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        if (crc32(0, typed, size + 4) != big_endian(png, at + 8 + size)) return {};
        if (png.compare(at + 4, 4, "IDAT") == 0) data.append(png, at + 8, size);
        at += 12 + size;
    }
    std::string raw((row_bytes + 1) * height, '\0');
    uLongf raw_size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                   reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK ||
        raw_size != raw.size())
        return {};
    std::vector<uint8_t> filters;
    for (uint32_t y = 0; y < height; ++y) filters.push_back(static_cast<uint8_t>(raw[y * (row_bytes + 1)]));
    return filters;
}

// Widths around the eight-byte steps of the row filters and past the
// 2,048-byte run after which their sums are widened; every pixel format.
TEST(Image, PngWriterRoundTripsEveryFormatAndWidth) {
    const PixelFormat formats[] = {PixelFormat::R8,        PixelFormat::R8G8,        PixelFormat::R8G8B8,
                                   PixelFormat::R8G8B8A8,  PixelFormat::R16,         PixelFormat::R16G16,
                                   PixelFormat::R16G16B16, PixelFormat::R16G16B16A16};
    const uint32_t widths[] = {1, 2, 7, 9, 33, 700};
    for (PngCompression compression : {PngCompression::Default, PngCompression::Fastest}) {
        for (PixelFormat format : formats) {
            for (uint32_t width : widths) {
                const Image image = mixed(width, 12, format);
                const auto png = encode_png(image, compression);
                ASSERT_TRUE(png.ok());
                const std::string where =
                    fmt::format("format {} width {} compression {}", static_cast<int>(format), width,
                                static_cast<int>(compression));
                const auto decoded = decode_image(bytes_of(*png), std::nullopt, kImageFileLimits);
                ASSERT_TRUE(decoded.ok()) << where << ": " << decoded.error().one_line();
                EXPECT_EQ(*decoded, image) << where;
                const std::size_t row =
                    std::size_t(width) * channel_count(format) * bytes_per_channel(format);
                const std::vector<uint8_t> filters = png_row_filters(*png, row, image.height);
                ASSERT_EQ(filters.size(), image.height) << where;
                for (uint8_t filter : filters) {
                    EXPECT_LE(filter, 4) << where;
                    // The fast full-matching setting never leaves a row unfiltered.
                    if (compression == PngCompression::Fastest) {
                        EXPECT_NE(filter, 0) << where;
                    }
                }
            }
        }
    }
}

// The writer keeps its buffers per thread between images: an image larger
// than it keeps, then smaller ones, each read back whole (the large one spans
// many IDAT chunks).
TEST(Image, PngWriterReusesItsBuffersAcrossSizes) {
    const Image images[] = {mixed(2400, 1800, PixelFormat::R8G8B8A8), mixed(3, 5, PixelFormat::R8G8B8),
                            mixed(300, 40, PixelFormat::R16G16B16A16), mixed(1, 1, PixelFormat::R8)};
    for (const Image& image : images) {
        const auto png = encode_png(image);
        ASSERT_TRUE(png.ok());
        const auto decoded = decode_image(bytes_of(*png), std::nullopt, kImageFileLimits);
        ASSERT_TRUE(decoded.ok()) << image.width << " × " << image.height << ": "
                                  << decoded.error().one_line();
        EXPECT_EQ(*decoded, image) << image.width << " × " << image.height;
        EXPECT_EQ(png_row_filters(*png, image.pixels.size() / image.height, image.height).size(),
                  image.height);
    }
}

TEST(Image, PngWriterPicksEachRowsFilter) {
    // A row of zeros: every filter gives zeros and the lowest, None, wins. A
    // ramp: Sub (Paeth ties and loses). The ramp plus one: Up (Paeth ties).
    Image image{.width = 64, .height = 3, .format = PixelFormat::R8, .pixels = {}};
    for (uint32_t x = 0; x < 64; ++x) image.pixels.push_back(0);
    for (uint32_t x = 0; x < 64; ++x) image.pixels.push_back(static_cast<uint8_t>(x * 3));
    for (uint32_t x = 0; x < 64; ++x) image.pixels.push_back(static_cast<uint8_t>(x * 3 + 1));
    const std::string png = encode_png(image).value();
    EXPECT_EQ(png_row_filters(png, 64, 3), (std::vector<uint8_t>{0, 1, 2}));
}

TEST(Image, FormatBySignatureThenByName) {
    const std::string png = encode_png(gradient(2, 2, PixelFormat::R8G8B8)).value();
    EXPECT_TRUE(decode_image(bytes_of(png), ImageFileFormat::Jpeg, kImageFileLimits).ok());
    EXPECT_TRUE(decode_image(bytes_of(tga(3, 2)), ImageFileFormat::Tga, kImageFileLimits).ok());
    EXPECT_FALSE(decode_image(bytes_of(tga(3, 2)), ImageFileFormat::Png, kImageFileLimits).ok());
    EXPECT_EQ(decode_image(bytes_of(tga(3, 2)), std::nullopt, kImageFileLimits).error().message(),
              "Unknown image format");
}

// A PNG cut anywhere past its signature fails with a reason, never an empty one.
TEST(Image, CutPngsSayWhy) {
    const std::string png = encode_png(gradient(16, 16, PixelFormat::R8G8B8A8)).value();
    for (size_t length : {size_t{9}, size_t{33}, size_t{45}, png.size() / 2, png.size() - 13}) {
        const Result<Image> decoded =
            decode_image(bytes_of(png.substr(0, length)), std::nullopt, kImageFileLimits);
        ASSERT_FALSE(decoded.ok()) << length;
        const std::string message = decoded.error().message();
        EXPECT_TRUE(message.starts_with("Cannot decode image: ")) << message;
        EXPECT_GT(message.size(), std::string("Cannot decode image: ").size()) << length;
    }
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

// Shrink ratios that stb_image_resize's coefficient check refused, odd sides, one-pixel sides and an
// enlargement: a solid picture of each channel width stays that colour at its new size, and a ramp
// keeps its ends in order.
TEST(Image, ResizeHoldsForEveryRatio) {
    struct Case {
        uint32_t width, height, to_width, to_height;
    };
    const Case cases[] = {{1254, 8, 1024, 8}, {1500, 3, 1024, 2}, {2500, 2, 2048, 2}, {3000, 5, 2048, 3},
                          {2500, 1, 1024, 1}, {3001, 7, 2048, 5}, {1, 5000, 1, 2048}, {9, 9, 1, 1},
                          {7, 1, 3, 1},       {3, 2, 10, 5},      {1, 1, 4, 4}};
    const PixelFormat formats[] = {PixelFormat::R8G8B8A8, PixelFormat::R16G16B16A16, PixelFormat::Rgba32F};
    for (const Case& c : cases)
        for (const PixelFormat format : formats) {
            SCOPED_TRACE(fmt::format("{}x{} to {}x{}, {} bytes a channel", c.width, c.height, c.to_width,
                                     c.to_height, bytes_per_channel(format)));
            Image solid{.width = c.width, .height = c.height, .format = format, .pixels = {}};
            const size_t channel_bytes = bytes_per_channel(format);
            solid.pixels.resize(size_t{c.width} * c.height * 4 * channel_bytes);
            std::vector<uint8_t> texel(4 * channel_bytes);
            for (size_t k = 0; k < 4; ++k) {
                if (channel_bytes == 1) texel[k] = uint8_t(40 + 50 * k);
                if (channel_bytes == 2) {
                    const uint16_t v = uint16_t(1000 + 9000 * k);
                    std::memcpy(&texel[2 * k], &v, 2);
                }
                if (channel_bytes == 4) {
                    const float v = 0.25f + 3.5f * float(k);
                    std::memcpy(&texel[4 * k], &v, 4);
                }
            }
            for (size_t i = 0; i < solid.pixels.size(); i += texel.size())
                std::memcpy(&solid.pixels[i], texel.data(), texel.size());
            const Image out = resize_image(solid, c.to_width, c.to_height);
            ASSERT_EQ(out.pixels.size(), size_t{c.to_width} * c.to_height * texel.size());
            for (size_t i = 0; i < out.pixels.size(); i += texel.size()) {
                if (channel_bytes == 4) {
                    float got[4], want[4];
                    std::memcpy(got, &out.pixels[i], 16);
                    std::memcpy(want, texel.data(), 16);
                    for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[k], want[k], 1e-4f) << "texel " << i / 16;
                } else {
                    ASSERT_EQ(0, std::memcmp(&out.pixels[i], texel.data(), texel.size()))
                        << "texel " << i / texel.size();
                }
            }
        }
    // A grey ramp across 1254 columns shrunk to 1024: the ends stay near black and white, in order.
    Image ramp{.width = 1254, .height = 1, .format = PixelFormat::R8, .pixels = std::vector<uint8_t>(1254)};
    for (uint32_t x = 0; x < 1254; ++x) ramp.pixels[x] = uint8_t(x * 255 / 1253);
    const Image shrunk = resize_image(ramp, 1024, 1);
    EXPECT_LE(shrunk.pixels.front(), 1);
    EXPECT_GE(shrunk.pixels.back(), 254);
    EXPECT_TRUE(std::is_sorted(shrunk.pixels.begin(), shrunk.pixels.end()));
}

}  // namespace
}  // namespace zerel

namespace zerel {
namespace {

// A 2×1 PNG of the given colour type whose tRNS chunk makes its first pixel's
// value transparent.
std::string colour_keyed_png(uint8_t colour_type) {
    const bool rgb = colour_type == 2;
    const std::string row = rgb ? std::string("\0\x10\x20\x30\x40\x50\x60", 7) : std::string("\0\x10\x40", 3);
    const std::string key = rgb ? std::string("\0\x10\0\x20\0\x30", 6) : std::string("\0\x10", 2);
    auto chunk = [](std::string type, const std::string& data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(data.size() >> shift);
        const std::string body = type + data;
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        out += body;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
        return out;
    };
    std::string deflated(compressBound(row.size()), '\0');
    uLongf length = deflated.size();
    compress(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(row.data()),
             row.size());
    deflated.resize(length);
    const std::string header{'\0', '\0', '\0',   '\x02', '\0',
                             '\0', '\0', '\x01', '\x08', static_cast<char>(colour_type),
                             '\0', '\0', '\0'};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("tRNS", key) +
           chunk("IDAT", deflated) + chunk("IEND", "");
}

TEST(Image, ColourKeyedPngsKeepTheirTransparency) {
    struct Case {
        uint8_t colour_type;
        PixelFormat format;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {2, PixelFormat::R8G8B8A8, {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0xff}},
        {0, PixelFormat::R8G8, {0x10, 0x00, 0x40, 0xff}},
    };
    for (const Case& c : cases) {
        const std::string png = colour_keyed_png(c.colour_type);
        Result<Image> image = decode_image(bytes_of(png), std::nullopt, ImageDecodeLimits{});
        ASSERT_TRUE(image.ok()) << image.error().one_line();
        EXPECT_EQ(image->format, c.format) << int(c.colour_type);
        EXPECT_EQ(image->pixels, c.pixels) << int(c.colour_type);
    }
}

}  // namespace
}  // namespace zerel

namespace zerel {
namespace {

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(data.size() >> shift);
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    out += body;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    return out;
}

// A PNG put together by hand: the header's fields, the filtered rows as
// given, deflated by zlib with the last `cut` bytes of the stream left out,
// and any chunks to go before them.
std::string hand_png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type, uint8_t interlace,
                     const std::string& rows, const std::string& before = "", std::size_t cut = 0) {
    std::string deflated(compressBound(rows.size()), '\0');
    uLongf length = deflated.size();
    compress(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(rows.data()),
             rows.size());
    deflated.resize(length - cut);
    std::string header;
    for (uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(side >> shift);
    header +=
        {static_cast<char>(depth), static_cast<char>(colour_type), '\0', '\0', static_cast<char>(interlace)};
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + before +
           png_chunk("IDAT", deflated) + png_chunk("IEND", "");
}

// A 31 × 9 image of 8-bit samples, `channels` a pixel, as stb's writer encodes it.
std::string stb_png(int channels) {
    static constexpr PixelFormat kFormats[] = {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8,
                                               PixelFormat::R8G8B8A8};
    const Image image = mixed(31, 9, kFormats[channels - 1]);
    std::string png;
    stbi_write_png_to_func(testing::append_to_string, &png, 31, 9, channels, image.pixels.data(),
                           31 * channels);
    return png;
}

// Every widened file is read back by the codec and by zlib (chunk CRCs, the
// whole stream): the pixels are the codec's own widening of the source, and
// each row keeps the source's filter. Sources from our writer (rows where
// every filter wins, 8 and 16 bits, widths around its eight-byte steps, one
// large enough for several IDAT chunks) and from stb's.
TEST(Image, PngFilesWidenToRgbaAsTheyStandFiltered) {
    struct Case {
        PixelFormat format;
        uint32_t width, height;
    };
    std::vector<Case> cases;
    for (PixelFormat format :
         {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8, PixelFormat::R8G8B8A8, PixelFormat::R16,
          PixelFormat::R16G16, PixelFormat::R16G16B16, PixelFormat::R16G16B16A16})
        for (uint32_t width : {1u, 2u, 9u, 33u}) cases.push_back({format, width, 12});
    cases.push_back({PixelFormat::R8G8B8, 700, 200});
    std::vector<std::pair<std::string, std::string>> sources;
    for (const Case& c : cases)
        sources.emplace_back(fmt::format("format {} {} × {}", static_cast<int>(c.format), c.width, c.height),
                             encode_png(mixed(c.width, c.height, c.format)).value());
    for (int channels : {1, 2, 3})
        sources.emplace_back(fmt::format("stb, {} channels", channels), stb_png(channels));
    for (const auto& [where, source] : sources) {
        const std::optional<std::string> widened = png_as_rgba(bytes_of(source), 8192, kImageFileLimits);
        ASSERT_TRUE(widened) << where;
        const Result<CodecImage> expected =
            decode_image_widened(bytes_of(source), std::nullopt, kImageFileLimits);
        const Result<Image> decoded = decode_image(bytes_of(*widened), std::nullopt, kImageFileLimits);
        ASSERT_TRUE(expected.ok() && decoded.ok()) << where;
        EXPECT_EQ(decoded->format, expected->view.format) << where;
        EXPECT_EQ(decoded->width, expected->view.width) << where;
        EXPECT_TRUE(std::ranges::equal(decoded->pixels, expected->view.pixels)) << where;
        const Result<ImageHeader> header = read_image_header(bytes_of(source), ImageFileFormat::Png);
        const std::size_t sample = bytes_per_channel(header->format);
        const std::size_t row = std::size_t(header->width) * channel_count(header->format) * sample;
        const std::vector<uint8_t> filters = png_row_filters(source, row, header->height);
        ASSERT_EQ(filters.size(), header->height) << where;
        EXPECT_EQ(png_row_filters(*widened, std::size_t(header->width) * 4 * sample, header->height), filters)
            << where;
    }
}

// Two rows of two RGB pixels, the first unfiltered, the second Up.
std::string two_rgb_rows() {
    return std::string("\0\x10\x20\x30\x40\x50\x60", 7) + std::string("\2\0\0\0\0\0\0", 7);
}

// True-colour files the codec reads itself: not whole, or of a kind read nowhere else.
std::vector<std::pair<std::string, std::string>> png_files_the_codec_reads() {
    const std::string two_rows = two_rgb_rows();
    return {
        {"a colour key", colour_keyed_png(2)},
        {"interlaced", hand_png(2, 2, 8, 2, 1, two_rows)},
        {"one bit a sample", hand_png(8, 1, 1, 0, 0, std::string("\0\xAA", 2))},
        {"an unknown filter", hand_png(2, 1, 8, 2, 0, std::string("\5\0\0\0\0\0\0", 7))},
        {"a row missing", hand_png(2, 3, 8, 2, 0, two_rows)},
        {"a row too many", hand_png(2, 1, 8, 2, 0, two_rows)},
        {"data cut short", hand_png(2, 2, 8, 2, 0, two_rows, "", 6)},
    };
}

// Files the codec has to read itself: widening gives nothing, and the
// decoder's verdict stands.
TEST(Image, PngFilesTheCodecMustReadAreNotWidened) {
    const std::string two_rows = two_rgb_rows();
    const std::string plte = png_chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6));
    const std::string palette_row = std::string("\0\0\1", 3);
    struct Case {
        std::string what;
        std::string png;
        uint32_t max_side = 8192;
        ImageDecodeLimits limits = kImageFileLimits;
    };
    std::vector<Case> cases = {
        {"an index outside the palette", hand_png(2, 1, 8, 3, 0, std::string("\0\0\2", 3), plte)},
        // The second row's Sub makes 1 + 1: outside only once unfiltered, after a row was written.
        {"an index outside the palette in a later row",
         hand_png(2, 2, 8, 3, 0, palette_row + std::string("\1\1\1", 3), plte)},
        {"more palette alphas than colours",
         hand_png(2, 1, 8, 3, 0, palette_row, plte + png_chunk("tRNS", std::string("\1\2\3", 3)))},
        {"no palette", hand_png(2, 1, 8, 3, 0, palette_row)},
        {"four bits an index", hand_png(2, 1, 4, 3, 0, std::string("\0\x01", 2), plte)},
        {"a side above the texture size", hand_png(2, 2, 8, 2, 0, two_rows), 1},
        {"above the memory limit", hand_png(2, 2, 8, 2, 0, two_rows), 8192,
         ImageDecodeLimits{.max_bytes = 15}},
        {"not a PNG", tga(2, 2)},
    };
    for (auto& [what, png] : png_files_the_codec_reads()) cases.push_back({what, png});
    for (const Case& c : cases) EXPECT_FALSE(png_as_rgba(bytes_of(c.png), c.max_side, c.limits)) << c.what;
    // The same rows whole are widened.
    EXPECT_TRUE(png_as_rgba(bytes_of(hand_png(2, 2, 8, 2, 0, two_rows)), 2, kImageFileLimits));
}

// 8-bit PNG files decode to the codec's own pixels without the codec: files of our writer (rows
// where every filter wins, widths around its eight-byte steps, one large enough for several IDAT
// chunks), of stb's writer, and every PNG file of assimp's test models; the palette and 16-bit
// ones among these are left to the codec.
TEST(Image, EightBitPngFilesDecodeToTheCodecsPixels) {
    std::vector<std::pair<std::string, std::string>> sources;
    for (PixelFormat format :
         {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8, PixelFormat::R8G8B8A8})
        for (uint32_t width : {1u, 2u, 9u, 33u})
            sources.emplace_back(fmt::format("format {} width {}", static_cast<int>(format), width),
                                 encode_png(mixed(width, 12, format)).value());
    sources.emplace_back("700 × 200 RGB", encode_png(mixed(700, 200, PixelFormat::R8G8B8)).value());
    for (int channels : {1, 2, 3, 4})
        sources.emplace_back(fmt::format("stb, {} channels", channels), stb_png(channels));
    size_t decoded_here = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/assimp/models"))
        if (entry.path().extension() == ".png")
            sources.emplace_back(entry.path().string(), read_file_limited(entry.path(), 64 << 20).value());
    for (const auto& [where, source] : sources) {
        const Result<ImageHeader> header = read_image_header(bytes_of(source), ImageFileFormat::Png);
        ASSERT_TRUE(header.ok()) << where;
        const Result<Image> codec =
            decode_image_pixels(bytes_of(source), ImageFileFormat::Png, header->format);
        ASSERT_TRUE(codec.ok()) << where;
        const std::optional<Image> here = decode_png_8bit(bytes_of(source), kImageFileLimits);
        const bool eight_bit_true_colour = bytes_per_channel(header->format) == 1 && source[25] != 3;
        EXPECT_EQ(here.has_value(), eight_bit_true_colour) << where;
        if (here) {
            ++decoded_here;
            EXPECT_TRUE(*here == *codec) << where;
        }
        const Result<Image> opened = decode_image(bytes_of(source), std::nullopt, kImageFileLimits);
        ASSERT_TRUE(opened.ok()) << where;
        EXPECT_TRUE(*opened == *codec) << where;
    }
    EXPECT_GT(decoded_here, sources.size() / 2);
}

// Files the codec has to read itself are not decoded here, and the decoder's verdict is the
// codec's: its error, or its pixels where it reads past what libdeflate refuses.
TEST(Image, PngFilesTheCodecMustReadAreNotDecodedHere) {
    const std::string two_rows = two_rgb_rows();
    std::string bad_check = hand_png(2, 2, 8, 2, 0, two_rows);
    bad_check[bad_check.size() - 12 - 4 - 1] ^= 1;  // the stream's Adler-32, before the IDAT CRC
    std::vector<std::pair<std::string, std::string>> cases = png_files_the_codec_reads();
    cases.insert(cases.end(),
                 {
                     {"a palette", hand_png(2, 1, 8, 3, 0, std::string("\0\0\1", 3),
                                            png_chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6)))},
                     {"16 bits a sample", encode_png(mixed(3, 3, PixelFormat::R16G16B16)).value()},
                     {"a wrong check sum", bad_check},
                 });
    for (const auto& [what, png] : cases) {
        EXPECT_FALSE(decode_png_8bit(bytes_of(png), kImageFileLimits)) << what;
        const Result<Image> opened = decode_image(bytes_of(png), std::nullopt, kImageFileLimits);
        const Result<ImageHeader> header = read_image_header(bytes_of(png), ImageFileFormat::Png);
        if (!header) {
            EXPECT_FALSE(opened.ok()) << what;
            continue;
        }
        const Result<Image> codec = decode_image_pixels(bytes_of(png), ImageFileFormat::Png, header->format);
        ASSERT_EQ(opened.ok(), codec.ok()) << what;
        if (codec.ok()) {
            EXPECT_TRUE(*opened == *codec) << what;
        } else {
            EXPECT_EQ(opened.error().message(), "Cannot decode image: " + codec.error().message()) << what;
        }
    }
    // The same rows whole are decoded here.
    EXPECT_TRUE(decode_png_8bit(bytes_of(hand_png(2, 2, 8, 2, 0, two_rows)), kImageFileLimits));
    EXPECT_FALSE(decode_png_8bit(bytes_of(hand_png(2, 2, 8, 2, 0, two_rows)), {.max_width = 1}));
    EXPECT_FALSE(decode_png_8bit(bytes_of(hand_png(2, 2, 8, 2, 0, two_rows)), {.max_bytes = 11}));
}

// An 8-bit palette file's indices are unfiltered and looked up, with the
// palette's alphas where it has them: the pixels are the codec's. Rows of
// every filter, indices that wrap past 255 as they are predicted.
TEST(Image, PaletteFilesBecomeRgbaTextures) {
    std::string colours;
    for (int i = 0; i < 256; ++i)
        colours += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 3)};
    const std::string plte = png_chunk("PLTE", colours);
    std::string rows;
    const uint32_t width = 9, height = 10;
    for (uint32_t y = 0; y < height; ++y) {
        rows += static_cast<char>(y % 5);
        for (uint32_t x = 0; x < width; ++x) rows += static_cast<char>((x * 7 + y * 3) % 50);
    }
    const struct {
        const char* what;
        std::string before;
    } cases[] = {
        {"opaque", plte},
        {"some alphas", plte + png_chunk("tRNS", std::string("\0\x40\x80", 3))},
        {"an ancillary chunk between", png_chunk("gAMA", std::string("\0\0\xb1\x8f", 4)) + plte},
    };
    for (const auto& c : cases) {
        const std::string source = hand_png(width, height, 8, 3, 0, rows, c.before);
        const std::optional<std::string> widened = png_as_rgba(bytes_of(source), 8192, kImageFileLimits);
        ASSERT_TRUE(widened) << c.what;
        const Result<CodecImage> expected =
            decode_image_widened(bytes_of(source), std::nullopt, kImageFileLimits);
        const Result<Image> decoded = decode_image(bytes_of(*widened), std::nullopt, kImageFileLimits);
        ASSERT_TRUE(expected.ok() && decoded.ok()) << c.what;
        EXPECT_EQ(decoded->format, PixelFormat::R8G8B8A8) << c.what;
        EXPECT_EQ(decoded->width, width) << c.what;
        EXPECT_TRUE(std::ranges::equal(decoded->pixels, expected->view.pixels)) << c.what;
    }
}

}  // namespace
}  // namespace zerel
