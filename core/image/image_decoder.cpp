// Image decoding over stb_image (PNG, JPEG, TGA, BMP) and libwebp (WebP).
// stb_image picks its decoder by probing the content, so formats it knows
// but the engine does not take are identified by their magic first and
// refused, which leaves TGA (no magic) as the only extension-only format.
#include "core/image/image_decoder.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace zerel {

namespace {

std::string_view format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Jpeg:
            return "JPEG";
        case ImageFormat::WebP:
            return "WebP";
        case ImageFormat::Tga:
            return "TGA";
        case ImageFormat::Bmp:
            return "BMP";
    }
    return "image";
}

bool starts_with(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

struct Magic {
    std::string_view bytes;
    std::string_view name;
    std::optional<ImageFormat> format;  // none: known, but not taken
};

// WebP is told by "RIFF", four size bytes, then "WEBP" (checked apart).
const std::array<Magic, 17> kMagics{{
    {std::string_view("\x89PNG\r\n\x1a\n", 8), "PNG", ImageFormat::Png},
    {"\xFF\xD8\xFF", "JPEG", ImageFormat::Jpeg},
    {"BM", "BMP", ImageFormat::Bmp},
    {"GIF87a", "GIF", std::nullopt},
    {"GIF89a", "GIF", std::nullopt},
    {"8BPS", "PSD", std::nullopt},
    {"#?RADIANCE", "HDR", std::nullopt},
    {"#?RGBE", "HDR", std::nullopt},
    {"\x53\x80\xF6\x34", "PIC", std::nullopt},
    {"P5", "PNM", std::nullopt},
    {"P6", "PNM", std::nullopt},
    {std::string_view("II*\0", 4), "TIFF", std::nullopt},
    {std::string_view("MM\0*", 4), "TIFF", std::nullopt},
    {std::string_view("\0\0\1\0", 4), "ICO", std::nullopt},
    {"qoif", "QOI", std::nullopt},
    {"DDS ", "DDS", std::nullopt},
    {"farbfeld", "farbfeld", std::nullopt},
}};

std::optional<ImageFormat> format_of_extension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    if (lower == "png") return ImageFormat::Png;
    if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
    if (lower == "webp") return ImageFormat::WebP;
    if (lower == "tga") return ImageFormat::Tga;
    if (lower == "bmp") return ImageFormat::Bmp;
    return std::nullopt;
}

// What the leading bytes identify: a format, a refusal, or nothing.
std::optional<Result<ImageFormat>> format_of_content(std::string_view bytes) {
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
        return ImageFormat::WebP;
    for (const Magic& magic : kMagics) {
        if (!starts_with(bytes, magic.bytes)) continue;
        if (!magic.format) return make_error("Unsupported image format {}", magic.name);
        return *magic.format;
    }
    return std::nullopt;
}

// stb_image and libwebp take int lengths.
Status check_length(std::string_view bytes) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return Error("Image file is too large to decode");
    return {};
}

Status check_limits(const ImageInfo& info, uint64_t native_bytes_per_pixel, const ImageLimits& limits) {
    if (info.width == 0 || info.height == 0)
        return make_error("Invalid {} image: it has no pixels", format_name(info.format));
    if (info.width > limits.max_width || info.height > limits.max_height)
        return make_error("Image of {}x{} pixels exceeds the {}x{} limit", info.width, info.height,
                          limits.max_width, limits.max_height);
    const uint64_t pixels = uint64_t{info.width} * info.height;
    const uint64_t working = pixels * std::max<uint64_t>(native_bytes_per_pixel, 4);
    if (working > limits.max_working_memory)
        return make_error("Decoding the {}x{} image needs {} bytes, more than the {} byte limit", info.width,
                          info.height, working, limits.max_working_memory);
    return {};
}

const stbi_uc* stb_data(std::string_view bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }
const uint8_t* webp_data(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// Header reading with the native bytes per pixel the decoder will hold.
Result<std::pair<ImageInfo, uint64_t>> header(std::string_view bytes, std::string_view extension) {
    ZEREL_TRY(check_length(bytes));
    ImageInfo info;
    info.format = ZEREL_TRY(detect_image_format(bytes, extension));
    // Every taken format but TGA has a signature; named only by its extension,
    // such a file is not what it claims (stb_image would probe on and decode
    // whatever it finds instead).
    if (info.format != ImageFormat::Tga && !format_of_content(bytes))
        return make_error("Invalid {} image: missing signature", format_name(info.format));
    const int length = static_cast<int>(bytes.size());
    if (info.format == ImageFormat::WebP) {
        int width = 0, height = 0;
        if (!WebPGetInfo(webp_data(bytes), bytes.size(), &width, &height))
            return Error("Invalid WebP image: unreadable header");
        info.width = static_cast<uint32_t>(width);
        info.height = static_cast<uint32_t>(height);
        return std::pair{info, uint64_t{4}};
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(stb_data(bytes), length, &width, &height, &channels) || width <= 0 ||
        height <= 0)
        return make_error("Invalid {} image: {}", format_name(info.format), stbi_failure_reason());
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    const uint64_t depth = stbi_is_16_bit_from_memory(stb_data(bytes), length) ? 2 : 1;
    return std::pair{info, static_cast<uint64_t>(channels) * depth};
}

}  // namespace

Result<ImageFormat> detect_image_format(std::string_view bytes, std::string_view extension) {
    if (std::optional<Result<ImageFormat>> format = format_of_content(bytes)) return *format;
    if (std::optional<ImageFormat> format = format_of_extension(extension)) return *format;
    return Error("Unrecognised image format");
}

Result<ImageInfo> read_image_info(std::string_view bytes, std::string_view extension,
                                  const ImageLimits& limits) {
    const auto [info, native_bytes] = ZEREL_TRY(header(bytes, extension));
    ZEREL_TRY(check_limits(info, native_bytes, limits));
    return info;
}

Result<RgbaImage> decode_image_rgba(std::string_view bytes, std::string_view extension,
                                    const ImageLimits& limits) {
    const auto [info, native_bytes] = ZEREL_TRY(header(bytes, extension));
    ZEREL_TRY(check_limits(info, native_bytes, limits));
    RgbaImage image;
    int width = 0, height = 0;
    if (info.format == ImageFormat::WebP) {
        std::unique_ptr<uint8_t, void (*)(void*)> pixels(
            WebPDecodeRGBA(webp_data(bytes), bytes.size(), &width, &height), WebPFree);
        if (!pixels) return Error("Invalid WebP image: corrupt data");
        if (static_cast<uint32_t>(width) == info.width && static_cast<uint32_t>(height) == info.height)
            image.pixels.assign(pixels.get(), pixels.get() + size_t{info.width} * info.height * 4);
    } else {
        int channels = 0;
        std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
            stbi_load_from_memory(stb_data(bytes), static_cast<int>(bytes.size()), &width, &height, &channels,
                                  4),
            stbi_image_free);
        if (!pixels)
            return make_error("Invalid {} image: {}", format_name(info.format), stbi_failure_reason());
        if (static_cast<uint32_t>(width) == info.width && static_cast<uint32_t>(height) == info.height)
            image.pixels.assign(pixels.get(), pixels.get() + size_t{info.width} * info.height * 4);
    }
    // The header promised this size; only then do the buffers hold width × height pixels.
    if (static_cast<uint32_t>(width) != info.width || static_cast<uint32_t>(height) != info.height)
        return make_error("Invalid {} image: its size changed while decoding", format_name(info.format));
    image.width = info.width;
    image.height = info.height;
    return image;
}

}  // namespace zerel
