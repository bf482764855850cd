// draw_starter_textures <folder>: draws the starter textures when the program is built and writes
// their PNG files into the folder, for the programs to carry whole. A height field per material from
// periodic value noise (so every image tiles), colours from the height, normals from its slopes.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/fs/atomic_write.h"
#include "script/starter_textures.h"

namespace zerel {

namespace {

constexpr int kSize = kStarterTextureSize;

// Depends only on its arguments, with unsigned arithmetic that wraps, so the same textures are
// drawn on every run.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float lattice(int x, int y, int period_x, int period_y, uint32_t seed) {
    // The second modulo brings negative positions into range: with a period of 6, x = -1 gives 5
    // and x = 6 gives 0. This wrap makes opposite edges of the image meet. The periods must be
    // above 0.
    const uint32_t wx = static_cast<uint32_t>((x % period_x + period_x) % period_x);
    const uint32_t wy = static_cast<uint32_t>((y % period_y + period_y) % period_y);
    return static_cast<float>(hash3(wx, wy, seed) & 0xffffu) / 65535.0f;
}

// Smoothly interpolated noise in 0..1 with `cells_x` by `cells_y` lattice cells over the image.
float value_noise(float u, float v, int cells_x, int cells_y, uint32_t seed) {
    const float x = u * static_cast<float>(cells_x);
    const float y = v * static_cast<float>(cells_y);
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    // The smoothing curve has zero slope at 0 and 1, so no crease shows where cells meet. For fx =
    // 0.25 it gives 0.0625 * 2.5 = 0.15625.
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float a = lattice(x0, y0, cells_x, cells_y, seed);
    const float b = lattice(x0 + 1, y0, cells_x, cells_y, seed);
    const float c = lattice(x0, y0 + 1, cells_x, cells_y, seed);
    const float d = lattice(x0 + 1, y0 + 1, cells_x, cells_y, seed);
    // Blends along x on the two lattice rows, then between those results along y.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Octaves of noise, each with twice the cells, summed to 0..1.
float fractal(float u, float v, int cells_x, int cells_y, uint32_t seed, int octaves) {
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        // Doubling keeps the cell counts whole, so each octave still tiles; the changed seed keeps
        // the octaves from repeating one pattern.
        sum += weight * value_noise(u, v, cells_x << i, cells_y << i, seed + static_cast<uint32_t>(i));
        total += weight;
        weight *= 0.5f;
    }
    // Dividing by the weights used restores the range: three octaves weigh 0.5 + 0.25 + 0.125 =
    // 0.875. At least one octave is needed, or this would be 0 / 0.
    return sum / total;
}

struct Rgb {
    float r, g, b;
};

// A material: its height at (u, v) in 0..1 and its colour at that height.
struct Surface {
    std::function<float(float u, float v)> height;
    std::function<Rgb(float u, float v, float height)> color;
    float bump = 1.0f;  // slope scale of the normal map
};

// Bricks of 12 rows by 6 columns over the image, every other row shifted by half a brick.
struct BrickCell {
    bool mortar;
    // A hash of column and row, equal over the whole brick, from which brick() takes its tone.
    uint32_t brick;
};

BrickCell brick_cell(float u, float v) {
    // The row count must stay even: the shifted row 11 then meets the unshifted row 0 when the
    // image repeats.
    constexpr int kRows = 12;
    constexpr int kColumns = 6;
    const float row_f = v * kRows;
    const int row = static_cast<int>(row_f);
    float column_f = u * kColumns + (row % 2 ? 0.5f : 0.0f);
    // Wraps the shifted rows so that a brick cut by the right edge goes on at the left. In row 1,
    // u = 0.95 gives 5.7 + 0.5 = 6.2, which becomes 0.2 in column 0.
    column_f -= std::floor(column_f / kColumns) * kColumns;
    const int column = static_cast<int>(column_f);
    const float in_row = row_f - static_cast<float>(row);
    const float in_column = column_f - static_cast<float>(column);
    // Mortar lies on the low side of each cell only, and the two limits give equal joints: 0.06 of
    // a 104.5 pixel row and 0.03 of a 209 pixel column are both 6.27 pixels.
    const bool mortar = in_row < 0.06f || in_column < 0.03f;
    return {mortar, hash3(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 77)};
}

Surface concrete() {
    return {
        [](float u, float v) { return fractal(u, v, 6, 6, 11, 6); },
        [](float u, float v, float h) {
            // With 209 cells over 1254 pixels a cell is 6 pixels wide, so the darker specks are a
            // few pixels across.
            const float speck = value_noise(u, v, 209, 209, 12) > 0.93f ? -0.12f : 0.0f;
            const float g = 0.42f + 0.28f * h + speck;
            return Rgb{g * 1.02f, g, g * 0.97f};
        },
        3.0f,
    };
}

Surface brick() {
    return {
        [](float u, float v) {
            const BrickCell cell = brick_cell(u, v);
            const float grain = fractal(u, v, 19, 19, 21, 4);
            // Mortar stays within 0 to 0.1 and brick within 0.75 to 1. The gap between them
            // becomes the steep edge in the normal map.
            return cell.mortar ? 0.1f * grain : 0.75f + 0.25f * grain;
        },
        [](float u, float v, float h) {
            const BrickCell cell = brick_cell(u, v);
            if (cell.mortar) return Rgb{0.62f, 0.6f, 0.56f};
            // The low 8 bits of the hash give each brick a brightness from 0.8 to 1.
            const float tone = 0.8f + 0.2f * static_cast<float>(cell.brick & 0xff) / 255.0f;
            return Rgb{0.55f * tone * (0.7f + 0.3f * h), 0.24f * tone * (0.7f + 0.3f * h), 0.18f * tone};
        },
        4.0f,
    };
}

Surface metal() {
    return {
        // Brushed along u: fine streaks across v, broad dents over both.
        [](float u, float v) {
            // The streaks come from uneven cell counts: 3 cells along u are 418 pixels long each,
            // 418 cells along v are 3 pixels high each.
            return 0.7f * value_noise(u, v, 3, 418, 31) + 0.3f * fractal(u, v, 3, 3, 32, 3);
        },
        [](float u, float v, float h) {
            const float g = 0.55f + 0.2f * h;
            return Rgb{g * 0.97f, g * 0.98f, g};
        },
        1.5f,
    };
}

uint8_t to_byte(float value) {
    // Clamping comes first because a value outside 0 to 1 would not fit the byte. 0.5 gives 127.5,
    // which lround takes to 128.
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

std::vector<float> height_field(const Surface& surface) {
    std::vector<float> heights(static_cast<size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            heights[static_cast<size_t>(y) * kSize + x] = surface.height(
                (static_cast<float>(x) + 0.5f) / kSize, (static_cast<float>(y) + 0.5f) / kSize);
    return heights;
}

std::vector<uint8_t> albedo_pixels(const Surface& surface, const std::vector<float>& heights) {
    std::vector<uint8_t> pixels(heights.size() * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const size_t i = static_cast<size_t>(y) * kSize + x;
            // Must use the same pixel centres as height_field, or the colour would not belong to
            // the height passed with it.
            const Rgb c = surface.color((static_cast<float>(x) + 0.5f) / kSize,
                                        (static_cast<float>(y) + 0.5f) / kSize, heights[i]);
            pixels[i * 3] = to_byte(c.r);
            pixels[i * 3 + 1] = to_byte(c.g);
            pixels[i * 3 + 2] = to_byte(c.b);
        }
    }
    return pixels;
}

// Tangent-space normals from central differences, wrapping at the edges.
std::vector<uint8_t> normal_pixels(const Surface& surface, const std::vector<float>& heights) {
    std::vector<uint8_t> pixels(heights.size() * 3);
    auto at = [&](int x, int y) {
        // Adding kSize first makes -1 valid: (-1 + 1254) % 1254 is 1253, the opposite edge.
        return heights[static_cast<size_t>((y + kSize) % kSize) * kSize +
                       static_cast<size_t>((x + kSize) % kSize)];
    };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Half the difference of the two neighbours is the slope per pixel; the factor kSize
            // keeps the relief equally strong at another image size. With bump 4 and a difference
            // of 0.1 this gives about 3.92.
            const float dx = (at(x + 1, y) - at(x - 1, y)) * 0.5f * surface.bump * kSize / 64.0f;
            const float dy = (at(x, y + 1) - at(x, y - 1)) * 0.5f * surface.bump * kSize / 64.0f;
            // The 1 under the root is the upward part of the normal, so the length is at least 1
            // and the divisions below are always defined.
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            const size_t i = (static_cast<size_t>(y) * kSize + x) * 3;
            // Maps -1..1 to 0..1 for storage. A flat spot has the normal (0, 0, 1) and is stored
            // as 128, 128, 255.
            pixels[i] = to_byte(-dx / length * 0.5f + 0.5f);
            pixels[i + 1] = to_byte(-dy / length * 0.5f + 0.5f);
            pixels[i + 2] = to_byte(1.0f / length * 0.5f + 0.5f);
        }
    }
    return pixels;
}

std::string encode_png(const std::vector<uint8_t>& pixels) {
    std::string png;
    // The writer hands over its output through the callback, which appends each piece to `png`.
    // The last argument is the row stride: three bytes per pixel with no padding.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                       static_cast<size_t>(size));
        },
        &png, kSize, kSize, 3, pixels.data(), kSize * 3);
    return png;
}

}  // namespace

}  // namespace zerel

int main(int argc, char** argv) {
    using namespace zerel;
    // Wrong usage exits with 2 and a failed write with 1, so the calling build can tell them
    // apart.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: draw_starter_textures <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    auto write = [&](size_t index, const std::string& png) {
        const std::filesystem::path path = folder / kStarterTextureNames[index];
        const Status written = write_file_atomically(path, png, kSharedTempName);
        if (!written.ok())
            std::fprintf(stderr, "Error: could not write %s: %s\n", path.c_str(),
                         written.error().one_line().c_str());
        return written.ok();
    };
    // The order must match kStarterTextureNames, where the normal map stands three places after
    // its albedo: brick is 1, so its files are 1 and 4.
    const std::array<Surface, 3> surfaces = {concrete(), brick(), metal()};
    for (size_t i = 0; i < surfaces.size(); ++i) {
        // Computed once and used for both images, so that their details line up.
        const std::vector<float> heights = height_field(surfaces[i]);
        if (!write(i, encode_png(albedo_pixels(surfaces[i], heights))) ||
            !write(i + 3, encode_png(normal_pixels(surfaces[i], heights))))
            return 1;
    }
    return 0;
}
