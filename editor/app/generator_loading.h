// Loading the project generators' list: at start-up, when a project opens and
// after a script build, the declared generators follow the sources and the
// built library's list is loaded off the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zerel {

namespace editor {
class EditorApp;
}
using editor::EditorApp;

// Rescans the declared generators and starts loading the library's list
// when the library exists and the project declares or uses generators;
// otherwise the registered list is emptied silently. `regenerate` reruns
// out-of-date nodes once the list is in. A failure is reported, stored in
// `build_job`'s "generator_error" and, when it happens before the load
// starts, returned.
std::optional<std::string> regenerate_generators(EditorApp& app, bool regenerate,
                                                 std::optional<uint64_t> build_job = std::nullopt);

// Empties the registered list and reports `error` as a failed load, also in
// `build_job`'s "generator_error"; returns the reported text.
std::string fail_generator_loading(EditorApp& app, const std::string& error,
                                   std::optional<uint64_t> build_job);

// Empties the generator editing state when another scene or project opens.
void reset_generator_editing(EditorApp& app);

}  // namespace zerel
