// Sky textures: the equirectangular HDR sky (RGB9E5) and the sRGB backdrop, each with a full mip
// chain, rebuilt only when the scene names another file or the file changed; one-texel black
// placeholders while the scene names none.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/image/image.h"
#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/resources/material_arrays.h"

namespace zerel {
struct Scene;
}

namespace zerel::render {

enum class SkyLayout : uint8_t { Rgb32F, Rgba32F, Rgb8, Rgba8, Rgba16 };

struct SkyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    SkyLayout layout = SkyLayout::Rgba8;
    std::vector<uint8_t> texels;
};

inline constexpr uint32_t kSkyMaxWidth = 16384;
inline constexpr ImageDecodeLimits kSkyDecodeLimits{16384, 8192, 2ull << 30};

// Fitted within max_width × max_width / 2 keeping its aspect ratio; "Opening sky image {}" (full
// path) or "Decoding sky image {}" (the path as the scene writes it) above a failure.
Result<SkyImage> load_sky_image(const std::filesystem::path& project_root, const std::string& path,
                                uint32_t max_width);

using SrgbTable = std::array<float, 256>;
SrgbTable srgb_decode_table();
// Row `row` as `width` linear RGBA floats; non-finite channels become 0.
void sky_image_row_to_linear(const SkyImage& image, uint32_t row, uint32_t width, const SrgbTable& table,
                             std::span<float> out);

struct SkyLevel {
    uint32_t width = 1;
    uint32_t height = 1;
    std::vector<uint8_t> bytes;  // 4 bytes a texel
};
// The encoded mip chains of the two textures.
std::vector<SkyLevel> equirectangular_sky_levels(const SkyImage& image);
std::vector<SkyLevel> sky_backdrop_levels(const SkyImage& image);

struct SkyTexture {
    gpu::Texture texture;
    gpu::TextureView view;
    uint32_t width = 1, height = 1, mip_levels = 1;
};

SkyTexture create_sky_texture(gpu::Device& device, const std::string& label, gpu::TextureFormat format,
                              const std::vector<SkyLevel>& levels);
SkyTexture create_sky_placeholder_equirect(gpu::Device& device);
SkyTexture create_sky_placeholder_backdrop(gpu::Device& device);

// What a texture was built from: the path and its file's size and time when they could be read, so a
// file rewritten within the clock's step is read again when its size changed.
struct SkyCacheEntry {
    std::optional<std::string> path;
    std::optional<TextureStamp> modified;
};

struct SkyTextures {
    SkyTexture equirect;  // "Equirectangular sky", bound at scene binding 12
    SkyTexture backdrop;  // "Sky backdrop", scene binding 13
    SkyCacheEntry equirect_source, backdrop_source;
};

SkyTextures create_placeholder_sky(gpu::Device& device);
void destroy_sky(gpu::Device& device, const SkyTextures& sky);

// What applying the scene's sky images did: whether a texture was replaced (the scene bind group
// must then be made again, also when the other image failed) and the first image that failed, whose
// texture and cache entry stay as they were.
struct SkyUpdate {
    bool replaced = false;
    std::optional<Error> error;
};
SkyUpdate update_sky_textures(gpu::Device& device, SkyTextures& sky, const Scene& scene,
                              const std::filesystem::path& project_root);

}  // namespace zerel::render
