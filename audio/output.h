// The audio output stream: the system's default device opened through SDL,
// or a fake stream that tests pull from by hand. Either one owns the mixer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "core/result.h"

namespace zerel {

struct AudioOutputInfo {
    std::string host;    // the audio driver's name
    std::string device;  // "Default output" when the device gives no name
    uint32_t sample_rate = 0;
    uint16_t channels = 0;

    // "{host} · {device} · {rate} Hz · {channels} channels"
    std::string text() const;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual const AudioOutputInfo& info() const = 0;
    virtual Mixer& mixer() = 0;
};

// Opens the default output device in its default configuration (falling back
// to other common ones) and starts pulling from the stream's mixer.
Result<std::unique_ptr<OutputStream>> open_default_output();

// A stream with no device behind it: nothing plays until pull() is called.
class FakeOutput final : public OutputStream {
public:
    FakeOutput(uint32_t sample_rate, uint16_t channels);
    const AudioOutputInfo& info() const override { return info_; }
    Mixer& mixer() override { return mixer_; }
    // The next `frames` interleaved frames the device would have played.
    std::vector<float> pull(size_t frames);

private:
    AudioOutputInfo info_;
    Mixer mixer_;
};

}  // namespace zerel
