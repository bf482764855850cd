// Frame-interval histories and the frame-rate cap's interval.
#include "editor/app/frame_timing.h"

#include <algorithm>

namespace zerel::editor {

namespace {

// Keeps the frame instants of the last second and derives rates and mean times from them.
// record_frame trims the history, while the queries filter it again by their own `now`, so they
// stay right when no frame has come for a while.
constexpr std::chrono::seconds kWindow{1};

// Younger than one second at `now`, or after it.
bool in_window(FrameTiming::Instant frame, FrameTiming::Instant now) {
    // A frame exactly one second old is already outside.
    return frame > now || now - frame < kWindow;
}

float millis_f32(std::chrono::nanoseconds span) {
    // Whole seconds and the remainder are converted apart, then joined: 1,500,000,000 ns gives 1 +
    // 0.5 and so 1500 ms.
    auto count = span.count();
    float seconds = static_cast<float>(count / 1'000'000'000);
    float nanos = static_cast<float>(count % 1'000'000'000);
    return (seconds + nanos / 1'000'000'000.0f) * 1000.0f;
}

}  // namespace

void FrameTiming::record_frame(Instant now) {
    // The first frame ever opens the first interval and is not counted.
    if (last) frames.push_back(now);
    last = now;
    if (!first) first = now;
    while (!frames.empty() && !in_window(frames.front(), now)) frames.pop_front();
}

size_t FrameTiming::frames_in_last_second(Instant now) const {
    size_t count = 0;
    for (Instant frame : frames)
        if (in_window(frame, now)) ++count;
    return count;
}

double FrameTiming::frames_per_second(Instant now) const {
    size_t count = frames_in_last_second(now);
    if (count == 0 || !first) return 0.0;
    double window = std::chrono::duration<double>(kWindow).count();
    double since_first = std::chrono::duration<double>(now - *first).count();
    // Five counted frames 0.5 s after the first give 10 per second, not 5.
    if (since_first < window) window = since_first;
    // Guards the division when `now` is the first frame's instant or earlier.
    if (window <= 0.0) return 0.0;
    return static_cast<double>(count) / window;
}

double FrameTiming::mean_frame_ms(Instant now) const {
    size_t count = frames_in_last_second(now);
    if (count > 0) {
        std::chrono::nanoseconds window = first && *first < now ? now - *first : std::chrono::nanoseconds(0);
        if (window > kWindow) window = kWindow;
        // The same five frames over 500 ms give 100 ms.
        return millis_f32(window) / static_cast<float>(count);
    }
    if (!last) return 0.0;
    return millis_f32(*last < now ? now - *last : std::chrono::nanoseconds(0));
}

std::chrono::nanoseconds headless_frame_interval(uint32_t max_fps) {
    uint64_t fps = std::max<uint32_t>(max_fps, 1);
    // Adding half the divisor rounds: 60 fps gives 16,666,667, where plain division would give
    // 16,666,666.
    return std::chrono::nanoseconds((2'000'000'000ull + fps) / (2 * fps));  // to the nearest nanosecond
}

std::chrono::nanoseconds capped_frame_interval(std::optional<uint32_t> frame_rate_cap) {
    // A cap of 0 means one frame per second, unlike no cap, which means no wait.
    return frame_rate_cap ? headless_frame_interval(*frame_rate_cap) : std::chrono::nanoseconds(0);
}

}  // namespace zerel::editor
