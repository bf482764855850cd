// The first GPU failure, kept once for everybody who uses the device, and the one guarded way to
// poll or wait on the device.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "render/gpu/gpu.h"

namespace zerel::render {

// Copies share one message and one flag.
class GpuErrorSlot {
public:
    GpuErrorSlot();

    // Keeps the message when none is kept yet (the first error wins) and sets the flag.
    void record(const std::string& message) const;
    // The kept message once the flag is set; none while it is clear (read without the lock).
    std::optional<std::string> recorded() const;
    bool flagged() const { return shared_->flag.load() != 0; }

private:
    struct Shared {
        std::mutex mutex;  // guards `message` only
        std::optional<std::string> message;
        std::atomic<uint8_t> flag{0};
    };
    std::shared_ptr<Shared> shared_;
};

// A new slot whose device-lost handler and error handler are installed on `device`, replacing any
// installed before. Device errors such as an invalid pipeline land in the slot too.
GpuErrorSlot create_gpu_error_slot(gpu::Device& device);

void on_device_lost(const GpuErrorSlot& slot, gpu::DeviceLostReason reason, const std::string& message);

// The device's poll status, or an error text. Never touches the device once the slot holds an
// error or while the thread unwinds from an exception; device errors are recorded in the slot,
// wrong-index and time-out errors only returned.
std::variant<gpu::PollStatus, std::string> poll_gpu_device(const GpuErrorSlot& slot, gpu::Device& device,
                                                           gpu::PollMode mode,
                                                           std::optional<gpu::SubmissionIndex> until = {});

}  // namespace zerel::render
