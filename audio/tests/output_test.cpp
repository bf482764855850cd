// Audio output: the device description text and a run through SDL's disk driver.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio_engine.h"
#include "audio/tests/clip_files.h"
#include "core/scene/scene.h"
#include "core/tests/test_folder.h"

namespace zerel {
namespace {

TEST(AudioOutputInfo, Text) {
    AudioOutputInfo info{"Wasapi", "Speakers (Realtek)", 48000, 2};
    EXPECT_EQ(info.text(), "Wasapi \u00b7 Speakers (Realtek) \u00b7 48000 Hz \u00b7 2 channels");
}

uint64_t bytes_written(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Mean square of one channel of interleaved stereo floats over [begin, end) frames.
double energy(const std::vector<float>& stereo, size_t channel, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(stereo[i * 2 + channel]) * stereo[i * 2 + channel];
    return sum / double(end - begin);
}

// SDL's disk driver writes what the device would play into a file, at a pace
// set by SDL_DISKAUDIODELAY (milliseconds per buffer; 5 is about four times
// real time). A looping tone moves from the listener's left to the right as
// the file grows, so the file's first part is left-heavy and its last right-heavy.
TEST(AudioOutput, DiskDriverRun) {
    TempDir folder = test_folder();
    const auto raw = folder.path() / "out.raw";

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Result<AudioEngine> missing = AudioEngine::open_output();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().one_line(), "No default output device");

    // Without a device the rest still works: a second attempt on another driver opens.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);

    const uint32_t rate = 48000;
    std::vector<float> tone(2 * rate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2 * 3.14159265f * 440 * float(i) / rate);
    testing::write_clip(folder.path() / "Audio/tone.wav", testing::kFloatWav, 1, rate, tone);
    Object speaker;
    speaker.id = 1;
    speaker.name = "Speaker";
    speaker.transform.position = {-10, 0, 0};
    speaker.audio = AudioSource{};
    speaker.audio->clip = "Audio/tone.wav";
    speaker.audio->looping = true;
    speaker.audio->min_distance = 1;
    speaker.audio->max_distance = 100;
    Scene scene;
    scene.objects.push_back(speaker);
    const AudioListener listener{{0, 0, 0}, {1, 0, 0}};

    const uint64_t target_bytes = 2 * rate * 2 * sizeof(float);
    {
        Result<AudioEngine> opened = AudioEngine::open_output();
        ASSERT_TRUE(opened.ok()) << opened.error().one_line();
        AudioEngine& engine = *opened;
        ASSERT_EQ(engine.output_info().sample_rate, rate);
        EXPECT_EQ(engine.output_info().text(),
                  "disk \u00b7 Default output \u00b7 48000 Hz \u00b7 2 channels");
        EXPECT_TRUE(engine.restart_scene_sounds(folder.path(), scene, listener).empty());
        // Two seconds of sound; the limit only catches a driver that stopped writing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        for (uint64_t size = 0; size < target_bytes; size = bytes_written(raw)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the disk driver wrote " << size << " of " << target_bytes << " bytes in five minutes";
            scene.objects[0].transform.position.x = -10.0f + 20.0f * float(size) / float(target_bytes);
            EXPECT_TRUE(engine.apply_commands(folder.path(), scene, listener, {}).empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");

    std::vector<float> samples(2 * rate * 2);
    std::ifstream file(raw, std::ios::binary);
    ASSERT_TRUE(
        file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float))));
    const size_t quarter = rate / 4;
    const double first_left = energy(samples, 0, 0, quarter), first_right = energy(samples, 1, 0, quarter);
    const double last_left = energy(samples, 0, 2 * rate - quarter, 2 * rate);
    const double last_right = energy(samples, 1, 2 * rate - quarter, 2 * rate);
    const double middle_left = energy(samples, 0, rate - quarter / 2, rate + quarter / 2);
    const double middle_right = energy(samples, 1, rate - quarter / 2, rate + quarter / 2);
    EXPECT_GT(first_left, 4 * first_right);
    EXPECT_GT(last_right, 4 * last_left);
    EXPECT_GT(first_left, 0.0);
    // The source's position follows the file size with some lag on a loaded
    // machine, so the middle is only required to lie between the two ends.
    const double first_ratio = first_left / first_right, last_ratio = last_left / last_right;
    const double middle_ratio = middle_left / middle_right;
    EXPECT_LT(middle_ratio, first_ratio);
    EXPECT_GT(middle_ratio, last_ratio);
}

}  // namespace
}  // namespace zerel
