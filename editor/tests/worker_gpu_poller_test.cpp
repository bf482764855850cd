// The worker's device poller over the GPU layer's recording device.
#include <gtest/gtest.h>

#include "editor/worker/gpu_device_poller.h"
#include "render/gpu/recording_device.h"

namespace zerel::editor::worker {
namespace {

// One poll runs the queued completion and leaves recorded_error() empty; after the injected loss a
// second poll is made before the error is read. The ASSERT guards the dereference below it, and
// the search accepts other text around the injected reason.
TEST(WorkerGpuPoller, RunsCompletionsAndReportsTheFirstLoss) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    render::GpuErrorSlot slot = render::create_gpu_error_slot(*device);
    GpuDevicePoller poller(device, slot);
    int done = 0;
    device->on_submitted_work_done([&] { ++done; });
    poller.poll();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(poller.recorded_error());
    device->inject_device_loss("fault drill");
    poller.poll();
    ASSERT_TRUE(poller.recorded_error());
    EXPECT_NE(poller.recorded_error()->find("fault drill"), std::string::npos);
}

}  // namespace
}  // namespace zerel::editor::worker
