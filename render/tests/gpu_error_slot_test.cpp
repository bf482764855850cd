// The GPU error slot: first message wins, polling after a failure, unwinding, device loss.
#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/lib/gpu_error_slot.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
using gpu::PollMode;

// Flattens both outcomes to one string so a test can compare with a single EXPECT_EQ. The
// PollStatus itself is ignored: any status at all reads as "ok".
std::string poll_text(const std::variant<gpu::PollStatus, std::string>& result) {
    if (auto* text = std::get_if<std::string>(&result)) return *text;
    return "ok";
}

// Copies of a slot share one state, and `record` works through a const copy.
TEST(GpuErrorSlot, FirstMessageWins) {
    GpuErrorSlot slot;
    EXPECT_FALSE(slot.recorded());
    EXPECT_FALSE(slot.flagged());
    // Copied while the slot is still empty, so the flag seen through `copy` below can only come
    // from shared state.
    const GpuErrorSlot copy = slot;
    slot.record("first");
    EXPECT_TRUE(copy.flagged());
    copy.record("second");
    EXPECT_EQ(slot.recorded(), "first");
    EXPECT_EQ(copy.recorded(), "first");
}

// Separates the outcomes that stick from those that don't: a time-out or wrong index goes back to
// the caller and leaves the slot empty, while a device error or an exception is also recorded.
TEST(GpuErrorSlot, PollResults) {
    struct Case {
        const char* name;
        std::function<std::variant<gpu::PollStatus, gpu::PollError>()> hook;
        std::string result;
        std::optional<std::string> recorded;
    } cases[] = {
        {"success", [] { return gpu::PollStatus{true}; }, "ok", std::nullopt},
        {"time-out is returned only",
         [] {
             return gpu::PollError{gpu::PollErrorKind::Timeout, "timed out"};
         },
         "timed out", std::nullopt},
        {"wrong index is returned only",
         [] {
             return gpu::PollError{gpu::PollErrorKind::WrongSubmission, "index 9"};
         },
         "index 9", std::nullopt},
        {"device error is recorded",
         [] {
             return gpu::PollError{gpu::PollErrorKind::Device, "lost it"};
         },
         "lost it", "lost it"},
        {"exception with text",
         []() -> std::variant<gpu::PollStatus, gpu::PollError> {
             // The exception must not escape the poll: its what() text becomes both the result and
             // the record. The next case throws an int, which has no text, so a fixed message is
             // expected instead.
             throw std::runtime_error("driver said no");
         },
         "driver said no", "driver said no"},
        {"exception without text", []() -> std::variant<gpu::PollStatus, gpu::PollError> { throw 7; },
         "Device::poll failed", "Device::poll failed"},
    };
    for (const auto& c : cases) {
        // Each case needs its own device and slot. As the first message wins, a shared slot would
        // still answer "lost it" in the exception cases.
        gpu::RecordingDevice device;
        device.poll_hook = c.hook;
        GpuErrorSlot slot = create_gpu_error_slot(device);
        EXPECT_EQ(poll_text(poll_gpu_device(slot, device, PollMode::Poll)), c.result) << c.name;
        EXPECT_EQ(slot.recorded(), c.recorded) << c.name;
    }
}

TEST(GpuErrorSlot, AfterAFailureThePollAnswersWithoutTouchingTheDevice) {
    gpu::RecordingDevice device;
    GpuErrorSlot slot = create_gpu_error_slot(device);
    // Capture has to start before the loss, because the line is printed during the injection and
    // not at a later poll.
    testing::internal::CaptureStderr();
    device.inject_device_loss("fault drill");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZEREL: GPU device lost (Unknown): fault drill\n");
    // Counted after the loss, so entries made by the injection don't matter; an unchanged size
    // then shows that neither poll mode reached the device.
    const size_t calls = device.log().size();
    for (PollMode mode : {PollMode::Poll, PollMode::Wait})
        EXPECT_EQ(poll_text(poll_gpu_device(slot, device, mode)), "GPU device lost (Unknown): fault drill");
    EXPECT_EQ(device.log().size(), calls);
}

TEST(GpuErrorSlot, DestroyedDeviceAndUnwinding) {
    GpuErrorSlot slot;
    on_device_lost(slot, gpu::DeviceLostReason::Destroyed, "");
    EXPECT_EQ(slot.recorded(), "device destroyed");

    gpu::RecordingDevice device;
    // Not connected to the device and still empty, so the answer below can't come from an earlier
    // recorded failure.
    GpuErrorSlot fresh;
    std::string during_unwind;
    // Polls from a destructor, the place where a wait could run during stack unwinding. It holds
    // references, so the text outlives the guard.
    struct PollsOnDestruction {
        GpuErrorSlot& slot;
        gpu::Device& device;
        std::string& out;
        ~PollsOnDestruction() { out = poll_text(poll_gpu_device(slot, device, PollMode::Wait)); }
    };
    try {
        PollsOnDestruction guard{fresh, device, during_unwind};
        // The guard is destroyed before the handler is entered, so its poll runs with the
        // exception still in flight.
        throw std::runtime_error("boom");
    } catch (const std::exception&) {
    }
    EXPECT_EQ(during_unwind, "not waiting on the GPU while unwinding");
    // Refusing to wait is not a GPU failure, so nothing is recorded, and the empty log shows the
    // device was left alone.
    EXPECT_FALSE(fresh.recorded());
    EXPECT_TRUE(device.log().empty());
}

class GpuErrorSlotOnDevice : public GpuTest {};

TEST_F(GpuErrorSlotOnDevice, InjectedDeviceErrorLandsInTheSlotOnce) {
    GpuErrorSlot slot = create_gpu_error_slot(*device_);
    EXPECT_EQ(poll_text(poll_gpu_device(slot, *device_, PollMode::Wait)), "ok");
    testing::internal::CaptureStderr();
    device_->inject_device_loss("injected");
    // Must add neither a second stderr line nor a new message; the exact match on the captured
    // text would fail on either.
    device_->inject_device_loss("again");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(poll_text(poll_gpu_device(slot, *device_, PollMode::Wait)),
                  "GPU device lost (Unknown): injected");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZEREL: GPU device lost (Unknown): injected\n");
    device_.reset();  // a lost device reports nothing more when dropped
    EXPECT_EQ(slot.recorded(), "GPU device lost (Unknown): injected");
}

TEST_F(GpuErrorSlotOnDevice, DroppingTheDeviceRecordsDestroyed) {
    GpuErrorSlot slot = create_gpu_error_slot(*device_);
    // Dropping a healthy device counts as a loss with reason Destroyed. The slot outlives the
    // device and can still be read.
    device_.reset();
    EXPECT_EQ(slot.recorded(), "device destroyed");
}

}  // namespace
}  // namespace zerel::test
