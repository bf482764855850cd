// Test helpers: clips written with libsndfile.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace zerel::testing {

// Writes interleaved samples as a clip of the given libsndfile format.
inline void write_clip(const std::filesystem::path& path, int format, int channels, int sample_rate,
                       const std::vector<float>& samples) {
    std::filesystem::create_directories(path.parent_path());
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
}

inline constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

}  // namespace zerel::testing
