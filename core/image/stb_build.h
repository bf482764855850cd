// stb_image as this library builds it (from the libstb-dev header): the
// entries the image decoder calls. Pixels are the same as the shared
// library's; the buffers behind them are reused, and JPEG's RGB rows are
// converted many pixels at a time.
#pragma once

#include <cstdint>
#include <string>

namespace zerel::stb {

// As stbi_info_from_memory, stbi_is_hdr_from_memory, stbi_is_16_bit_from_memory.
bool info(const uint8_t* data, int length, int* width, int* height, int* channels);
bool is_hdr(const uint8_t* data, int length);
bool is_16_bit(const uint8_t* data, int length);

// As stbi_load_from_memory (`channel_bytes` 1), stbi_load_16_from_memory (2)
// or stbi_loadf_from_memory (4) with `channels` asked for. Null on failure,
// with failure_reason() saying why; the pixels are released with release().
void* load(const uint8_t* data, int length, int* width, int* height, int channels, uint32_t channel_bytes);
// stb's reason as UTF-8: it may quote the file's bytes (an unknown PNG chunk's type).
std::string failure_reason();
void release(void* pixels);

}  // namespace zerel::stb
