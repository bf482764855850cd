// Our mixer: per-sound sinks (volume, speed, pause, finished test) pulled on
// the audio thread and summed into the output stream's format. The simulation
// thread connects and disconnects sinks without ever waiting for the audio thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/spatial.h"

struct SRC_STATE_tag;

namespace zerel {

// One sound's player. Controls are atomics the audio thread reads once per
// buffer; the source and the resampler belong to the audio thread once the
// sink is connected.
class Sink {
public:
    Sink(std::unique_ptr<Spatial> source, uint32_t output_rate, size_t max_frames);
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void set_volume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
    void set_speed(float speed) { speed_.store(speed, std::memory_order_relaxed); }
    void set_paused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
    float volume() const { return volume_.load(std::memory_order_relaxed); }
    float speed() const { return speed_.load(std::memory_order_relaxed); }
    bool paused() const { return paused_.load(std::memory_order_relaxed); }
    // True once everything appended has played.
    bool finished() const { return finished_.load(std::memory_order_acquire); }

    // Audio thread: adds `frames` stereo frames of this sound into `stereo`.
    void mix(float* stereo, size_t frames);

private:
    bool fill_input();

    std::unique_ptr<Spatial> source_;
    std::atomic<float> volume_{1.0f};
    std::atomic<float> speed_{1.0f};
    std::atomic<bool> paused_{false};
    std::atomic<bool> finished_{false};

    uint32_t output_rate_;
    SRC_STATE_tag* resampler_ = nullptr;
    bool resampling_ = false;  // once the rates differed, the resampler stays in the path
    bool source_ended_ = false;
    std::vector<float> input_;  // stereo frames pulled from the source
    size_t input_frames_ = 0;
    size_t input_offset_ = 0;
    std::vector<float> output_;  // stereo frames out of the resampler
};

class Mixer;

// A connected sink; dropping the handle stops the sound at once.
class SinkHandle {
public:
    SinkHandle() = default;
    SinkHandle(Mixer* mixer, std::shared_ptr<Sink> sink) : mixer_(mixer), sink_(std::move(sink)) {}
    SinkHandle(SinkHandle&& other) noexcept { *this = std::move(other); }
    SinkHandle& operator=(SinkHandle&& other) noexcept;
    ~SinkHandle() { release(); }
    explicit operator bool() const { return sink_ != nullptr; }
    Sink* operator->() const { return sink_.get(); }
    Sink& operator*() const { return *sink_; }
    void release();

private:
    Mixer* mixer_ = nullptr;
    std::shared_ptr<Sink> sink_;
};

class Mixer {
public:
    // Sinks that may be connected at once: every voice, plus one being replaced.
    static constexpr size_t kSlots = 256;

    Mixer(uint32_t sample_rate, uint16_t channels, size_t max_frames);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    uint32_t sample_rate() const { return sample_rate_; }
    uint16_t channels() const { return channels_; }

    // Simulation thread: a new sink for `source`, connected and playing.
    SinkHandle connect(std::unique_ptr<Spatial> source, float volume, float speed);
    // Simulation thread: frees disconnected sinks the audio thread can no longer see.
    void collect();

    // Audio thread: `frames` interleaved frames in the stream's channel count.
    void render(float* out, size_t frames);

private:
    friend class SinkHandle;
    void disconnect(const std::shared_ptr<Sink>& sink);

    uint32_t sample_rate_;
    uint16_t channels_;
    size_t max_frames_;
    std::vector<float> stereo_;  // audio thread: the mix before channel conversion

    // The audio thread sees the slots; the simulation thread owns the sinks.
    // `render_sequence_` is odd while a render is running.
    std::array<std::atomic<Sink*>, kSlots> slots_{};
    std::atomic<uint64_t> render_sequence_{0};
    std::array<std::shared_ptr<Sink>, kSlots> owners_;
    struct Retired {
        std::shared_ptr<Sink> sink;
        uint64_t sequence;
    };
    std::vector<Retired> retired_;
};

}  // namespace zerel
