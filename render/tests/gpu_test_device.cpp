// The validated lavapipe device of the GPU tests.
#include "render/tests/gpu_test_device.h"

#include <cstring>

#include "render/device/device_config.h"
#include "render/tests/env_table.h"

namespace zerel::test {

Result<std::unique_ptr<gpu::Instance>> validated_instance(std::function<void(const std::string&)> on_error) {
    gpu::InstanceOptions options;
    options.validation = true;
    options.on_validation = std::move(on_error);
    return gpu::create_vulkan_instance(options);
}

// Returns null when the instance has no adapters. Otherwise the pointer is to one of the
// instance's own adapters, so use it only while the instance lives.
const gpu::Adapter* software_adapter(const gpu::Instance& instance) {
    // Prefer the CPU device: it is the one every test machine has, and it is deterministic.
    for (const auto& adapter : instance.adapters())
        if (adapter.info.device_type == gpu::DeviceType::Cpu) return &adapter;
    // Without a CPU device the first adapter is taken, so the tests may run on real hardware.
    return instance.adapters().empty() ? nullptr : &instance.adapters().front();
}

void GpuTest::SetUp() {
    auto instance =
        validated_instance([log = validation_log_, mutex = log_mutex_](const std::string& message) {
            std::lock_guard lock(*mutex);
            log->push_back(message);
        });
    if (!instance) {
        // TearDown runs after a skip too and would report these messages as failures.
        validation_log_->clear();  // the loader's own complaints about the missing driver
        GTEST_SKIP() << "No Vulkan: " << instance.error().one_line();
    }
    instance_ = std::move(*instance);
    const gpu::Adapter* adapter = software_adapter(*instance_);
    if (!adapter) GTEST_SKIP() << "No Vulkan 1.3 device";
    // The request goes through the renderer's own configuration, as the editor's does.
    gpu::DeviceRequest request;
    request.label = "test device";
    request.limits.max_storage_buffer_binding_size = request.limits.max_buffer_size = 0;
    render::configure_device(*adapter, request, device_test_environment());
    auto device = instance_->create_device(*adapter, request);
    ASSERT_TRUE(device.ok()) << device.error().one_line();
    device_ = std::move(*device);
    // A test that provokes errors on purpose must clear `device_errors_` before it ends, or
    // TearDown fails it.
    device_->set_error_callback([this](const std::string& message) { device_errors_.push_back(message); });
}

// The log is read only after the device and instance are destroyed, so validation messages from
// their destruction count too. A skipped SetUp or a test that dropped its device leaves `device_`
// null.
void GpuTest::TearDown() {
    if (device_) wait();
    device_.reset();
    instance_.reset();
    std::lock_guard lock(*log_mutex_);
    for (const auto& message : *validation_log_) ADD_FAILURE() << "Validation: " << message;
    for (const auto& message : device_errors_) ADD_FAILURE() << "Device error: " << message;
}

// A time-out or device error is a non-fatal failure, so the caller carries on afterwards.
void GpuTest::wait() {
    auto status = device_->poll(gpu::PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
    if (auto* error = std::get_if<gpu::PollError>(&status)) ADD_FAILURE() << error->message;
}

// Copies through a mappable buffer, so the source needs CopySrc but not MapRead. Returns an empty
// vector if the mapping fails.
std::vector<std::byte> GpuTest::read_buffer(gpu::Buffer buffer, uint64_t size) {
    gpu::Buffer readback = device_->create_buffer(
        {"test readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder("readback");
    encoder.copy_buffer(buffer, 0, readback, 0, size);
    device_->submit({std::move(encoder).finish()});
    std::vector<std::byte> bytes;
    bool called = false;
    // The callback writes to locals by reference, so `wait` has to run it before this function
    // returns. The bytes are copied out while the buffer is still mapped.
    device_->map_read(readback, 0, size, [&](Result<std::span<const std::byte>> mapped) {
        called = true;
        if (mapped) bytes.assign(mapped->begin(), mapped->end());
    });
    wait();
    EXPECT_TRUE(called);
    device_->destroy(readback);
    return bytes;
}

}  // namespace zerel::test
