// The once-per-frame settling of background work: a project switch an
// agent armed, finished command jobs and the Play gate's script build.
#pragma once

namespace zerel::editor {

class EditorApp;

// Called by every frame pass (window and headless) before it draws.
void poll_frame_jobs(EditorApp& app);

}  // namespace zerel::editor
