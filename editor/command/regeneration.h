// Regeneration of project generators: after a script build, at start-up and
// when a project opens, the declared generators follow the sources, the
// built library's list is loaded off the UI thread and registered, and after
// a build the out-of-date project generator nodes rerun as one job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/app/generator_loading.h"
#include "editor/command/app_forward.h"

namespace zerel {

// Takes the list load's result when it has arrived: registers, reports,
// and starts the "regenerate" job that was asked for.
void poll_generator_list(EditorApp& app);

}  // namespace zerel
