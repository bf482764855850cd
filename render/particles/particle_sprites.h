// The particle sprite array: a built-in soft disc in layer 0 and every sprite image of the loaded
// effects in the layers after it, in ascending path order, all at one square side.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/effects/effect_loading.h"
#include "render/gpu/gpu.h"

namespace zerel::render {

inline constexpr uint64_t kSpriteArrayTexels = 16'777'216;

// The next power of two of the largest sprite side (64 without sprites or below 2), clamped to
// 64 ..= 1024, halved while all layers would exceed 16,777,216 texels.
uint32_t sprite_array_side(uint32_t largest_side, size_t sprites);

// White, with alpha 255 × max(1 − r, 0)² at distance r (in half-widths) from the centre.
std::vector<uint8_t> soft_disc_layer(uint32_t side);

struct SpriteArray {
    gpu::Texture texture;  // "Effect sprite array (sRGB RGB, linear alpha)"
    gpu::TextureView view;
    gpu::Sampler sampler;       // "Particle sprite sampler"
    gpu::BindGroup bind_group;  // "Particle sprites"
    uint32_t side = 64;
    std::map<std::string, uint32_t> layers;  // sprite path → layer
};

SpriteArray build_particle_sprite_array(
    gpu::Device& device, gpu::BindGroupLayout layout,
    const std::map<std::string, std::shared_ptr<const ParticleTexture>>& sprites);
void destroy_sprite_array(gpu::Device& device, const SpriteArray& array);

}  // namespace zerel::render
