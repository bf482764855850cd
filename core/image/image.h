// Decoded images and the one decoder entry every image file goes through:
// the format is recognised from the first bytes (else from a fallback the
// caller names), the size is checked from the header before any pixel is
// decoded, and the decoder's working memory is capped. Also PNG encoding and
// the triangle-filter resampler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

// Channels and bits: 8-bit and 16-bit grey, grey-alpha, RGB, RGBA; 32-bit
// float RGB and RGBA (HDR files). 16-bit channels and floats are stored in
// the machine's byte order.
enum class PixelFormat : uint8_t {
    R8,
    R8G8,
    R8G8B8,
    R8G8B8A8,
    R16,
    R16G16,
    R16G16B16,
    R16G16B16A16,
    Rgb32F,
    Rgba32F
};

uint32_t channel_count(PixelFormat format);
uint32_t bytes_per_channel(PixelFormat format);

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::R8G8B8A8;
    std::vector<uint8_t> pixels;  // rows top to bottom, no padding
    bool operator==(const Image&) const = default;
};

// Pixels read in place, wherever they are held.
struct ImageView {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::R8G8B8A8;
    std::span<const uint8_t> pixels;  // rows top to bottom, no padding
};

inline ImageView view_of(const Image& image) {
    return {.width = image.width, .height = image.height, .format = image.format, .pixels = image.pixels};
}

// An image in the buffer its codec decoded it into, freed with the last copy
// of `buffer`: large textures are read where they lie instead of copied.
struct CodecImage {
    ImageView view;
    std::shared_ptr<const void> buffer;
};

enum class ImageFileFormat : uint8_t { Png, Jpeg, Bmp, Tga, Hdr, Webp };

// What a decode may take: sides in pixels and bytes of decoded pixels.
struct ImageDecodeLimits {
    uint32_t max_width = 8192;
    uint32_t max_height = 8192;
    uint64_t max_bytes = 512ull * 1024 * 1024;
};

// The limits of every image file the engine opens with open_image.
inline constexpr ImageDecodeLimits kImageFileLimits{};

// By signature; TGA has none and is never recognised here.
std::optional<ImageFileFormat> sniff_image_format(std::span<const uint8_t> bytes);
// "png", "jpg", "jpeg", "bmp", "tga", "hdr", "webp" in any letter case.
std::optional<ImageFileFormat> image_format_from_extension(std::string_view extension);
// "image/png", "image/jpeg", and the other formats' image/ types.
std::optional<ImageFileFormat> image_format_from_mime_type(std::string_view mime_type);

// "PNG", "JPEG", "BMP", "TGA", "HDR" or "WebP".
std::string_view image_format_name(ImageFileFormat format);

// What a header says before any pixel is decoded: the size, and the pixel
// format the file holds (the one decode_image delivers).
struct ImageHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::R8G8B8A8;
};

// The two steps of decode_image, for callers that check limits of their own
// and word the errors their own way. `format` is the file's format as the
// caller settled it: WebP goes to libwebp, everything else to stb_image,
// which finds the format by its own probing. Errors carry the codec's reason
// alone ("unknown image type"), without any wording around it.
Result<ImageHeader> read_image_header(std::span<const uint8_t> bytes, ImageFileFormat format);
// The pixels converted to `pixel_format` (any channel count and depth; WebP
// gives 8-bit RGB or RGBA only), at the size the codec found, which the
// caller compares with the header it checked.
Result<Image> decode_image_pixels(std::span<const uint8_t> bytes, ImageFileFormat format,
                                  PixelFormat pixel_format);

// The first image of the encoded bytes in the pixel format the file holds.
// `fallback` is used when the signature is not recognised.
Result<Image> decode_image(std::span<const uint8_t> bytes, std::optional<ImageFileFormat> fallback,
                           const ImageDecodeLimits& limits);

// As decode_image, the pixels left in the codec's buffer.
Result<CodecImage> decode_image_in_place(std::span<const uint8_t> bytes,
                                         std::optional<ImageFileFormat> fallback,
                                         const ImageDecodeLimits& limits);

// As decode_image, with the pixels widened by the codec to four channels of
// the file's channel size: grey to (v, v, v, opaque), grey-alpha to (v, v, v,
// a), RGB to (r, g, b, opaque). Float files keep their format. The limits
// apply to the pixels as the file holds them.
Result<CodecImage> decode_image_widened(std::span<const uint8_t> bytes,
                                        std::optional<ImageFileFormat> fallback,
                                        const ImageDecodeLimits& limits);

// Width and height from the header alone, when the format's decoder can
// read them; nothing is decoded.
struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
std::optional<ImageSize> image_size(std::span<const uint8_t> bytes, std::optional<ImageFileFormat> fallback);

// Reads and decodes the file at `path` with kImageFileLimits, the extension
// as the fallback format. A file that cannot be read gives the system's
// error under "Reading image <path>".
Result<Image> open_image(const std::filesystem::path& path);

enum class PngCompression : uint8_t {
    // Each row filtered the way whose bytes are smallest (None, Sub, Up,
    // Average or Paeth), then deflated by png_deflate (runs of the pixel to
    // the left and of the row above, Huffman tables per block): made for
    // speed, a third to a half of libdeflate's fastest level's time on
    // imported textures; files are a tenth larger on photographs and up to
    // twice as large on small drawings with repeats further apart.
    Default,
    // The same deflate; each row takes the best of Sub, Up, Average and Paeth.
    Fastest,
};

// PNG with adaptive row filtering, in the image's own pixel format (float
// formats are refused). Our own writer and deflate.
Result<std::string> encode_png(const ImageView& image, PngCompression compression = PngCompression::Default);
inline Result<std::string> encode_png(const Image& image,
                                      PngCompression compression = PngCompression::Default) {
    return encode_png(view_of(image), compression);
}

// A PNG file as the bytes of an 8- or 16-bit RGBA PNG of the same pixels,
// made without the codec: for a non-interlaced grey, grey-alpha, RGB or
// RGBA file of 8 or 16 bits without a colour key, or an 8-bit palette file
// (alphas from its tRNS), whose sides are within `max_side` and `limits`.
// Each row of a non-palette file keeps the filter the file gave it, its
// pixels never decoded, and an RGBA file keeps its compressed data; a
// palette file's indices are looked up and the colours written anew. Empty
// for every other file and for data that is not whole (its rows short, long
// or corrupt, an index outside the palette): the caller then decodes it,
// and the codec gives its verdict.
std::optional<std::string> png_as_rgba(std::span<const uint8_t> png, uint32_t max_side,
                                       const ImageDecodeLimits& limits);

// The pixels of an 8-bit grey, grey-alpha, RGB or RGBA PNG without a colour
// key, not interlaced, inflated by libdeflate and unfiltered here: the same
// bytes as the codec's. Empty for every other file and for data that is not
// whole (rows short or long, a corrupt stream or check sum, an unknown row
// filter) and beyond `limits`: the caller then decodes it with the codec,
// which gives its verdict.
std::optional<Image> decode_png_8bit(std::span<const uint8_t> png, const ImageDecodeLimits& limits);

// The taps of a triangle filter along one axis of `in` samples scaled to
// `out`: for output index i, with ratio = in / out and r = max(ratio, 1),
// the source indices from floor(c − r) to ceil(c + r) around the centre
// c = (i + 0.5) × ratio, clipped to the axis, weighted
// max(0, 1 − |j − (c − 0.5)| / r) and divided by their sum.
struct FilterTaps {
    size_t first = 0;
    std::vector<double> weights;
};
std::vector<FilterTaps> triangle_filter_taps(uint32_t in, uint32_t out);

// Resampled to width × height with a triangle filter (vertical pass, then
// horizontal), in the image's own pixel format; any ratio and any side of
// at least one pixel.
Image resize_image(const Image& image, uint32_t width, uint32_t height);

}  // namespace zerel
