// Small helpers of the shared worker records.
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

const char* scheduling_name(SchedulingMode mode) {
    switch (mode) {
        case SchedulingMode::Late:
            return "Late";
        case SchedulingMode::Immediate:
            return "Immediate";
        case SchedulingMode::Throughput:
            return "Throughput";
    }
    // Reached only when `mode` holds a value outside the three enumerators, such as a cast 3.
    return "Throughput";
}

// Walks from the newest end. The pointer aims into the deque and dies once push_profile_frame
// drops that frame, so hold the history's mutex while using it.
ProfileFrame* find_profile_frame(std::deque<ProfileFrame>& history, uint64_t id) {
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

void push_profile_frame(ProfileHistory& history, ProfileFrame frame) {
    std::lock_guard lock(history.mutex);
    // Dropping before appending keeps the length at 120 at most.
    if (history.value.size() >= kProfileHistoryLength) history.value.pop_front();
    history.value.push_back(std::move(frame));
}

}  // namespace zerel::editor::worker
