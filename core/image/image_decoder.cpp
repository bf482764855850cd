// The 8-bit RGBA entry: its own choice of formats, signature check, limits
// and wording over the header and pixel steps of the image decoder, which
// converts to RGBA itself.
#include "core/image/image_decoder.h"

#include <algorithm>
#include <array>
#include <climits>

namespace zerel {

namespace {

std::span<const uint8_t> image_bytes(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

struct RefusedSignature {
    std::string_view bytes;
    std::string_view name;
};

// Formats the decoder would take by probing but sprites do not; HDR is
// recognised by sniff_image_format and refused apart.
const std::array<RefusedSignature, 12> kRefusedSignatures{{
    {"GIF87a", "GIF"},
    {"GIF89a", "GIF"},
    {"8BPS", "PSD"},
    {"\x53\x80\xF6\x34", "PIC"},
    {"P5", "PNM"},
    {"P6", "PNM"},
    {std::string_view("II*\0", 4), "TIFF"},
    {std::string_view("MM\0*", 4), "TIFF"},
    {std::string_view("\0\0\1\0", 4), "ICO"},
    {"qoif", "QOI"},
    {"DDS ", "DDS"},
    {"farbfeld", "farbfeld"},
}};

Status check_limits(const ImageInfo& info, uint64_t file_bytes_per_pixel, const ImageDecodeLimits& limits) {
    if (info.width == 0 || info.height == 0)
        return make_error("Invalid {} image: it has no pixels", image_format_name(info.format));
    if (info.width > limits.max_width || info.height > limits.max_height)
        return make_error("Image of {}x{} pixels exceeds the {}x{} limit", info.width, info.height,
                          limits.max_width, limits.max_height);
    const uint64_t pixels = uint64_t{info.width} * info.height;
    const uint64_t working = pixels * std::max<uint64_t>(file_bytes_per_pixel, 4);
    if (working > limits.max_bytes)
        return make_error("Decoding the {}x{} image needs {} bytes, more than the {} byte limit", info.width,
                          info.height, working, limits.max_bytes);
    return {};
}

}  // namespace

Result<ImageFileFormat> detect_image_format(std::string_view bytes, std::string_view extension) {
    if (const std::optional<ImageFileFormat> sniffed = sniff_image_format(image_bytes(bytes))) {
        if (*sniffed == ImageFileFormat::Hdr) return Error("Unsupported image format HDR");
        return *sniffed;
    }
    for (const RefusedSignature& refused : kRefusedSignatures)
        if (bytes.starts_with(refused.bytes)) return make_error("Unsupported image format {}", refused.name);
    const std::optional<ImageFileFormat> named = image_format_from_extension(extension);
    if (named && *named != ImageFileFormat::Hdr) return *named;
    return Error("Unrecognised image format");
}

Result<ImageInfo> read_image_info(std::string_view bytes, std::string_view extension,
                                  const ImageDecodeLimits& limits) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return Error("Image file is too large to decode");
    ImageInfo info;
    info.format = ZEREL_TRY(detect_image_format(bytes, extension));
    const std::string_view name = image_format_name(info.format);
    // Every taken format but TGA has a signature; named only by its extension,
    // such a file is not what it claims (stb_image would probe on and decode
    // whatever it finds instead).
    if (info.format != ImageFileFormat::Tga && !sniff_image_format(image_bytes(bytes)))
        return make_error("Invalid {} image: missing signature", name);
    Result<ImageHeader> header = read_image_header(image_bytes(bytes), info.format);
    if (!header && info.format == ImageFileFormat::Webp)
        return Error("Invalid WebP image: unreadable header");
    if (!header) return make_error("Invalid {} image: {}", name, header.error().message());
    info.width = header->width;
    info.height = header->height;
    ZEREL_TRY(check_limits(info, channel_count(header->format) * bytes_per_channel(header->format), limits));
    return info;
}

Result<RgbaImage> decode_image_rgba(std::string_view bytes, std::string_view extension,
                                    const ImageDecodeLimits& limits) {
    const ImageInfo info = ZEREL_TRY(read_image_info(bytes, extension, limits));
    const std::string_view name = image_format_name(info.format);
    Result<Image> image = decode_image_pixels(image_bytes(bytes), info.format, PixelFormat::R8G8B8A8);
    if (!image && info.format == ImageFileFormat::Webp) return Error("Invalid WebP image: corrupt data");
    if (!image) return make_error("Invalid {} image: {}", name, image.error().message());
    // The header promised this size; only then does the buffer hold width × height pixels.
    if (image->width != info.width || image->height != info.height)
        return make_error("Invalid {} image: its size changed while decoding", name);
    return RgbaImage{info.width, info.height, std::move(image->pixels)};
}

}  // namespace zerel
