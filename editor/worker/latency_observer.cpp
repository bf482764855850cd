// The latency observer's polling loop.
#include "editor/worker/latency_observer.h"

#include <thread>

namespace zerel::editor::worker {

void latency_observer_thread(Receiver<SubmissionDone> flags, std::shared_ptr<DevicePoller> device,
                             LatencyObserverTiming timing) {
    for (;;) {
        auto flag = flags.receive();
        if (!flag) return;
        // Time counts from taking the flag off the queue, not from its submission, so flags queued
        // behind a stuck one still get their full give_up.
        const auto deadline = std::chrono::steady_clock::now() + timing.give_up;
        for (;;) {
            if ((*flag)->load()) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            device->poll();
            if (device->recorded_error()) return;
            // The poll may just have set the flag; checking again saves a sleep.
            if (!(*flag)->load()) std::this_thread::sleep_for(timing.poll_interval);
        }
    }
}

}  // namespace zerel::editor::worker
