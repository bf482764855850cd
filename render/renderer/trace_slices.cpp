// Cutting a path-traced frame's "Trace rays" pass into bands of workgroup rows.
#include "render/renderer/trace_slices.h"

#include <algorithm>
#include <cmath>

namespace zerel::render {

namespace {

// Before the first measurement: a sixteenth of the frame, so an unknown device is not asked for a
// whole traced frame at once.
constexpr uint32_t kFirstBandDivisor = 16;

bool opens_trace_pass(const gpu::Command& command) {
    const auto* begin = std::get_if<gpu::cmd::BeginComputePass>(&command);
    return begin && begin->label == kTracePassLabel;
}

}  // namespace

std::optional<TracedFrameParts> split_traced_frame(std::vector<gpu::CommandBuffer>& buffers) {
    for (size_t b = 0; b < buffers.size(); ++b) {
        std::vector<gpu::Command>& commands = buffers[b].commands;
        const auto open = std::find_if(commands.begin(), commands.end(), opens_trace_pass);
        if (open == commands.end()) continue;
        const auto close = std::find_if(open, commands.end(), [](const gpu::Command& c) {
            return std::holds_alternative<gpu::cmd::EndPass>(c);
        });
        if (close == commands.end()) return std::nullopt;
        std::optional<size_t> dispatch;
        for (auto it = open; it != close; ++it) {
            if (std::holds_alternative<gpu::cmd::DispatchIndirect>(*it)) return std::nullopt;
            const auto* d = std::get_if<gpu::cmd::Dispatch>(&*it);
            if (!d) continue;
            if (dispatch || d->base_x != 0 || d->base_y != 0 || d->base_z != 0 || d->z != 1)
                return std::nullopt;
            dispatch = size_t(it - open);
        }
        if (!dispatch) return std::nullopt;

        TracedFrameParts parts;
        parts.dispatch = *dispatch;
        parts.group_rows = std::get<gpu::cmd::Dispatch>(*(open + std::ptrdiff_t(*dispatch))).y;
        parts.pass.assign(std::make_move_iterator(open), std::make_move_iterator(close + 1));
        gpu::CommandBuffer head{buffers[b].label, {}, 0};
        head.commands.assign(std::make_move_iterator(commands.begin()), std::make_move_iterator(open));
        gpu::CommandBuffer tail{buffers[b].label, {}, 0};
        tail.commands.assign(std::make_move_iterator(close + 1), std::make_move_iterator(commands.end()));
        for (size_t i = 0; i < b; ++i) parts.before.push_back(std::move(buffers[i]));
        parts.before.push_back(std::move(head));
        parts.after.push_back(std::move(tail));
        for (size_t i = b + 1; i < buffers.size(); ++i) parts.after.push_back(std::move(buffers[i]));
        buffers.clear();
        return parts;
    }
    return std::nullopt;
}

gpu::CommandBuffer trace_band(const TracedFrameParts& parts, uint32_t first_row, uint32_t rows) {
    gpu::CommandBuffer band{kTracePassLabel, parts.pass, 0};
    auto& begin = std::get<gpu::cmd::BeginComputePass>(band.commands.front());
    if (begin.timestamps) {
        if (first_row != 0) begin.timestamps->begin_index.reset();
        if (first_row + rows < parts.group_rows) begin.timestamps->end_index.reset();
        if (!begin.timestamps->begin_index && !begin.timestamps->end_index) begin.timestamps.reset();
    }
    auto& dispatch = std::get<gpu::cmd::Dispatch>(band.commands[parts.dispatch]);
    dispatch.base_y = first_row;
    dispatch.y = rows;
    return band;
}

uint32_t TraceBandSizer::next_rows(uint32_t group_rows, uint32_t remaining, uint32_t samples) const {
    if (remaining == 0) return 0;
    uint32_t rows = std::max<uint32_t>(group_rows / kFirstBandDivisor, 1);
    if (rate_) {
        const double per_row = *rate_ * double(std::max(samples, 1u));
        const double fits = per_row > 0.0 ? std::floor(target_ms_ / per_row) : double(group_rows);
        rows = uint32_t(std::clamp(fits, 1.0, double(group_rows)));
    }
    // A last sliver of a few rows goes with the band before it.
    if (remaining <= rows + rows / 4) return remaining;
    return std::min(rows, remaining);
}

void TraceBandSizer::measured(uint32_t rows, uint32_t samples, double ms) {
    if (rows == 0 || !(ms >= 0.0)) return;
    const double rate = ms / (double(rows) * double(std::max(samples, 1u)));
    // A band far over the target (a heavier view, a slower device) counts at once. Otherwise the rate
    // follows the bands evenly: on a busy machine their times scatter, and leaning on the slow ones
    // would shrink every band until the gaps between them cost more than the target saves.
    const bool far_over = ms > kFarOverTarget * target_ms_;
    rate_ = !rate_ || far_over ? rate : 0.5 * *rate_ + 0.5 * rate;
}

}  // namespace zerel::render
