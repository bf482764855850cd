// Between the UI and the bands of a traced frame: a band waits on the GPU behind the one running,
// except while the UI wants to paint, whose submission would then wait for both.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace zerel::editor::worker {

struct BandGate {
    std::atomic<bool> paint_wanted{false};  // the UI is about to paint
    std::atomic<uint32_t> bands_on_gpu{0};
    std::function<void()> request_repaint;  // the UI looks again once a band has ended
};

}  // namespace zerel::editor::worker
