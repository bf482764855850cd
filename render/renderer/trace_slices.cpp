// Cutting a path-traced frame's "Trace rays" pass and the whole-view passes after it into bands of
// workgroup rows.
#include "render/renderer/trace_slices.h"

#include <algorithm>
#include <cmath>

namespace zerel::render {

namespace {

// Before the first measurement: a sixteenth of the frame, so an unknown device is not asked for a
// whole traced frame at once.
constexpr uint32_t kFirstBandDivisor = 16;

bool opens_pass(const gpu::Command& command, const char* label) {
    const auto* begin = std::get_if<gpu::cmd::BeginComputePass>(&command);
    return begin && begin->label == label;
}

using Commands = std::vector<gpu::Command>;

// The dispatch of the pass opening at `open` when the pass ends in `commands` and holds one direct
// dispatch from workgroup 0 with one layer; none when it cannot be cut.
std::optional<size_t> sole_dispatch(const Commands& commands, Commands::const_iterator open) {
    std::optional<size_t> dispatch;
    for (auto it = open; it != commands.end(); ++it) {
        if (std::holds_alternative<gpu::cmd::EndPass>(*it)) return dispatch;
        if (std::holds_alternative<gpu::cmd::DispatchIndirect>(*it)) return std::nullopt;
        const auto* d = std::get_if<gpu::cmd::Dispatch>(&*it);
        if (!d) continue;
        if (dispatch || d->base_x != 0 || d->base_y != 0 || d->base_z != 0 || d->z != 1) return std::nullopt;
        dispatch = size_t(it - open);
    }
    return std::nullopt;
}

gpu::CommandBuffer commands_between(const std::string& label, Commands::iterator from,
                                    Commands::iterator to) {
    gpu::CommandBuffer part{label, {}, 0};
    part.commands.assign(std::make_move_iterator(from), std::make_move_iterator(to));
    return part;
}

}  // namespace

std::optional<TracedFrameParts> split_traced_frame(std::vector<gpu::CommandBuffer>& buffers) {
    for (size_t b = 0; b < buffers.size(); ++b) {
        Commands& commands = buffers[b].commands;
        const auto trace = std::find_if(commands.begin(), commands.end(),
                                        [](const gpu::Command& c) { return opens_pass(c, kTracePassLabel); });
        if (trace == commands.end()) continue;
        if (!sole_dispatch(commands, trace)) return std::nullopt;
        // The passes after the trace are cut too, in their order, as far as each can be.
        std::vector<Commands::iterator> opens = {trace};
        for (const char* later : {kTemporalPassLabel, kDenoisePassLabel}) {
            const auto at = std::find_if(opens.back() + 1, commands.end(),
                                         [&](const gpu::Command& c) { return opens_pass(c, later); });
            if (at == commands.end() || !sole_dispatch(commands, at)) break;
            opens.push_back(at);
        }

        TracedFrameParts parts;
        const std::string label = buffers[b].label;
        auto from = commands.begin();
        for (const Commands::iterator open : opens) {
            BandedPass pass;
            if (open == trace)
                for (size_t k = 0; k < b; ++k) pass.before.push_back(std::move(buffers[k]));
            if (open == trace || open != from) pass.before.push_back(commands_between(label, from, open));
            pass.dispatch = *sole_dispatch(commands, open);
            pass.group_rows = std::get<gpu::cmd::Dispatch>(*(open + std::ptrdiff_t(pass.dispatch))).y;
            from = std::find_if(
                       open, commands.end(),
                       [](const gpu::Command& c) { return std::holds_alternative<gpu::cmd::EndPass>(c); }) +
                   1;
            pass.pass.assign(std::make_move_iterator(open), std::make_move_iterator(from));
            parts.passes.push_back(std::move(pass));
        }
        parts.after.push_back(commands_between(label, from, commands.end()));
        for (size_t k = b + 1; k < buffers.size(); ++k) parts.after.push_back(std::move(buffers[k]));
        buffers.clear();
        return parts;
    }
    return std::nullopt;
}

gpu::CommandBuffer pass_band(const BandedPass& pass, uint32_t first_row, uint32_t rows) {
    const auto& opening = std::get<gpu::cmd::BeginComputePass>(pass.pass.front());
    gpu::CommandBuffer band{opening.label, pass.pass, 0};
    auto& begin = std::get<gpu::cmd::BeginComputePass>(band.commands.front());
    if (begin.timestamps) {
        if (first_row != 0) begin.timestamps->begin_index.reset();
        if (first_row + rows < pass.group_rows) begin.timestamps->end_index.reset();
        if (!begin.timestamps->begin_index && !begin.timestamps->end_index) begin.timestamps.reset();
    }
    auto& dispatch = std::get<gpu::cmd::Dispatch>(band.commands[pass.dispatch]);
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
