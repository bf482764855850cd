// GPU pass timings: timestamp pairs written while a frame is recorded, resolved at its end, read
// back asynchronously when the device is polled, and handed to the profiler in a bounded list.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::render {

inline constexpr uint32_t kTimestampPairs = 15;
inline constexpr size_t kTimestampSlots = 4;
inline constexpr size_t kFinishedTimingsLimit = 120;

struct GpuPassTiming {
    float start_ms = 0;
    float end_ms = 0;
    uint8_t pass = 0;
    bool operator==(const GpuPassTiming&) const = default;
};

struct GpuFrameTiming {
    std::vector<GpuPassTiming> passes;  // ascending pass index
    uint64_t frame_number = 0;
    float total_ms = 0;
    bool encoder_timestamps = false;  // false: pair 0 was never written
};

// The record of one frame from its resolved ticks (two per pair); none when no pair was kept.
// A pair whose end is below its begin is left out.
std::optional<GpuFrameTiming> frame_timing_from_ticks(std::span<const uint64_t> ticks, uint16_t mask,
                                                      double period, uint64_t frame_number,
                                                      bool encoder_timestamps);

class GpuTimings {
public:
    // The frame being recorded: its slot (or none) and the pairs written so far.
    struct Frame {
        std::optional<size_t> slot;
        uint16_t mask = 0;
        uint64_t frame_number = 0;
    };

    // Four slots when the device has timestamp queries, none otherwise.
    explicit GpuTimings(gpu::Device& device);
    ~GpuTimings();

    // Whether queries can be written on an encoder outside passes.
    bool encoder_level() const { return encoder_level_; }
    // Takes a free slot (none when all four are busy) and, with encoder-level timestamps, writes
    // query 0 on the frame's first encoder.
    Frame begin_frame(gpu::CommandEncoder& encoder, uint64_t frame_number);
    // The timestamp writes of a measured pass (pair k), or none without a slot.
    std::optional<gpu::TimestampWrites> pass_writes(Frame& frame, uint32_t pair);
    // One query of an encoder pair (needs encoder-level timestamps) or an in-pass pair (needs
    // in-pass timestamps); `end` picks the second query of the pair.
    void write(Frame& frame, gpu::CommandEncoder& encoder, uint32_t pair, bool end, bool inside_pass);
    // Writes query 1 and resolves and copies every written pair.
    void end_frame(Frame& frame, gpu::CommandEncoder& encoder);
    // After the frame's submission: asks for the readback, which completes inside a later poll.
    void request_readback(const Frame& frame);
    // A recorded frame that will not be submitted whole gives its slot back unread.
    void release(const Frame& frame);

    // All finished records, oldest first; the list is left empty.
    std::vector<GpuFrameTiming> take_gpu_frame_timings();

private:
    struct Slot {
        gpu::QuerySet queries;
        gpu::Buffer resolve;
        gpu::Buffer readback;
        std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    };
    struct Finished {
        std::mutex mutex;  // guards `records`
        std::deque<GpuFrameTiming> records;
    };

    gpu::Device& device_;
    std::vector<Slot> slots_;
    bool encoder_level_ = false;
    bool in_pass_ = false;
    float period_ = 1.0f;
    std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();
};

}  // namespace zerel::render
