// GPU pass timings: records from ticks, slot exhaustion, the bounded list, and a measured frame.
#include <cstring>

#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/profiling/gpu_timings.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Checks how GPU ticks become pass records, and how frames obtain and give back the query slots
// the ticks land in. A measured frame follows a fixed order: begin_frame on an encoder, the pass
// writes, end_frame before the encoder is finished, submit, request_readback, then a poll or wait
// before the records are taken. The conversion is tested on plain numbers, the slots and the
// bounded list on a recording device, and the whole path on a real one.
TEST(GpuTimings, RecordsFromTicks) {
    std::array<uint64_t, 30> ticks{};
    // Pair k owns two neighbouring ticks, its begin at 2k and its end at 2k + 1, so the 30 ticks
    // hold 15 pairs.
    auto pair = [&](int k, uint64_t begin, uint64_t end) {
        ticks[2 * k] = begin;
        ticks[2 * k + 1] = end;
    };
    pair(0, 1000, 9000);
    pair(2, 2000, 5000);
    pair(3, 2000, 3000);
    pair(4, 7000, 6000);  // end below begin: left out
    pair(5, 500, 800);    // not in the mask
    // The mask sets bits 0, 2, 3 and 4. Times count from the earliest begin, 1000, and a tick
    // lasts 2 ns: pair 2 starts at (2000 - 1000) * 2 = 2000 ns = 0.002 ms and ends at (5000 -
    // 1000) * 2 = 0.008 ms.
    const auto timing = frame_timing_from_ticks(ticks, 0b11101, 2.0, 42, true);
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->passes,
              (std::vector<GpuPassTiming>{{0.0f, 0.016f, 0}, {0.002f, 0.008f, 2}, {0.002f, 0.004f, 3}}));
    EXPECT_EQ(timing->total_ms, 0.016f);
    EXPECT_EQ(timing->frame_number, 42u);

    // Bit 4 alone selects the reversed pair, so no usable pair is left and the result is no
    // record, not an empty one.
    const auto only_bad = frame_timing_from_ticks(ticks, 0b10000, 1.0, 1, false);
    EXPECT_FALSE(only_bad);
    const auto pass_only = frame_timing_from_ticks(ticks, 0b1100, 1.0, 1, false);
    ASSERT_TRUE(pass_only);
    EXPECT_EQ(pass_only->total_ms, 0.003f);  // from the earliest pass start to the latest pass end
    EXPECT_FALSE(pass_only->encoder_timestamps);
}

gpu::RecordingDevice timestamp_device() {
    return gpu::RecordingDevice({}, gpu::Feature::TimestampQuery |
                                        gpu::Feature::TimestampQueryInsideEncoders |
                                        gpu::Feature::TimestampQueryInsidePasses);
}

TEST(GpuTimings, FifthFrameInFlightGetsNoSlotAndTheListKeepsTheNewest) {
    gpu::RecordingDevice device = timestamp_device();
    GpuTimings timings(device);
    std::vector<GpuTimings::Frame> frames;
    // Nothing is polled inside this loop, so the first four frames still hold their slots when the
    // fifth asks for one. The later calls must accept a frame without a slot.
    for (int i = 0; i < 5; ++i) {
        gpu::CommandEncoder encoder("ZEREL viewport");
        frames.push_back(timings.begin_frame(encoder, i));
        timings.pass_writes(frames.back(), 2);
        timings.end_frame(frames.back(), encoder);
        device.submit({std::move(encoder).finish()});
        timings.request_readback(frames.back());
    }
    EXPECT_FALSE(frames[4].slot);
    EXPECT_FALSE(timings.pass_writes(frames[4], 2));
    (void)device.poll(gpu::PollMode::Poll, {}, 0);
    EXPECT_EQ(timings.take_gpu_frame_timings().size(), 4u);  // the fifth frame has no record

    // The poll at the end of a round gives the slot back, so 130 frames in a row can all get one.
    for (uint64_t n = 0; n < 130; ++n) {
        gpu::CommandEncoder encoder("ZEREL viewport");
        auto frame = timings.begin_frame(encoder, n);
        ASSERT_TRUE(frame.slot);
        timings.end_frame(frame, encoder);
        device.submit({std::move(encoder).finish()});
        timings.request_readback(frame);
        (void)device.poll(gpu::PollMode::Poll, {}, 0);
    }
    const auto records = timings.take_gpu_frame_timings();
    ASSERT_EQ(records.size(), kFinishedTimingsLimit);
    // Frames 0 to 129 finished and the list holds 120, so the ten oldest, 0 to 9, were dropped.
    EXPECT_EQ(records.front().frame_number, 10u);
    EXPECT_EQ(records.back().frame_number, 129u);
    EXPECT_TRUE(timings.take_gpu_frame_timings().empty());
}

TEST(GpuTimings, NoSlotsWithoutTimestampQueries) {
    gpu::RecordingDevice device;
    GpuTimings timings(device);
    gpu::CommandEncoder encoder("ZEREL viewport");
    auto frame = timings.begin_frame(encoder, 1);
    EXPECT_FALSE(frame.slot);
    // The empty log shows that neither the constructor nor begin_frame touched the device.
    EXPECT_TRUE(device.log().empty());
}

class GpuTimingsOnDevice : public GpuTest {};

TEST_F(GpuTimingsOnDevice, RasterFrameMeasuresItsPairs) {
    if (!(device_->features() & gpu::Feature::TimestampQuery)) GTEST_SKIP() << "no timestamp queries";
    GpuTimings timings(*device_);
    gpu::Texture target =
        device_->create_texture({"Linear HDR scene and effects", 4, 4, 1, 1, gpu::TextureFormat::Rgba16Float,
                                 gpu::TextureUsage::RenderAttachment});
    gpu::TextureView view = device_->create_view(target, {"Linear HDR scene and effects"});
    gpu::CommandEncoder encoder("ZEREL viewport");
    auto frame = timings.begin_frame(encoder, 7);
    // The pass takes its timestamp queries in its descriptor, so pass_writes has to come before
    // the pass begins. Pairs 3 and 4 are written inside it.
    encoder.begin_render_pass({"Raster scene", {{view}}, std::nullopt, timings.pass_writes(frame, 2)});
    timings.write(frame, encoder, 3, false, true);
    timings.write(frame, encoder, 3, true, true);
    timings.write(frame, encoder, 4, false, true);
    timings.write(frame, encoder, 4, true, true);
    encoder.end_pass();
    timings.end_frame(frame, encoder);
    device_->submit({std::move(encoder).finish()});
    timings.request_readback(frame);
    wait();
    const auto records = timings.take_gpu_frame_timings();
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.frame_number, 7u);
    EXPECT_TRUE(r.encoder_timestamps);
    ASSERT_EQ(r.passes.size(), 4u);
    const uint8_t expected[] = {0, 2, 3, 4};
    float earliest = r.passes[0].start_ms;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.passes[i].pass, expected[i]);
        EXPECT_LE(r.passes[i].start_ms, r.passes[i].end_ms);
        earliest = std::min(earliest, r.passes[i].start_ms);
    }
    // Starts are relative to the earliest begin in the record, whichever pair that is, so one of
    // them must be exactly zero.
    EXPECT_EQ(earliest, 0.0f);
    EXPECT_GE(r.total_ms, r.passes[1].end_ms);
    device_->destroy(view);
    device_->destroy(target);
}

}  // namespace
}  // namespace zerel::test
