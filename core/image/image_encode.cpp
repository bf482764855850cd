// PNG encoding through libpng (8 and 16 bits per channel) and resampling
// through stb_image_resize.
#include <png.h>
#include <stb_image_resize.h>

#include "core/image/image.h"

namespace zerel {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

int png_color_type(uint32_t channels) {
    switch (channels) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        default:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// Everything libpng's longjmp may return past: plain values, set before the setjmp and never changed
// after it, so the jump leaves none of them undefined.
struct PngJob {
    png_structp png;
    png_infop info;
    const Image* image;
    uint32_t channel_bytes;
    uint64_t row_bytes;
    PngCompression compression;
    std::string* out;
};

// False when libpng reported a failure. No object with a destructor lives in this frame, so the
// jump back to it skips none.
bool write_png(const PngJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_write_fn(job.png, job.out, append_bytes, flush_nothing);
    png_set_IHDR(job.png, job.info, job.image->width, job.image->height,
                 static_cast<int>(job.channel_bytes * 8), png_color_type(channel_count(job.image->format)),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.compression == PngCompression::Fastest) {
        png_set_compression_level(job.png, 1);
        png_set_filter(job.png, PNG_FILTER_TYPE_BASE,
                       PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    }
    png_write_info(job.png, job.info);
    // 16-bit samples are held in the machine's order; PNG stores them big-endian.
    if (job.channel_bytes == 2) png_set_swap(job.png);
    for (uint32_t row = 0; row < job.image->height; ++row)
        png_write_row(job.png, const_cast<png_bytep>(job.image->pixels.data() + row * job.row_bytes));
    png_write_end(job.png, nullptr);
    return true;
}

}  // namespace

Result<std::string> encode_png(const Image& image, PngCompression compression) {
    const uint32_t channel_bytes = bytes_per_channel(image.format);
    if (channel_bytes == 4) return make_error("PNG cannot hold floating-point pixels");
    const uint64_t row_bytes = uint64_t(image.width) * channel_count(image.format) * channel_bytes;
    if (image.width == 0 || image.height == 0) return make_error("PNG cannot hold an image without pixels");
    if (image.pixels.size() < row_bytes * image.height)
        return make_error("Image holds fewer pixels than its size");

    std::string out;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png == nullptr) return make_error("PNG encoder could not start");
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) return make_error("PNG encoder could not start");
    if (!write_png({writer.png, writer.info, &image, channel_bytes, row_bytes, compression, &out}))
        return make_error("PNG encoding failed");
    return out;
}

Image resize_image(const Image& image, uint32_t width, uint32_t height) {
    const int channels = static_cast<int>(channel_count(image.format));
    const uint32_t channel_bytes = bytes_per_channel(image.format);
    Image out{.width = width, .height = height, .format = image.format};
    out.pixels.resize(uint64_t(width) * height * channels * channel_bytes);
    const int in_w = static_cast<int>(image.width), in_h = static_cast<int>(image.height);
    const int out_w = static_cast<int>(width), out_h = static_cast<int>(height);
    const int in_stride = in_w * channels * static_cast<int>(channel_bytes);
    const int out_stride = out_w * channels * static_cast<int>(channel_bytes);
    if (channel_bytes == 1)
        stbir_resize_uint8_generic(image.pixels.data(), in_w, in_h, in_stride, out.pixels.data(), out_w,
                                   out_h, out_stride, channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                   STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    else if (channel_bytes == 2)
        stbir_resize_uint16_generic(reinterpret_cast<const stbir_uint16*>(image.pixels.data()), in_w, in_h,
                                    in_stride, reinterpret_cast<stbir_uint16*>(out.pixels.data()), out_w,
                                    out_h, out_stride, channels, STBIR_ALPHA_CHANNEL_NONE, 0,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
                                    nullptr);
    else
        stbir_resize_float_generic(reinterpret_cast<const float*>(image.pixels.data()), in_w, in_h, in_stride,
                                   reinterpret_cast<float*>(out.pixels.data()), out_w, out_h, out_stride,
                                   channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                   STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

}  // namespace zerel
