// Encoded test images made with the real encoders (stb_image_write, libwebp),
// so the decoder is tested against what other programs write.
#pragma once

#include <stb_image_write.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace zerel::testing {

// w × h RGBA pixels; pixel (x, y) is (x, y, x + y, 255) modulo 256.
inline std::vector<uint8_t> gradient_pixels(int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
            p[3] = 255;
        }
    return pixels;
}

inline std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

enum class TestImage { Png, Bmp, Tga, Jpeg, WebP };

// The gradient image in the given format (lossless except JPEG; BMP and TGA
// keep three channels when alpha is opaque, which is fine for the gradient).
inline std::string encode_image(TestImage kind, int w, int h) {
    const std::vector<uint8_t> pixels = gradient_pixels(w, h);
    std::string out;
    switch (kind) {
        case TestImage::Png:
            stbi_write_png_compression_level = 1;  // large test images stay quick
            stbi_write_png_to_func(append_to_string, &out, w, h, 4, pixels.data(), w * 4);
            break;
        case TestImage::Bmp:
            stbi_write_bmp_to_func(append_to_string, &out, w, h, 4, pixels.data());
            break;
        case TestImage::Tga:
            stbi_write_tga_to_func(append_to_string, &out, w, h, 4, pixels.data());
            break;
        case TestImage::Jpeg:
            stbi_write_jpg_to_func(append_to_string, &out, w, h, 4, pixels.data(), 95);
            break;
        case TestImage::WebP: {
            uint8_t* encoded = nullptr;
            const size_t size = WebPEncodeLosslessRGBA(pixels.data(), w, h, w * 4, &encoded);
            out.assign(reinterpret_cast<const char*>(encoded), size);
            WebPFree(encoded);
            break;
        }
    }
    return out;
}

// A w × h opaque grey TGA, run-length encoded: large images that stay quick
// to write and to decode.
inline std::string encode_uniform_tga(int w, int h) {
    const std::vector<uint8_t> pixels(size_t(w) * h * 4, 128);
    std::string out;
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(append_to_string, &out, w, h, 4, pixels.data());
    return out;
}

}  // namespace zerel::testing
