// The Play gate and the background script builds behind it: Play stops a
// running game, refuses while scripts build or load, builds the project's
// scripts first when it has any, and otherwise enters play at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/scene/project_manifest.h"
#include "script/script_build.h"

namespace zerel::editor {

class EditorApp;

// The backends the project has, C# before Rust, as its files say now.
std::vector<ScriptBackend> project_script_backends(const EditorApp& app);

// The selected backend when the project has it, else the loaded one, else the first.
std::optional<ScriptBackend> choose_play_backend(std::optional<ScriptBackend> selected,
                                                 std::optional<ScriptBackend> loaded,
                                                 const std::vector<ScriptBackend>& backends);

// The one active gameplay backend: what Play and Build build, script.reload and the
// export load, the catalog, the Scripts tab and the script-name checks name.
// The backend chosen with script.backend, else the one this session hosts (the
// gameplay last loaded, else the one it started with), else the project's first;
// none when the project has no gameplay scripts.
std::optional<ScriptBackend> active_script_backend(const EditorApp& app);
// The backend this session hosts: the gameplay last loaded, else the one it started with.
ScriptBackend session_script_backend(const EditorApp& app);

void toggle_play(EditorApp& app);

// Writes the Script editor's buffer over the open script, atomically; a
// failure is reported and leaves `script_modified` set.
void save_open_script(EditorApp& app);

// Opens a script in the Script editor tab at a line (waits behind the
// unsaved-script prompt when another file has edits).
void open_script_in_editor(EditorApp& app, const std::filesystem::path& path, std::optional<uint64_t> line);

// The Build button's and the palette's build: saves a modified open script
// first and stops when it is still unsaved, then runs `script.build` with
// the backend's language (a refusal is reported by the command runner).
void request_script_build(EditorApp& app, ScriptBackend backend);

// Runs one build on its own thread; tests give their own build function.
using ScriptBuildFunction = std::function<Result<ScriptBuildOutput>(ScriptBackend backend)>;
// The project's script host builds when one is installed, else the compilers.
Status try_start_script_build(EditorApp& app, ScriptBackend backend, ScriptBuildFunction build = {});
// As above; a refusal is reported instead of returned.
void start_script_build(EditorApp& app, ScriptBackend backend, ScriptBuildFunction build = {});
// Takes the build's result when it has arrived; never waits.
void poll_script_build(EditorApp& app);

}  // namespace zerel::editor
