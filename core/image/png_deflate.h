// The zlib stream of a PNG's filtered rows, made for speed: the only repeats
// looked for are runs of the pixel to the left and of the row above, where
// filtered image rows repeat, and each block is Huffman-coded with tables of
// its own counts (or stored, when that is smaller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zerel {

// The most bytes png_deflate writes for `size` bytes of rows.
size_t png_deflate_bound(size_t size);

// Writes the zlib stream of `rows` (filter byte and row bytes, row after row)
// to `out`, which holds png_deflate_bound bytes, and returns its size.
// `pixel_bytes` and `row_stride` are the distances to the same byte of the
// pixel to the left and of the row above.
size_t png_deflate(std::span<const uint8_t> rows, size_t pixel_bytes, size_t row_stride, uint8_t* out);

}  // namespace zerel
