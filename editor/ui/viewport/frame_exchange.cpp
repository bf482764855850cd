// Request coalescing, scene publication and play updates.
#include "editor/ui/viewport/frame_exchange.h"

#include <algorithm>

namespace zerel::editor {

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

bool apply_play_update(Scene& edit, const PlayUpdate& update, bool playing, uint64_t play_session) {
    if (!playing || update.session != play_session) return false;
    if (update.scene) edit = update.scene->clone();
    for (const BodyUpdate& body : update.bodies) {
        if (body.index >= edit.objects.size() || edit.objects[body.index].id != body.id) continue;
        Object& object = edit.objects[body.index];
        object.transform.position = body.position;
        object.transform.rotation = body.rotation;
        object.transform.scale = body.scale;
        object.velocity = body.velocity;
        object.dynamic = body.dynamic;
    }
    return true;
}

}  // namespace zerel::editor
