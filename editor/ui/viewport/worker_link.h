// Hands the viewport's request to the running frame-preparation worker (its
// frame-request slot and a wake) and takes the newest frame record on the
// first pass of a frame.
#pragma once

#include "editor/ui/viewport/viewport_state.h"

namespace zerel::editor {

class EditorApp;

// False when no worker of this process runs (a fake, or none yet).
bool forward_view_request(EditorApp& app, ViewportState& state, bool first_pass_of_frame);

// Whether the requested render mode is path tracing.
bool path_trace_requested(const EditorApp& app);

}  // namespace zerel::editor
