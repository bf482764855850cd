// The worker's and the latency observer's handle on the GPU device: a
// non-blocking poll that runs due completion callbacks, and the first error.
#pragma once

#include <optional>
#include <string>

namespace zerel::editor::worker {

class DevicePoller {
public:
    virtual ~DevicePoller() = default;
    // Polls without waiting; errors land in the device's error slot.
    virtual void poll() = 0;
    // The first GPU error recorded on the device, if any.
    virtual std::optional<std::string> recorded_error() const = 0;
};

}  // namespace zerel::editor::worker
