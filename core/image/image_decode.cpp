// The image decoder: format recognition, the header read and checked against
// the limits, then the pixels from stb_image (PNG, JPEG, BMP, TGA, HDR) or
// libwebp; 8-bit true-colour PNG files are inflated by libdeflate instead.
#include <webp/decode.h>

#include <cstring>
#include <memory>

#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/image/stb_build.h"

namespace zerel {

namespace {

// The size test comes first, so memcmp never reads past short data. The prefix is made from a
// string literal and would end at its first zero byte, so a signature that contains one cannot be
// passed this way.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Changes A to Z only, whatever the locale; other bytes, those of UTF-8 sequences included, pass
// through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// `channels` must be 1 to 4, since it indexes the tables as channels - 1: 2 channels of 2 bytes
// give k16[1], R16G16. Floats exist only as RGB and RGBA, so with 4 bytes any count other than 4
// gives Rgb32F.
PixelFormat format_of(uint32_t channels, uint32_t bytes) {
    static constexpr PixelFormat k8[] = {PixelFormat::R8, PixelFormat::R8G8, PixelFormat::R8G8B8,
                                         PixelFormat::R8G8B8A8};
    static constexpr PixelFormat k16[] = {PixelFormat::R16, PixelFormat::R16G16, PixelFormat::R16G16B16,
                                          PixelFormat::R16G16B16A16};
    if (bytes == 4) return channels == 4 ? PixelFormat::Rgba32F : PixelFormat::Rgb32F;
    return bytes == 2 ? k16[channels - 1] : k8[channels - 1];
}

// Takes 64-bit values so that the byte count is not cut to 32 bits. Sizes equal to a limit pass:
// with the default limits, 8192 × 8192 pixels of 8 bytes are exactly 536870912 bytes and are
// accepted, while the same sides at 16 bytes a pixel are refused.
Status check_size(uint64_t width, uint64_t height, uint64_t pixel_bytes, const ImageDecodeLimits& limits) {
    if (width > limits.max_width || height > limits.max_height)
        return make_error("Image of {} × {} pixels exceeds the limit of {} × {}", width, height,
                          limits.max_width, limits.max_height);
    if (width * height * pixel_bytes > limits.max_bytes)
        return make_error("Decoding the image of {} × {} pixels would take more than {} bytes", width, height,
                          limits.max_bytes);
    return {};
}

// Deleter for the shared_ptr in decode_with_stb: a buffer from stb::load goes back through
// stb::release, not through delete.
struct StbFree {
    void operator()(void* pixels) const { stb::release(pixels); }
};

// stb_image takes int lengths.
bool fits_stb(std::span<const uint8_t> bytes) { return bytes.size() <= static_cast<std::size_t>(INT32_MAX); }

// True when a PNG carries a tRNS chunk before its image data: its grey or RGB
// pixels then gain an alpha channel, which stb's header query does not count.
bool png_has_colour_key(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
    std::size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte check sum, hence 12 bytes
    // besides the data. `at` never passes the end of the data, so the unsigned subtraction cannot
    // wrap.
    while (bytes.size() - at >= 12) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                                uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        if (type == "tRNS") return true;
        // PNG requires tRNS to come before the first IDAT, so the walk can stop here without
        // stepping through the image data.
        if (type == "IDAT" || type == "IEND") return false;
        // Keeps the step below inside the data when a chunk claims more bytes than are left. For a
        // whole chunk the step lands on the next one: IHDR at 8 with 13 data bytes leads to 33.
        if (length > bytes.size() - at - 12) return false;
        at += 12 + std::size_t(length);
    }
    return false;
}

// The header of a PNG that stb's header query refuses for its size alone, which it reports as an
// unknown image type; the caller's own limits then name the size.
std::optional<ImageHeader> png_header_too_large_for_stb(std::span<const uint8_t> bytes) {
    // The signature followed by the start of the IHDR chunk: its length, always 13, and its type.
    static constexpr uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // 33 bytes are the signature (8) and a whole IHDR chunk (12 + 13), so the fixed offsets read
    // below are all in range.
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kStart, 16) != 0) return std::nullopt;
    const auto u32 = [&](std::size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               uint32_t(bytes[at + 3]);
    };
    const uint32_t width = u32(16), height = u32(20);
    const uint8_t depth = bytes[24], colour = bytes[25];
    // Indexed by the PNG colour type; the zeros at 1 and 5 mark types PNG does not define, which
    // are turned away below.
    static constexpr uint32_t kChannels[7] = {1, 0, 3, 1,
                                              2, 0, 4};  // stb's count before a palette is expanded
    if (width == 0 || height == 0 || colour > 6 || kChannels[colour] == 0) return std::nullopt;
    // These are stb's own size tests. A size that passes them was refused for some other reason,
    // so nothing is returned and stb's message stands. A 20000 × 20000 RGBA file fails: 2^30 /
    // 20000 / 4 is 13421, less than 20000, so its header is returned. The zero check above also
    // protects these divisions.
    if (width <= (1u << 24) && height <= (1u << 24) && (1u << 30) / width / kChannels[colour] >= height)
        return std::nullopt;
    // A palette file counts as 8-bit RGB, what its indices expand to, whatever the bit depth of
    // the indices.
    const uint32_t channels = colour == 3 ? 3 : kChannels[colour];
    return ImageHeader{width, height, format_of(channels, depth == 16 && colour != 3 ? 2 : 1)};
}

// The format returned here is the one decode_checked goes on to request, or widens, so the channel
// count and depth must match what stb will really deliver.
Result<ImageHeader> read_stb_header(std::span<const uint8_t> bytes) {
    if (!fits_stb(bytes)) return Error("the data is too large");
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stb::info(data, length, &width, &height, &channels)) {
        if (std::optional<ImageHeader> large = png_header_too_large_for_stb(bytes)) return *large;
        return Error(stb::failure_reason());
    }
    const bool hdr = stb::is_hdr(data, length);
    // Asked only of files that are not HDR, as floats take 4 bytes a channel in any case.
    const bool wide = !hdr && stb::is_16_bit(data, length);
    // HDR files decode to RGB or RGBA floats whatever their header says.
    if (hdr && channels < 3) channels = 3;
    // Grey becomes grey-alpha (1 to 2) and RGB becomes RGBA (3 to 4). Counts of 2 and 4 already
    // include alpha. For data that is not PNG the helper returns false at the signature.
    if ((channels == 1 || channels == 3) && png_has_colour_key(bytes)) ++channels;
    // Keeps the count within the range format_of can index.
    if (channels < 1 || channels > 4) return Error("unsupported channel count");
    const uint32_t channel_bytes = hdr ? 4 : wide ? 2 : 1;
    return ImageHeader{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                       format_of(static_cast<uint32_t>(channels), channel_bytes)};
}

// The pixels stay in stb's buffer; the view reads them in place.
Result<CodecImage> decode_with_stb(std::span<const uint8_t> bytes, PixelFormat pixel_format) {
    // Checked again although read_stb_header does so too, because decode_image_pixels comes
    // straight here; the cast to int below depends on it.
    if (!fits_stb(bytes)) return Error("the data is too large");
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    const int channels = static_cast<int>(channel_count(pixel_format));
    const uint32_t channel_bytes = bytes_per_channel(pixel_format);
    int width = 0, height = 0;
    // stb converts to the requested channels and depth while loading, so the buffer matches
    // `pixel_format` even where the file holds something else.
    void* pixels = stb::load(data, length, &width, &height, channels, channel_bytes);
    if (pixels == nullptr) return Error(stb::failure_reason());
    CodecImage image;
    // Ownership passes to the shared_ptr at once, so no later exit can leak the buffer. The view
    // below only points into it and is valid only while some copy of `buffer` lives.
    image.buffer = std::shared_ptr<const void>(pixels, StbFree{});
    // The size is the one stb found while decoding, not the one from the header; decode_checked
    // compares the two. The byte count is multiplied in 64 bits.
    image.view = {.width = static_cast<uint32_t>(width),
                  .height = static_cast<uint32_t>(height),
                  .format = pixel_format,
                  .pixels = {static_cast<const uint8_t*>(pixels),
                             uint64_t(width) * uint64_t(height) * channels * channel_bytes}};
    return image;
}

Result<ImageHeader> read_webp_header(std::span<const uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return Error("invalid WebP header");
    return ImageHeader{static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height),
                       features.has_alpha ? PixelFormat::R8G8B8A8 : PixelFormat::R8G8B8};
}

// The whole pixel buffer is allocated from the header's size before any decoding, and no limit is
// applied here: decode_checked has done that by then, and for decode_image_pixels it is left to
// the caller.
Result<Image> decode_webp(std::span<const uint8_t> bytes, PixelFormat pixel_format) {
    if (pixel_format != PixelFormat::R8G8B8A8 && pixel_format != PixelFormat::R8G8B8)
        return Error("WebP decodes to 8-bit RGB or RGBA only");
    const ImageHeader header = ZEREL_TRY(read_webp_header(bytes));
    const uint32_t channels = channel_count(pixel_format);
    Image image{.width = header.width, .height = header.height, .format = pixel_format};
    image.pixels.resize(uint64_t(image.width) * image.height * channels);
    // Bytes from one row to the next, with no padding, as Image requires: 100 RGB pixels give 300.
    const int stride = static_cast<int>(image.width * channels);
    const uint8_t* decoded =
        channels == 4
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(), stride);
    if (decoded == nullptr) return Error("invalid WebP data");
    return image;
}

}  // namespace

uint32_t channel_count(PixelFormat format) {
    switch (format) {
        case PixelFormat::R8:
        case PixelFormat::R16:
            return 1;
        case PixelFormat::R8G8:
        case PixelFormat::R16G16:
            return 2;
        case PixelFormat::R8G8B8:
        case PixelFormat::R16G16B16:
        case PixelFormat::Rgb32F:
            return 3;
        // Covers the RGBA formats of all three depths; a new format without a case of its own
        // would also count as four channels.
        default:
            return 4;
    }
}

uint32_t bytes_per_channel(PixelFormat format) {
    if (format == PixelFormat::Rgb32F || format == PixelFormat::Rgba32F) return 4;
    // Relies on the order of PixelFormat: every 8-bit format stands before R16. The floats stand
    // after it too, so they must be handled first.
    return format >= PixelFormat::R16 ? 2 : 1;
}

std::optional<ImageFileFormat> sniff_image_format(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFileFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff")) return ImageFileFormat::Jpeg;
    // Only two bytes, so unrelated data can match; the codec's header query then has the final
    // say.
    if (starts_with(bytes, "BM")) return ImageFileFormat::Bmp;
    if (starts_with(bytes, "#?RADIANCE") || starts_with(bytes, "#?RGBE")) return ImageFileFormat::Hdr;
    // RIFF is a container shared with other kinds of file, such as WAV. Bytes 4 to 7 hold its size
    // and bytes 8 to 11 name the content, so both ends are tested.
    if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return ImageFileFormat::Webp;
    return std::nullopt;
}

// Expects the extension without its dot; open_image removes it first.
std::optional<ImageFileFormat> image_format_from_extension(std::string_view extension) {
    const std::string lower = lower_ascii(extension);
    if (lower == "png") return ImageFileFormat::Png;
    if (lower == "jpg" || lower == "jpeg") return ImageFileFormat::Jpeg;
    if (lower == "bmp") return ImageFileFormat::Bmp;
    if (lower == "tga") return ImageFileFormat::Tga;
    if (lower == "hdr") return ImageFileFormat::Hdr;
    if (lower == "webp") return ImageFileFormat::Webp;
    return std::nullopt;
}

std::optional<ImageFileFormat> image_format_from_mime_type(std::string_view mime_type) {
    const std::string lower = lower_ascii(mime_type);
    if (!lower.starts_with("image/")) return std::nullopt;
    const std::string_view sub = std::string_view(lower).substr(6);
    // Only subtypes that differ from the file extension need a line here; the rest, such as
    // "image/jpeg", go through the extension table. Anything after the subtype, such as "; q=1",
    // makes the lookup fail.
    if (sub == "x-tga" || sub == "x-targa") return ImageFileFormat::Tga;
    if (sub == "vnd.radiance") return ImageFileFormat::Hdr;
    return image_format_from_extension(sub);
}

std::string_view image_format_name(ImageFileFormat format) {
    // In the order of ImageFileFormat, whose value is the index; a change to one needs the same
    // change to the other.
    static constexpr std::string_view kNames[] = {"PNG", "JPEG", "BMP", "TGA", "HDR", "WebP"};
    return kNames[static_cast<int>(format)];
}

Result<ImageHeader> read_image_header(std::span<const uint8_t> bytes, ImageFileFormat format) {
    return format == ImageFileFormat::Webp ? read_webp_header(bytes) : read_stb_header(bytes);
}

namespace {

// Tries the quick PNG decoder first and falls back to the general codecs. An empty result is not
// an error: stb then decodes the file or supplies the reason. A result in another format, as when
// widening was asked for, is dropped too, since stb converts while loading.
Result<CodecImage> decode_in_place(std::span<const uint8_t> bytes, ImageFileFormat format,
                                   PixelFormat pixel_format, const ImageDecodeLimits& limits) {
    // Most textures are 8-bit PNG files, which libdeflate inflates in a fraction of stb's time.
    if (format == ImageFileFormat::Png && bytes_per_channel(pixel_format) == 1)
        if (std::optional<Image> png = decode_png_8bit(bytes, limits); png && png->format == pixel_format) {
            // The Image moves to the heap before its view is taken, so the view's pixels stay put
            // and live as long as `buffer`, which holds the same Image.
            auto image = std::make_shared<const Image>(std::move(*png));
            return CodecImage{view_of(*image), image};
        }
    if (format != ImageFileFormat::Webp) return decode_with_stb(bytes, pixel_format);
    auto image = std::make_shared<const Image>(ZEREL_TRY(decode_webp(bytes, pixel_format)));
    return CodecImage{view_of(*image), image};
}

Image copy_of(const ImageView& view) {
    return Image{.width = view.width,
                 .height = view.height,
                 .format = view.format,
                 .pixels = std::vector<uint8_t>(view.pixels.begin(), view.pixels.end())};
}

}  // namespace

Result<Image> decode_image_pixels(std::span<const uint8_t> bytes, ImageFileFormat format,
                                  PixelFormat pixel_format) {
    if (format == ImageFileFormat::Webp) return decode_webp(bytes, pixel_format);
    // The view points into the buffer its CodecImage owns, so the pixels are copied out before
    // that is released. The quick PNG decoder is not tried on this road.
    return copy_of(ZEREL_TRY(decode_with_stb(bytes, pixel_format)).view);
}

namespace {

// Four channels of the same size as `format`'s; floats stay as they are.
PixelFormat widened_to_rgba(PixelFormat format) {
    switch (bytes_per_channel(format)) {
        case 1:
            return PixelFormat::R8G8B8A8;
        case 2:
            return PixelFormat::R16G16B16A16;
        default:
            return format;
    }
}

// The common body of the three public decoders: settle the format, read the header, check the
// limits, decode, then compare sizes. The order matters, as the limits must hold before any pixel
// memory is taken.
Result<CodecImage> decode_checked(std::span<const uint8_t> bytes, std::optional<ImageFileFormat> fallback,
                                  const ImageDecodeLimits& limits, bool rgba) {
    // The signature wins over the caller's fallback: a PNG file named .jpg is decoded as PNG.
    const std::optional<ImageFileFormat> sniffed = sniff_image_format(bytes);
    if (!sniffed && !fallback) return make_error("Unknown image format");
    // Every named format but TGA has a signature: without it the data is not
    // of that format.
    if (!sniffed && *fallback != ImageFileFormat::Tga)
        return make_error("Cannot decode image: the data is not a {} file", image_format_name(*fallback));
    // stb finds the sniffed format by its own tests; TGA is its last guess.
    const ImageFileFormat format = sniffed.value_or(ImageFileFormat::Tga);
    // Tested before the header is read, so that this case gets its own message instead of the
    // "Cannot decode image" wording. WebP is exempt because libwebp takes size_t lengths.
    if (format != ImageFileFormat::Webp && !fits_stb(bytes)) return make_error("Image data is too large");
    Result<ImageHeader> header = read_image_header(bytes, format);
    if (!header) return make_error("Cannot decode image: {}", header.error().message());
    // Measured in the file's own format even when widening, so the decoded buffer can exceed
    // max_bytes: 8-bit grey grows from 1 to 4 bytes a pixel.
    ZEREL_TRY(check_size(header->width, header->height,
                         channel_count(header->format) * bytes_per_channel(header->format), limits));
    Result<CodecImage> image =
        decode_in_place(bytes, format, rgba ? widened_to_rgba(header->format) : header->format, limits);
    if (!image) return make_error("Cannot decode image: {}", image.error().message());
    // The limits were checked against the header's size, so pixels of any other size are refused
    // rather than passed on unchecked.
    if (image->view.width != header->width || image->view.height != header->height)
        return make_error("Cannot decode image: the header and the data disagree on its size");
    return image;
}

}  // namespace

Result<Image> decode_image(std::span<const uint8_t> bytes, std::optional<ImageFileFormat> fallback,
                           const ImageDecodeLimits& limits) {
    // The copy gives the caller an Image that owns its pixels; decode_image_in_place runs the same
    // steps without it.
    return copy_of(ZEREL_TRY(decode_checked(bytes, fallback, limits, false)).view);
}

Result<CodecImage> decode_image_in_place(std::span<const uint8_t> bytes,
                                         std::optional<ImageFileFormat> fallback,
                                         const ImageDecodeLimits& limits) {
    return decode_checked(bytes, fallback, limits, false);
}

Result<CodecImage> decode_image_widened(std::span<const uint8_t> bytes,
                                        std::optional<ImageFileFormat> fallback,
                                        const ImageDecodeLimits& limits) {
    return decode_checked(bytes, fallback, limits, true);
}

std::optional<ImageSize> image_size(std::span<const uint8_t> bytes, std::optional<ImageFileFormat> fallback) {
    const std::optional<ImageFileFormat> sniffed = sniff_image_format(bytes);
    // An empty fallback also compares unequal to Tga, so unrecognised data is probed only when the
    // caller names TGA. No limits apply here, so a size that decode_image would refuse is still
    // reported.
    if (!sniffed && fallback != ImageFileFormat::Tga) return std::nullopt;
    const Result<ImageHeader> header = read_image_header(bytes, sniffed.value_or(ImageFileFormat::Tga));
    if (!header) return std::nullopt;
    return ImageSize{header->width, header->height};
}

Result<Image> open_image(const std::filesystem::path& path) {
    // The byte limit meant for decoded pixels serves here as the limit for the encoded file as
    // well.
    const std::string bytes = ZEREL_TRY_CONTEXT(fmt::format("Reading image {}", path.string()),
                                                read_file_limited(path, kImageFileLimits.max_bytes));
    std::string extension = path.extension().string();
    // path::extension keeps the dot, so ".png" becomes "png". A missing or unknown extension gives
    // no fallback, and the file can still be recognised by its signature.
    if (!extension.empty()) extension.erase(0, 1);
    return decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                        image_format_from_extension(extension), kImageFileLimits);
}

}  // namespace zerel
