// The viewport's side of the exchange with the frame-preparation worker:
// the view request put into the worker's slot on every pass (a newer one
// replaces a pending one but carries its probes, look and jump forward), the
// wake that is sent only on the flag's clear-to-set edge, publishing the edit
// scene when it differs from the shared snapshot.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "gameplay/game_api.h"

namespace zerel::editor {

using ExchangeInstant = std::chrono::steady_clock::time_point;

inline constexpr size_t kMaxRequestProbes = 128;

struct LatencyProbe {
    ExchangeInstant input{};
    std::optional<ExchangeInstant> latch;
    std::string_view source = "ui";
    uint64_t sequence = 0;
    uint64_t first = 0, second = 0;
};

struct ViewRequest {
    std::vector<LatencyProbe> probes;
    std::optional<uint32_t> primary;
    ExchangeInstant target_time{};
    float frame_interval_s = 0.016f;
    std::shared_ptr<const Scene> scene;
    uint32_t width = 1, height = 1;
    Vec2 look;
    OrbitCamera camera;
    bool fullscreen = false;
    bool captured = false;
    bool jump = false;
};

// The frame interval a request carries: milliseconds to seconds, 0.004..0.1.
float request_frame_interval(float frame_interval_ms);

// The request slot the worker takes from; a mutex held only for the copy.
class ViewRequestSlot {
public:
    // Puts the newest request in, merging a pending one; returns the counter.
    uint64_t put(ViewRequest request, ExchangeInstant now);
    // The worker's side: takes the pending request.
    std::optional<ViewRequest> take();
    uint64_t counter() const;

private:
    mutable std::mutex mutex_;
    std::optional<ViewRequest> pending_;
    uint64_t counter_ = 0;
};

// Sets the wake flag; true when it was clear, so the caller sends the one
// request-ready command.
inline bool raise_wake(std::atomic<bool>& flag) { return !flag.exchange(true); }

// Publishes a copy of the edit scene when it differs from the snapshot
// (structural equality); raises the version. True when it published.
bool publish_scene_if_changed(const Scene& edit, std::shared_ptr<const Scene>& snapshot, uint64_t& version);

}  // namespace zerel::editor
