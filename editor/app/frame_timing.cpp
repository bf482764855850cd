// Frame-interval histories.
#include "editor/app/frame_timing.h"

namespace zerel::editor {

namespace {
constexpr std::chrono::seconds kWindow{1};
}

void FrameTiming::record_frame(Instant now) {
    if (!first) first = now;
    last = now;
    frames.push_back(now);
    while (!frames.empty() && now - frames.front() > kWindow) frames.pop_front();
}

size_t FrameTiming::frames_in_last_second(Instant now) const {
    size_t count = 0;
    for (Instant frame : frames)
        if (now - frame <= kWindow) ++count;
    return count;
}

double FrameTiming::frames_per_second(Instant now) const {
    size_t count = frames_in_last_second(now);
    if (count == 0 || !first) return 0.0;
    double window = std::chrono::duration<double>(kWindow).count();
    double since_first = std::chrono::duration<double>(now - *first).count();
    if (since_first < window) window = since_first;
    if (window <= 0.0) return 0.0;
    return static_cast<double>(count) / window;
}

double FrameTiming::mean_frame_ms(Instant now) const {
    std::optional<Instant> oldest;
    Instant newest{};
    size_t count = 0;
    for (Instant frame : frames) {
        if (now - frame > kWindow) continue;
        if (!oldest) oldest = frame;
        newest = frame;
        ++count;
    }
    if (count < 2) return 0.0;
    return std::chrono::duration<double, std::milli>(newest - *oldest).count() /
           static_cast<double>(count - 1);
}

}  // namespace zerel::editor
