// Texture downscaling and the texture files of an import.
#include "assets/lib/texture_intake.h"

#include <algorithm>
#include <cmath>

#include "assets/lib/file_output.h"

namespace zerel {

// Shrinks images to the import's size limit, encodes them as PNG and writes them into the model's
// folder. Encoding touches no import context and keeps its notes beside the bytes, so it can run
// on several threads; storing then adds the notes and writes the file, and belongs on one thread
// in the wanted order.
Image downscale_texture(Image image, uint32_t size, std::vector<std::string>& warnings) {
    if (image.width <= size && image.height <= size) return image;
    warnings.push_back(
        fmt::format("Texture {} × {} resized to fit {} pixels", image.width, image.height, size));
    // The smaller ratio makes both sides fit: 4096 × 1024 at size 2048 gives min(0.5, 2) = 0.5,
    // hence 2048 × 512.
    const double ratio = std::min(double(size) / image.width, double(size) / image.height);
    const auto side = [&](uint32_t value) {
        // A very thin image would round to a side of 0: 8192 × 1 at size 2048 gives 0.25 for the
        // height, raised to 1.
        return static_cast<uint32_t>(std::max(1.0, std::round(value * ratio)));
    };
    return resize_image(image, side(image.width), side(image.height));
}

Status write_png_file(int fd, const Image& image) {
    const std::string bytes = ZEREL_TRY(encode_png(image));
    return write_all_to(fd, bytes);
}

Result<EncodedTexture> encode_import_texture(Image image, uint32_t size) {
    EncodedTexture texture;
    image = downscale_texture(std::move(image), size, texture.notes);
    texture.png = ZEREL_TRY(encode_png(image));
    return texture;
}

Result<EncodedTexture> encode_import_texture(const CodecImage& image, uint32_t size) {
    const ImageView& view = image.view;
    if (view.width > size || view.height > size) {
        // Shrinking takes an image that owns its pixels, so the view's are copied here and the
        // other overload does the rest.
        Image copy{.width = view.width, .height = view.height, .format = view.format, .pixels = {}};
        copy.pixels.assign(view.pixels.begin(), view.pixels.end());
        return encode_import_texture(std::move(copy), size);
    }
    return EncodedTexture{.png = ZEREL_TRY(encode_png(view)), .notes = {}};
}

Result<std::string> store_import_texture(ImportContext& context, std::string_view name,
                                         const EncodedTexture& texture) {
    // The notes go in before the write and without the duplicate test, so two textures of equal
    // size leave two equal lines.
    context.warnings.insert(context.warnings.end(), texture.notes.begin(), texture.notes.end());
    const std::string file_name = fmt::format("{}.png", name);
    const std::string path = fmt::format("{}/{}", context.folder_path, file_name);
    ZEREL_TRY_CONTEXT(fmt::format("Writing {}", path),
                      write_whole_file(context.folder / file_name, texture.png));
    return path;
}

Result<std::string> write_import_texture(ImportContext& context, std::string_view name, Image image) {
    const EncodedTexture texture =
        ZEREL_TRY(encode_import_texture(std::move(image), context.options.texture_size));
    return store_import_texture(context, name, texture);
}

}  // namespace zerel
