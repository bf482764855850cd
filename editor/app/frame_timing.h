// Frame-interval histories: the instants of the frames of the last second,
// for frame rates and mean frame times; the interval of a frame-rate cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace zerel::editor {

struct FrameTiming {
    using Instant = std::chrono::steady_clock::time_point;

    std::deque<Instant> frames;  // oldest first; every recorded frame but the very first
    std::optional<Instant> first;
    std::optional<Instant> last;

    void record_frame(Instant now);
    // Frames recorded within the last second.
    size_t frames_in_last_second(Instant now) const;
    // Frames per second over the last second, or over the time since the
    // first frame when that is shorter; 0 without frames.
    double frames_per_second(Instant now) const;
    // The time since the first frame (at most one second) over the frames of
    // the last second, milliseconds in single precision; without such frames
    // the time since the last one (0 without any).
    double mean_frame_ms(Instant now) const;
};

// 1/max(max_fps, 1) seconds to the nearest nanosecond.
std::chrono::nanoseconds headless_frame_interval(uint32_t max_fps);
// How far apart the viewport's frames start under the UI's frame-rate cap; zero without one.
std::chrono::nanoseconds capped_frame_interval(std::optional<uint32_t> frame_rate_cap);

}  // namespace zerel::editor
