// The deflate of filtered PNG rows, read back by zlib: every stream whole,
// within its bound, and the repeats it is made for found.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/image/png_deflate.h"

namespace zerel {
namespace {

std::vector<uint8_t> deflated(const std::vector<uint8_t>& rows, size_t pixel_bytes, size_t row_stride) {
    const size_t bound = png_deflate_bound(rows.size());
    // A guard byte past the bound catches a write beyond it.
    std::vector<uint8_t> out(bound + 1, 0xa5);
    const size_t size = png_deflate(rows, pixel_bytes, row_stride, out.data());
    EXPECT_LE(size, bound);
    EXPECT_EQ(out[bound], 0xa5);
    out.resize(size);
    return out;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t size) {
    std::vector<uint8_t> out(size + 1);
    uLongf out_size = out.size();
    const int status = uncompress(out.data(), &out_size, stream.data(), stream.size());
    EXPECT_EQ(status, Z_OK);
    out.resize(out_size);
    return out;
}

// Bytes of which a share repeat the pixel to the left or the row above, the
// rest drawn from `spread` values (1: runs; 256: noise that only stored
// blocks hold well).
std::vector<uint8_t> rows_of(size_t size, size_t pixel_bytes, size_t row_stride, int spread,
                             int repeat_percent, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> rows(size);
    for (size_t i = 0; i < size; ++i) {
        const int pick = int(random() % 100);
        if (pick < repeat_percent / 2 && i >= pixel_bytes)
            rows[i] = rows[i - pixel_bytes];
        else if (pick < repeat_percent && i >= row_stride)
            rows[i] = rows[i - row_stride];
        else
            rows[i] = static_cast<uint8_t>(random() % unsigned(spread));
    }
    return rows;
}

// Sizes from empty to several blocks of items and several stored blocks,
// pixels of 1 to 8 bytes, rows near and beyond deflate's 32 KiB reach.
TEST(PngDeflate, ZlibReadsBackEveryStream) {
    struct Case {
        size_t size, pixel_bytes, row_stride;
        int spread, repeat_percent;
    };
    const Case cases[] = {
        {0, 4, 17, 1, 0},           {1, 4, 17, 1, 0},           {5, 4, 5, 2, 50},
        {3000, 1, 513, 2, 60},      {3000, 3, 997, 7, 30},      {70000, 4, 1025, 256, 0},
        {200000, 4, 3073, 2, 90},   {200000, 8, 4097, 256, 10}, {300000, 4, 40001, 7, 80},
        {1 << 20, 4, 4097, 1, 100}, {400000, 6, 1801, 16, 40},
    };
    for (const Case& c : cases) {
        for (unsigned seed : {1u, 2u}) {
            const std::vector<uint8_t> rows =
                rows_of(c.size, c.pixel_bytes, c.row_stride, c.spread, c.repeat_percent, seed);
            const std::vector<uint8_t> stream = deflated(rows, c.pixel_bytes, c.row_stride);
            EXPECT_EQ(inflated(stream, rows.size()), rows)
                << "size " << c.size << " pixel " << c.pixel_bytes << " row " << c.row_stride << " spread "
                << c.spread << " seed " << seed;
        }
    }
}

// Runs of the pixel to the left and copies of the row above are the repeats
// a filtered image has: a flat image and rows that repeat a noisy first row
// shrink to a small share; noise is held in stored blocks, barely larger.
TEST(PngDeflate, FindsRunsAndRepeatedRowsAndStoresNoise) {
    const size_t row = 4 * 1024 + 1, height = 256;
    const std::vector<uint8_t> flat(row * height, 0);
    std::vector<uint8_t> repeated = rows_of(row, 4, row, 256, 0, 3);
    for (size_t y = 1; y < height; ++y)
        repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + row);
    const std::vector<uint8_t> noise = rows_of(row * height, 4, row, 256, 0, 4);
    EXPECT_LT(deflated(flat, 4, row).size(), flat.size() / 200);
    EXPECT_LT(deflated(repeated, 4, row).size(), row + repeated.size() / 50);
    EXPECT_LT(deflated(noise, 4, row).size(), noise.size() + noise.size() / 1000);
    const std::vector<uint8_t>* const all[] = {&flat, &repeated, &noise};
    for (const std::vector<uint8_t>* rows : all)
        EXPECT_EQ(inflated(deflated(*rows, 4, row), rows->size()), *rows);
}

}  // namespace
}  // namespace zerel
