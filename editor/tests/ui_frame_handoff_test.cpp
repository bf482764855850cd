// The frame hand-off between the worker and the UI: a frame reaches the UI only once its copy has
// finished, a texture the UI shows is never written, a UI on a device of its own gets host pixels,
// and read-backs are taken out of rows padded to 256 bytes.
#include <gtest/gtest.h>

#include "editor/app/gpu_frame_hook.h"
#include "editor/worker/present_tracker.h"
#include "editor/worker/readback_rows.h"
#include "editor/worker/viewport_exchange.h"
#include "render/gpu/recording_device.h"

namespace zerel::editor::worker {
namespace {

struct ExchangeRig {
    std::shared_ptr<gpu::RecordingDevice> device = std::make_shared<gpu::RecordingDevice>();
    ViewportExchange exchange{device};
};

TEST(ViewportExchange, AFrameIsHandedOverOnlyWhenFinished) {
    ExchangeRig rig;
    auto write = rig.exchange.begin_write(64, 32);
    ASSERT_TRUE(write);
    EXPECT_FALSE(rig.exchange.take_newest()) << "the copy has not finished";
    EXPECT_FALSE(rig.exchange.has_new());
    rig.exchange.finished(write->slot, 7, true);
    EXPECT_TRUE(rig.exchange.has_new());
    auto shown = rig.exchange.take_newest();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frame, 7u);
    EXPECT_EQ(shown->width, 64u);
    EXPECT_EQ(shown->height, 32u);
    EXPECT_NE(shown->view, 0u);
    // Nothing newer: the same frame stays shown.
    auto again = rig.exchange.take_newest();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->slot, shown->slot);
    // A frame that never reached the GPU is not handed over.
    auto lost = rig.exchange.begin_write(64, 32);
    rig.exchange.finished(lost->slot, 8, false);
    EXPECT_EQ(rig.exchange.take_newest()->frame, 7u);
}

TEST(ViewportExchange, TheShownTextureIsNeverWritten) {
    ExchangeRig rig;
    auto first = rig.exchange.begin_write(8, 8);
    rig.exchange.finished(first->slot, 1, true);
    const uint32_t shown = rig.exchange.take_newest()->slot;
    // However many frames follow, none is copied into the texture the UI samples.
    for (uint64_t frame = 2; frame < 20; ++frame) {
        auto write = rig.exchange.begin_write(8, 8);
        ASSERT_TRUE(write);
        EXPECT_NE(write->slot, shown);
        rig.exchange.finished(write->slot, frame, true);
    }
    // Two frames in flight at once, finishing in order: the newer one is shown next.
    auto a = rig.exchange.begin_write(8, 8);
    auto b = rig.exchange.begin_write(8, 8);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->slot, shown);
    EXPECT_NE(b->slot, shown);
    rig.exchange.finished(a->slot, 30, true);
    rig.exchange.finished(b->slot, 31, true);
    EXPECT_EQ(rig.exchange.take_newest()->frame, 31u);
}

TEST(ViewportExchange, ANewSizeMakesANewTexture) {
    ExchangeRig rig;
    auto small = rig.exchange.begin_write(8, 8);
    rig.exchange.finished(small->slot, 1, true);
    const auto before = rig.exchange.take_newest();
    auto large = rig.exchange.begin_write(16, 9);
    rig.exchange.finished(large->slot, 2, true);
    const auto after = rig.exchange.take_newest();
    EXPECT_NE(after->generation, before->generation);
    EXPECT_EQ(after->width, 16u);
    EXPECT_EQ(after->height, 9u);
}

// For a window on a device of its own: the worker writes a readable buffer of padded rows, and the
// UI gets the pixels read from it, the newest frame's; a new size makes a new buffer.
TEST(ViewportExchange, HostPixelsOfTheNewestFinishedFrame) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    ViewportExchange exchange(device, ViewportExchange::Delivery::HostPixels);
    auto write = exchange.begin_write(10, 4);
    ASSERT_TRUE(write);
    EXPECT_TRUE(write->buffer);
    EXPECT_FALSE(write->texture);
    EXPECT_EQ(write->bytes_per_row, padded_bytes_per_row(10));
    Image pixels;
    pixels.width = 10;
    pixels.height = 4;
    pixels.pixels.assign(10 * 4 * 4, 200);
    auto held = std::make_shared<const Image>(pixels);
    exchange.finished(write->slot, 3, true, held);
    auto shown = exchange.take_newest();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixels, held);
    EXPECT_EQ(shown->frame, 3u);
    // A read that failed hands nothing over: the frame before stays shown.
    auto failed = exchange.begin_write(10, 4);
    exchange.finished(failed->slot, 4, false);
    EXPECT_EQ(exchange.take_newest()->pixels, held);
    auto larger = exchange.begin_write(20, 4);
    ASSERT_TRUE(larger);
    EXPECT_NE(larger->buffer.id, write->buffer.id);
    EXPECT_EQ(larger->bytes_per_row, padded_bytes_per_row(20));
}

TEST(ReadbackRows, RowsArePaddedToMultiplesOf256Bytes) {
    const struct {
        uint32_t width, pitch;
    } cases[] = {{1, 256}, {64, 256}, {65, 512}, {1000, 4096}, {1366, 5632}, {1920, 7680}};
    for (const auto& c : cases) EXPECT_EQ(padded_bytes_per_row(c.width), c.pitch) << c.width;
}

TEST(ReadbackRows, APaddedCopyDecodesToTheExactImage) {
    // 1366 pixels make rows of 5464 bytes, copied 5632 apart; the padding holds junk.
    const uint32_t width = 1366, height = 5, pitch = padded_bytes_per_row(width);
    std::vector<std::byte> bytes(size_t(pitch) * height, std::byte{0xEE});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < width * 4; ++i)
            bytes[size_t(y) * pitch + i] = std::byte((y * 31 + i) & 0xFF);
    Result<Image> image = unpad_rows(bytes, width, height, pitch);
    ASSERT_TRUE(image.ok()) << image.error().one_line();
    ASSERT_EQ(image->pixels.size(), size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < width * 4; ++i)
            ASSERT_EQ(image->pixels[size_t(y) * width * 4 + i], uint8_t((y * 31 + i) & 0xFF))
                << y << " " << i;
    EXPECT_FALSE(unpad_rows(std::span(bytes).first(bytes.size() - 1), width, height, pitch).ok());
    EXPECT_FALSE(unpad_rows(bytes, width, height, width * 4 - 4).ok());
}

TEST(PresentTracker, OnTheSharedDeviceDeclinesPaintingUntilThePollFinishesTheSubmission) {
    gpu::RecordingDevice device;
    int repaints = 0;
    PresentTracker tracker(
        std::make_shared<ProfileHistory>(), [&] { ++repaints; }, std::nullopt, NamedThread());
    DeviceUiQueue queue(device, [](void*) {});
    EXPECT_TRUE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen));
    EXPECT_FALSE(submit_ui(&tracker, queue).tracked) << "no published frame is shown yet";
    EXPECT_NE(queue.index(), 0u);
    EXPECT_FALSE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen));
    EXPECT_EQ(repaints, 0);
    (void)device.poll(gpu::PollMode::Poll, std::nullopt, 0);  // the GPU finished the submission
    EXPECT_EQ(tracker.in_flight(), 0u);
    EXPECT_EQ(repaints, 1) << "the declined paint happens once the GPU is free";
    EXPECT_TRUE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen));
}

}  // namespace
}  // namespace zerel::editor::worker
