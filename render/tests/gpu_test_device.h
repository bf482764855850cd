// A lavapipe device with the validation layer for tests; tests skip when there is no Vulkan
// device, and fail on any validation error reported while the device lives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/gpu/gpu.h"

namespace zerel::test {

// How long a test waits for its GPU work. lavapipe shares the machine's cores with the other
// tests: a large frame on a busy two-core machine takes minutes. The limit only ends a hung
// driver; ctest's time-out ends a slow one.
inline constexpr uint32_t kGpuWaitLimitMs = 20 * 60 * 1000;

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Waits for everything submitted and runs due callbacks.
    void wait();
    std::vector<std::byte> read_buffer(gpu::Buffer buffer, uint64_t size);

    std::unique_ptr<gpu::Instance> instance_;
    std::unique_ptr<gpu::Device> device_;
    std::vector<std::string> device_errors_;

private:
    std::shared_ptr<std::mutex> log_mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> validation_log_ = std::make_shared<std::vector<std::string>>();
};

// The lavapipe adapter with validation, or the reason there is none.
Result<std::unique_ptr<gpu::Instance>> validated_instance(std::function<void(const std::string&)> on_error);
const gpu::Adapter* software_adapter(const gpu::Instance& instance);

}  // namespace zerel::test
