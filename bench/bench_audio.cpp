// The mixer's cost per device buffer with every voice playing: clips at the
// output rate (no resampling) and at 44.1 kHz (resampled to 48 kHz).
#include <benchmark/benchmark.h>

#include <cmath>

#include "audio/audio_command.h"
#include "audio/mixer.h"

namespace zerel {
namespace {

// Connects every voice before the timed loop, so the loop measures rendering alone.
void mix_voices(benchmark::State& state) {
    const uint32_t clip_rate = static_cast<uint32_t>(state.range(0));
    const size_t voices = static_cast<size_t>(state.range(1));
    const size_t frames = 1024;
    Mixer mixer(48000, 2, frames);
    // Holds one second of mono samples whatever the rate, since the length equals clip_rate.
    std::vector<float> clip(clip_rate);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = std::sin(0.05f * float(i));
    std::vector<SinkHandle> sinks;
    for (size_t v = 0; v < voices; ++v) {
        // One second is about 47 buffers of 1,024 frames at 48 kHz, so a voice that did not loop
        // would run out during the timed iterations.
        auto decoder = std::make_unique<LoopingDecoder>(std::make_unique<MemoryDecoder>(clip, 1, clip_rate));
        auto gains = std::make_shared<SpatialGains>(std::array<float, 2>{0.3f, 0.6f});
        sinks.push_back(mixer.connect(std::make_unique<Spatial>(std::move(decoder), gains), 1.0f, 1.0f));
    }
    std::vector<float> out(frames * 2);
    for (auto _ : state) {
        mixer.render(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts frames times voices, so the rate compares the cost per voice between the one-voice
    // and the full runs.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames * voices));
}
BENCHMARK(mix_voices)
    ->Args({48000, kMaxVoices})
    ->Args({44100, kMaxVoices})
    ->Args({44100, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zerel

BENCHMARK_MAIN();
