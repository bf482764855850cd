// Texture image conversion and the upload throttle.
#include "render/resources/image_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/lib/gpu_error_slot.h"

namespace zerel::render {

namespace {

// Channel c of texel i as 0..1 (float channels as stored).
float channel_value(const Image& image, size_t i, uint32_t c) {
    // Texels are tightly packed with interleaved channels: channel 1 of texel 2 in a two-channel
    // 16-bit image starts at byte (2 * 2 + 1) * 2 = 10.
    const uint32_t channels = channel_count(image.format);
    const uint32_t width = bytes_per_channel(image.format);
    const size_t at = (i * channels + c) * width;
    if (width == 1) return image.pixels[at] / 255.0f;
    if (width == 2) {
        // The pixels are a byte buffer, so wider values are copied out instead of being read
        // through a cast pointer.
        uint16_t v;
        std::memcpy(&v, &image.pixels[at], 2);
        return v / 65535.0f;
    }
    float v;
    std::memcpy(&v, &image.pixels[at], 4);
    return v;
}

// The RGBA value of texel i: grey spread over RGB, missing alpha 1.
std::array<float, 4> texel(const Image& image, size_t i) {
    const uint32_t channels = channel_count(image.format);
    // Two channels mean grey and alpha here, not red and green.
    if (channels <= 2) {
        const float grey = channel_value(image, i, 0);
        return {grey, grey, grey, channels == 2 ? channel_value(image, i, 1) : 1.0f};
    }
    return {channel_value(image, i, 0), channel_value(image, i, 1), channel_value(image, i, 2),
            channels == 4 ? channel_value(image, i, 3) : 1.0f};
}

// The standard sRGB decoding curve, linear near black and a power above; 0.5 becomes about 0.214.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace

// Packs three 9-bit mantissas under one shared 5-bit exponent chosen from the largest channel. For
// (1, 0.5, 0) the exponent is 0 and the scale 256, which gives mantissas 256, 128 and 0 and an
// exponent field of 16.
uint32_t pack_rgb9e5(float r, float g, float b) {
    // 65408 is 511 * 128, the largest value the format holds. NaN and both infinities become 0,
    // not the maximum.
    auto clamp = [](float c) { return std::isfinite(c) ? std::clamp(c, 0.0f, 65408.0f) : 0.0f; };
    const float rc = clamp(r), gc = clamp(g), bc = clamp(b);
    const float largest = std::max({rc, gc, bc});
    // This also keeps zero away from the exponent extraction below, which expects a normal float.
    if (largest < 0x1p-24f) return 0;
    // floor(log2(largest)) straight from the exponent bits: every value here is a normal float.
    int exponent = std::max(static_cast<int>((std::bit_cast<uint32_t>(largest) >> 23) & 0xFF) - 127, -16);
    // 1 / 2^(exponent − 8), a power of two, so the products below are exact.
    auto power_of_two = [](int n) { return std::bit_cast<double>(static_cast<uint64_t>(1023 + n) << 52); };
    double inverse_scale = power_of_two(8 - exponent);
    // Channels are not negative here, so truncation is the floor.
    if (static_cast<uint32_t>(largest * inverse_scale + 0.5) == 512) {
        // Rounding can carry the largest mantissa to 512, one more than nine bits hold. For 1.999
        // the scale 256 gives 512, so the scale is halved and the exponent raised, and the
        // mantissa becomes 256.
        inverse_scale *= 0.5;
        ++exponent;
    }
    auto mantissa = [&](float c) { return std::min(static_cast<uint32_t>(c * inverse_scale + 0.5), 511u); };
    // Red takes the lowest nine bits, then green, blue and the exponent on top. The exponent lies
    // between -16 and 15, so the biased value fits five bits.
    return mantissa(rc) | (mantissa(gc) << 9) | (mantissa(bc) << 18) |
           (static_cast<uint32_t>(exponent + 16) << 27);
}

bool is_high_precision(PixelFormat format) { return bytes_per_channel(format) > 1; }

namespace {

uint8_t unorm8(float value) {
    // Clamping first keeps the rounded result within a byte. Halves round up: 0.5 gives 127.5 and
    // is stored as 128.
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The 8-bit value of each 16-bit channel value, by the per-value rule, made once.
const std::array<uint8_t, 65536>& unorm16_as_8() {
    // The table is filled on the first 16-bit conversion; a function-local static is initialised
    // once even when several threads arrive together.
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> values{};
        for (uint32_t v = 0; v < values.size(); ++v) values[v] = unorm8(v / 65535.0f);
        return values;
    }();
    return table;
}

// Integer channels of type T widened to RGBA texel by texel, each value through `map`: grey spread
// over RGB, missing alpha `opaque`. The same values as texel(), without a call per channel.
template <typename T, typename Out, typename Map>
void widen_integer(const Image& image, Out* out, Out opaque, Map map) {
    const uint32_t channels = channel_count(image.format);
    const size_t count = size_t{image.width} * image.height;
    const uint8_t* in = image.pixels.data();
    auto at = [&](size_t i) {
        T v;
        std::memcpy(&v, in + i * sizeof(T), sizeof(T));
        return map(v);
    };
    // The output moves on by four values per texel whatever the input has, so the caller must have
    // sized it for width * height * 4 values.
    for (size_t i = 0; i < count; ++i, out += 4) {
        const size_t first = i * channels;
        if (channels <= 2) {
            out[0] = out[1] = out[2] = at(first);
            out[3] = channels == 2 ? at(first + 1) : opaque;
        } else {
            out[0] = at(first);
            out[1] = at(first + 1);
            out[2] = at(first + 2);
            out[3] = channels == 4 ? at(first + 3) : opaque;
        }
    }
}

}  // namespace

Image to_rgba8(const Image& image) {
    // An image already in the target format comes back unchanged.
    if (image.format == PixelFormat::R8G8B8A8) return image;
    Image out{image.width, image.height, PixelFormat::R8G8B8A8, {}};
    const size_t count = size_t{image.width} * image.height;
    out.pixels.resize(count * 4);
    switch (bytes_per_channel(image.format)) {
        case 1:
            // v / 255 scaled back by 255 rounds to v for every 8-bit v.
            widen_integer<uint8_t>(image, out.pixels.data(), uint8_t{255}, [](uint8_t v) { return v; });
            break;
        case 2:
            widen_integer<uint16_t>(image, out.pixels.data(), uint8_t{255},
                                    [&table = unorm16_as_8()](uint16_t v) { return table[v]; });
            break;
        default:
            // Float images take the slower path through texel(); values outside 0..1 are clamped
            // by unorm8.
            for (size_t i = 0; i < count; ++i) {
                const auto value = texel(image, i);
                for (int c = 0; c < 4; ++c) out.pixels[i * 4 + c] = unorm8(value[c]);
            }
    }
    return out;
}

Image to_rgba32f(const Image& image) {
    if (image.format == PixelFormat::Rgba32F) return image;
    Image out{image.width, image.height, PixelFormat::Rgba32F, {}};
    const size_t count = size_t{image.width} * image.height;
    // Four floats of four bytes each per texel.
    out.pixels.resize(count * 16);
    float* values = reinterpret_cast<float*>(out.pixels.data());
    switch (bytes_per_channel(image.format)) {
        case 1:
            widen_integer<uint8_t>(image, values, 1.0f, [](uint8_t v) { return v / 255.0f; });
            break;
        case 2:
            widen_integer<uint16_t>(image, values, 1.0f, [](uint16_t v) { return v / 65535.0f; });
            break;
        default:
            for (size_t i = 0; i < count; ++i) {
                const auto value = texel(image, i);
                // Float channels are copied as stored, so values above 1 or below 0 survive.
                std::memcpy(&out.pixels[i * 16], value.data(), 16);
            }
    }
    return out;
}

std::vector<MipLevel> build_mip_chain(Image image, const MipChainParams& params) {
    const uint32_t edge = std::max(params.edge, 1u);
    // The bit width counts the halvings down to 1: an edge of 8 gives the four levels 8, 4, 2, 1,
    // and an edge of 6 gives 6, 3, 1. An edge of 0 was raised to 1 and yields a single level.
    const uint32_t levels = std::bit_width(edge);
    Image level;
    if (!params.high_precision) {
        level = to_rgba8(image);
    } else {
        level = to_rgba32f(image);
        // Colour is made linear before any resizing, so the float levels are filtered in linear
        // light. Alpha is left alone, and the 8-bit path keeps its encoded values.
        if (params.srgb) {
            float* values = reinterpret_cast<float*>(level.pixels.data());
            for (size_t i = 0; i < size_t{level.width} * level.height; ++i)
                for (int c = 0; c < 3; ++c) values[i * 4 + c] = srgb_to_linear(values[i * 4 + c]);
        }
    }
    // The source was taken by value and is no longer needed, so its pixels are released before the
    // levels are built.
    image = {};
    if (level.width != edge || level.height != edge) level = resize_image(level, edge, edge);
    std::vector<MipLevel> chain;
    chain.reserve(levels);
    for (uint32_t j = 0; j < levels; ++j) {
        MipLevel out{level.width, level.height, {}};
        if (!params.high_precision) {
            // A copy, not a move, because the next level is resized from these pixels.
            out.bytes = level.pixels;
        } else {
            const size_t values = size_t{level.width} * level.height * 4;
            out.bytes.resize(values * 2);
            const float* source = reinterpret_cast<const float*>(level.pixels.data());
            for (size_t i = 0; i < values; ++i) {
                // Only the output is narrowed to half floats. The working level stays at full
                // precision, so rounding does not build up from level to level.
                const uint16_t half = f32_to_binary16(source[i]);
                std::memcpy(&out.bytes[i * 2], &half, 2);
            }
        }
        chain.push_back(std::move(out));
        // The last level is 1 by 1 and has no successor to prepare.
        if (j + 1 < levels)
            level = resize_image(level, std::max(1u, level.width / 2), std::max(1u, level.height / 2));
    }
    return chain;
}

// Counts uploaded bytes and, once the limit is reached, blocks until the device wait returns; the
// result tells the caller whether that happened.
bool UploadThrottle::add(uint64_t bytes) {
    total_ += bytes;
    // Reaching the limit exactly already triggers the wait. One large upload is counted whole, so
    // the total may go well past the limit.
    if (total_ < kUploadThrottleBytes) return false;
    device_.submit({});
    // A slot of its own: the wait's outcome is not looked at here.
    (void)poll_gpu_device(GpuErrorSlot(), device_, gpu::PollMode::Wait);
    // Counting starts afresh after the wait; bytes beyond the limit are not carried over.
    total_ = 0;
    return true;
}

}  // namespace zerel::render
