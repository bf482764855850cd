// The background work a frame pass settles before it runs agents' requests:
// the Play gate's script build, then the command jobs (imports, builds,
// exports).
#pragma once

namespace zerel::editor {

class EditorApp;

// Called by every frame pass (window and headless) before its requests, so a
// job that has ended reads as ended to a call in the same pass.
void poll_frame_jobs(EditorApp& app);

}  // namespace zerel::editor
