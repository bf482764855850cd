// Texture read-backs copy whole rows at a pitch that is a multiple of 256 bytes; the image is
// taken out of such a copy row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/image/image.h"
#include "core/result.h"

namespace zerel::editor {

inline constexpr uint32_t kReadbackRowAlignment = 256;

// width × 4 rounded up to a multiple of 256 (unchanged when width is a multiple of 64).
uint32_t padded_bytes_per_row(uint32_t width);

// The RGBA8 image of `width`×`height` in `bytes`, rows `bytes_per_row` apart, top row first.
Result<Image> unpad_rows(std::span<const std::byte> bytes, uint32_t width, uint32_t height,
                         uint32_t bytes_per_row);

}  // namespace zerel::editor
