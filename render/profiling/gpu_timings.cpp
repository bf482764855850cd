// GPU pass timings.
#include "render/profiling/gpu_timings.h"

#include <algorithm>
#include <cstring>

namespace zerel::render {

// Turns timestamp pairs into per-pass milliseconds, where queries 2k and 2k + 1 are the begin and
// end of pair k. begin_frame claims a slot, pass_writes and write mark pairs in the frame's mask,
// and end_frame copies the marked pairs to the readback buffer. After submission request_readback
// maps it, and its callback converts the ticks, queues the record and frees the slot. A frame that
// is not submitted must go to release instead, or its slot stays busy.
std::optional<GpuFrameTiming> frame_timing_from_ticks(std::span<const uint64_t> ticks, uint16_t mask,
                                                      double period, uint64_t frame_number,
                                                      bool encoder_timestamps) {
    struct Pair {
        uint64_t begin, end;
        uint8_t index;
    };
    std::vector<Pair> kept;
    for (uint32_t k = 0; k < kTimestampPairs && 2 * k + 1 < ticks.size(); ++k)
        if ((mask >> k) & 1u && ticks[2 * k + 1] >= ticks[2 * k])
            kept.push_back({ticks[2 * k], ticks[2 * k + 1], static_cast<uint8_t>(k)});
    if (kept.empty()) return std::nullopt;
    // Times count from the earliest begin among the kept pairs, which need not be pair 0.
    uint64_t origin = kept[0].begin, last = kept[0].end;
    for (const auto& p : kept) {
        origin = std::min(origin, p.begin);
        last = std::max(last, p.end);
    }
    auto ms = [&](uint64_t t) {
        // Subtracting as integers keeps the precision of large tick values, and no kept tick lies
        // below the origin. With a period of 1 ns, 2,500,000 ticks give 2.5 ms.
        return static_cast<float>(static_cast<double>(t - origin) * period / 1000000.0);
    };
    GpuFrameTiming timing;
    for (const auto& p : kept) timing.passes.push_back({ms(p.begin), ms(p.end), p.index});
    timing.frame_number = frame_number;
    timing.total_ms = ms(last);
    timing.encoder_timestamps = encoder_timestamps;
    return timing;
}

GpuTimings::GpuTimings(gpu::Device& device) : device_(device) {
    const uint64_t features = device.features();
    // With no slots, begin_frame returns a frame without one and the other calls do nothing, so
    // callers need no check of their own.
    if (!(features & gpu::Feature::TimestampQuery)) return;
    encoder_level_ = features & gpu::Feature::TimestampQueryInsideEncoders;
    in_pass_ = features & gpu::Feature::TimestampQueryInsidePasses;
    period_ = device.timestamp_period();
    for (size_t i = 0; i < kTimestampSlots; ++i) {
        Slot slot;
        slot.queries = device.create_query_set({"Viewport timestamps", 2 * kTimestampPairs});
        slot.resolve = device.create_buffer({"Timestamp resolve", 16 * kTimestampPairs,
                                             gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc});
        slot.readback = device.create_buffer({"Timestamp readback", 16 * kTimestampPairs,
                                              gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        slots_.push_back(slot);
    }
}

GpuTimings::~GpuTimings() {
    for (const auto& slot : slots_) {
        device_.destroy(slot.queries);
        device_.destroy(slot.resolve);
        device_.destroy(slot.readback);
    }
}

GpuTimings::Frame GpuTimings::begin_frame(gpu::CommandEncoder& encoder, uint64_t frame_number) {
    Frame frame;
    frame.frame_number = frame_number;
    for (size_t i = 0; i < slots_.size(); ++i) {
        // Reset for each slot, since a failed exchange writes true into it and the next would then
        // match a busy slot.
        bool expected = false;
        if (slots_[i].busy->compare_exchange_strong(expected, true)) {
            frame.slot = i;
            break;
        }
    }
    // Pair 0 spans the whole frame: begun here, closed in end_frame.
    if (frame.slot && encoder_level_) write(frame, encoder, 0, false, false);
    return frame;
}

void GpuTimings::release(const Frame& frame) {
    if (frame.slot) slots_[*frame.slot].busy->store(false);
}

std::optional<gpu::TimestampWrites> GpuTimings::pass_writes(Frame& frame, uint32_t pair) {
    if (!frame.slot) return std::nullopt;
    // The bit is set when the writes are handed out, so the caller must use them in a pass of this
    // frame; otherwise end_frame resolves queries that were not written.
    frame.mask |= static_cast<uint16_t>(1u << pair);
    return gpu::TimestampWrites{slots_[*frame.slot].queries, 2 * pair, 2 * pair + 1};
}

void GpuTimings::write(Frame& frame, gpu::CommandEncoder& encoder, uint32_t pair, bool end,
                       bool inside_pass) {
    if (!frame.slot || !(inside_pass ? in_pass_ : encoder_level_)) return;
    encoder.write_timestamp(slots_[*frame.slot].queries, 2 * pair + (end ? 1 : 0));
    // Either end of the pair sets the bit, so both must be written before end_frame.
    frame.mask |= static_cast<uint16_t>(1u << pair);
}

void GpuTimings::end_frame(Frame& frame, gpu::CommandEncoder& encoder) {
    if (!frame.slot) return;
    if (encoder_level_) write(frame, encoder, 0, true, false);
    const Slot& slot = slots_[*frame.slot];
    // Each pair on its own, so queries not written this frame are never resolved.
    for (uint32_t k = 0; k < kTimestampPairs; ++k) {
        if (!((frame.mask >> k) & 1u)) continue;
        // Each pair passes through the first 16 bytes of the resolve buffer and is copied out
        // before the next overwrites them; pair 3 ends up at bytes 48 to 63.
        encoder.resolve_query_set(slot.queries, 2 * k, 2, slot.resolve, 0);
        encoder.copy_buffer(slot.resolve, 0, slot.readback, 16 * k, 16);
    }
}

void GpuTimings::request_readback(const Frame& frame) {
    if (!frame.slot) return;
    const Slot& slot = slots_[*frame.slot];
    // The callback owns shares of the busy flag and the finished list and copies of the other
    // values, so it does not touch `this`.
    device_.map_read(
        slot.readback, 0, 16 * kTimestampPairs,
        [busy = slot.busy, finished = finished_, mask = frame.mask, number = frame.frame_number,
         period = period_, encoder_level = encoder_level_](Result<std::span<const std::byte>> mapped) {
            if (mapped) {
                // The buffer may still hold ticks of an earlier frame for pairs not written in
                // this one; the mask leaves them out.
                std::array<uint64_t, 2 * kTimestampPairs> ticks{};
                std::memcpy(ticks.data(), mapped->data(), std::min(mapped->size(), sizeof ticks));
                if (auto timing = frame_timing_from_ticks(ticks, mask, period, number, encoder_level)) {
                    std::lock_guard lock(finished->mutex);
                    // At 120 records the oldest is dropped, so the list stays bounded if nobody
                    // collects it.
                    if (finished->records.size() == kFinishedTimingsLimit) finished->records.pop_front();
                    finished->records.push_back(std::move(*timing));
                }
            }
            // Done on failure too, and only after the ticks are copied out, because the next frame
            // to claim the slot reuses its buffers.
            busy->store(false);
        });
}

std::vector<GpuFrameTiming> GpuTimings::take_gpu_frame_timings() {
    std::deque<GpuFrameTiming> taken;
    {
        std::lock_guard lock(finished_->mutex);
        // Swapping keeps the lock short; the records are moved into the vector after it is
        // released.
        taken.swap(finished_->records);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

}  // namespace zerel::render
