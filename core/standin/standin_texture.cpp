// Texel tables and bilinear sampling of stand-in textures.
#include "core/standin/standin_texture.h"

#include <cmath>
#include <limits>

namespace zerel {

namespace {

std::array<float, 256> make_srgb_table() {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        // The curve is linear near black and a power above: byte 10 (0.0392) takes the linear
        // branch, byte 11 (0.0431) the power.
        table[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    return table;
}

constexpr std::array<float, 256> make_linear_table() {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(i) / 255.0f;
    return table;
}

// A constant, so lookups in the ray casts pay no guard of a function-local static.
constexpr std::array<float, 256> kLinearTable = make_linear_table();

const std::array<float, 256>& linear_table() { return kLinearTable; }

// floor(x) as a 64-bit integer: NaN gives 0, values beyond the range saturate.
int64_t floor_to_i64(float x) {
    // Converting NaN or an out-of-range float to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(x)) return 0;
    const float f = std::floor(x);
    // This constant is 2^63, the first float above the int64_t range.
    if (f >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
    if (f <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(f);
}

// Repeats an index into 0..size - 1; size must not be 0. The remainder takes the sign of i, so for
// size 4 an index of -1 gives -1 and is lifted to 3.
uint32_t wrap(int64_t i, uint32_t size) {
    if (i >= 0 && i < static_cast<int64_t>(size)) return static_cast<uint32_t>(i);  // no division
    int64_t r = i % static_cast<int64_t>(size);
    if (r < 0) r += size;
    return static_cast<uint32_t>(r);
}

}  // namespace

const std::array<float, 256>& srgb_decode_table() {
    // Built on the first call, since std::pow is not usable in a constant here; initialisation of
    // a local static is thread-safe.
    static const std::array<float, 256> table = make_srgb_table();
    return table;
}

std::array<float, 4> LinearTexture::texel(uint32_t x, uint32_t y) const {
    // Neither the coordinates nor the buffer is checked; callers pass wrapped indices and a filled
    // texture.
    const uint8_t* p = rgba8->data() + (static_cast<size_t>(y) * width + x) * 4;
    const std::array<float, 256>& colour =
        encoding == TexelEncoding::Srgb ? srgb_decode_table() : linear_table();
    const std::array<float, 256>& alpha = linear_table();
    return {colour[p[0]], colour[p[1]], colour[p[2]], alpha[p[3]]};
}

namespace {

LinearTexture make_texture(uint32_t width, uint32_t height, TexelEncoding encoding,
                           std::vector<uint8_t> rgba8) {
    // The alpha plane has to be copied out before rgba8 is moved into its shared buffer. Both
    // planes use the same y * width + x index.
    std::vector<uint8_t> alpha(rgba8.size() / 4);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = rgba8[i * 4 + 3];
    return {width, height, encoding, std::make_shared<const std::vector<uint8_t>>(std::move(rgba8)),
            std::make_shared<const std::vector<uint8_t>>(std::move(alpha))};
}

}  // namespace

LinearTexture linear_texels_from_srgb8(uint32_t width, uint32_t height, std::vector<uint8_t> rgba8) {
    return make_texture(width, height, TexelEncoding::Srgb, std::move(rgba8));
}

LinearTexture linear_texels_from_rgba8(uint32_t width, uint32_t height, std::vector<uint8_t> rgba8) {
    return make_texture(width, height, TexelEncoding::Linear, std::move(rgba8));
}

namespace {

// The four texels around (u, v) and the blend weights between them.
struct BilinearTaps {
    uint32_t c0, c1, r0, r1;
    float fx, fy;
};

// The half-texel shift puts texel centres on whole numbers. At width 4 and u = 0, x is -0.5, so
// the taps are columns 3 and 0 with fx = 0.5, which blends across the repeat seam.
BilinearTaps bilinear_taps(const LinearTexture& texture, float u, float v) {
    const float x = static_cast<float>(texture.width) * u - 0.5f;
    const float y = static_cast<float>(texture.height) * v - 0.5f;
    const int64_t x0 = floor_to_i64(x);
    const int64_t y0 = floor_to_i64(y);
    // Adding 1 to a saturated index would overflow. An infinite coordinate therefore still gives
    // valid texels, while its weight becomes NaN and so does the sample.
    const int64_t x1 = x0 == std::numeric_limits<int64_t>::max() ? x0 : x0 + 1;
    const int64_t y1 = y0 == std::numeric_limits<int64_t>::max() ? y0 : y0 + 1;
    return {wrap(x0, texture.width),  wrap(x1, texture.width), wrap(y0, texture.height),
            wrap(y1, texture.height), x - std::floor(x),       y - std::floor(y)};
}

// Blends along the row first, then between rows. In each tap name the first digit is the column
// and the second the row.
float blend(const BilinearTaps& b, float t00, float t10, float t01, float t11) {
    return (1.0f - b.fy) * ((1.0f - b.fx) * t00 + b.fx * t10) + b.fy * ((1.0f - b.fx) * t01 + b.fx * t11);
}

}  // namespace

std::array<float, 4> sample_texture_bilinear(const LinearTexture& texture, float u, float v) {
    const BilinearTaps b = bilinear_taps(texture, u, v);
    const std::array<float, 4> t00 = texture.texel(b.c0, b.r0);
    const std::array<float, 4> t10 = texture.texel(b.c1, b.r0);
    const std::array<float, 4> t01 = texture.texel(b.c0, b.r1);
    const std::array<float, 4> t11 = texture.texel(b.c1, b.r1);
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = blend(b, t00[i], t10[i], t01[i], t11[i]);
    return out;
}

// Shares its taps and blend with the four-channel version, so both give the same alpha; here just
// the compact alpha plane is read.
float sample_texture_alpha(const LinearTexture& texture, float u, float v) {
    const BilinearTaps b = bilinear_taps(texture, u, v);
    const uint8_t* bytes = texture.alpha8->data();
    const auto alpha = [&](uint32_t x, uint32_t y) {
        return kLinearTable[bytes[static_cast<size_t>(y) * texture.width + x]];
    };
    return blend(b, alpha(b.c0, b.r0), alpha(b.c1, b.r0), alpha(b.c0, b.r1), alpha(b.c1, b.r1));
}

}  // namespace zerel
