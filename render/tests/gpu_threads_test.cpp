// Devices of one instance used from threads of their own, as the prewarm's warm-up devices are beside
// the renderer's.
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// Labelled command buffers recorded, submitted, waited for and freed on two devices at once: the
// validation layer keeps the labels of every device of the instance in one table.
TEST_F(GpuTest, TwoDevicesOfOneInstanceRecordAndFreeLabelledCommandsAtOnce) {
    auto other = instance_->create_device(device_->adapter(), {"other"});
    ASSERT_TRUE(other.ok()) << other.error().one_line();
    constexpr int kRounds = 400;
    const auto rounds = [](Device& device, std::vector<std::string>& failures) {
        for (int round = 0; round < kRounds; ++round) {
            CommandEncoder encoder("labelled");
            encoder.push_debug_group("group");
            encoder.begin_compute_pass("pass");
            encoder.end_pass();
            encoder.pop_debug_group();
            std::vector<CommandBuffer> buffers;
            buffers.push_back(std::move(encoder).finish());
            const SubmissionIndex index = device.submit(std::move(buffers));
            const auto polled = device.poll(PollMode::Wait, index, kGpuWaitLimitMs);
            if (!std::holds_alternative<PollStatus>(polled))
                failures.push_back(fmt::format("round {}: the wait failed", round));
        }
    };
    std::vector<std::string> failures, other_failures;
    std::thread beside([&] { rounds(*other.value(), other_failures); });
    rounds(*device_, failures);
    beside.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(other_failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace zerel::test
