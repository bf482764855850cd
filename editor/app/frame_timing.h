// Frame-interval histories: the instants of the frames of the last second,
// for frame rates and mean frame times.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace zerel::editor {

struct FrameTiming {
    using Instant = std::chrono::steady_clock::time_point;

    std::deque<Instant> frames;  // oldest first, none older than one second
    std::optional<Instant> first;
    std::optional<Instant> last;

    void record_frame(Instant now);
    // Frames recorded within the last second.
    size_t frames_in_last_second(Instant now) const;
    // Frames per second over the last second, or over the time since the
    // first frame when that is shorter; 0 without frames.
    double frames_per_second(Instant now) const;
    // Mean interval between the frames of the last second, milliseconds; 0
    // with fewer than two.
    double mean_frame_ms(Instant now) const;
};

}  // namespace zerel::editor
