// The headless run's viewport: the whole off-screen display is the viewport,
// so the run writes the frame request a viewport panel would write and wakes
// the worker when the view changed or a capture waits for frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor {
class EditorApp;
}

namespace zerel::editor::worker {

class PipelineHandle;

// What the last woken frame showed.
struct HeadlessView {
    std::shared_ptr<const Scene> scene;
    OrbitCamera camera;
    FrameRenderSettings settings;
    uint32_t width = 0, height = 0;
};

// Writes the request for a `width`×`height` pixel viewport; wakes the worker
// when the view differs from `last` or `wanted` is set. False without a worker.
bool request_headless_frame(EditorApp& app, std::optional<HeadlessView>& last, uint32_t width,
                            uint32_t height, bool wanted);

// Takes the worker's newest frame into the application: its sample count and
// render statistics, the GPU frame time, the rendered-frame count and, when a
// new frame arrived, the render frame rate. The frame taken, if any.
std::optional<FrameRecord> take_worker_frame(EditorApp& app, PipelineHandle& pipeline);

}  // namespace zerel::editor::worker
