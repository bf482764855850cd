// Clip decoders: a one-shot decoder over a WAV, FLAC, Ogg Vorbis or MP3 file
// (libsndfile), and a looping decoder that starts its clip over at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace zerel {

// A stream of interleaved f32 samples. Pulled on the audio thread: next()
// never allocates and never locks.
class Decoder {
public:
    virtual ~Decoder() = default;
    // The next sample, or false at the end of the stream.
    virtual bool next(float& sample) = 0;
    virtual uint16_t channels() const = 0;
    virtual uint32_t sample_rate() const = 0;
    // Samples left in the current run of constant format, when known.
    virtual std::optional<uint64_t> span_length() const = 0;
    // Length of the whole stream in seconds, when known.
    virtual std::optional<double> total_duration() const = 0;
    // Back to the first sample; false when that is not possible.
    virtual bool rewind() = 0;
};

// Decodes the open file `fd`, which the decoder takes over and closes. Errors
// carry libsndfile's text.
Result<std::unique_ptr<Decoder>> open_clip_decoder(int fd);

// Plays `inner` over and over. When the clip cannot start over (or yields
// nothing after starting over) the stream ends and the inner decoder is dropped.
class LoopingDecoder final : public Decoder {
public:
    explicit LoopingDecoder(std::unique_ptr<Decoder> inner) : inner_(std::move(inner)) {}
    bool next(float& sample) override;
    uint16_t channels() const override { return inner_ ? inner_->channels() : 1; }
    uint32_t sample_rate() const override { return inner_ ? inner_->sample_rate() : 44100; }
    std::optional<uint64_t> span_length() const override {
        return inner_ ? inner_->span_length() : std::nullopt;
    }
    std::optional<double> total_duration() const override { return std::nullopt; }
    bool rewind() override { return inner_ && inner_->rewind(); }
    bool holds_decoder() const { return inner_ != nullptr; }

private:
    std::unique_ptr<Decoder> inner_;
};

// A decoder over samples held in memory; used by tests and benchmarks.
class MemoryDecoder final : public Decoder {
public:
    MemoryDecoder(std::vector<float> samples, uint16_t channels, uint32_t sample_rate)
        : samples_(std::move(samples)), channels_(channels), sample_rate_(sample_rate) {}
    bool next(float& sample) override {
        if (position_ == samples_.size()) return false;
        sample = samples_[position_++];
        return true;
    }
    uint16_t channels() const override { return channels_; }
    uint32_t sample_rate() const override { return sample_rate_; }
    std::optional<uint64_t> span_length() const override { return samples_.size() - position_; }
    std::optional<double> total_duration() const override {
        return static_cast<double>(samples_.size() / channels_) / sample_rate_;
    }
    bool rewind() override {
        position_ = 0;
        return true;
    }

private:
    std::vector<float> samples_;
    size_t position_ = 0;
    uint16_t channels_;
    uint32_t sample_rate_;
};

}  // namespace zerel
