// What the scene, project, view and desktop commands reach outside the
// application state: script builds, asset imports, the desktop's programs and
// the MCP endpoint, each behind a small interface so the commands run on the
// CPU with fakes; and the few pieces of state only these commands keep.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/scene/project_manifest.h"
#include "editor/app/host_interfaces.h"
#include "editor/app/job_log.h"
#include "editor/command/app_forward.h"
#include "gameplay/input_mailbox.h"

namespace zerel {

// Background work whose outcome the UI thread polls once per frame.
class CommandTask : public editor::BackgroundTask {
public:
    // None while the work runs; the outcome once, when it has ended.
    virtual std::optional<editor::JobOutcome> poll() = 0;
    // A failed build's compiler messages: [{file, line, col, severity, message}].
    virtual JsonValue diagnostics() const { return JsonValue(JsonArray()); }
};

// Builds and loads gameplay scripts.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual Result<std::unique_ptr<CommandTask>> build(const std::filesystem::path& project_root,
                                                       ScriptBackend language) = 0;
    // Asks the worker to load the library an earlier build left; the worker
    // answers with a scripts-loaded or scripts-failed event.
    virtual Status reload(const std::filesystem::path& project_root, ScriptBackend language) = 0;
};

// Imports local source files into the project's asset folders.
class ImportHost {
public:
    virtual ~ImportHost() = default;
    virtual Result<std::unique_ptr<CommandTask>> start(std::vector<std::filesystem::path> sources,
                                                       const std::filesystem::path& project_root) = 0;
};

// The desktop's programs. Every program gets an argument vector, never a shell.
class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    // Opens a file, folder or address in the desktop's default program.
    virtual Status open(const std::string& target) = 0;
    // Opens the project (and a file at a line) in the IDE.
    virtual Status open_ide(const std::filesystem::path& project,
                            const std::optional<std::filesystem::path>& file,
                            std::optional<uint32_t> line) = 0;
    // Starts another editor on `project`; its process id.
    virtual Result<uint32_t> spawn_editor(const std::filesystem::path& project, bool headless) = 0;
    // What an opener started by open() reported once it had run (xdg-open with no desktop exits with a
    // failure status): one message each, taken once. `wake` is called when one arrives, from another
    // thread, so that an idle editor shows it.
    virtual std::vector<std::string> take_open_failures() { return {}; }
    virtual void set_waker(std::function<void()> wake) { (void)wake; }
};

// The MCP endpoint's switch.
class McpAccessHost {
public:
    virtual ~McpAccessHost() = default;
    virtual Status set_enabled(bool enabled) = 0;
};

// The real desktop: `xdg-open`, `$ZEREL_IDE` (else `code`, else `xdg-open`),
// and the running editor program.
class SystemDesktopHost final : public DesktopHost {
public:
    Status open(const std::string& target) override;
    Status open_ide(const std::filesystem::path& project, const std::optional<std::filesystem::path>& file,
                    std::optional<uint32_t> line) override;
    Result<uint32_t> spawn_editor(const std::filesystem::path& project, bool headless) override;
    std::vector<std::string> take_open_failures() override;
    void set_waker(std::function<void()> wake) override;

private:
    // Reports a failed exit of xdg-open on `target` as "<before>Opening <target>: xdg-open could not
    // open it (<how>)<after>", taken by the next take_open_failures.
    std::function<void(int status)> report_failed_open(const std::string& target, std::string before = {},
                                                       std::string after = {}) const;

    // Shared with the reaper threads, which may outlive the host.
    struct Reports {
        std::mutex mutex;
        std::vector<std::string> failures;  // guarded by mutex
        std::function<void()> wake;         // guarded by mutex
    };
    std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

// Starts `argv` (looked up on PATH) with standard input from /dev/null and
// standard output on standard error, without waiting for it; a detached
// thread reaps it, so it never stays a zombie, and hands `on_exit` its wait
// status. The process id, or the start error.
Result<pid_t> spawn_program(const std::vector<std::string>& argv,
                            std::function<void(int status)> on_exit = nullptr);

// The hosts and the state these commands keep beside EditorApp.
struct CommandHosts {
    std::shared_ptr<ScriptHost> scripts;
    std::shared_ptr<ImportHost> imports;
    std::shared_ptr<DesktopHost> desktop = std::make_shared<SystemDesktopHost>();
    std::shared_ptr<McpAccessHost> mcp;
    // Answers the agent's synthetic UI input still waiting to be played with
    // the given error; installed by the frame loop that plays it.
    std::function<void(std::string_view message)> cancel_ui_input;
    // The gameplay input mailbox the simulation drains; play opens its session.
    std::shared_ptr<GameplayInput> gameplay_input = std::make_shared<GameplayInput>();

    std::optional<std::filesystem::path> pending_project_switch;
    ScriptBackend building_language = ScriptBackend::Csharp;  // of the running build
    std::optional<uint64_t> input_session;                    // the play epoch whose input session is open
    bool mcp_enabled = false;
    bool step_requested = false;
    // Desktop editor state.
    std::string gizmo_tool = "move";
    std::string gizmo_space = "world";
    bool create_at_cursor = false;
    bool create_as_child = false;
    bool profiler_open = false;
    // The dialog a menu entry asked the shell to open ("save_scene_as",
    // "new_scene", "revert_confirmation", "duplicate_scene", "new_project",
    // "rename_scene_file", "export", "import", "goto_line").
    std::optional<std::string> dialog_request;
};

// The application's hosts, created with the real desktop on first use.
CommandHosts& command_hosts(EditorApp& app);
const CommandHosts* find_command_hosts(const EditorApp& app);

// The project folder that project.open or project.new armed for this window,
// taken by the next UI pass, which opens it without the unsaved-changes
// question (the script editor's edits no longer count).
std::optional<std::filesystem::path> take_project_switch(EditorApp& app);
// Takes the armed switch and opens that project. Each pass calls it right after
// its requests, so a switch an agent arms runs in the pass that took the call.
void run_project_switch(EditorApp& app);

// Notes which play epoch holds the gameplay input session (play entry and
// exit open and close it).
void sync_play_session(EditorApp& app);

// Finishes the jobs whose tasks ended: builds, reloads, imports, exports.
// The frame loop calls it once per frame; tests call it to settle jobs.
void poll_command_jobs(EditorApp& app);

}  // namespace zerel
