// Detects newly appeared brief effects (a burst whose particles live at most
// 0.25 s), so that the frame showing one is held on screen before the next
// frame replaces it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/effects/effect_snapshot.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

inline constexpr double kBriefEffectSeconds = 0.25;
inline constexpr Duration kBriefEffectHold = std::chrono::milliseconds(250);

struct BriefEffectTracker {
    std::optional<uint64_t> key;  // the runtime generation whose instances are tracked
    uint64_t hold_frame = 0;
    std::optional<Instant> hold_deadline;
    std::unordered_set<uint64_t> seen;

    void reset(uint64_t generation) {
        key = generation;
        seen.clear();
        hold_deadline.reset();
    }
};

// True when the snapshot shows a brief instance that was not in the previous
// snapshot of the same runtime generation; remembers this snapshot's instances.
bool track_brief_effects(BriefEffectTracker& tracker, const EffectSnapshot& snapshot);

}  // namespace zerel::editor::worker
