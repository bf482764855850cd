// Cutting a raster frame's scene pass into slices of instances.
#include "render/renderer/raster_slices.h"

#include <algorithm>
#include <map>
#include <utility>

namespace zerel::render {

namespace {

using Commands = std::vector<gpu::Command>;

// Cuts the scene pass of a recorded frame into slices that each draw a bounded number of
// instances, so they can be submitted one after another. `split_raster_frame` finds the pass,
// walks its commands into a current buffer and splits draws where a slice fills up. `BoundState`
// follows the bindings along the way, so that each reopened pass starts with the state the
// previous slice had reached. On success the input buffers are emptied into the result; when
// nothing is cut they stay untouched.
bool opens_scene_pass(const gpu::Command& command) {
    const auto* begin = std::get_if<gpu::cmd::BeginRenderPass>(&command);
    return begin && begin->label == kRasterScenePassLabel;
}

uint32_t instances_of(const gpu::Command& command) {
    if (const auto* draw = std::get_if<gpu::cmd::DrawIndexed>(&command)) return draw->instances;
    if (const auto* draw = std::get_if<gpu::cmd::Draw>(&command)) return draw->instances;
    return 0;
}

// `command` drawing `count` instances from its `skip`th on.
gpu::Command instances_part(const gpu::Command& command, uint32_t skip, uint32_t count) {
    gpu::Command part = command;
    if (auto* draw = std::get_if<gpu::cmd::DrawIndexed>(&part)) {
        // Advancing the first instance keeps each instance's index as in the whole draw: first
        // instance 10 with 100 instances, skip 40 and count 30, becomes first instance 50 with 30.
        draw->first_instance += skip;
        draw->instances = count;
    } else if (auto* plain = std::get_if<gpu::cmd::Draw>(&part)) {
        plain->first_instance += skip;
        plain->instances = count;
    }
    return part;
}

// What a pass has bound so far, to bind again in a slice's own command buffer: the pipeline first,
// then each bind group, vertex buffer, index buffer and blend constant as last set.
class BoundState {
public:
    // Maps keyed by index or slot let a later binding replace the earlier one, so a replay holds
    // only what is current.
    bool take(const gpu::Command& command) {
        if (std::holds_alternative<gpu::cmd::SetRenderPipeline>(command)) {
            pipeline_ = command;
        } else if (const auto* group = std::get_if<gpu::cmd::SetBindGroup>(&command)) {
            groups_[group->index] = command;
        } else if (const auto* vertex = std::get_if<gpu::cmd::SetVertexBuffer>(&command)) {
            vertices_[vertex->slot] = command;
        } else if (std::holds_alternative<gpu::cmd::SetIndexBuffer>(command)) {
            index_ = command;
        } else if (std::holds_alternative<gpu::cmd::SetBlendConstant>(command)) {
            blend_ = command;
        } else {
            return false;
        }
        return true;
    }
    // Leaves the state in place, since the same bindings may be needed again for the slices after
    // this one.
    void replay(Commands& out) const {
        if (pipeline_) out.push_back(*pipeline_);
        for (const auto& [index, command] : groups_) out.push_back(command);
        for (const auto& [slot, command] : vertices_) out.push_back(command);
        if (index_) out.push_back(*index_);
        if (blend_) out.push_back(*blend_);
    }

private:
    std::optional<gpu::Command> pipeline_, index_, blend_;
    std::map<uint32_t, gpu::Command> groups_, vertices_;
};

}  // namespace

std::optional<RasterFrameParts> split_raster_frame(std::vector<gpu::CommandBuffer>& buffers,
                                                   uint32_t slice_instances) {
    // A limit of zero would leave `room` at zero after every new slice, and the draw loop would
    // never advance.
    slice_instances = std::max(slice_instances, 1u);
    for (size_t b = 0; b < buffers.size(); ++b) {
        Commands& commands = buffers[b].commands;
        const auto open = std::find_if(commands.begin(), commands.end(), opens_scene_pass);
        if (open == commands.end()) continue;
        const auto end = std::find_if(open, commands.end(), [](const gpu::Command& c) {
            return std::holds_alternative<gpu::cmd::EndPass>(c);
        });
        if (end == commands.end()) return std::nullopt;
        // Summed in 64 bits, as several 32-bit instance counts together can exceed 32 bits.
        uint64_t total = 0;
        for (auto it = open; it != end; ++it) total += instances_of(*it);
        // The pass fits one slice. Nothing has been moved yet, so the caller can submit the
        // buffers as they are.
        if (total <= slice_instances) return std::nullopt;

        // A reference into the old buffer: the opening command is copied, never moved from,
        // because it is read again after the loop for the timestamps.
        const gpu::cmd::BeginRenderPass& begin = std::get<gpu::cmd::BeginRenderPass>(*open);
        // Later slices keep what the one before stored; the pass's timestamps go to its first and last.
        gpu::cmd::BeginRenderPass reopen = begin;
        for (gpu::ColorAttachment& color : reopen.colors) color.load = gpu::LoadOp::Load;
        if (reopen.depth) reopen.depth->load = gpu::LoadOp::Load;
        reopen.timestamps.reset();

        RasterFrameParts parts;
        const std::string label = buffers[b].label;
        // The buffers ahead of the scene pass travel with the first slice, keeping their place
        // before it.
        std::vector<gpu::CommandBuffer> first(std::make_move_iterator(buffers.begin()),
                                              std::make_move_iterator(buffers.begin() + std::ptrdiff_t(b)));
        // Commands recorded before the pass in the same buffer lead the first slice.
        gpu::CommandBuffer current{label, Commands(std::make_move_iterator(commands.begin()),
                                                   std::make_move_iterator(open)),
                                   0};
        gpu::cmd::BeginRenderPass opening = begin;
        // The end timestamp is taken off here and given to the last slice, so the pair still spans
        // the whole pass.
        if (opening.timestamps) opening.timestamps->end_index.reset();
        current.commands.emplace_back(std::move(opening));
        BoundState bound;
        uint32_t room = slice_instances;
        // Ends the current slice and opens the next. The exchange empties `first`, so the earlier
        // buffers belong to the first slice alone.
        auto close_slice = [&] {
            current.commands.emplace_back(gpu::cmd::EndPass{});
            first.push_back(std::move(current));
            parts.slices.push_back(std::exchange(first, {}));
            current = gpu::CommandBuffer{label, {}, 0};
            current.commands.emplace_back(reopen);
            bound.replay(current.commands);
            room = slice_instances;
        };
        for (auto it = open + 1; it != end; ++it) {
            // Must come before the move below, which would leave nothing to remember.
            bound.take(*it);
            const uint32_t instances = instances_of(*it);
            // Bindings and other commands without instances keep their place and use up no room.
            if (instances == 0) {
                current.commands.push_back(std::move(*it));
                continue;
            }
            for (uint32_t drawn = 0; drawn < instances;) {
                // A full slice is closed only when another instance is waiting, so the last slice
                // is never empty. With a limit of 100, draws of 60 and 150 give 60 + 40, then 100
                // from instance 40 on, then 10 from instance 140 on.
                if (room == 0) close_slice();
                const uint32_t count = std::min(room, instances - drawn);
                current.commands.push_back(instances_part(*it, drawn, count));
                drawn += count;
                room -= count;
            }
        }
        // The last slice (never the first: there are more instances than one takes) ends the pass's pair.
        if (begin.timestamps && begin.timestamps->end_index)
            std::get<gpu::cmd::BeginRenderPass>(current.commands.front()).timestamps =
                gpu::TimestampWrites{begin.timestamps->query_set, std::nullopt, begin.timestamps->end_index};
        current.commands.emplace_back(gpu::cmd::EndPass{});
        first.push_back(std::move(current));
        parts.slices.push_back(std::move(first));
        // What followed the pass in its buffer must run after the last slice, so it goes ahead of
        // the later buffers; it may hold no commands.
        parts.after.push_back(gpu::CommandBuffer{
            label, Commands(std::make_move_iterator(end + 1), std::make_move_iterator(commands.end())), 0});
        for (size_t k = b + 1; k < buffers.size(); ++k) parts.after.push_back(std::move(buffers[k]));
        // The elements have been moved from, so the caller continues with the returned parts
        // alone.
        buffers.clear();
        return parts;
    }
    return std::nullopt;
}

}  // namespace zerel::render
