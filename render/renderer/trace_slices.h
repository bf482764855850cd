// A path-traced frame cut into pieces of bounded GPU time. A device with one queue (a CPU device
// above all) runs everything submitted to it in order, so the UI's present, a screenshot or an
// upload queued behind a whole traced frame waits for all of it; submitted band by band, they wait
// for one band. Every pixel is traced once by the same invocation either way, so a cut frame
// equals the whole one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::render {

inline constexpr const char* kTracePassLabel = "Trace rays";
inline constexpr const char* kTemporalPassLabel = "Reproject temporal denoise history";
inline constexpr const char* kDenoisePassLabel = "Denoise and tone map";

// A compute pass with one direct dispatch over the whole view, submitted in bands of workgroup rows.
struct BandedPass {
    std::vector<gpu::CommandBuffer> before;  // submitted with its first band
    std::vector<gpu::Command> pass;          // the pass, begin to end
    size_t dispatch = 0;                     // the index of its dispatch in `pass`
    uint32_t group_rows = 0;                 // rows of workgroups the dispatch covers
};

struct TracedFrameParts {
    // The "Trace rays" pass first, then the temporal reprojection and the denoise that follow it:
    // each covers the whole view, so each alone would hold the queue far longer than a band.
    std::vector<BandedPass> passes;
    std::vector<gpu::CommandBuffer> after;  // submitted after the last band
};

// Takes the frame's command buffers apart around its "Trace rays" pass and the whole-view passes
// after it; the buffers stay whole (and nothing is returned) when there is no such pass with one
// direct dispatch.
std::optional<TracedFrameParts> split_traced_frame(std::vector<gpu::CommandBuffer>& buffers);

// The pass over workgroup rows [first_row, first_row + rows): the first band keeps the pass's
// opening timestamp, the last its closing one.
gpu::CommandBuffer pass_band(const BandedPass& pass, uint32_t first_row, uint32_t rows);

// Sizes the bands from the time the last ones took, aiming at `target_ms` each. The rate follows
// a slower band at once and a faster one gradually, so a stretch of load shortens the bands before
// anything waits long behind them.
class TraceBandSizer {
public:
    static constexpr double kTargetMs = 20.0;
    static constexpr double kFarOverTarget = 2.0;
    explicit TraceBandSizer(double target_ms = kTargetMs) : target_ms_(target_ms) {}

    // Rows for the next band of a frame with `samples` samples per pixel and `group_rows` rows.
    uint32_t next_rows(uint32_t group_rows, uint32_t remaining, uint32_t samples) const;
    void measured(uint32_t rows, uint32_t samples, double ms);
    // Milliseconds per workgroup row and sample; none before the first band.
    std::optional<double> rate() const { return rate_; }

private:
    double target_ms_;
    std::optional<double> rate_;
};

}  // namespace zerel::render
