// The headless run's services with the frame-preparation worker's threads
// running, over a renderer that draws nothing until the GPU renderer is wired in.
#pragma once

#include "editor/app/headless_run.h"

namespace zerel::editor::worker {

HeadlessServices null_renderer_services(bool vsync);

}  // namespace zerel::editor::worker
