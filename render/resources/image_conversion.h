// Texture image conversion: decoded images to the layouts the renderer's textures hold (RGBA8 or
// binary16 mip chains, RGB9E5 sky texels), and the throttle that bounds queued upload bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/image/image.h"
#include "core/math/binary16.h"
#include "render/gpu/gpu.h"

namespace zerel::render {

// The shared-exponent RGB9E5 texel of a linear colour (negative and NaN channels count as 0).
uint32_t pack_rgb9e5(float r, float g, float b);

// An image as 8-bit RGBA (grey into R, G and B; missing alpha 255; wider channels scaled).
Image to_rgba8(const Image& image);
// An image as 32-bit float RGBA (integer channels scaled to 0..1; missing alpha 1).
Image to_rgba32f(const Image& image);

// More than 8 bits per channel (16-bit integer or 32-bit float channels).
bool is_high_precision(PixelFormat format);

struct MipChainParams {
    uint32_t edge = 1;
    bool high_precision = false;
    bool srgb = false;  // linearise the colour channels first; only with high_precision
};

struct MipLevel {
    uint32_t width = 1;
    uint32_t height = 1;
    std::vector<uint8_t> bytes;  // 4 bytes per texel (RGBA8) or 8 (RGBA16F)
};

// floor(log2 edge) + 1 square levels, each made from the one before.
std::vector<MipLevel> build_mip_chain(Image image, const MipChainParams& params);

// The alpha channel of a base-colour image at its resident edge, for alpha-cutout geometry.
struct AlphaCoverage {
    std::vector<float> alphas;  // rows top to bottom
    uint32_t edge = 0;
};

inline constexpr uint64_t kUploadThrottleBytes = 64ull << 20;

// Counts bytes queued with queue writes during one upload operation; past 64 MiB it hands the
// writes to the GPU and waits until they are done, so staging memory stays bounded.
class UploadThrottle {
public:
    explicit UploadThrottle(gpu::Device& device) : device_(device) {}
    // True when this call waited for the GPU.
    bool add(uint64_t bytes);
    uint64_t total() const { return total_; }

private:
    gpu::Device& device_;
    uint64_t total_ = 0;
};

}  // namespace zerel::render
