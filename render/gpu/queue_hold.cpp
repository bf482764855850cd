// Queue holds: a timeline semaphore per held submission, signalled from a thread of its own.
#include "render/gpu/queue_hold.h"

#include <charconv>

namespace zerel::gpu {

namespace {

// Longest hold: a minute.
constexpr uint32_t kMaxHoldMs = 60000;

}  // namespace

// The whole text must be one number above zero: "250" gives 250 ms, while "250ms", " 250" and "-5"
// give none. "90000" is cut to 60000, but a number too large for 32 bits gives none.
std::optional<std::chrono::milliseconds> first_use_hold(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    uint32_t ms = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
    if (error != std::errc() || end != text->data() + text->size() || ms == 0) return std::nullopt;
    return std::chrono::milliseconds(std::min(ms, kMaxHoldMs));
}

VkSemaphore QueueHolds::hold() {
    VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &type;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (vkCreateSemaphore(device_, &info, nullptr, &semaphore) != VK_SUCCESS) return VK_NULL_HANDLE;
    std::lock_guard lock(mutex_);
    semaphores_.push_back(semaphore);
    releasers_.emplace_back([this, semaphore] {
        {
            std::unique_lock wait(mutex_);
            // The wait gives up mutex_, so several holds run side by side. The predicate is tested
            // first, so a hold made after release_all is signalled at once.
            wake_.wait_for(wait, hold_, [this] { return ending_; });
        }
        VkSemaphoreSignalInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
        signal.semaphore = semaphore;
        signal.value = 1;
        vkSignalSemaphore(device_, &signal);
    });
    return semaphore;
}

void QueueHolds::release_all() {
    std::vector<std::thread> releasers;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        // The threads are joined outside the lock: a releaser needs mutex_ to leave its wait, so
        // joining under it would deadlock.
        releasers = std::move(releasers_);
        releasers_.clear();
    }
    wake_.notify_all();
    for (std::thread& releaser : releasers) releaser.join();
}

QueueHolds::~QueueHolds() {
    // Joining comes first, so that no releaser signals a semaphore already destroyed.
    release_all();
    for (VkSemaphore semaphore : semaphores_) vkDestroySemaphore(device_, semaphore, nullptr);
}

}  // namespace zerel::gpu
