// Frame jobs: see frame_jobs.h.
#include "editor/command/frame_jobs.h"

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/command/play_gate.h"

namespace zerel::editor {

// Polls the script build, then the command jobs, keeping no state of its own between calls.
void poll_frame_jobs(EditorApp& app) {
    poll_script_build(app);
    poll_command_jobs(app);
}

}  // namespace zerel::editor
