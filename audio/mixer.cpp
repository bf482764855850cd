// Sinks and the mixer. Nothing on the audio thread allocates, locks or waits:
// the simulation thread publishes sinks through atomic slots and frees a
// disconnected sink only after every render that could have seen it has ended.
#include "audio/mixer.h"

#include <algorithm>

#include <samplerate.h>

namespace zerel {
namespace {

// Stereo frames pulled from a source at a time when resampling.
constexpr size_t kInputFrames = 512;

}  // namespace

Sink::Sink(std::unique_ptr<Spatial> source, uint32_t output_rate, size_t max_frames)
    : source_(std::move(source)),
      output_rate_(output_rate),
      input_(kInputFrames * 2),
      output_(max_frames * 2) {
    // src_new returns null on failure. mix() then marks the sink finished the first time it has to
    // resample, while a sound at ratio 1.0 still plays.
    int error = 0;
    // Linear: a sinc converter costs about five times as much, too much for
    // 128 voices on one audio thread (bench_audio).
    resampler_ = src_new(SRC_LINEAR, 2, &error);
}

Sink::~Sink() {
    if (resampler_) src_delete(resampler_);
}

// Refills input_ from its start, so mix() calls it only when every buffered frame is used;
// earlier, unread frames would be overwritten. At the end of the source the whole frames gathered
// so far are kept.
bool Sink::fill_input() {
    input_frames_ = 0;
    input_offset_ = 0;
    while (input_frames_ < kInputFrames) {
        float* frame = &input_[input_frames_ * 2];
        if (!source_->next_sample(frame[0]) || !source_->next_sample(frame[1])) {
            source_ended_ = true;
            break;
        }
        ++input_frames_;
    }
    return input_frames_ > 0;
}

void Sink::mix(float* stereo, size_t frames) {
    // A paused sink leaves before pulling anything, so its source, gain glide and resampler stay
    // where they were.
    if (finished_.load(std::memory_order_relaxed) || paused()) return;
    const float volume = this->volume();
    // Output frames per input frame: a 24000 Hz source at speed 1 into 48000 Hz gives 2.0, a 48000
    // Hz source at speed 2 gives 0.5.
    const double ratio =
        static_cast<double>(output_rate_) / (static_cast<double>(source_->sample_rate()) * speed());

    // Direct copying lasts only until the first resampled buffer. After that, input_ and the
    // resampler hold frames already taken from the source, and coming back here would skip them.
    if (!resampling_ && ratio == 1.0) {
        for (size_t i = 0; i < frames; ++i) {
            float left, right;
            if (!source_->next_sample(left) || !source_->next_sample(right)) {
                // Set only when a frame past the last one is requested: a 4800-frame clip pulled
                // for exactly 4800 frames is not finished yet.
                finished_.store(true, std::memory_order_release);
                return;
            }
            stereo[i * 2] += left * volume;
            stereo[i * 2 + 1] += right * volume;
        }
        return;
    }

    resampling_ = true;
    size_t produced = 0;
    while (produced < frames) {
        if (input_offset_ == input_frames_ && !source_ended_) fill_input();
        SRC_DATA data{};
        data.data_in = input_.data() + input_offset_ * 2;
        data.input_frames = static_cast<long>(input_frames_ - input_offset_);
        data.data_out = output_.data();
        // Asking only for the missing frames keeps the result inside output_, provided the caller
        // passes at most max_frames.
        data.output_frames = static_cast<long>(frames - produced);
        data.end_of_input = source_ended_ ? 1 : 0;
        data.src_ratio = ratio;
        if (resampler_ == nullptr || src_process(resampler_, &data) != 0) {
            finished_.store(true, std::memory_order_release);
            return;
        }
        for (long i = 0; i < data.output_frames_gen; ++i) {
            stereo[(produced + i) * 2] += output_[i * 2] * volume;
            stereo[(produced + i) * 2 + 1] += output_[i * 2 + 1] * volume;
        }
        produced += static_cast<size_t>(data.output_frames_gen);
        input_offset_ += static_cast<size_t>(data.input_frames_used);
        // Zero output alone is not the end, since the converter can take input before yielding a
        // frame. The source must also have ended and its buffer be used up.
        if (data.output_frames_gen == 0 && source_ended_ && input_offset_ == input_frames_) {
            finished_.store(true, std::memory_order_release);
            return;
        }
    }
}

// The move constructor comes through here too, with both members still at their null defaults, so
// release() then does nothing.
SinkHandle& SinkHandle::operator=(SinkHandle&& other) noexcept {
    if (this != &other) {
        release();
        mixer_ = std::exchange(other.mixer_, nullptr);
        sink_ = std::move(other.sink_);
    }
    return *this;
}

// Calls into the mixer through a raw pointer, so a connected handle must be released before its
// mixer is destroyed. Clearing both members makes a second call harmless.
void SinkHandle::release() {
    if (mixer_ && sink_) mixer_->disconnect(sink_);
    mixer_ = nullptr;
    sink_.reset();
}

Mixer::Mixer(uint32_t sample_rate, uint16_t channels, size_t max_frames)
    : sample_rate_(sample_rate), channels_(channels), max_frames_(max_frames), stereo_(max_frames * 2) {
    retired_.reserve(kSlots);
}

Mixer::~Mixer() = default;

SinkHandle Mixer::connect(std::unique_ptr<Spatial> source, float volume, float speed) {
    collect();
    auto sink = std::make_shared<Sink>(std::move(source), sample_rate_, max_frames_);
    sink->set_volume(volume);
    sink->set_speed(speed);
    auto free_slot = std::find(owners_.begin(), owners_.end(), nullptr);
    // The engine holds at most kMaxVoices sinks plus one being replaced.
    if (free_slot == owners_.end()) return {};
    size_t index = static_cast<size_t>(free_slot - owners_.begin());
    // Ownership, volume and speed are in place before the slot is published, because a render may
    // pick the sink up immediately afterwards.
    owners_[index] = sink;
    slots_[index].store(sink.get(), std::memory_order_seq_cst);
    return SinkHandle(this, std::move(sink));
}

void Mixer::disconnect(const std::shared_ptr<Sink>& sink) {
    auto owner = std::find(owners_.begin(), owners_.end(), sink);
    if (owner == owners_.end()) return;
    size_t index = static_cast<size_t>(owner - owners_.begin());
    // The slot is cleared before the sequence is read. In the other order, a render starting in
    // between could take the pointer while the recorded number still said that none was running.
    slots_[index].store(nullptr, std::memory_order_seq_cst);
    // A render that started before the store may still hold the pointer.
    retired_.push_back({std::move(*owner), render_sequence_.load(std::memory_order_seq_cst)});
}

// A sink retired at sequence 6 can go at once, as no render was running; one retired at 7 stays
// until the counter has moved on from 7.
void Mixer::collect() {
    const uint64_t now = render_sequence_.load(std::memory_order_seq_cst);
    std::erase_if(retired_, [now](const Retired& r) { return r.sequence % 2 == 0 || r.sequence != now; });
}

void Mixer::render(float* out, size_t frames) {
    render_sequence_.fetch_add(1, std::memory_order_seq_cst);
    while (frames > 0) {
        // The mix buffers hold max_frames_ frames, so a request for 2400 with a limit of 1024 runs
        // as 1024, 1024 and 352.
        const size_t chunk = std::min(frames, max_frames_);
        std::fill(stereo_.begin(), stereo_.begin() + static_cast<long>(chunk * 2), 0.0f);
        for (auto& slot : slots_) {
            if (Sink* sink = slot.load(std::memory_order_seq_cst)) sink->mix(stereo_.data(), chunk);
        }
        for (size_t i = 0; i < chunk; ++i) {
            const float left = stereo_[i * 2];
            const float right = stereo_[i * 2 + 1];
            float* frame = out + i * channels_;
            if (channels_ == 1) {
                frame[0] = (left + right) * 0.5f;
                continue;
            }
            frame[0] = left;
            frame[1] = right;
            std::fill(frame + 2, frame + channels_, 0.0f);
        }
        out += chunk * channels_;
        frames -= chunk;
    }
    render_sequence_.fetch_add(1, std::memory_order_seq_cst);
}

}  // namespace zerel
