// The thread "zerel-latency-observer": polls the device while a UI
// submission is outstanding, so that GPU completion callbacks run and take
// their instants soon after the GPU finished.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "core/thread/channel.h"
#include "editor/worker/device_poller.h"

namespace zerel::editor::worker {

// Set once the GPU has finished one UI submission.
using SubmissionDone = std::shared_ptr<std::atomic<bool>>;

inline constexpr size_t kLatencyQueueCapacity = 8;

struct LatencyObserverTiming {
    std::chrono::milliseconds give_up{2000};  // per flag
    std::chrono::milliseconds poll_interval{1};
};

// The thread body: ends when every sender is gone and the queue is drained,
// or once a poll finds a GPU error recorded.
void latency_observer_thread(Receiver<SubmissionDone> flags, std::shared_ptr<DevicePoller> device,
                             LatencyObserverTiming timing = {});

}  // namespace zerel::editor::worker
