// A test hook for a slow driver: with ZEREL_FIRST_USE_HOLD_MS set, each submission that binds a
// pipeline for the first time waits that long on the queue before it runs, as a CPU driver compiling
// the pipeline's code there would, so everything queued behind it waits too.
#pragma once

#include <vulkan/vulkan.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace zerel::gpu {

// The hold of ZEREL_FIRST_USE_HOLD_MS (at most a minute); none when unset, 0 or not a number.
std::optional<std::chrono::milliseconds> first_use_hold(std::optional<std::string_view> text);

class QueueHolds {
public:
    QueueHolds(VkDevice device, std::chrono::milliseconds hold) : device_(device), hold_(hold) {}
    // Releases every hold at once, then destroys the semaphores (after the device is idle).
    ~QueueHolds();
    QueueHolds(const QueueHolds&) = delete;
    QueueHolds& operator=(const QueueHolds&) = delete;

    // A semaphore for the submission to wait on (at value 1, a timeline's), signalled once the hold
    // has passed or the holds end; null when it could not be made.
    VkSemaphore hold();
    // Signals every hold still running: the device is about to wait for its queue.
    void release_all();

private:
    VkDevice device_;
    std::chrono::milliseconds hold_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::vector<VkSemaphore> semaphores_;
    std::vector<std::thread> releasers_;
};

}  // namespace zerel::gpu
