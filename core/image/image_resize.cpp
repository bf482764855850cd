// Resampling with a separable triangle filter, ours rather than stb_image_resize's: Debian builds
// that one with its assertions on, and its coefficient check fails at some shrink ratios (1254 to
// 1024, 2500 to 2048), ending the program.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/image/avx2_clones.h"
#include "core/image/image.h"

namespace zerel {

std::vector<FilterTaps> triangle_filter_taps(uint32_t in, uint32_t out) {
    std::vector<FilterTaps> taps(out);
    if (in == 0) return taps;
    const double ratio = double(in) / double(out);
    const double r = std::max(ratio, 1.0);
    for (uint32_t i = 0; i < out; ++i) {
        const double c = (i + 0.5) * ratio;
        const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(c - r)));
        const int64_t hi = std::min<int64_t>(int64_t(in) - 1, int64_t(std::ceil(c + r)));
        FilterTaps& t = taps[i];
        t.first = size_t(lo);
        double sum = 0.0;
        for (int64_t j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1.0 - std::abs(double(j) - (c - 0.5)) / r);
            t.weights.push_back(w);
            sum += w;
        }
        if (sum > 0.0)
            for (double& w : t.weights) w /= sum;
    }
    return taps;
}

namespace {

// Rounded half away from zero, then clamped to T's range: std::round and std::clamp without the
// library call, the same value for every finite sum.
template <typename T>
T from_sum(float sum) {
    if constexpr (std::is_floating_point_v<T>) {
        return sum;
    } else {
        constexpr float top = float(std::numeric_limits<T>::max());
        if (!(sum > 0.0f)) return 0;
        if (sum >= top) return std::numeric_limits<T>::max();
        // Below 2^24 the fraction sum − whole is exact.
        const auto whole = static_cast<uint32_t>(sum);
        return T(whole + (sum - float(whole) >= 0.5f ? 1 : 0));
    }
}

// One axis's taps as the floats the passes multiply by. Integer samples drop the taps of weight 0
// at either end, whose products add nothing; float samples keep them, as 0 × infinity is not 0.
struct FloatTaps {
    size_t first = 0;
    std::vector<float> weights;
};

template <typename T>
std::vector<FloatTaps> float_taps(uint32_t in, uint32_t out) {
    std::vector<FloatTaps> taps;
    taps.reserve(out);
    for (const FilterTaps& t : triangle_filter_taps(in, out)) {
        size_t lo = 0, hi = t.weights.size();
        if constexpr (!std::is_floating_point_v<T>) {
            while (lo < hi && t.weights[lo] == 0.0) ++lo;
            while (hi > lo && t.weights[hi - 1] == 0.0) --hi;
        }
        FloatTaps& f = taps.emplace_back();
        f.first = t.first + lo;
        for (size_t k = lo; k < hi; ++k) f.weights.push_back(float(t.weights[k]));
    }
    return taps;
}

// One output row of the horizontal pass, each channel's sum in tap order.
template <typename T, uint32_t Channels>
void horizontal_row(const float* row, const std::vector<FloatTaps>& horizontal, T* target,
                    uint32_t channels) {
    const uint32_t n = Channels == 0 ? channels : Channels;
    float sum[4];
    for (size_t x = 0; x < horizontal.size(); ++x) {
        const FloatTaps& h = horizontal[x];
        if constexpr (Channels != 0) {
            for (uint32_t c = 0; c < Channels; ++c) sum[c] = 0.0f;
            const float* source = row + h.first * Channels;
            for (size_t k = 0; k < h.weights.size(); ++k, source += Channels)
                for (uint32_t c = 0; c < Channels; ++c) sum[c] += h.weights[k] * source[c];
            for (uint32_t c = 0; c < Channels; ++c) target[x * Channels + c] = from_sum<T>(sum[c]);
        } else {
            for (uint32_t c = 0; c < n; ++c) {
                float s = 0.0f;
                for (size_t k = 0; k < h.weights.size(); ++k) s += h.weights[k] * row[(h.first + k) * n + c];
                target[x * n + c] = from_sum<T>(s);
            }
        }
    }
}

// One row of the vertical pass: each value summed from 0 over the taps in their order, a block of
// values at a time so that the compiler gives each block its lanes.
template <typename T>
[[gnu::always_inline]] inline void vertical_row_of(const T* const* sources, const float* weights, size_t taps,
                                                   size_t count, float* row) {
    constexpr size_t kBlock = 16;
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        float sum[kBlock] = {};
        for (size_t k = 0; k < taps; ++k) {
            const float w = weights[k];
            const T* source = sources[k] + i;
            for (size_t j = 0; j < kBlock; ++j) sum[j] += w * float(source[j]);
        }
        for (size_t j = 0; j < kBlock; ++j) row[i + j] = sum[j];
    }
    for (; i < count; ++i) {
        float sum = 0.0f;
        for (size_t k = 0; k < taps; ++k) sum += weights[k] * float(sources[k][i]);
        row[i] = sum;
    }
}

ZEREL_AVX2_CLONES void vertical_row(const uint8_t* const* sources, const float* weights, size_t taps,
                                    size_t count, float* row) {
    vertical_row_of(sources, weights, taps, count, row);
}
ZEREL_AVX2_CLONES void vertical_row(const uint16_t* const* sources, const float* weights, size_t taps,
                                    size_t count, float* row) {
    vertical_row_of(sources, weights, taps, count, row);
}
ZEREL_AVX2_CLONES void vertical_row(const float* const* sources, const float* weights, size_t taps,
                                    size_t count, float* row) {
    vertical_row_of(sources, weights, taps, count, row);
}

// Vertical pass first, one output row at a time into a float row; then the horizontal pass, rounded
// to the format.
template <typename T>
void resample(const T* in, uint32_t in_w, uint32_t in_h, T* out, uint32_t out_w, uint32_t out_h,
              uint32_t channels) {
    const auto vertical = float_taps<T>(in_h, out_h);
    const auto horizontal = float_taps<T>(in_w, out_w);
    const size_t in_row = size_t(in_w) * channels;
    std::vector<float> row(in_row);
    std::vector<const T*> sources;
    for (uint32_t y = 0; y < out_h; ++y) {
        const FloatTaps& v = vertical[y];
        sources.clear();
        for (size_t k = 0; k < v.weights.size(); ++k) sources.push_back(in + (v.first + k) * in_row);
        vertical_row(sources.data(), v.weights.data(), v.weights.size(), in_row, row.data());
        T* target = out + size_t(y) * out_w * channels;
        switch (channels) {
            case 1:
                horizontal_row<T, 1>(row.data(), horizontal, target, channels);
                break;
            case 2:
                horizontal_row<T, 2>(row.data(), horizontal, target, channels);
                break;
            case 3:
                horizontal_row<T, 3>(row.data(), horizontal, target, channels);
                break;
            case 4:
                horizontal_row<T, 4>(row.data(), horizontal, target, channels);
                break;
            default:
                horizontal_row<T, 0>(row.data(), horizontal, target, channels);
        }
    }
}

}  // namespace

Image resize_image(const Image& image, uint32_t width, uint32_t height) {
    const uint32_t channels = channel_count(image.format);
    const uint32_t channel_bytes = bytes_per_channel(image.format);
    Image out{.width = width, .height = height, .format = image.format};
    out.pixels.resize(uint64_t(width) * height * channels * channel_bytes);
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
    if (channel_bytes == 1)
        resample(image.pixels.data(), image.width, image.height, out.pixels.data(), width, height, channels);
    else if (channel_bytes == 2)
        resample(reinterpret_cast<const uint16_t*>(image.pixels.data()), image.width, image.height,
                 reinterpret_cast<uint16_t*>(out.pixels.data()), width, height, channels);
    else
        resample(reinterpret_cast<const float*>(image.pixels.data()), image.width, image.height,
                 reinterpret_cast<float*>(out.pixels.data()), width, height, channels);
    return out;
}

}  // namespace zerel
