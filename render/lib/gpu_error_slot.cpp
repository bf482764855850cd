// GPU error slot and device polling.
#include "render/lib/gpu_error_slot.h"

#include <exception>

namespace zerel::render {

// Device callbacks and polling feed one shared slot. The handlers that create_gpu_error_slot
// installs record what the device reports, while poll_gpu_device checks the slot before it touches
// the device and records its own device failures there. After the first such failure, later polls
// return that same text.
GpuErrorSlot::GpuErrorSlot() : shared_(std::make_shared<Shared>()) {}

void GpuErrorSlot::record(const std::string& message) const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->message) shared_->message = message;
    // Set after the message and under the lock, so a reader that sees 1 finds a message once it
    // holds the mutex.
    shared_->flag.store(1);
}

std::optional<std::string> GpuErrorSlot::recorded() const {
    if (shared_->flag.load() == 0) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return shared_->message;
}

GpuErrorSlot create_gpu_error_slot(gpu::Device& device) {
    GpuErrorSlot slot;
    // Both lambdas hold copies of the slot, so the shared state lives as long as either handler
    // does.
    device.set_device_lost_callback([slot](gpu::DeviceLostReason reason, const std::string& message) {
        on_device_lost(slot, reason, message);
    });
    device.set_error_callback([slot](const std::string& message) { slot.record(message); });
    return slot;
}

void on_device_lost(const GpuErrorSlot& slot, gpu::DeviceLostReason reason, const std::string& message) {
    // A destroyed device with no message is recorded but not printed, unlike other losses.
    if (reason == gpu::DeviceLostReason::Destroyed && message.empty()) {
        slot.record("device destroyed");
        return;
    }
    const std::string text =
        fmt::format("GPU device lost ({}): {}", gpu::device_lost_reason_name(reason), message);
    fmt::print(stderr, "ZEREL: {}\n", text);
    slot.record(text);
}

std::variant<gpu::PollStatus, std::string> poll_gpu_device(const GpuErrorSlot& slot, gpu::Device& device,
                                                           gpu::PollMode mode,
                                                           std::optional<gpu::SubmissionIndex> until) {
    if (auto message = slot.recorded()) return *message;
    if (std::uncaught_exceptions() > 0) return std::string("not waiting on the GPU while unwinding");
    std::string failure;
    try {
        auto status = device.poll(mode, until);
        if (auto* ok = std::get_if<gpu::PollStatus>(&status)) return *ok;
        const auto& error = std::get<gpu::PollError>(status);
        if (error.kind != gpu::PollErrorKind::Device) return error.message;
        failure = error.message;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
    }
    // Still empty after an exception not derived from std::exception, or when the error carried no
    // text.
    if (failure.empty()) failure = "Device::poll failed";
    slot.record(failure);
    return failure;
}

}  // namespace zerel::render
