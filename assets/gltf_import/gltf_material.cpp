// glTF images as RGBA textures of 8 or 16 bits per channel, and glTF
// metallic-roughness materials as part materials.
#include <algorithm>

#include "assets/gltf_import/gltf_walk.h"
#include "assets/lib/imported_material.h"
#include "assets/lib/texture_intake.h"
#include "core/thread/step_trace.h"
#include "core/thread/usable_processors.h"
#include "core/thread/worker_pool.h"

namespace zerel {

namespace {

constexpr uint32_t kMaxGltfImageSide = 8192;

// The decoder widens grey, grey-alpha and RGB to RGBA (the second channel of
// grey-alpha becomes alpha); fewer bytes than the size needs fail with the
// size message of the channel size.
Status check_rgba_size(const ImageView& image) {
    const uint32_t bytes = bytes_per_channel(image.format);
    if (image.pixels.size() / (4 * bytes) < uint64_t(image.width) * image.height)
        return Error(bytes == 2 ? "Invalid 16-bit glTF image size" : "Invalid glTF image size");
    return {};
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

namespace {

// Image i checked, decoded, widened to RGBA and encoded; its encoded source
// bytes are released once read.
Result<EncodedTexture> encode_gltf_image(GltfDocument& document, std::size_t i, uint32_t texture_size) {
    std::vector<unsigned char>& encoded = document.model.images[i].image;
    const std::span<const uint8_t> bytes(encoded.data(), encoded.size());
    if (const std::optional<ImageSize> size = image_size(bytes, document.image_formats[i]))
        if (size->width > kMaxGltfImageSide || size->height > kMaxGltfImageSide)
            return make_error("glTF image {} exceeds 8192 pixels", i);
    // A PNG within the texture size becomes RGBA without the codec: widened as it stands filtered, or a
    // palette file's colours looked up.
    if (std::optional<std::string> png = png_as_rgba(bytes, texture_size, kImageFileLimits)) {
        std::vector<unsigned char>().swap(encoded);
        return EncodedTexture{.png = std::move(*png), .notes = {}};
    }
    const CodecImage image =
        ZEREL_TRY_CONTEXT("Reading glTF buffers/textures",
                          decode_image_widened(bytes, document.image_formats[i], kImageFileLimits));
    std::vector<unsigned char>().swap(encoded);
    if (bytes_per_channel(image.view.format) == 4)
        return make_error("glTF image {} uses an unsupported pixel format; export 8-bit PNG/JPEG textures",
                          i);
    ZEREL_TRY(check_rgba_size(image.view));
    return encode_import_texture(image, texture_size);
}

}  // namespace

Result<GltfTextureTable> write_gltf_textures(GltfDocument& document, ImportContext& context) {
    const std::size_t count = document.model.images.size();
    // Images are decoded and encoded side by side on the worker pool, one
    // decoded image per thread at a time; the files, their notes and the
    // first error follow image order, as if one image were done after another.
    std::vector<std::optional<Result<EncodedTexture>>> encoded(count);
    auto encode_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const StepPiece piece("texture-decoding");
            encoded[i] = encode_gltf_image(document, i, context.options.texture_size);
        }
    };
    // Without a pool (one image, one processor, or threads that would not start) the images are
    // done here. The caller works on its walk, so a pool of one thread already takes two at once.
    std::unique_ptr<WorkerPool> pool;
    if (count > 1 && usable_processors() > 1)
        if (auto built = build_worker_pool(std::nullopt); built.ok()) pool = std::move(built).value();
    if (pool)
        pool->parallel_for(count, 1, encode_range);
    else
        encode_range(0, count);

    GltfTextureTable table(count);
    for (std::size_t i = 0; i < count; ++i) {
        const EncodedTexture texture = ZEREL_TRY(std::move(*encoded[i]));
        encoded[i].reset();
        table[i] = ZEREL_TRY(store_import_texture(context, fmt::format("texture-{}", i), texture));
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
        // glTF bounds the strength to 0..1, the material's own range; a value past it means full occlusion.
        m.occlusion_strength =
            std::min(std::max(0.0f, static_cast<float>(source.occlusionTexture.strength)), 1.0f);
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
