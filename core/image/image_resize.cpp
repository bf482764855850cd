// Resampling with a separable triangle filter, ours rather than stb_image_resize's: Debian builds
// that one with its assertions on, and its coefficient check fails at some shrink ratios (1254 to
// 1024, 2500 to 2048), ending the program.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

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

template <typename T>
T from_sum(float sum) {
    if constexpr (std::is_floating_point_v<T>) {
        return sum;
    } else {
        constexpr float top = float(std::numeric_limits<T>::max());
        return T(std::clamp(std::round(sum), 0.0f, top));
    }
}

// Vertical pass first, one output row at a time into a float row; then the horizontal pass, rounded
// to the format.
template <typename T>
void resample(const T* in, uint32_t in_w, uint32_t in_h, T* out, uint32_t out_w, uint32_t out_h,
              uint32_t channels) {
    const auto vertical = triangle_filter_taps(in_h, out_h);
    const auto horizontal = triangle_filter_taps(in_w, out_w);
    const size_t in_row = size_t(in_w) * channels;
    std::vector<float> row(in_row);
    for (uint32_t y = 0; y < out_h; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        const FilterTaps& v = vertical[y];
        for (size_t k = 0; k < v.weights.size(); ++k) {
            const float w = float(v.weights[k]);
            const T* source = in + (v.first + k) * in_row;
            for (size_t i = 0; i < in_row; ++i) row[i] += w * float(source[i]);
        }
        T* target = out + size_t(y) * out_w * channels;
        for (uint32_t x = 0; x < out_w; ++x) {
            const FilterTaps& h = horizontal[x];
            for (uint32_t c = 0; c < channels; ++c) {
                float sum = 0.0f;
                for (size_t k = 0; k < h.weights.size(); ++k)
                    sum += float(h.weights[k]) * row[(h.first + k) * channels + c];
                target[size_t(x) * channels + c] = from_sum<T>(sum);
            }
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
