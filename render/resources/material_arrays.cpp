// Material texture arrays and file probes.
#include "render/resources/material_arrays.h"

#include <bit>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "render/resources/image_conversion.h"
#include "render/resources/project_files.h"

namespace zerel::render {

namespace {

// Creates the square array textures that hold material maps, and turns texture paths into decoded
// images, change stamps or header facts. The slot assignment decodes every distinct path through
// the loader and numbers it by its place in the ordered set. The loader and the header probe both
// read the whole file through the contained project read and differ only in how much they decode.
// Stamps go through a cache that the caller owns, so a path keeps one answer for as long as that
// cache lives.
std::span<const uint8_t> as_bytes(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The leading dot goes before the lookup: "wood.png" yields "png". A path without an extension
// passes an empty string on.
std::optional<ImageFileFormat> extension_format(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return image_format_from_extension(extension);
}

}  // namespace

gpu::TextureFormat map_type_format(size_t map_type) {
    return map_type == 0 || map_type == 3 ? gpu::TextureFormat::Rgba8UnormSrgb
                                          : gpu::TextureFormat::Rgba8Unorm;
}

bool is_srgb_format(gpu::TextureFormat format) { return format == gpu::TextureFormat::Rgba8UnormSrgb; }

MaterialMapArray create_resident_map_array(gpu::Device& device, uint32_t size, uint32_t layers,
                                           gpu::TextureFormat format, bool high_precision) {
    MaterialMapArray array;
    // A size of 0 would make bit_width return 0 and so ask for a texture without mip levels.
    array.size = std::max(size, 1u);
    array.layers = std::max(layers, 1u);
    // Counts the levels down to 1 × 1: a size of 1024 gives 11.
    array.mip_levels = std::bit_width(array.size);
    array.format = format;
    array.high_precision = high_precision;
    array.texture = device.create_texture(
        {"Resident material map array", array.size, array.size, array.layers, array.mip_levels,
         high_precision ? gpu::TextureFormat::Rgba16Float : format,
         gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
    array.view = device.create_view(array.texture, {"", gpu::ViewDimension::D2Array});
    return array;
}

void destroy_map_array(gpu::Device& device, const MaterialMapArray& array) {
    if (array.view) device.destroy(array.view);
    if (array.texture) device.destroy(array.texture);
}

Result<Image> load_material_texture(const std::filesystem::path& project_root, const std::string& path) {
    const std::string bytes =
        ZEREL_TRY_CONTEXT(fmt::format("Opening texture {}", project_file_path(project_root, path).string()),
                          read_project_file(project_root, path, kImageFileLimits.max_bytes));
    return decode_image(as_bytes(bytes), extension_format(path), kMaterialTextureLimits);
}

Result<SlotAssignment> assign_texture_slots(const std::set<std::string>& paths,
                                            const std::filesystem::path& project_root, const Scene& scene,
                                            size_t map_type) {
    SlotAssignment result;
    for (const std::string& path : paths) {
        // Tested before the file is read, so a 65th path fails without being decoded.
        if (result.slots.size() >= kMaxSharedTextures)
            return Error("Too many distinct textures per material map type");
        Result<Image> image = load_material_texture(project_root, path);
        if (!image) return texture_use_error(std::move(image).error(), scene, map_type, path);
        // The size is taken before the insertion, so the first path gets 1 and images[i] belongs
        // to slot i + 1.
        result.slots.emplace(path, static_cast<uint32_t>(result.slots.size() + 1));
        result.images.emplace_back(path, std::move(image).value());
    }
    return result;
}

std::optional<TextureStamp> texture_file_stamp(StampCache& cache, const std::filesystem::path& project_root,
                                               const std::string& path) {
    // A file without a stamp is cached as an empty optional, and that also counts as found, so it
    // is not probed again.
    if (auto found = cache.find(path); found != cache.end()) return found->second;
    const std::optional<TextureStamp> stamp = read_file_stamp(project_file_path(project_root, path));
    cache.emplace(path, stamp);
    return stamp;
}

Result<TextureHeader> texture_dimensions(const std::filesystem::path& project_root, const std::string& path) {
    const std::string bytes = ZEREL_TRY(read_project_file(project_root, path, kImageFileLimits.max_bytes));
    // The content decides first; the extension counts only when the bytes are not recognised.
    auto format = sniff_image_format(as_bytes(bytes));
    if (!format) format = extension_format(path);
    if (!format) return Error("Unknown image format");
    const ImageHeader header = ZEREL_TRY(read_image_header(as_bytes(bytes), *format));
    if (header.width > 8192 || header.height > 8192) return Error("Texture exceeds 8192 pixels");
    return TextureHeader{header.width, header.height, is_high_precision(header.format)};
}

}  // namespace zerel::render
