// Test helpers: a temporary project folder and clips written with libsndfile.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zerel::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zerel-audio-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
