// The output description and the fake stream.
#include "audio/output.h"

namespace zerel {

std::string AudioOutputInfo::text() const {
    return fmt::format("{} \u00b7 {} \u00b7 {} Hz \u00b7 {} channels", host, device, sample_rate, channels);
}

FakeOutput::FakeOutput(uint32_t sample_rate, uint16_t channels)
    : info_{"Fake", "Default output", sample_rate, channels}, mixer_(sample_rate, channels, 1024) {}

// Renders on the calling thread, so playback advances by exactly `frames`. A request above the
// mixer's 1024-frame limit is split inside render(), and zero frames give an empty vector.
std::vector<float> FakeOutput::pull(size_t frames) {
    std::vector<float> samples(frames * info_.channels);
    mixer_.render(samples.data(), frames);
    return samples;
}

}  // namespace zerel
