// The import side of stand-in baking: qualification, texture decoding, the
// bake, atlas files and chain replacement.
#include "core/standin/standin_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/lod/lod_chain.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

constexpr TempName kStandInTempName{".zerel-standin-", ".png"};

// Checked before any texture is read, so an unreadable map of a part that does not qualify cannot
// fail the import.
bool qualifies(const Material& material) {
    return material.base_color_texture.has_value() && material.uv_mode == UvMode::Auto && !material.water &&
           !material.thin_glass.has_value();
}

// Decoded maps of one call, one entry per (path, colour space), each read and
// decoded in turn and kept as 8-bit texels.
class TextureCache {
public:
    // The reader is held by reference and must outlive the cache.
    TextureCache(const fs::path& canonical_root, const StandInImageReader& read_image)
        : root_(canonical_root), read_image_(read_image) {}

    Result<LinearTexture> get(const std::string& path, TexelEncoding encoding) {
        // The encoding belongs to the key because the same file gives different texels as sRGB and
        // as linear data. Paths are compared as text, so two spellings of one file are decoded
        // twice. A failed decode is not stored.
        const auto key = std::pair{path, encoding};
        if (auto found = textures_.find(key); found != textures_.end()) return found->second;
        LinearTexture texture =
            ZEREL_TRY_CONTEXT(fmt::format("Reading {} for stand-ins", path), decode(path, encoding));
        textures_.emplace(key, texture);
        return texture;
    }

private:
    Result<LinearTexture> decode(const std::string& path, TexelEncoding encoding) {
        const fs::path file = root_ / path;
        // Must come before the read: joining an absolute path discards the root, and `..` can
        // climb out of it.
        if (ZEREL_TRY(check_contained(root_, file)) != Containment::Inside) {
            return make_error("{} leads out of the project folder {}", path, root_.string());
        }
        RgbaImage image = ZEREL_TRY(read_image_(file));
        // The reader is supplied by the caller, so its result is checked here: 2 x 3 texels must
        // come with exactly 24 bytes. The cast makes the product size_t, as two 32-bit sides could
        // overflow.
        if (image.width == 0 || image.height == 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
            return make_error("Decoded image of {} x {} texels holds {} bytes", image.width, image.height,
                              image.pixels.size());
        }
        if (encoding == TexelEncoding::Srgb) {
            return linear_texels_from_srgb8(image.width, image.height, std::move(image.pixels));
        }
        return linear_texels_from_rgba8(image.width, image.height, std::move(image.pixels));
    }

    fs::path root_;
    const StandInImageReader& read_image_;
    std::map<std::pair<std::string, TexelEncoding>, LinearTexture> textures_;
};

Status write_atlas(const fs::path& file, uint32_t size, std::vector<uint8_t> pixels) {
    const std::string png =
        ZEREL_TRY(encode_png(Image{size, size, PixelFormat::R8G8B8A8, std::move(pixels)}));
    return write_file_atomically(file, png, kStandInTempName)
        .context(fmt::format("Writing {}", file.string()));
}

}  // namespace

CutoutMaterialTable cutout_material_table(std::span<const MeshPart> parts) {
    CutoutMaterialTable table;
    // The key is the position in `parts`, which bake_import_standins later uses to index the
    // model, so the order of parts must not change in between.
    for (uint64_t i = 0; i < parts.size(); ++i) {
        if (is_cutout_material(parts[i].material)) table.emplace(i, parts[i].material);
    }
    return table;
}

StandInMaterial standin_material_of(const Material& material, LinearTexture albedo,
                                    std::optional<LinearTexture> normal) {
    StandInMaterial out;
    out.albedo = std::move(albedo);
    out.normal = std::move(normal);
    out.uv_offset = {material.texture_offset[0], material.texture_offset[1]};
    out.normal_strength = material.normal_strength;
    // Packs the stochastic flag into the cutoff's sign: 0.5 stays 0.5 when plain and becomes -1.5
    // when stochastic. For cutoffs from 0 up the two ranges cannot meet, and -1 - code gives the
    // cutoff back.
    out.alpha_cutoff_code =
        material.stochastic_opacity ? -1.0f - material.alpha_cutoff : material.alpha_cutoff;
    out.opacity = material.opacity;
    out.uv_scale = material.texture_scale;
    return out;
}

StandInTexturePaths standin_texture_paths(std::string_view model_path) {
    constexpr std::string_view kEnding = ".zerelasset";
    std::string_view stem = model_path;
    // "props/tree.zerelasset" gives "props/tree.standin.png" and "props/tree.standin-normal.png".
    // A path without the ending is used whole.
    if (stem.size() >= kEnding.size() && stem.ends_with(kEnding)) stem.remove_suffix(kEnding.size());
    return {fmt::format("{}.standin.png", stem), fmt::format("{}.standin-normal.png", stem)};
}

RgbaImage rgba8_from_image(const Image& image) {
    RgbaImage out{image.width, image.height, {}};
    const uint32_t channels = channel_count(image.format);
    const uint32_t channel_bytes = bytes_per_channel(image.format);
    const size_t texels = static_cast<size_t>(image.width) * image.height;
    if (image.format == PixelFormat::R8G8B8A8) {
        out.pixels = image.pixels;
        return out;
    }
    // One channel as an 8-bit value: 16-bit scaled, floats clamped to 0..1.
    const auto channel = [&](size_t texel, uint32_t c) -> uint8_t {
        // Channels are interleaved: for 16-bit RGB, channel 1 of texel 2 starts at byte (2 * 3 +
        // 1) * 2 = 14.
        const uint8_t* p = image.pixels.data() + (texel * channels + c) * channel_bytes;
        if (channel_bytes == 1) return *p;
        if (channel_bytes == 2) {
            uint16_t v = 0;
            // Copied rather than read through a cast pointer, since the byte buffer promises no
            // alignment for wider types.
            std::memcpy(&v, p, 2);
            // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives
            // 255.
            return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
        }
        float v = 0;
        std::memcpy(&v, p, 4);
        // NaN is replaced first because std::clamp would pass it on to lround. A value of 0.5
        // becomes 128.
        return static_cast<uint8_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f));
    };
    out.pixels.resize(texels * 4);
    for (size_t i = 0; i < texels; ++i) {
        uint8_t* t = &out.pixels[i * 4];
        // One or two channels are read as grey, with the second as alpha; the grey is repeated
        // into red, green and blue. Formats without alpha become opaque.
        if (channels <= 2) {
            t[0] = t[1] = t[2] = channel(i, 0);
            t[3] = channels == 2 ? channel(i, 1) : 255;
        } else {
            for (uint32_t c = 0; c < 3; ++c) t[c] = channel(i, c);
            t[3] = channels == 4 ? channel(i, 3) : 255;
        }
    }
    return out;
}

Result<RgbaImage> read_standin_texture(const fs::path& file) {
    return rgba8_from_image(ZEREL_TRY(open_image(file)));
}

Result<std::vector<StandInReport>> bake_import_standins(ModelAsset& model, std::string_view model_path,
                                                        const fs::path& project_root,
                                                        const CutoutMaterialTable& table,
                                                        const StandInOptions& options,
                                                        const StandInImageReader& read_image) {
    const StandInTexturePaths paths = standin_texture_paths(model_path);
    const fs::path root = ZEREL_TRY(canonical_path(project_root));

    TextureCache cache(root, read_image);
    std::vector<StandInSource> sources;
    for (const auto& [index, material] : table) {
        // The index check protects the access to `model.parts` at the end, as the table is passed
        // in separately from the model.
        if (index >= model.parts.size() || !qualifies(material)) continue;
        StandInSource source;
        source.part = index;
        source.source_texture = *material.base_color_texture;
        LinearTexture albedo = ZEREL_TRY(cache.get(*material.base_color_texture, TexelEncoding::Srgb));
        std::optional<LinearTexture> normal;
        if (material.normal_texture)
            normal = ZEREL_TRY(cache.get(*material.normal_texture, TexelEncoding::Linear));
        source.material = standin_material_of(material, std::move(albedo), std::move(normal));
        sources.push_back(std::move(source));
    }

    // Left at its defaults when nothing qualifies: an atlas size of 0 then leads to the branch
    // that removes the files.
    StandInBake bake;
    if (!sources.empty()) {
        bake = ZEREL_TRY(bake_standins(model, sources, options, paths.albedo, paths.normal));
    }
    if (bake.atlas_size > 0 && !bake.standins.empty()) {
        const auto size = static_cast<uint32_t>(bake.atlas_size);
        ZEREL_TRY(write_atlas(root / paths.albedo, size, std::move(bake.albedo_rgba8)));
        ZEREL_TRY(write_atlas(root / paths.normal, size, std::move(bake.normal_rgba8)));
    } else {
        std::error_code ignored;
        fs::remove(root / paths.albedo, ignored);
        fs::remove(root / paths.normal, ignored);
    }
    for (BakedStandIn& baked : bake.standins) {
        MeshLod level;
        level.indices = std::move(baked.indices);
        level.error = baked.error;
        // Mind the order: normal comes before source here, while BakedStandIn declares source
        // before normal. All three names are strings, so swapping them would still compile.
        level.standin = MeshStandIn{std::move(baked.vertices), std::move(baked.albedo),
                                    std::move(baked.normal), std::move(baked.source), baked.depth};
        model.parts[baked.part].lods = {std::move(level)};
    }
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(bake.reports);
}

}  // namespace zerel
