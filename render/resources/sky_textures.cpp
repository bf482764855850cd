// Sky textures.
#include "render/resources/sky_textures.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/scene/scene.h"
#include "render/resources/image_conversion.h"
#include "render/resources/project_files.h"

namespace zerel::render {

namespace {

// Loads the equirectangular sky and the backdrop, converts them to mip chains of 4-byte texels and
// replaces the GPU textures when their source changes. A decoded image is first brought to one of
// a few texel layouts, then read row by row as linear RGBA floats, averaged in linear light and
// encoded per level. The sky becomes RGB9E5 with plain means, the backdrop sRGB RGBA8 with
// alpha-weighted means. The update compares path and file stamp with what was last loaded, and
// without a path it puts a 1 × 1 placeholder in place.
float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float srgb_encode(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
// Adding 0.5 before the cast rounds to the nearest step: 0.5 becomes 128.
uint8_t to_byte(float value) {
    return static_cast<uint8_t>(std::min(std::max(value * 255.0f + 0.5f, 0.0f), 255.0f));
}

uint32_t texel_stride(SkyLayout layout) {
    switch (layout) {
        case SkyLayout::Rgb32F:
            return 12;
        case SkyLayout::Rgba32F:
            return 16;
        case SkyLayout::Rgb8:
            return 3;
        case SkyLayout::Rgba8:
            return 4;
        case SkyLayout::Rgba16:
            return 8;
    }
    return 4;
}

struct LinearLevel {
    uint32_t width = 1, height = 1;
    std::vector<float> texels;  // RGBA
};

// The next level down: each texel the mean of a 2 × 2 block (edge columns and rows reused).
LinearLevel reduce(const LinearLevel& level, bool alpha_weighted) {
    // Halves round down and stop at 1, which matches the sizes of GPU mip levels: 5 × 3 is
    // followed by 2 × 1, then 1 × 1.
    LinearLevel next{std::max(level.width / 2, 1u), std::max(level.height / 2, 1u), {}};
    next.texels.resize(size_t{next.width} * next.height * 4);
    for (uint32_t y = 0; y < next.height; ++y)
        for (uint32_t x = 0; x < next.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    // The clamp takes effect only when a side is 1: then the single column or row
                    // counts twice and the block still has four samples.
                    const uint32_t sx = std::min(2 * x + dx, level.width - 1);
                    const uint32_t sy = std::min(2 * y + dy, level.height - 1);
                    const float* t = &level.texels[(size_t{sy} * level.width + sx) * 4];
                    // Weighting by alpha keeps the colour of transparent texels out of the mean.
                    // One opaque red texel and three with alpha 0 give red 0.25 and alpha 0.25,
                    // and the division below restores red to 1.
                    const float weight = alpha_weighted ? t[3] : 1.0f;
                    for (int c = 0; c < 3; ++c) sum[c] += t[c] * weight;
                    sum[3] += t[3];
                }
            float* out = &next.texels[(size_t{y} * next.width + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = sum[c] * 0.25f;
            // In a block that is transparent throughout, the colour sums are 0 and stay 0; the
            // test avoids dividing by zero.
            if (alpha_weighted && out[3] > 0.0f)
                for (int c = 0; c < 3; ++c) out[c] /= out[3];
        }
    return next;
}

// Turns the sums that encode_chain gathers for level 1 into means, with the same scaling and
// division as the end of reduce.
void finish_level(LinearLevel& level, bool alpha_weighted) {
    for (size_t i = 0; i < level.texels.size(); i += 4) {
        float* t = &level.texels[i];
        for (int c = 0; c < 4; ++c) t[c] *= 0.25f;
        if (alpha_weighted && t[3] > 0.0f)
            for (int c = 0; c < 3; ++c) t[c] /= t[3];
    }
}

// Serves both sky formats, as each packs a texel into one 32-bit word.
template <typename Encode>
SkyLevel encode_level(const LinearLevel& level, Encode encode) {
    SkyLevel out{level.width, level.height, {}};
    out.bytes.resize(size_t{level.width} * level.height * 4);
    for (size_t i = 0; i < size_t{level.width} * level.height; ++i) {
        const uint32_t word = encode(&level.texels[i * 4]);
        // Copied in the byte order of the machine: on a little-endian one the low byte of the word
        // comes first.
        std::memcpy(&out.bytes[i * 4], &word, 4);
    }
    return out;
}

// Level 0 is converted row by row through one linear row, adding each row into the half-size
// sums of level 1, so the full image never exists as floats.
template <typename Encode>
std::vector<SkyLevel> encode_chain(const SkyImage& image, bool alpha_weighted, Encode encode) {
    const uint32_t w = std::max(image.width, 1u), h = std::max(image.height, 1u);
    std::vector<SkyLevel> levels;
    SkyLevel first{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    LinearLevel next{std::max(w / 2, 1u), std::max(h / 2, 1u), {}};
    // A 1 × 1 image has level 0 only, so no sums are gathered for it.
    const bool more = w > 1 || h > 1;
    if (more) next.texels.assign(size_t{next.width} * next.height * 4, 0.0f);
    const SrgbTable table = srgb_decode_table();
    std::vector<float> row(size_t{w} * 4);
    for (uint32_t r = 0; r < image.height; ++r) {
        sky_image_row_to_linear(image, r, image.width, table, row);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t word = encode(&row[size_t{x} * 4]);
            std::memcpy(&first.bytes[(size_t{r} * w + x) * 4], &word, 4);
        }
        const uint32_t y = r / 2;
        // The last row of an odd height has no place in the level below: with 5 rows, row 4 gives
        // y = 2 while next.height is 2.
        if (!more || y >= next.height) continue;
        for (uint32_t dy = 0; dy < 2; ++dy) {
            // Adds the row once for each of the two block rows that fall on it. Normally that is
            // one; an image of height 1 matches both and is added twice, so that finish_level can
            // scale by a fixed 0.25.
            if (std::min(2 * y + dy, h - 1) != r) continue;
            for (uint32_t nx = 0; nx < next.width; ++nx)
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const float* t = &row[size_t{std::min(2 * nx + dx, w - 1)} * 4];
                    float* sum = &next.texels[(size_t{y} * next.width + nx) * 4];
                    const float weight = alpha_weighted ? t[3] : 1.0f;
                    for (int c = 0; c < 3; ++c) sum[c] += t[c] * weight;
                    sum[3] += t[3];
                }
        }
    }
    levels.push_back(std::move(first));
    if (!more) return levels;
    // Has to run before the level is encoded or reduced, because until now it holds sums.
    finish_level(next, alpha_weighted);
    LinearLevel level = std::move(next);
    for (;;) {
        levels.push_back(encode_level(level, encode));
        if (level.width == 1 && level.height == 1) break;
        // Reduces the float level and not its encoded form, so rounding from the encoding does not
        // build up down the chain. A 4 × 2 image yields 4 × 2, 2 × 1 and 1 × 1.
        level = reduce(level, alpha_weighted);
    }
    return levels;
}

// Layouts that the row reader knows keep their pixel bytes, which are moved and not copied. The
// others are widened first.
SkyImage to_sky_image(Image image) {
    SkyImage sky{image.width, image.height, SkyLayout::Rgba8, {}};
    switch (image.format) {
        case PixelFormat::Rgb32F:
            sky.layout = SkyLayout::Rgb32F;
            break;
        case PixelFormat::Rgba32F:
            sky.layout = SkyLayout::Rgba32F;
            break;
        case PixelFormat::R8G8B8:
            sky.layout = SkyLayout::Rgb8;
            break;
        case PixelFormat::R8G8B8A8:
            sky.layout = SkyLayout::Rgba8;
            break;
        case PixelFormat::R8:
        case PixelFormat::R8G8:
            // The layout is already Rgba8 from the initialiser above.
            image = to_rgba8(image);
            break;
        default: {
            // Every 16-bit layout becomes RGBA16.
            const Image wide = to_rgba32f(image);
            sky.layout = SkyLayout::Rgba16;
            sky.texels.resize(size_t{image.width} * image.height * 8);
            const float* values = reinterpret_cast<const float*>(wide.pixels.data());
            for (size_t i = 0; i < size_t{image.width} * image.height * 4; ++i) {
                // Rounds to nearest, as a plain cast could land one step low after the trip
                // through float. Values outside 0..1 are clamped so that they fit 16 bits.
                const auto v =
                    static_cast<uint16_t>(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 65535.0f));
                std::memcpy(&sky.texels[i * 2], &v, 2);
            }
            return sky;
        }
    }
    sky.texels = std::move(image.pixels);
    return sky;
}

// Yields true when the texture was replaced and false when nothing had to change. After an error
// the texture and the cache entry are as before, so the old image stays in place and the next call
// tries again.
Result<bool> update_one(gpu::Device& device, SkyTexture& texture, SkyCacheEntry& cache,
                        const std::optional<std::string>& path, const std::filesystem::path& project_root,
                        uint32_t max_width, bool equirect) {
    if (!path) {
        // No cached path means the texture did not come from a file, so there is nothing to put
        // back.
        if (!cache.path) return false;
        // Keeps the old handles until the new texture exists, and releases them only then.
        const SkyTexture old = texture;
        texture =
            equirect ? create_sky_placeholder_equirect(device) : create_sky_placeholder_backdrop(device);
        device.destroy(old.view);
        device.destroy(old.texture);
        cache = {};
        return true;
    }
    // Read before the file itself: if the file changes during the load, the stored stamp is the
    // older one and the next call loads it again.
    const std::optional<TextureStamp> modified = read_file_stamp(project_file_path(project_root, *path));
    if (cache.path == path && cache.modified == modified) return false;
    const SkyImage image = ZEREL_TRY(load_sky_image(project_root, *path, max_width));
    const SkyTexture old = texture;
    texture = equirect ? create_sky_texture(device, "Equirectangular sky", gpu::TextureFormat::Rgb9e5Ufloat,
                                            equirectangular_sky_levels(image))
                       : create_sky_texture(device, "Sky backdrop", gpu::TextureFormat::Rgba8UnormSrgb,
                                            sky_backdrop_levels(image));
    device.destroy(old.view);
    device.destroy(old.texture);
    // Stored only after a successful load, so that a failed one is not taken for current.
    cache = {path, modified};
    return true;
}

}  // namespace

// Has an entry for each 8-bit value, which spares a pow call per channel when rows are read.
SrgbTable srgb_decode_table() {
    SrgbTable table{};
    for (int i = 0; i < 256; ++i) table[i] = srgb_decode(static_cast<float>(i) / 255.0f);
    return table;
}

// width must not exceed image.width, and out needs room for width × 4 floats. The row offset uses
// image.width, so a narrower width reads the left part of the row.
void sky_image_row_to_linear(const SkyImage& image, uint32_t row, uint32_t width, const SrgbTable& table,
                             std::span<float> out) {
    const uint32_t stride = texel_stride(image.layout);
    const uint8_t* base = image.texels.data() + size_t{row} * image.width * stride;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* t = base + size_t{x} * stride;
        float* o = &out[size_t{x} * 4];
        switch (image.layout) {
            case SkyLayout::Rgb32F:
                // Copied with memcpy because texels is a byte array, which must not be read
                // directly as floats.
                std::memcpy(o, t, 12);
                o[3] = 1.0f;
                break;
            case SkyLayout::Rgba32F:
                std::memcpy(o, t, 16);
                break;
            case SkyLayout::Rgb8:
            case SkyLayout::Rgba8:
                // Only the colour channels go through the sRGB curve; alpha is linear and is
                // merely scaled.
                for (int c = 0; c < 3; ++c) o[c] = table[t[c]];
                o[3] = image.layout == SkyLayout::Rgba8 ? t[3] / 255.0f : 1.0f;
                break;
            case SkyLayout::Rgba16:
                for (int c = 0; c < 4; ++c) {
                    uint16_t v;
                    std::memcpy(&v, t + 2 * c, 2);
                    o[c] = c < 3 ? srgb_decode(v / 65535.0f) : v / 65535.0f;
                }
                break;
        }
        // Replaces infinities and NaN with 0, since a single one would spread through the sums
        // into every smaller level.
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(o[c])) o[c] = 0.0f;
    }
}

// RGB9E5 has no alpha, so t[3] is dropped and must not weigh the means either.
std::vector<SkyLevel> equirectangular_sky_levels(const SkyImage& image) {
    return encode_chain(image, false, [](const float* t) { return pack_rgb9e5(t[0], t[1], t[2]); });
}

std::vector<SkyLevel> sky_backdrop_levels(const SkyImage& image) {
    return encode_chain(image, true, [](const float* t) {
        uint32_t word = 0;
        // Clamped before encoding because float sources may exceed 1. Red lands in the lowest byte
        // and alpha in the highest; a linear 0.5 is stored as 188, and the sRGB texture format
        // turns it back when sampled.
        for (int c = 0; c < 3; ++c)
            word |= uint32_t{to_byte(srgb_encode(std::clamp(t[c], 0.0f, 1.0f)))} << (8 * c);
        return word | uint32_t{to_byte(t[3])} << 24;
    });
}

Result<SkyImage> load_sky_image(const std::filesystem::path& project_root, const std::string& path,
                                uint32_t max_width) {
    const std::string bytes =
        ZEREL_TRY_CONTEXT(fmt::format("Opening sky image {}", project_file_path(project_root, path).string()),
                          read_project_file(project_root, path, kSkyDecodeLimits.max_bytes));
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    Image image =
        ZEREL_TRY_CONTEXT(fmt::format("Decoding sky image {}", path),
                          decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                       image_format_from_extension(extension), kSkyDecodeLimits));
    // The height is held to half the width limit, the 2:1 shape of an equirectangular image.
    if (image.width > max_width || image.height > max_width / 2) {
        // The smaller factor wins, so the proportions are kept: with a max_width of 8192, 10000 ×
        // 8000 is scaled by 0.512 to 5120 × 4096.
        const double scale = std::min(static_cast<double>(max_width) / image.width,
                                      static_cast<double>(max_width / 2) / image.height);
        // At least 1, because the short side of a very thin image could otherwise round to 0.
        const auto width = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(image.width * scale)));
        const auto height = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(image.height * scale)));
        image = resize_image(image, width, height);
    }
    return to_sky_image(std::move(image));
}

// levels must not be empty, and each level has to be half the size of the one before, rounded
// down, as encode_chain makes them. The row pitch of width × 4 suits only formats with 4 bytes per
// texel.
SkyTexture create_sky_texture(gpu::Device& device, const std::string& label, gpu::TextureFormat format,
                              const std::vector<SkyLevel>& levels) {
    SkyTexture sky{{}, {}, levels.front().width, levels.front().height, static_cast<uint32_t>(levels.size())};
    sky.texture = device.create_texture({label, sky.width, sky.height, 1, sky.mip_levels, format,
                                         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    for (uint32_t j = 0; j < levels.size(); ++j)
        device.write_texture({sky.texture, j, 0, 0, 0}, std::as_bytes(std::span(levels[j].bytes)),
                             levels[j].width * 4, {levels[j].width, levels[j].height, 1});
    sky.view = device.create_view(sky.texture, {label});
    return sky;
}

SkyTexture create_sky_placeholder_equirect(gpu::Device& device) {
    return create_sky_texture(device, "Equirectangular sky", gpu::TextureFormat::Rgb9e5Ufloat,
                              {{1, 1, {0, 0, 0, 0}}});
}

// Alpha is 0 as well, so the placeholder backdrop is fully transparent.
SkyTexture create_sky_placeholder_backdrop(gpu::Device& device) {
    return create_sky_texture(device, "Sky backdrop", gpu::TextureFormat::Rgba8UnormSrgb,
                              {{1, 1, {0, 0, 0, 0}}});
}

SkyTextures create_placeholder_sky(gpu::Device& device) {
    SkyTextures sky;
    sky.equirect = create_sky_placeholder_equirect(device);
    sky.backdrop = create_sky_placeholder_backdrop(device);
    return sky;
}

// Tests each handle, so a sky that was never filled can be passed too.
void destroy_sky(gpu::Device& device, const SkyTextures& sky) {
    for (const SkyTexture* t : {&sky.equirect, &sky.backdrop}) {
        if (t->view) device.destroy(t->view);
        if (t->texture) device.destroy(t->texture);
    }
}

// When replaced is set, an old view has been destroyed, and whatever was bound to it has to be
// bound again. That can be the case alongside an error, if one image loaded and the other failed.
SkyUpdate update_sky_textures(gpu::Device& device, SkyTextures& sky, const Scene& scene,
                              const std::filesystem::path& project_root) {
    const uint32_t max_width = std::min(device.limits().max_texture_dimension_2d, kSkyMaxWidth);
    const auto& record = scene.atmosphere.sky;
    SkyUpdate update;
    // The backdrop is tried also when the sky failed: each image that reads is drawn.
    for (const bool equirect : {true, false}) {
        auto replaced = equirect ? update_one(device, sky.equirect, sky.equirect_source, record.hdri,
                                              project_root, max_width, true)
                                 : update_one(device, sky.backdrop, sky.backdrop_source, record.backdrop,
                                              project_root, max_width, false);
        // Only the first error is kept, so a failure of the sky takes precedence over one of the
        // backdrop.
        if (replaced)
            update.replaced |= *replaced;
        else if (!update.error)
            update.error = std::move(replaced.error());
    }
    return update;
}

}  // namespace zerel::render
