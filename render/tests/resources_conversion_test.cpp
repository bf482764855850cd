// Image conversion: binary16 against the compiler's _Float16, RGB9E5 words, mip chains, the sky
// mip chains and the upload throttle.
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/hash.h"
#include "render/gpu/recording_device.h"
#include "render/resources/image_conversion.h"
#include "render/resources/sky_textures.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Pixel conversions are checked against a second source of truth: the compiler's half type, an
// encoder written out in plain arithmetic, values worked out by hand, or stored digests of whole
// outputs. Random inputs come from fixed seeds, so a failure repeats on the next run. The sky
// tests build small float images in memory for the level builders, then write PNG files to a
// temporary directory to exercise loading, fitting and error messages. Comparisons are mostly
// exact, on bits or bytes, so a change of rounding fails a test even when no eye could see it.
uint16_t compiler_half(float value) { return std::bit_cast<uint16_t>(static_cast<_Float16>(value)); }

TEST(ImageConversion, Binary16MatchesTheCompiler) {
    // The values sit on rounding borders. 65504 is the largest finite half; 65519 still rounds
    // down to it, and 65520 is the midpoint that goes to infinity. 2.98e-8 lies just under half
    // the smallest subnormal and becomes 0, while 2.99e-8 becomes that subnormal. 1.00048828125
    // and 1.00146484375 are exact ties and go to the even neighbour: down to 1.0, and up to
    // 1.001953125.
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              65504.0f,
                              65519.0f,
                              65520.0f,
                              1e9f,
                              -1e9f,
                              6.1e-5f,
                              5.96e-8f,
                              2.98e-8f,
                              2.99e-8f,
                              1e-10f,
                              0.1f,
                              1.0f / 3,
                              1.0009765625f,
                              1.00048828125f,
                              1.00146484375f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (float value : specials) EXPECT_EQ(f32_to_binary16(value), compiler_half(value)) << value;
    std::mt19937 random(7);
    for (int i = 0; i < 200'000; ++i) {
        // Random bits rather than random values, so all exponents and both signs turn up,
        // including subnormals and numbers far out of range.
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        // NaN payloads need not agree between the two conversions, so NaN is tested separately
        // below by its form only.
        if (std::isnan(value)) continue;
        ASSERT_EQ(f32_to_binary16(value), compiler_half(value)) << value;
    }
    const uint16_t nan = f32_to_binary16(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    // An all-ones exponent with a zero mantissa would be infinity, so some mantissa bit must
    // survive.
    EXPECT_NE(nan & 0x3FF, 0);
}

// Every half back to a float, as the compiler's half type reads it.
TEST(ImageConversion, Binary16ToFloatMatchesTheCompiler) {
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const float expected = static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(bits)));
        const float got = binary16_to_f32(static_cast<uint16_t>(bits));
        // NaN gets its own branch since its payload is not part of the contract.
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << bits;
            continue;
        }
        // Comparing bits also tells -0 from +0, which a float comparison would treat as equal.
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << bits;
    }
}

TEST(ImageConversion, Rgb9e5Words) {
    struct Case {
        float r, g, b;
        uint32_t exponent_field, red, green, blue;
    };
    // A channel decodes as mantissa × 2^(field - 24). For 1.0 that is 256 × 2^-8, and 0.5 and 0.25
    // share the field with 128 and 64. The largest value is 511 × 2^7 = 65408. At field 24 the
    // value 511.75 would round to 512, which does not fit nine bits, so it is stored as 256 at
    // field 25.
    const Case cases[] = {
        {1.0f, 0.5f, 0.25f, 16, 256, 128, 64},    {1e6f, 0.0f, 0.0f, 31, 511, 0, 0},  // stored as 65408
        {0.0f, std::nanf(""), -3.0f, 0, 0, 0, 0}, {1e-8f, 0.0f, 0.0f, 0, 0, 0, 0},    // below 2^-24
        {511.75f, 0.0f, 0.0f, 25, 256, 0, 0},  // rounds up to 512: the exponent grows
    };
    for (const Case& c : cases) {
        const uint32_t word = pack_rgb9e5(c.r, c.g, c.b);
        // Red takes the lowest nine bits, then green and blue, and the exponent fills the top
        // five.
        EXPECT_EQ(word >> 27, c.exponent_field) << c.r;
        EXPECT_EQ(word & 511, c.red) << c.r;
        EXPECT_EQ((word >> 9) & 511, c.green) << c.r;
        EXPECT_EQ((word >> 18) & 511, c.blue) << c.r;
    }
    EXPECT_EQ(pack_rgb9e5(1e-8f, 0, 0), 0u);
}

// The shared-exponent encoding written out with log2 and divisions, for comparison.
uint32_t reference_rgb9e5(float r, float g, float b) {
    // Infinity and NaN both become 0, not the maximum; only finite values are clamped to the
    // range.
    auto clamp = [](float c) { return std::isfinite(c) ? std::clamp(c, 0.0f, 65408.0f) : 0.0f; };
    const double rc = clamp(r), gc = clamp(g), bc = clamp(b);
    const double largest = std::max({rc, gc, bc});
    // 2^-24 is one mantissa step at the lowest exponent; a largest channel below it gives an
    // all-zero word, even where rounding could have reached 1.
    if (largest < std::ldexp(1.0, -24)) return 0;
    // The floor of -16 keeps the stored field, e + 16, from going negative.
    int e = std::max(static_cast<int>(std::floor(std::log2(largest))), -16);
    double scale = std::ldexp(1.0, e - 8);
    // Doubling the step brings 512 down to 256. This must happen before the channels are
    // quantised, as all three share the final scale. At the top, 65408 / 128 is exactly 511, so
    // the field cannot grow past 31.
    if (std::floor(largest / scale + 0.5) == 512.0) {
        scale *= 2;
        ++e;
    }
    auto m = [&](double c) { return std::min(static_cast<uint32_t>(std::floor(c / scale + 0.5)), 511u); };
    return m(rc) | (m(gc) << 9) | (m(bc) << 18) | (static_cast<uint32_t>(e + 16) << 27);
}

TEST(ImageConversion, Rgb9e5MatchesTheWrittenOutEncoding) {
    std::mt19937 random(11);
    // The range runs past both ends of the format, 2^-24 and 65408, so zeroed and clamped channels
    // are mixed with ordinary ones.
    std::uniform_real_distribution<float> exponent(-30.0f, 18.0f);
    for (int i = 0; i < 200'000; ++i) {
        const float r = std::exp2(exponent(random)), g = std::exp2(exponent(random)),
                    b = std::exp2(exponent(random));
        ASSERT_EQ(pack_rgb9e5(r, g, b), reference_rgb9e5(r, g, b)) << r << " " << g << " " << b;
    }
    // Both sides of the zero threshold and of a power of two: the float just below 1.0 rounds to
    // 512 steps and carries, while 0.998 gives 511 and does not.
    for (float edge :
         {0x1p-24f, std::nextafter(0x1p-24f, 0.0f), 1.0f, std::nextafter(1.0f, 0.0f), 0.998f, 65408.0f})
        EXPECT_EQ(pack_rgb9e5(edge, 0, 0), reference_rgb9e5(edge, 0, 0)) << edge;
}

TEST(ImageConversion, MipChainStretchesToTheEdge) {
    Image image{300, 200, PixelFormat::R8G8B8A8, std::vector<uint8_t>(300 * 200 * 4, 200)};
    // The 3:2 image is stretched to a square, not fitted, so its proportions are lost. Levels run
    // 256, 128 and so on down to 1, nine in all, and the first holds 256 × 256 × 4 bytes.
    const auto chain = build_mip_chain(image, {256, false, true});
    ASSERT_EQ(chain.size(), 9u);
    EXPECT_EQ(chain[0].width, 256u);
    EXPECT_EQ(chain[0].height, 256u);
    EXPECT_EQ(chain[0].bytes.size(), 262'144u);
    EXPECT_EQ(chain.back().bytes.size(), 4u);
    // No linearisation on the 8-bit path.
    EXPECT_EQ(chain[0].bytes[0], 200);
    EXPECT_EQ(build_mip_chain(image, {1, false, false}).size(), 1u);
}

TEST(ImageConversion, HighPrecisionGreyIsLinearisedOnce) {
    // 16-bit grey 0.5 of full scale: sRGB-decoded to about 0.214, alpha 1.
    const uint16_t grey = 32768;
    Image image{2, 2, PixelFormat::R16, {}};
    // Sixteen-bit samples are stored low byte first.
    for (int i = 0; i < 4; ++i)
        image.pixels.insert(image.pixels.end(), {uint8_t(grey & 0xFF), uint8_t(grey >> 8)});
    const auto chain = build_mip_chain(image, {2, true, true});
    ASSERT_EQ(chain.size(), 2u);
    uint16_t texel[4];
    std::memcpy(texel, chain[0].bytes.data(), 8);
    // The upper branch of the sRGB curve, which holds for this grey. Decoding twice would give a
    // much darker value and fail the exact comparison.
    const float expected = std::pow((grey / 65535.0f + 0.055f) / 1.055f, 2.4f);
    EXPECT_EQ(texel[0], f32_to_binary16(expected));
    EXPECT_EQ(texel[1], texel[0]);
    EXPECT_EQ(texel[2], texel[0]);
    // The source has no alpha channel, so the result must be opaque.
    EXPECT_EQ(texel[3], f32_to_binary16(1.0f));
}

// Every 8-bit value reaches RGBA8 unchanged, from each 8-bit layout: grey spread over RGB, a
// missing alpha opaque.
TEST(ImageConversion, EightBitChannelsKeepTheirValues) {
    for (const PixelFormat format :
         {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8, PixelFormat::R8G8B8A8}) {
        const uint32_t channels = channel_count(format);
        Image image{256, 1, format, std::vector<uint8_t>(256 * channels)};
        // Each byte is the texel number plus the channel number, modulo 256: texel 7 of an RGBA
        // image holds 7, 8, 9, 10. Every channel thus passes through all 256 values, and swapped
        // channels are noticed.
        for (uint32_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = uint8_t(i / channels + i % channels);
        const Image wide = to_rgba8(image);
        ASSERT_EQ(wide.pixels.size(), 256u * 4);
        for (uint32_t x = 0; x < 256; ++x) {
            const uint8_t* in = &image.pixels[x * channels];
            const uint8_t* out = &wide.pixels[x * 4];
            // With two channels the second is alpha, not green, so the first is spread over RGB.
            const uint8_t expected[4] = {in[0], channels >= 3 ? in[1] : in[0], channels >= 3 ? in[2] : in[0],
                                         channels == 2   ? in[1]
                                         : channels == 4 ? in[3]
                                                         : uint8_t{255}};
            ASSERT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(expected, expected + 4))
                << "format " << int(format) << " texel " << x;
        }
    }
}

// The mip chains of real textures, digested: the texture cache's entries and every capture hold
// these bytes, so any change to the decode, the widening or the triangle filter shows here. RGB,
// grey, palette and RGBA files, square and not, shrunk and stretched to the edge, 8-bit and
// linearised binary16; and 16-bit and float images of a fixed pattern through the resizer.
TEST(ImageConversion, MipChainsOfRealTexturesAreFixed) {
    // These files come from the system's assimp model directory, so the test needs them installed;
    // one that does not open ends the test.
    const std::filesystem::path models = "/usr/share/assimp/models";
    const struct {
        const char* file;
        MipChainParams params;
        uint64_t digest;
    } cases[] = {
        {"LWO/LWO2/uvtest.png", {512, false, true}, 0x4306ee17f3437951ull},  // RGB, halved exactly
        {"LWO/LWO2/uvtest.png",
         {300, false, true},
         0x658b2cf2a065664bull},  // shrunk to an edge that is no power of two
        {"ReferenceImages/MappingModes/cylindrical.png",
         {693, false, true},
         0x4773fe97898ae8b7ull},                                             // RGB, odd sides
        {"SIB/UV Mapping.png", {256, false, false}, 0x3c9c1349c0a92834ull},  // grey
        {"glTF2/BoxTextured-glTF-pbrSpecularGlossiness/CesiumLogoFlat.png",
         {256, false, true},
         0xc9ca3d89e09d9450ull},                                                          // palette
        {"glTF2/textureTransform/Arrow.png", {128, false, true}, 0x13f206e10ce29396ull},  // RGBA
        {"Collada/teapots_reference.png", {512, false, true}, 0xdecac011ae67baeaull},     // RGBA, 640 × 480
        {"Collada/teapots_reference.png", {256, true, true}, 0x403a583017e81278ull},  // linearised binary16
        {"3DS/test.png", {512, true, false}, 0xa4fdc4c949bb1a40ull},                  // binary16 of RGB
    };
    for (const auto& c : cases) {
        Result<Image> image = open_image(models / c.file);
        ASSERT_TRUE(image.ok()) << c.file;
        uint64_t digest = kFnv1a64Offset;
        for (const MipLevel& level : build_mip_chain(std::move(*image), c.params)) {
            // The width goes into the digest too, so the same bytes cut into other level sizes do
            // not pass.
            digest = fnv1a64_update_le(digest, level.width);
            digest = fnv1a64_update(digest, std::as_bytes(std::span(level.bytes)));
        }
        EXPECT_EQ(digest, c.digest) << c.file << " at " << c.params.edge;
    }
    const struct {
        PixelFormat format;
        uint32_t width, height;
        uint64_t digest;
    } patterns[] = {
        {PixelFormat::R16G16, 301, 97, 0x8e67919aaf280652ull},
        {PixelFormat::R16G16B16A16, 64, 64, 0xa71c297c8d0a304eull},
        {PixelFormat::Rgb32F, 75, 50, 0x57556b6181a632a2ull},
    };
    for (const auto& p : patterns) {
        Image image{p.width, p.height, p.format, {}};
        const size_t values = size_t{p.width} * p.height * channel_count(p.format);
        // Seeded anew for each pattern, so reordering or adding rows leaves the other digests
        // alone.
        std::mt19937 random(7);
        for (size_t i = 0; i < values; ++i) {
            if (p.format == PixelFormat::Rgb32F) {
                // Values run from 0 to 4.999, so floats above 1 go through the resizer as well.
                const float v = float(random() % 5000) / 1000.0f;
                image.pixels.insert(image.pixels.end(), reinterpret_cast<const uint8_t*>(&v),
                                    reinterpret_cast<const uint8_t*>(&v) + 4);
            } else {
                const uint16_t v = uint16_t(random());
                image.pixels.insert(image.pixels.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)});
            }
        }
        // One digest covers three outputs in a fixed order: a shrunk image, an enlarged one and
        // the RGBA8 form. For 301 × 97 the sizes are 100 × 48 and 603 × 100.
        uint64_t digest = kFnv1a64Offset;
        for (const auto& [w, h] :
             {std::pair{p.width / 3, p.height / 2}, std::pair{p.width * 2 + 1, p.height + 3}}) {
            const Image resized = resize_image(image, w, h);
            digest = fnv1a64_update(digest, std::as_bytes(std::span(resized.pixels)));
        }
        const Image narrow = to_rgba8(image);
        digest = fnv1a64_update(digest, std::as_bytes(std::span(narrow.pixels)));
        EXPECT_EQ(digest, p.digest) << "format " << int(p.format);
    }
}

TEST(ImageConversion, ThrottleWaitsPast64MiB) {
    gpu::RecordingDevice device;
    int waits = 0;
    // Stands in for the device poll: it counts the calls and reports success at once.
    device.poll_hook = [&]() -> std::variant<gpu::PollStatus, gpu::PollError> {
        ++waits;
        return gpu::PollStatus{true};
    };
    UploadThrottle throttle(device);
    EXPECT_FALSE(throttle.add(40ull << 20));
    EXPECT_EQ(waits, 0);
    // The first 40 MiB stay under the limit. The second bring the total to 80 MiB, so add polls
    // once, returns true and starts again from zero.
    EXPECT_TRUE(throttle.add(40ull << 20));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(throttle.total(), 0u);
}

// Takes channel values, four per texel, and copies their bytes unchanged; the caller must supply
// width × height × 4 of them.
SkyImage rgba_float(uint32_t width, uint32_t height, std::vector<float> texels) {
    SkyImage image{width, height, SkyLayout::Rgba32F, {}};
    image.texels.resize(texels.size() * 4);
    std::memcpy(image.texels.data(), texels.data(), image.texels.size());
    return image;
}

TEST(SkyConversion, MipChainShapes) {
    struct Case {
        uint32_t width, height;
        std::vector<std::pair<uint32_t, uint32_t>> levels;
    };
    // Each side is halved rounding down and held at 1, until both are 1: 5 × 3 gives 2 × 1, since
    // 3 / 2 is 1, then 1 × 1.
    const Case cases[] = {
        {1, 1, {{1, 1}}},
        {4, 1, {{4, 1}, {2, 1}, {1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        const auto levels = equirectangular_sky_levels(
            rgba_float(c.width, c.height, std::vector<float>(size_t{c.width} * c.height * 4, 1.0f)));
        std::vector<std::pair<uint32_t, uint32_t>> shapes;
        for (const auto& level : levels) shapes.emplace_back(level.width, level.height);
        EXPECT_EQ(shapes, c.levels) << c.width << "x" << c.height;
    }
}

TEST(SkyConversion, BackdropAveragesWithAlphaWeights) {
    // One opaque red texel and three transparent ones: pure red at alpha 0.25.
    const auto levels =
        sky_backdrop_levels(rgba_float(2, 2, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0}));
    ASSERT_EQ(levels.size(), 2u);
    const auto& texel = levels[1].bytes;
    // The transparent texels are green, blue and cyan. A plain average would let them in and give
    // red 0.25 with green and blue at 0.5; weighting by alpha leaves their colour out.
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 0);
    EXPECT_EQ(texel[2], 0);
    EXPECT_EQ(texel[3], 64);  // 0.25 × 255 + 0.5, truncated
}

TEST(SkyConversion, EquirectTexel) {
    const auto levels = equirectangular_sky_levels(rgba_float(1, 1, {1.0f, 0.5f, 0.25f, 1.0f}));
    uint32_t word;
    // Copied out because the level holds plain bytes, which need not be aligned for a 32-bit read.
    std::memcpy(&word, levels[0].bytes.data(), 4);
    EXPECT_EQ(word, pack_rgb9e5(1.0f, 0.5f, 0.25f));
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST(SkyImages, FittedLayoutsAndFailures) {
    namespace fs = std::filesystem;
    auto project = *TempDir::create(fs::temp_directory_path(), {"zerel-sky-"});
    auto write = [&](const std::string& name, Image image) {
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before any load reads it.
        std::ofstream(project.path() / name, std::ios::binary) << *encode_png(image);
    };
    write("wide.png", {40, 5, PixelFormat::R8G8B8, std::vector<uint8_t>(40 * 5 * 3, 9)});
    write("grey.png", {4, 2, PixelFormat::R8, std::vector<uint8_t>(8, 100)});
    write("huge.png", {20000, 1, PixelFormat::R8, std::vector<uint8_t>(20000, 1)});
    write("deep.png", {2, 1, PixelFormat::R16, std::vector<uint8_t>(4, 0xFF)});

    // The height limit is half the width limit. The scale is the smaller of 16 / 40 and 8 / 5, so
    // 0.4, and 5 rows become 2.
    const auto wide = load_sky_image(project.path(), "wide.png", 16);  // fits 16 × 8: 16 × 2
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide->width, 16u);
    EXPECT_EQ(wide->height, 2u);
    EXPECT_EQ(wide->layout, SkyLayout::Rgb8);
    const auto grey = load_sky_image(project.path(), "grey.png", 16384);
    ASSERT_TRUE(grey.ok());
    // Grey is widened to four channels, while the three-channel file above keeps its RGB layout.
    EXPECT_EQ(grey->layout, SkyLayout::Rgba8);
    std::vector<uint8_t> spread;
    for (int i = 0; i < 8; ++i) spread.insert(spread.end(), {100, 100, 100, 255});
    EXPECT_EQ(grey->texels, spread);
    const auto deep = load_sky_image(project.path(), "deep.png", 16384);
    ASSERT_TRUE(deep.ok());
    EXPECT_EQ(deep->layout, SkyLayout::Rgba16);

    // Being wider than the limit is not itself an error, as wide.png shows; this one already fails
    // at decoding. That message names the file as given, while the opening error carries the full
    // path.
    const auto huge = load_sky_image(project.path(), "huge.png", 16384);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message(), "Decoding sky image huge.png");
    const auto missing = load_sky_image(project.path(), "none.png", 16384);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(),
              fmt::format("Opening sky image {}", (project.path() / "none.png").string()));

    // Wider than the largest side at shrink ratios stb_image_resize's assertion refused (1254 or 1500 to
    // 1024, 2500 or 3000 to 2048), and one pixel wide: fitted, the colour kept. The program's own largest
    // side equals the decoder's limit on lavapipe, so only a smaller device meets these.
    struct Fit {
        uint32_t width, height, max_width, fitted_width, fitted_height;
    };
    // The shorter side is rounded and never drops below 1: 400 × 2048 / 2500 is 327.68, so 328,
    // and a width of 1 stays 1 when 1254 rows shrink to 1024.
    for (const Fit& f :
         {Fit{2508, 1254, 2048, 2048, 1024}, Fit{3000, 1500, 2048, 2048, 1024},
          Fit{2500, 400, 2048, 2048, 328}, Fit{1500, 100, 1024, 1024, 68}, Fit{1, 1254, 2048, 1, 1024}}) {
        SCOPED_TRACE(fmt::format("{}x{} within {}", f.width, f.height, f.max_width));
        std::vector<uint8_t> texels;
        // One flat colour, so correct filter weights must return exactly the same bytes at any
        // ratio.
        for (size_t i = 0; i < size_t{f.width} * f.height; ++i) texels.insert(texels.end(), {200, 90, 30});
        write("large.png", {f.width, f.height, PixelFormat::R8G8B8, std::move(texels)});
        const auto fitted = load_sky_image(project.path(), "large.png", f.max_width);
        ASSERT_TRUE(fitted.ok());
        EXPECT_EQ(fitted->width, f.fitted_width);
        EXPECT_EQ(fitted->height, f.fitted_height);
        // The last texel is read because it lies at the far corner, where a wrong edge or row
        // length would show.
        EXPECT_EQ((std::vector<uint8_t>(fitted->texels.end() - 3, fitted->texels.end())),
                  (std::vector<uint8_t>{200, 90, 30}));
    }
}

}  // namespace
}  // namespace zerel::test
