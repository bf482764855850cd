// The default output device through SDL's audio subsystem. SDL calls the mixer
// from its own audio thread; closing the device waits for that call to end.
#include <SDL2/SDL.h>

#include <array>
#include <span>
#include <utility>

#include "audio/output.h"

namespace zerel {
namespace {

constexpr Uint16 kBufferFrames = 1024;

// Holds one reference to SDL's audio subsystem from a successful init.
class SdlOutput final : public OutputStream {
public:
    ~SdlOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    const AudioOutputInfo& info() const override { return info_; }
    Mixer& mixer() override { return *mixer_; }

    // Opens the first configuration the device accepts and starts playing.
    // SDL does not call back before the device is unpaused, so the mixer can
    // be built from the obtained format in between.
    Status open(AudioOutputInfo info, std::span<const std::pair<int, Uint8>> configurations) {
        info_ = std::move(info);
        for (const auto& [frequency, channels] : configurations) {
            SDL_AudioSpec desired{};
            desired.freq = frequency;
            desired.format = AUDIO_F32SYS;
            desired.channels = channels;
            desired.samples = kBufferFrames;
            desired.callback = &SdlOutput::callback;
            desired.userdata = this;
            SDL_AudioSpec obtained{};
            device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                              SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
            if (device_ == 0) continue;
            info_.sample_rate = static_cast<uint32_t>(obtained.freq);
            info_.channels = obtained.channels;
            mixer_ = std::make_unique<Mixer>(info_.sample_rate, info_.channels, obtained.samples);
            SDL_PauseAudioDevice(device_, 0);
            return ok_status();
        }
        return Error(SDL_GetError()).context("Opening default audio output");
    }

private:
    static void callback(void* self, Uint8* stream, int bytes) {
        auto* output = static_cast<SdlOutput*>(self);
        const size_t frames = static_cast<size_t>(bytes) / (sizeof(float) * output->info_.channels);
        output->mixer_->render(reinterpret_cast<float*>(stream), frames);
    }

    AudioOutputInfo info_;
    std::unique_ptr<Mixer> mixer_;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

Result<std::unique_ptr<OutputStream>> open_default_output() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return make_error("No default output device");
    auto output = std::make_unique<SdlOutput>();  // from here on it owns the init
    // A driver that lists devices and lists none has no default device either.
    if (SDL_GetNumAudioDevices(0) == 0) return make_error("No default output device");

    AudioOutputInfo info;
    const char* driver = SDL_GetCurrentAudioDriver();
    info.host = driver ? driver : "";
    char* name = nullptr;
    SDL_AudioSpec preferred{};
    // Drivers that cannot describe the default device leave its format to SDL.
    const bool described = SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0;
    info.device = (described && name && *name) ? name : "Default output";
    SDL_free(name);

    // The device's own configuration first, then the common ones.
    const std::array<std::pair<int, Uint8>, 3> configurations{{
        {described && preferred.freq > 0 ? preferred.freq : 48000,
         described && preferred.channels > 0 ? preferred.channels : Uint8{2}},
        {48000, 2},
        {44100, 2},
    }};
    ZEREL_TRY(output->open(std::move(info), configurations));
    return std::unique_ptr<OutputStream>(std::move(output));
}

}  // namespace zerel
