// Completion callbacks run exactly once even when the device is lost, on the
// lavapipe device and the recording fake, so in-flight counts always drain.
#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace gpu;

void expect_callbacks_run_once_on_loss(Device& device) {
    int before_loss = 0, after_loss = 0;
    device.submit({});
    device.on_submitted_work_done([&] { ++before_loss; });
    device.inject_device_loss("fault drill");
    EXPECT_EQ(before_loss, 1) << "pending at the loss";
    device.on_submitted_work_done([&] { ++after_loss; });
    EXPECT_EQ(after_loss, 1) << "registered after the loss";
    (void)device.poll(PollMode::Poll);
    device.inject_device_loss("again");
    EXPECT_EQ(before_loss, 1);
    EXPECT_EQ(after_loss, 1);
}

class GpuCompletionOnLossTest : public GpuTest {};

TEST_F(GpuCompletionOnLossTest, VulkanDeviceRunsPendingCompletionsOnce) {
    expect_callbacks_run_once_on_loss(*device_);
    device_.reset();  // a lost device is not waited for at tear-down
}

TEST(GpuCompletionOnLoss, RecordingDeviceRunsPendingCompletionsOnce) {
    RecordingDevice device;
    expect_callbacks_run_once_on_loss(device);
}

}  // namespace
}  // namespace zerel::test
