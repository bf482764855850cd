// Finishing and encoding of the stand-in atlas planes.
#include "core/standin/standin_atlas.h"

#include <algorithm>
#include <cmath>

namespace zerel {

namespace {

// Turns the raw sums of texel sampling into two 8-bit images, working in place on shared float
// planes. Sampling records are stored first; alpha then comes from the untouched hit and sample
// counts, while padding divides colour and depth sums by their weight and must therefore run once
// per cell. Depth and colour scaling work on those means, border included, so they follow the
// padding. Encoding only reads the planes, so it can be repeated after a further change to them.
struct Cell {
    uint32_t x0, y0, x1, y1;  // half-open
};

// The placement describes the inner rectangle, and the border lies outside it on all four sides.
// The arithmetic is unsigned, so x and y must be at least kChartBorder or the start wraps around.
Cell cell_of(const ChartPlacement& p) {
    return {p.x - kChartBorder, p.y - kChartBorder, p.x + p.w + kChartBorder, p.y + p.h + kChartBorder};
}

// v / |v| when 1 / |v| is a finite positive number, else (0, 0, 1).
Vec3 unit_or_z(Vec3 v) {
    const float l = length(v);
    const float inverse = 1.0f / l;
    // A zero or tiny length gives an infinite inverse, an infinite length gives 0 and NaN stays
    // NaN; all of them end here instead of spreading through the division.
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return {0, 0, 1};
    return v / l;
}

uint8_t to_byte(float value) {
    const float scaled = std::round(value * 255.0f);
    // Written as a negation so that NaN also becomes 0 and never reaches the integer cast. In
    // range, 0.5 gives 127.5 and rounds to 128.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

float encode_srgb(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    // The sRGB curve: a straight segment near black, a power curve above it.
    const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return std::clamp(e, 0.0f, 1.0f);
}

// The normal image's rule: at least 0, 255 above 1, else times 255 rounded.
uint8_t to_normal_byte(float value) {
    const float v = value >= 0.0f ? value : 0.0f;
    if (v > 1.0f) return 255;
    return to_byte(v);
}

}  // namespace

StandInAtlas StandInAtlas::zeroed(uint32_t size) {
    const size_t texels = static_cast<size_t>(size) * size;
    StandInAtlas atlas;
    atlas.size = size;
    atlas.hits.assign(texels, 0.0f);
    atlas.samples.assign(texels, 0.0f);
    atlas.colour.assign(texels, Vec3{});
    atlas.normal.assign(texels, Vec3{});
    atlas.weight.assign(texels, 0.0f);
    atlas.alpha.assign(texels, 0.0f);
    atlas.depth.assign(texels, 0.0f);
    return atlas;
}

// Plain assignment, not accumulation: a second record for the same texel replaces the first. Alpha
// is left for remap_chart_alpha.
void StandInAtlas::store(const TexelSample& s) {
    hits[s.texel] = s.hits;
    samples[s.texel] = s.samples;
    colour[s.texel] = s.colour_sum;
    normal[s.texel] = s.normal_sum;
    weight[s.texel] = s.weight;
    depth[s.texel] = s.depth_sum;
}

uint8_t standin_coverage_alpha(float k, float cutoff, float opacity) {
    // The lower bound on opacity prevents a division by zero; a nearly transparent source simply
    // ends at the 0.99 limit below.
    const float threshold = cutoff / std::max(opacity, 0.001f);
    const float t = std::clamp(threshold, 0.01f, 0.99f);
    // The smallest byte at or above the threshold, and the border between the two branches. With
    // cutoff 0.5 and opacity 1, t is 0.5 and c is 128.
    const float c = std::ceil(255.0f * t);
    float a = 0.0f;
    // Half coverage decides the side of the alpha test. For c = 128, k = 0.5 gives 128 and k = 1
    // gives 255, while k = 0.25 gives 63 and nothing below one half can exceed 127.
    if (k >= 0.5f) {
        a = std::max(std::ceil(255.0f * (t + (1.0f - t) * 2.0f * (k - 0.5f))), c);
    } else {
        a = std::max(0.0f, std::min(std::floor(255.0f * t * 2.0f * k), c - 1.0f));
    }
    return static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f));
}

void remap_chart_alpha(StandInAtlas& atlas, const ChartPlacement& p, float cutoff, float opacity) {
    for (uint32_t y = p.y; y < p.y + p.h; ++y) {
        for (uint32_t x = p.x; x < p.x + p.w; ++x) {
            const size_t i = static_cast<size_t>(y) * atlas.size + x;
            // A texel without samples counts as uncovered and gets alpha 0.
            const float k = atlas.samples[i] > 0.0f ? atlas.hits[i] / atlas.samples[i] : 0.0f;
            atlas.alpha[i] = static_cast<float>(standin_coverage_alpha(k, cutoff, opacity)) / 255.0f;
        }
    }
}

void pad_chart_cell(StandInAtlas& atlas, const ChartPlacement& placement) {
    const Cell cell = cell_of(placement);
    const uint32_t width = cell.x1 - cell.x0;
    const uint32_t height = cell.y1 - cell.y0;
    const size_t size = atlas.size;
    // The pass in which each cell texel was filled: 0 for texels with hits,
    // kEmpty while unfilled. A pass reads only texels of earlier passes.
    constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<uint32_t> filled_in(static_cast<size_t>(width) * height, kEmpty);
    bool any = false;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = (cell.y0 + y) * size + cell.x0 + x;
            // Texels without weight, including the border, stay marked as empty and are filled by
            // the passes below.
            if (!(atlas.weight[i] > 0.0f)) continue;
            atlas.colour[i] = atlas.colour[i] / atlas.weight[i];
            atlas.depth[i] = atlas.depth[i] / atlas.weight[i];
            // Only the direction of the normal sum matters, so it is normalised without dividing
            // by the weight.
            atlas.normal[i] = unit_or_z(atlas.normal[i]);
            filled_in[static_cast<size_t>(y) * width + x] = 0;
            any = true;
        }
    }
    // With no filled texel there is nothing to spread, and the cell keeps its values.
    if (!any) return;

    constexpr int kOffsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    auto local = [&](uint32_t x, uint32_t y) { return static_cast<size_t>(y) * width + x; };
    // The empty texels next to a filled one: the texels the next pass fills.
    std::vector<uint32_t> queued(filled_in.size(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> frontier;
    auto queue_neighbours = [&](uint32_t x, uint32_t y, uint32_t pass) {
        for (const auto& o : kOffsets) {
            const int64_t nx = static_cast<int64_t>(x) + o[0];
            const int64_t ny = static_cast<int64_t>(y) + o[1];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t n = local(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny));
            // An empty texel often touches several filled ones; the pass number stored in queued
            // lets it enter the frontier once. Passes start at 1, so the initial 0 matches none.
            if (filled_in[n] != kEmpty || queued[n] == pass) continue;
            queued[n] = pass;
            frontier.emplace_back(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny));
        }
    };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (filled_in[local(x, y)] == 0) queue_neighbours(x, y, 1);
        }
    }
    // Each pass fills one ring. In a cell one row high and four wide with only column 0 filled,
    // passes 1, 2 and 3 fill columns 1, 2 and 3, and then the frontier is empty.
    for (uint32_t pass = 1; !frontier.empty(); ++pass) {
        std::vector<std::pair<uint32_t, uint32_t>> current;
        current.swap(frontier);
        for (const auto& [x, y] : current) {
            Vec3 colour;
            Vec3 normal;
            float depth = 0.0f;
            uint32_t count = 0;
            for (const auto& o : kOffsets) {
                const int64_t nx = static_cast<int64_t>(x) + o[0];
                const int64_t ny = static_cast<int64_t>(y) + o[1];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                // kEmpty is larger than any pass number, so this one comparison also rejects
                // unfilled neighbours.
                if (filled_in[local(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny))] >= pass) continue;
                const size_t n = (cell.y0 + ny) * size + cell.x0 + nx;
                colour = colour + atlas.colour[n];
                normal = normal + atlas.normal[n];
                depth += atlas.depth[n];
                ++count;
            }
            const size_t i = (cell.y0 + y) * size + cell.x0 + x;
            // Never zero: a texel is in the frontier only because a filled neighbour queued it.
            const auto divisor = static_cast<float>(count);
            atlas.colour[i] = colour / divisor;
            atlas.depth[i] = depth / divisor;
            atlas.normal[i] = unit_or_z(normal);
        }
        // The ring is marked after all its values are computed, so the result does not depend on
        // the order within it. Marking it completely before queueing keeps its own texels out of
        // the next frontier.
        for (const auto& [x, y] : current) filled_in[local(x, y)] = pass;
        for (const auto& [x, y] : current) queue_neighbours(x, y, pass + 1);
    }
}

// Passing the result back in as running carries the maximum across several charts. The border is
// left out because after padding it holds only averages of texels inside.
float largest_chart_depth(const StandInAtlas& atlas, const ChartPlacement& p, float running) {
    for (uint32_t y = p.y; y < p.y + p.h; ++y) {
        for (uint32_t x = p.x; x < p.x + p.w; ++x) {
            const float d = atlas.depth[static_cast<size_t>(y) * atlas.size + x];
            if (d > running) running = d;
        }
    }
    return running;
}

void scale_cell_depth(StandInAtlas& atlas, const ChartPlacement& placement, float scale) {
    const Cell cell = cell_of(placement);
    for (uint32_t y = cell.y0; y < cell.y1; ++y) {
        for (uint32_t x = cell.x0; x < cell.x1; ++x) {
            float& d = atlas.depth[static_cast<size_t>(y) * atlas.size + x];
            d = std::clamp(d * scale, 0.0f, 1.0f);
        }
    }
}

Vec3 colour_balance_gains(Vec3 ratio) {
    Vec3 gains;
    for (int c = 0; c < 3; ++c) {
        // A ratio of 0.8 gives 1.25; a ratio of 2 gives 0.5, raised to 0.75; a ratio of 0 gives
        // infinity, cut to 1.33.
        const float gain = std::clamp(1.0f / ratio[c], 0.75f, 1.33f);
        gains[c] = std::isnan(gain) ? 0.75f : gain;
    }
    return gains;
}

void scale_cell_colour(StandInAtlas& atlas, const ChartPlacement& placement, Vec3 gains) {
    const Cell cell = cell_of(placement);
    for (uint32_t y = cell.y0; y < cell.y1; ++y) {
        for (uint32_t x = cell.x0; x < cell.x1; ++x) {
            Vec3& c = atlas.colour[static_cast<size_t>(y) * atlas.size + x];
            c = c * gains;
        }
    }
}

StandInImages encode_standin_atlas(const StandInAtlas& atlas) {
    const size_t texels = static_cast<size_t>(atlas.size) * atlas.size;
    StandInImages images;
    images.albedo_rgba8.resize(texels * 4);
    images.normal_rgba8.resize(texels * 4);
    for (size_t i = 0; i < texels; ++i) {
        uint8_t* a = &images.albedo_rgba8[i * 4];
        // Only colour goes through the sRGB curve; alpha, normal and depth are stored linearly.
        for (int c = 0; c < 3; ++c) a[c] = to_byte(encode_srgb(atlas.colour[i][c]));
        a[3] = to_byte(atlas.alpha[i]);
        const Vec3 n = atlas.normal[i];
        // Components from -1..1 map to 0..1. An all-zero normal, as in texels outside every cell,
        // is written as straight +z, bytes 128, 128, 255.
        const Vec3 e = n.x == 0.0f && n.y == 0.0f && n.z == 0.0f ? Vec3{0.5f, 0.5f, 1.0f}
                                                                 : n * 0.5f + Vec3{0.5f, 0.5f, 0.5f};
        uint8_t* m = &images.normal_rgba8[i * 4];
        for (int c = 0; c < 3; ++c) m[c] = to_normal_byte(e[c]);
        m[3] = to_normal_byte(atlas.depth[i]);
    }
    return images;
}

}  // namespace zerel
