// Request coalescing and scene publication.
#include "editor/ui/viewport/frame_exchange.h"

#include <algorithm>

namespace zerel::editor {

// Folds view requests into one pending slot, carrying probes and captured input forward, and
// shares the scene as immutable copies. put and take run under one mutex, so a pending request is
// handed out once. publish_scene_if_changed swaps the snapshot pointer instead of editing the
// scene behind it, so whoever still holds the earlier pointer keeps an unchanged scene.
float request_frame_interval(float frame_interval_ms) {
    return std::clamp(frame_interval_ms / 1000.0f, 0.004f, 0.1f);
}

uint64_t ViewRequestSlot::put(ViewRequest request, ExchangeInstant now) {
    std::lock_guard lock(mutex_);
    for (LatencyProbe& probe : request.probes)
        if (!probe.latch) probe.latch = now;
    if (pending_) {
        std::vector<LatencyProbe> probes = std::move(pending_->probes);
        probes.insert(probes.end(), request.probes.begin(), request.probes.end());
        request.probes = std::move(probes);
    }
    // Older probes sit at the front, so of 130 the first 2 go.
    if (request.probes.size() > kMaxRequestProbes)
        request.probes.erase(request.probes.begin(),
                             request.probes.end() - static_cast<std::ptrdiff_t>(kMaxRequestProbes));
    if (request.captured) {
        if (pending_ && pending_->captured) {
            request.look.x += pending_->look.x;
            request.look.y += pending_->look.y;
            request.jump = request.jump || pending_->jump;
        }
    } else {
        // An uncaptured request also drops look and jump gathered by the pending one.
        request.look = {};
        request.jump = false;
    }
    pending_ = std::move(request);
    return ++counter_;
}

std::optional<ViewRequest> ViewRequestSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, std::nullopt);
}

uint64_t ViewRequestSlot::counter() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

bool publish_scene_if_changed(const Scene& edit, std::shared_ptr<const Scene>& snapshot, uint64_t& version) {
    if (snapshot && *snapshot == edit) return false;
    ++version;
    snapshot = std::make_shared<const Scene>(edit.clone());
    return true;
}

}  // namespace zerel::editor
