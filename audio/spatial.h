// One playing sound's signal path: the gain law that places a sound between
// the listener's ears, and the source that folds a clip to mono and glides
// its left and right gains towards the latest target.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/decoder.h"
#include "core/records/object.h"

namespace zerel {

// The ear: world position and right direction (any length; normalised when used).
struct AudioListener {
    std::array<float, 3> position{};
    std::array<float, 3> right{1.0f, 0.0f, 0.0f};
};

// Target gains (left, right) shared by the engine, which writes them at every
// simulation step, and the sound's source on the audio thread. Both halves
// travel in one 64-bit word so the source never mixes two updates.
class SpatialGains {
public:
    explicit SpatialGains(std::array<float, 2> gains) { store(gains); }
    void store(std::array<float, 2> gains) {
        uint64_t word =
            uint64_t{std::bit_cast<uint32_t>(gains[0])} | (uint64_t{std::bit_cast<uint32_t>(gains[1])} << 32);
        word_.store(word, std::memory_order_relaxed);
    }
    std::array<float, 2> load() const {
        uint64_t word = word_.load(std::memory_order_relaxed);
        return {std::bit_cast<float>(static_cast<uint32_t>(word)),
                std::bit_cast<float>(static_cast<uint32_t>(word >> 32))};
    }

private:
    std::atomic<uint64_t> word_;
};

// Left and right gains of a sound at `emitter` heard by `listener`: distance
// attenuation times volume, panned with equal power. (0, 0) for non-finite
// input or at and beyond the sound's max_distance.
std::array<float, 2> spatial_gains(const AudioSource& source, std::array<float, 3> emitter,
                                   const AudioListener& listener);

// The source the mixer pulls from: stereo, samples alternate left and right.
// Runs on the audio thread; takes no lock and allocates nothing.
class Spatial {
public:
    Spatial(std::unique_ptr<Decoder> decoder, std::shared_ptr<SpatialGains> target);

    // The next sample, or false at the end of the stream (a partial last frame
    // is dropped).
    bool next_sample(float& sample);
    uint16_t channels() const { return 2; }
    uint32_t sample_rate() const { return decoder_->sample_rate(); }
    std::optional<uint64_t> span_length() const;
    bool exhausted() const { return span_length() == uint64_t{0}; }
    std::optional<double> total_duration() const { return decoder_->total_duration(); }
    // Playing sounds are never sought.
    Status seek(double seconds);

    float alpha() const { return alpha_; }
    std::array<float, 2> current() const { return current_; }

private:
    std::unique_ptr<Decoder> decoder_;
    std::optional<float> pending_;
    std::shared_ptr<SpatialGains> target_;
    std::array<float, 2> current_{0.0f, 0.0f};
    float alpha_;
};

// One-pole smoothing coefficient with a 5 ms time constant at `sample_rate`.
float smoothing_alpha(uint32_t sample_rate);

}  // namespace zerel
