// Frame jobs: see frame_jobs.h.
#include "editor/command/frame_jobs.h"

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/command/play_gate.h"

namespace zerel::editor {

void poll_frame_jobs(EditorApp& app) {
    // The switch comes first: the jobs below belong to the project it opens.
    run_project_switch(app);
    poll_command_jobs(app);
    poll_script_build(app);
}

}  // namespace zerel::editor
