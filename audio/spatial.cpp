// The gain law and the Spatial source. All arithmetic is f32 and follows the
// documented order, so results are exact across builds.
#include "audio/spatial.h"

#include <algorithm>
#include <cmath>

#include "core/math/range_checks.h"

namespace zerel {

std::array<float, 2> spatial_gains(const AudioSource& source, std::array<float, 3> emitter,
                                   const AudioListener& listener) {
    if (!all_finite(emitter) || !all_finite(listener.position) || !all_finite(listener.right))
        return {0.0f, 0.0f};
    std::array<float, 3> delta{emitter[0] - listener.position[0], emitter[1] - listener.position[1],
                               emitter[2] - listener.position[2]};
    float d = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    // Finite positions far enough apart can still overflow when squared.
    if (std::isinf(d)) return {0.0f, 0.0f};
    if (d >= source.max_distance) return {0.0f, 0.0f};

    float pan = 0.0f;
    // At the ear itself there is no direction to divide out, so the sound stays centred.
    if (d > 0.0001f) {
        const auto& r = listener.right;
        float inverse_length = 1.0f / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        std::array<float, 3> unit_right{0.0f, 0.0f, 0.0f};
        // A zero-length right vector gives an infinite inverse; unit_right then stays zero and the
        // pan is 0.
        if (std::isfinite(inverse_length) && inverse_length > 0.0f)
            unit_right = {r[0] * inverse_length, r[1] * inverse_length, r[2] * inverse_length};
        std::array<float, 3> direction{delta[0] / d, delta[1] / d, delta[2] / d};
        // Rounding can push the dot product just past 1, which would put a negative number under a
        // square root below.
        pan = std::clamp(
            direction[0] * unit_right[0] + direction[1] * unit_right[1] + direction[2] * unit_right[2], -1.0f,
            1.0f);
    }

    float attenuation = 1.0f;
    // With distances 1 and 100, a sound at 2 gets 1/2 times (98/99) squared, about 0.49. The curve
    // starts at 1 at min_distance and reaches 0 at max_distance.
    if (d > source.min_distance) {
        float fade = (source.max_distance - d) / (source.max_distance - source.min_distance);
        attenuation = (source.min_distance / d) * (fade * fade);
    }
    float gain = attenuation * source.volume;
    // The squares of the two gains add up to gain squared at any pan; centred, each side gets
    // about 0.7071 of it.
    return {std::sqrt((1.0f - pan) * 0.5f) * gain, std::sqrt((1.0f + pan) * 0.5f) * gain};
}

float smoothing_alpha(uint32_t sample_rate) {
    // At 48000 Hz the time constant is 240 frames, giving about 0.00416 per frame.
    return 1.0f - std::exp(-1.0f / (static_cast<float>(sample_rate) * 0.005f));
}

// alpha_ reads the rate through the member decoder_, which is initialised first; the parameter has
// been moved from by then.
Spatial::Spatial(std::unique_ptr<Decoder> decoder, std::shared_ptr<SpatialGains> target)
    : decoder_(std::move(decoder)),
      target_(std::move(target)),
      alpha_(smoothing_alpha(decoder_->sample_rate())) {}

bool Spatial::next_sample(float& sample) {
    // Each decoded frame yields two samples: the left is returned at once and the right waits here
    // for the next call.
    if (pending_) {
        sample = *pending_;
        pending_.reset();
        return true;
    }
    // The channel count is read per frame so a change of format is followed.
    const uint16_t n = decoder_->channels();
    const float count = static_cast<float>(n);
    float mono = 0.0f;
    for (uint16_t i = 0; i < n; ++i) {
        float value;
        if (!decoder_->next(value)) return false;
        // A NaN or infinite sample counts as silence; added in, it would spoil the whole frame.
        if (std::isfinite(value)) mono += value / count;
    }
    // Loaded once per frame, so both sides glide towards the same update. The gains start at zero,
    // which fades every sound in.
    const std::array<float, 2> target = target_->load();
    for (int side = 0; side < 2; ++side)
        current_[side] = current_[side] + (target[side] - current_[side]) * alpha_;
    pending_ = mono * current_[1];
    sample = mono * current_[0];
    return true;
}

std::optional<uint64_t> Spatial::span_length() const {
    std::optional<uint64_t> span = decoder_->span_length();
    if (!span) return std::nullopt;
    // Whole decoder frames times two, plus a waiting right sample: 6 samples left in a stereo clip
    // are 3 frames, so 6 here, or 7 with one pending.
    return *span / decoder_->channels() * 2 + (pending_ ? 1 : 0);
}

Status Spatial::seek(double) { return make_error("Seeking is not supported by the source Spatial"); }

}  // namespace zerel
