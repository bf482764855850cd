// Textures entering a project through an import: shrinking to the import's
// largest side with a report note, and writing them as PNG files into the
// model's folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/lib/import_context.h"
#include "core/image/image.h"
#include "core/result.h"

namespace zerel {

// Shrinks an image with a side above `size` so that its longer side becomes
// `size` (aspect kept, sides at least 1) and appends "Texture W × H resized
// to fit S pixels" to `warnings`, without the duplicate test.
Image downscale_texture(Image image, uint32_t size, std::vector<std::string>& warnings);

// Downscales to the import's texture size, writes "<name>.png" into the
// context's folder (replacing a file of that name) and returns
// "<folder_path>/<name>.png".
Result<std::string> write_import_texture(ImportContext& context, std::string_view name, Image image);

// The two halves of write_import_texture, for importers that encode several
// textures at once on other threads and then write them in order: the PNG
// bytes of the downscaled image with the downscale note it made, if any...
struct EncodedTexture {
    std::string png;
    std::vector<std::string> notes;
};
Result<EncodedTexture> encode_import_texture(Image image, uint32_t size);
// The same for pixels in their codec's buffer, encoded in place unless they need shrinking.
Result<EncodedTexture> encode_import_texture(const CodecImage& image, uint32_t size);
// ...and the notes appended to the context's warnings, the file written and
// its project-relative path returned.
Result<std::string> store_import_texture(ImportContext& context, std::string_view name,
                                         const EncodedTexture& texture);

// Writes the PNG encoding of `image` to the open file `fd`.
Status write_png_file(int fd, const Image& image);

}  // namespace zerel
