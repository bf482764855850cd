// The particle sprite array.
#include "render/particles/particle_sprites.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/image/image.h"

namespace zerel::render {

// Packs sprites of differing sizes into one square texture array that a single bind group can
// serve. The common side is settled first, from the largest image dimension and the layer count;
// the disc and then the images are written at that side. The `layers` map of the result is how
// callers turn a sprite path into a layer number. The GPU handles belong to the caller, who gives
// them back through destroy_sprite_array.
uint32_t sprite_array_side(uint32_t largest_side, size_t sprites) {
    uint32_t side = sprites == 0 || largest_side < 2 ? 64 : std::bit_ceil(largest_side);
    // A largest side of 1,000 becomes 1,024. With 20 sprites, 21 such layers hold 22,020,096
    // texels, over the limit, so the loop halves the side to 512. The clamp comes first, so the
    // halving may go below 64.
    side = std::clamp(side, 64u, 1024u);
    while ((sprites + 1) * uint64_t{side} * side > kSpriteArrayTexels) side /= 2;
    return side;
}

std::vector<uint8_t> soft_disc_layer(uint32_t side) {
    std::vector<uint8_t> disc(size_t{side} * side * 4);
    const float half = static_cast<float>(side) / 2.0f;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // The half texel samples at texel centres and keeps the disc symmetric: at side 64, x
            // = 31 and x = 32 give -1/64 and +1/64.
            const float dx = (static_cast<float>(x) + 0.5f - half) / half;
            const float dy = (static_cast<float>(y) + 0.5f - half) / half;
            const float fall = std::max(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f);
            uint8_t* texel = &disc[(size_t{y} * side + x) * 4];
            texel[0] = texel[1] = texel[2] = 255;
            // The cast truncates: halfway out, fall is 0.5 and 63.75 is stored as 63.
            texel[3] = static_cast<uint8_t>(std::clamp(255.0f * fall * fall, 0.0f, 255.0f));
        }
    return disc;
}

SpriteArray build_particle_sprite_array(
    gpu::Device& device, gpu::BindGroupLayout layout,
    const std::map<std::string, std::shared_ptr<const ParticleTexture>>& sprites) {
    uint32_t largest = 0;
    for (const auto& [path, image] : sprites) largest = std::max({largest, image->width, image->height});
    SpriteArray array;
    array.side = sprite_array_side(largest, sprites.size());
    const uint32_t side = array.side;
    const auto layers = static_cast<uint32_t>(sprites.size() + 1);
    array.texture = device.create_texture({"Effect sprite array (sRGB RGB, linear alpha)", side, side, layers,
                                           1, gpu::TextureFormat::Rgba8UnormSrgb,
                                           gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    const std::vector<uint8_t> disc = soft_disc_layer(side);
    device.write_texture({array.texture, 0, 0, 0, 0}, std::as_bytes(std::span(disc)), side * 4,
                         {side, side, 1});
    uint32_t layer = 1;
    for (const auto& [path, sprite] : sprites) {
        Image image{sprite->width, sprite->height, PixelFormat::R8G8B8A8, sprite->pixels};
        // The write below states a row pitch of side * 4 and a side × side extent, so the pixels
        // must have just that size.
        if (image.width != side || image.height != side) image = resize_image(image, side, side);
        device.write_texture({array.texture, 0, 0, 0, layer}, std::as_bytes(std::span(image.pixels)),
                             side * 4, {side, side, 1});
        // The map iterates in sorted order, so the same set of paths gets the same layer numbers
        // on a rebuild.
        array.layers[path] = layer++;
    }
    array.view = device.create_view(array.texture, {"", gpu::ViewDimension::D2Array});
    gpu::SamplerDesc sampler;
    sampler.label = "Particle sprite sampler";
    sampler.mag_filter = sampler.min_filter = gpu::FilterMode::Linear;
    array.sampler = device.create_sampler(sampler);
    array.bind_group =
        device.create_bind_group({"Particle sprites", layout, {{0, array.view}, {1, array.sampler}}});
    return array;
}

// Destroys users before what they use: bind group, sampler, view, texture. Null handles are
// skipped, so a default SpriteArray is accepted. `array` is const and keeps its handles, so call
// this once per array.
void destroy_sprite_array(gpu::Device& device, const SpriteArray& array) {
    if (array.bind_group) device.destroy(array.bind_group);
    if (array.sampler) device.destroy(array.sampler);
    if (array.view) device.destroy(array.view);
    if (array.texture) device.destroy(array.texture);
}

}  // namespace zerel::render
