// Regeneration of project generators: after a script build, at start-up and
// when a project opens, the declared generators follow the sources, the
// built library's list is loaded off the UI thread and registered, and after
// a build the out-of-date project generator nodes rerun as one job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/command/app_forward.h"

namespace zerel {

// Rescans the declared generators and starts loading the library's list
// when the library exists and the project declares or uses generators;
// otherwise the registered list is emptied silently. `regenerate` reruns
// out-of-date nodes once the list is in. A failure is reported, stored in
// `build_job`'s "generator_error" and, when it happens before the load
// starts, returned.
std::optional<std::string> regenerate_generators(EditorApp& app, bool regenerate,
                                                 std::optional<uint64_t> build_job = std::nullopt);

// Takes the list load's result when it has arrived: registers, reports,
// and starts the "regenerate" job that was asked for.
void poll_generator_list(EditorApp& app);

// Empties the generator editing state when another scene or project opens.
void reset_generator_editing(EditorApp& app);

}  // namespace zerel
