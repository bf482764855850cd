// JPEG files decode to the pixels and errors of the shared stb_image library
// (libstb.so, declared by its header here) for every chroma layout, both
// scan orders and every channel count asked for, one image after another and
// on several threads at once.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/tests/image_fixtures.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

using testing::bytes_of;

struct Sample {
    std::string name;
    std::string bytes;
};

// w × h gradient (or noise, whose colours reach every corner of the
// conversion, clamps included) written by stb_image_write: three channels at
// quality 90 and above keep full chroma, below it is halved both ways; one
// channel is grey.
std::string written_jpeg(int w, int h, int channels, int quality, bool noise = false) {
    std::vector<uint8_t> pixels = testing::gradient_pixels(w, h);
    uint32_t seed = 7;
    if (noise)
        for (uint8_t& value : pixels)
            value = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    if (channels == 1)
        for (int i = 0; i < w * h; ++i) pixels[i] = pixels[4 * std::size_t(i)];
    std::string out;
    stbi_write_jpg_to_func(testing::append_to_string, &out, w, h, channels, pixels.data(), quality);
    return out;
}

std::vector<Sample> samples() {
    const fs::path models = "/usr/share/assimp/models";
    std::vector<Sample> list;
    for (const char* file : {
             "OBJ/drkwood2.jpg",      // 768 × 768, full chroma, Adobe marker
             "OBJ/SpiderTex.jpg",     // 249 × 250: an odd width, chroma halved both ways
             "OBJ/engineflare1.jpg",  // progressive, chroma halved both ways
             "IQM/Head.jpg",          // chroma halved across only
             "MS3D/jeep1.jpg",        // progressive, full chroma
         }) {
        auto bytes = read_file_limited(models / file, 1 << 20);
        EXPECT_TRUE(bytes.ok()) << file;
        if (bytes.ok()) list.push_back({file, std::move(*bytes)});
    }
    list.push_back({"written 37 × 29 RGB at 95", written_jpeg(37, 29, 3, 95)});
    list.push_back({"written 37 × 29 RGB at 50", written_jpeg(37, 29, 3, 50)});
    list.push_back({"written 300 × 7 grey at 80", written_jpeg(300, 7, 1, 80)});
    list.push_back({"written 256 × 256 noise at 100", written_jpeg(256, 256, 3, 100, true)});
    return list;
}

constexpr PixelFormat kFormats[] = {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8,
                                    PixelFormat::R8G8B8A8};

// The shared library's pixels for `channels` channels, or its failure text.
struct Expected {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    std::string error;
};

Expected shared_library_decode(const std::string& bytes, int channels) {
    Expected expected;
    int file_channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                              &expected.width, &expected.height, &file_channels, channels);
    if (pixels == nullptr) {
        expected.error = stbi_failure_reason();
        return expected;
    }
    expected.pixels.assign(pixels, pixels + std::size_t(expected.width) * expected.height * channels);
    stbi_image_free(pixels);
    return expected;
}

// Empty when the decode matches the shared library's, else what differs.
std::string compare(const Sample& sample, PixelFormat format) {
    const Expected expected = shared_library_decode(sample.bytes, static_cast<int>(channel_count(format)));
    const Result<Image> decoded = decode_image_pixels(bytes_of(sample.bytes), ImageFileFormat::Jpeg, format);
    const std::string where = fmt::format("{} as {} channels: ", sample.name, channel_count(format));
    if (!expected.error.empty())
        return decoded.ok() ? where + "decoded where the library fails with " + expected.error
               : decoded.error().message() != expected.error
                   ? where + decoded.error().message() + " instead of " + expected.error
                   : "";
    if (!decoded.ok()) return where + decoded.error().message();
    if (decoded->width != uint32_t(expected.width) || decoded->height != uint32_t(expected.height))
        return where + "another size";
    return decoded->pixels == expected.pixels ? "" : where + "other pixels";
}

TEST(JpegDecode, PixelsAreTheSharedLibrarysForEveryLayoutAndChannelCount) {
    // One after another: each decode reuses the buffers the one before released, larger and smaller.
    for (const Sample& sample : samples())
        for (PixelFormat format : kFormats) EXPECT_EQ(compare(sample, format), "");
}

TEST(JpegDecode, ImagesDecodedOnSeveralThreadsAtOnceKeepTheirOwnPixels) {
    const std::vector<Sample> list = samples();
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < list.size(); ++i) {
                    // Each thread walks the samples from its own start, so different sizes overlap.
                    const Sample& sample = list[(i + t * 2) % list.size()];
                    const std::string failure = compare(sample, PixelFormat::R8G8B8);
                    if (!failure.empty() && failures[t].empty()) failures[t] = failure;
                }
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST(JpegDecode, BrokenFilesFailAsTheSharedLibraryDoes) {
    auto wood = read_file_limited("/usr/share/assimp/models/OBJ/drkwood2.jpg", 1 << 20);
    ASSERT_TRUE(wood.ok());
    const std::string& whole = *wood;
    const std::size_t frame = whole.find("\xff\xc0");
    const std::size_t scan = whole.find("\xff\xda");
    ASSERT_TRUE(frame != std::string::npos && scan != std::string::npos);
    std::string no_frame = whole;
    no_frame[frame + 1] = '\xc3';  // a lossless frame, which stb does not read
    std::string zero_width = whole;
    zero_width[frame + 7] = zero_width[frame + 8] = '\0';
    std::string bad_huffman = whole;
    for (std::size_t i = scan + 14; i < scan + 400; ++i) bad_huffman[i] = '\xff';
    const Sample broken[] = {
        {"cut in the frame header", whole.substr(0, frame + 6)},
        {"cut before the scan", whole.substr(0, scan)},
        {"cut half way through the scan", whole.substr(0, (scan + whole.size()) / 2)},
        {"lossless frame", no_frame},
        {"zero width", zero_width},
        {"scan of 0xff bytes", bad_huffman},
        {"start marker alone", std::string("\xff\xd8", 2)},
    };
    for (const Sample& sample : broken)
        for (PixelFormat format : kFormats) EXPECT_EQ(compare(sample, format), "");
}

// The shared library writes every code a table lists past the end of its 256-entry arrays, and decodes a
// scan with a table no segment defined from whatever memory held; here such files are refused before stb
// reads them: a long table before the frame, one whose counts run past its segment's end, one behind the
// scan, and a scan naming an AC table that was never defined.
TEST(JpegDecode, HuffmanTablesStbWouldMisuseAreRefused) {
    const std::string whole = written_jpeg(37, 29, 3, 50);
    const std::size_t table = whole.find("\xff\xc4");
    const std::size_t eoi = whole.rfind("\xff\xd9");
    ASSERT_TRUE(table != std::string::npos && eoi != std::string::npos);
    // A table segment of one table whose 16 counts add up to `codes`, the longest codes first (so that
    // 256 of them are a valid table), its values all zero.
    const auto table_of = [](std::size_t codes, std::size_t length) {
        std::string counts(16, '\0');
        for (int i = 15; i >= 0; --i) {
            const std::size_t count = std::min<std::size_t>(codes, 255);
            counts[i] = char(count);
            codes -= count;
        }
        // An AC table, number 0.
        return std::string("\xff\xc4") + char(length >> 8) + char(length & 0xff) + '\x10' + counts;
    };
    const auto with_values = [](std::string segment, std::size_t values) {
        return segment + std::string(values, '\0');
    };
    // The first component of the scan names AC table 3, which the writer never defines.
    const std::size_t scan = whole.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    std::string undefined_table = whole;
    undefined_table[scan + 6] = char((undefined_table[scan + 6] & 0xf0) | 3);
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"before the frame",
         whole.substr(0, table) + with_values(table_of(257, 2 + 17 + 257), 257) + whole.substr(table),
         "bad DHT size list"},
        {"a length that ends before the counts", whole.substr(0, table) + table_of(300, 3) + whole.substr(table),
         "bad DHT size list"},
        {"behind the scan",
         whole.substr(0, eoi) + with_values(table_of(1000, 2 + 17 + 1000), 1000) + whole.substr(eoi),
         "bad DHT size list"},
        {"undefined AC table", undefined_table, "undefined Huffman table"},
    };
    for (const auto& c : cases) {
        for (PixelFormat format : kFormats) {
            const Result<Image> decoded = decode_image_pixels(bytes_of(c.bytes), ImageFileFormat::Jpeg, format);
            ASSERT_FALSE(decoded.ok()) << c.name;
            EXPECT_EQ(decoded.error().message(), c.error) << c.name;
        }
        // Reading the header alone checks the whole file's tables too.
        const Result<ImageHeader> header = read_image_header(bytes_of(c.bytes), ImageFileFormat::Jpeg);
        ASSERT_FALSE(header.ok()) << c.name;
        EXPECT_EQ(header.error().message(), c.error) << c.name;
    }
    // Exactly 256 codes fit: the file decodes as it did.
    const std::string full = whole.substr(0, table) + with_values(table_of(256, 2 + 17 + 256), 256) + whole.substr(table);
    EXPECT_TRUE(decode_image_pixels(bytes_of(full), ImageFileFormat::Jpeg, PixelFormat::R8G8B8).ok());
}

}  // namespace
}  // namespace zerel
