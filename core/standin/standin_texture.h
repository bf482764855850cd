// Textures of the stand-in baker: 8-bit RGBA texels read as linear floats
// through a 256-entry table (sRGB or plain /255), and bilinear sampling with
// repeat wrapping. The bytes stay 8-bit so that a bake holds every part's maps
// at 4 bytes a texel; each lookup gives exactly the float the table holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zerel {

enum class TexelEncoding : uint8_t { Srgb, Linear };

struct LinearTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    TexelEncoding encoding = TexelEncoding::Srgb;
    // Row-major, row 0 first, 4 bytes per texel; shared by every material
    // that uses the texture.
    std::shared_ptr<const std::vector<uint8_t>> rgba8;
    // The alpha bytes alone, row-major: the alpha tests of the ray casts read
    // four neighbouring texels, which this keeps within one or two cache lines.
    std::shared_ptr<const std::vector<uint8_t>> alpha8;

    // Texel (x, y) as linear RGBA; x below width, y below height.
    std::array<float, 4> texel(uint32_t x, uint32_t y) const;
};

// The sRGB decoding table (IEC 61966-2-1): entry i is the linear value of byte i.
const std::array<float, 256>& srgb_decode_table();

// Red, green and blue through the sRGB curve, alpha / 255.
LinearTexture linear_texels_from_srgb8(uint32_t width, uint32_t height, std::vector<uint8_t> rgba8);
// Every channel / 255.
LinearTexture linear_texels_from_rgba8(uint32_t width, uint32_t height, std::vector<uint8_t> rgba8);

// Bilinear between texel centres at (i + 0.5) / size; outside 0..1 repeats.
std::array<float, 4> sample_texture_bilinear(const LinearTexture& texture, float u, float v);
// The alpha channel of sample_texture_bilinear alone.
float sample_texture_alpha(const LinearTexture& texture, float u, float v);

}  // namespace zerel
