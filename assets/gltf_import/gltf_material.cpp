// glTF images as RGBA textures of 8 or 16 bits per channel, and glTF
// metallic-roughness materials as part materials.
#include <algorithm>
#include <cstring>

#include "assets/gltf_import/gltf_walk.h"
#include "assets/lib/imported_material.h"
#include "assets/lib/texture_intake.h"

namespace zerel {

namespace {

constexpr uint32_t kMaxGltfImageSide = 8192;

// Grey, grey-alpha and RGB widened to RGBA of the same channel size; the
// second channel of grey-alpha is alpha. Fewer bytes than the size needs
// fail with the size message of the channel size.
Result<Image> expand_to_rgba(const Image& image) {
    const uint32_t channels = channel_count(image.format), bytes = bytes_per_channel(image.format);
    const uint64_t pixels = image.pixels.size() / (uint64_t(channels) * bytes);
    if (pixels < uint64_t(image.width) * image.height)
        return Error(bytes == 2 ? "Invalid 16-bit glTF image size" : "Invalid glTF image size");
    if (channels == 4) return image;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.format = bytes == 2 ? PixelFormat::R16G16B16A16 : PixelFormat::R8G8B8A8;
    const uint64_t count = uint64_t(image.width) * image.height;
    out.pixels.resize(count * 4 * bytes);
    const uint32_t opaque = bytes == 2 ? 65535 : 255;
    const auto get = [&](uint64_t pixel, uint32_t c) -> uint32_t {
        const uint8_t* p = image.pixels.data() + (pixel * channels + c) * bytes;
        if (bytes == 1) return *p;
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    };
    const auto put = [&](uint64_t pixel, uint32_t c, uint32_t value) {
        uint8_t* p = out.pixels.data() + (pixel * 4 + c) * bytes;
        if (bytes == 1) {
            *p = static_cast<uint8_t>(value);
        } else {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(p, &v, 2);
        }
    };
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t r = get(i, 0);
        const uint32_t g = channels == 3 ? get(i, 1) : r;
        const uint32_t b = channels == 3 ? get(i, 2) : r;
        const uint32_t a = channels == 2 ? get(i, 1) : opaque;
        put(i, 0, r);
        put(i, 1, g);
        put(i, 2, b);
        put(i, 3, a);
    }
    return out;
}

Result<std::string> gltf_texture_path(const tinygltf::Model& model, const GltfTextureTable& textures,
                                      int texture, int tex_coord) {
    if (tex_coord != 0) return make_error("Material uses UV{}; export textures with UV0", tex_coord);
    const int image = model.textures[static_cast<std::size_t>(texture)].source;
    if (image < 0 || static_cast<std::size_t>(image) >= textures.size() ||
        !textures[static_cast<std::size_t>(image)])
        return make_error("Texture image is missing");
    return *textures[static_cast<std::size_t>(image)];
}

float factor(const std::vector<double>& values, std::size_t i, float fallback) {
    return i < values.size() ? static_cast<float>(values[i]) : fallback;
}

}  // namespace

Result<GltfTextureTable> write_gltf_textures(GltfDocument& document, ImportContext& context) {
    GltfTextureTable table(document.model.images.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::vector<unsigned char>& encoded = document.model.images[i].image;
        const std::span<const uint8_t> bytes(encoded.data(), encoded.size());
        if (const std::optional<ImageSize> size = image_size(bytes, document.image_formats[i]))
            if (size->width > kMaxGltfImageSide || size->height > kMaxGltfImageSide)
                return make_error("glTF image {} exceeds 8192 pixels", i);
        Image image = ZEREL_TRY_CONTEXT("Reading glTF buffers/textures",
                                        decode_image(bytes, document.image_formats[i], kImageFileLimits));
        // The encoded bytes are not needed again; one image is held at a time.
        std::vector<unsigned char>().swap(encoded);
        if (bytes_per_channel(image.format) == 4)
            return make_error(
                "glTF image {} uses an unsupported pixel format; export 8-bit PNG/JPEG textures", i);
        Image rgba = ZEREL_TRY(expand_to_rgba(image));
        image = Image{};
        table[i] = ZEREL_TRY(write_import_texture(context, fmt::format("texture-{}", i), std::move(rgba)));
    }
    return table;
}

Result<Material> build_gltf_material(const tinygltf::Model& model, int index,
                                     const GltfTextureTable& textures, ImportContext& context, bool has_uv0) {
    static const tinygltf::Material kDefault = [] {
        tinygltf::Material material;
        material.pbrMetallicRoughness.baseColorFactor = {1, 1, 1, 1};
        material.pbrMetallicRoughness.metallicFactor = 1;
        material.pbrMetallicRoughness.roughnessFactor = 1;
        material.emissiveFactor = {0, 0, 0};
        material.alphaMode = "OPAQUE";
        material.alphaCutoff = 0.5;
        material.doubleSided = false;
        return material;
    }();
    const tinygltf::Material& source =
        index >= 0 ? model.materials[static_cast<std::size_t>(index)] : kDefault;
    const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;

    Material m = imported_material_base();
    m.color = {factor(pbr.baseColorFactor, 0, 1), factor(pbr.baseColorFactor, 1, 1),
               factor(pbr.baseColorFactor, 2, 1)};
    m.metallic = static_cast<float>(pbr.metallicFactor);
    m.roughness = std::min(std::max(0.04f, static_cast<float>(pbr.roughnessFactor)), 1.0f);
    m.emissive_color = {factor(source.emissiveFactor, 0, 0), factor(source.emissiveFactor, 1, 0),
                        factor(source.emissiveFactor, 2, 0)};
    m.opacity = factor(pbr.baseColorFactor, 3, 1);
    m.double_sided = source.doubleSided;
    m.unlit = source.extensions.contains("KHR_materials_unlit");

    if (pbr.baseColorTexture.index >= 0)
        m.base_color_texture = ZEREL_TRY(
            gltf_texture_path(model, textures, pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord));
    if (pbr.metallicRoughnessTexture.index >= 0)
        m.metallic_roughness_texture = ZEREL_TRY(gltf_texture_path(
            model, textures, pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord));
    if (source.emissiveTexture.index >= 0)
        m.emissive_texture = ZEREL_TRY(gltf_texture_path(model, textures, source.emissiveTexture.index,
                                                         source.emissiveTexture.texCoord));
    if (source.normalTexture.index >= 0) {
        if (source.normalTexture.texCoord != 0) return make_error("Normal map requires UV0");
        m.normal_texture = ZEREL_TRY(gltf_texture_path(model, textures, source.normalTexture.index, 0));
        m.normal_strength = std::min(std::max(0.0f, static_cast<float>(source.normalTexture.scale)), 4.0f);
    }
    if (source.occlusionTexture.index >= 0) {
        if (source.occlusionTexture.texCoord != 0) return make_error("Occlusion map requires UV0");
        m.occlusion_texture = ZEREL_TRY(gltf_texture_path(model, textures, source.occlusionTexture.index, 0));
        m.occlusion_strength = static_cast<float>(source.occlusionTexture.strength);
    }

    if (source.alphaMode == "MASK") {
        m.alpha_cutoff = static_cast<float>(source.alphaCutoff);
    } else if (source.alphaMode == "BLEND") {
        add_import_warning(
            context, "Transparent BLEND materials are rendered opaque; alpha-mask materials are supported.");
    }
    const bool textured = m.base_color_texture || m.normal_texture || m.metallic_roughness_texture ||
                          m.emissive_texture || m.occlusion_texture;
    if (!has_uv0 && textured)
        add_import_warning(context, "Textured primitive has no UV0; its texture samples one texel.");
    return m;
}

}  // namespace zerel
