// The real desktop host, child processes that are always reaped, and the
// per-frame settling of the command layer's jobs.
#include "editor/command/command_hosts.h"

#include "editor/export/export_task.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "core/os_error.h"
#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_helpers.h"
#include "editor/command/view_handlers.h"

// Starts outside programs without waiting for them and brings the results of background work back
// into the application state. A detached thread reaps each child; for xdg-open it also files a
// failed exit in a mutex-guarded block and wakes the editor. poll_command_jobs drains those
// failures, then settles imports and builds, and finally exports and the play session. A
// successful build only starts a reload, so its job stays open past that poll. An armed project
// switch waits in the same CommandHosts until run_project_switch takes it.
extern char** environ;

namespace zerel {

namespace fs = std::filesystem;

Result<pid_t> spawn_program(const std::vector<std::string>& argv, std::function<void(int status)> on_exit) {
    if (argv.empty()) return Error("No program to start");
    std::vector<char*> args;
    // The pointers borrow the strings of `argv`, which stay alive through the spawn call. The cast
    // only satisfies the POSIX signature.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // The argument vector must end in a null pointer, or the call would read past its end.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A parent serving MCP on stdout keeps a clean stream.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, so the message is built from
    // `failed`.
    if (failed != 0)
        return make_error("Starting {}: {}", argv[0],
                          std::error_code(failed, std::generic_category()).message());
    // The child runs on its own; a short-lived thread collects its exit. The program has started even
    // when that thread cannot: the child then stays unreaped until the editor exits.
    try {
        // The callback runs on this thread, possibly long after the caller has returned, so it
        // must own what it uses and lock what it shares.
        std::thread([pid, on_exit = std::move(on_exit)] {
            int status = 0;
            // A signal can interrupt the wait before the child ends; only that case is retried.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (on_exit) on_exit(status);
        }).detach();
    } catch (const std::system_error&) {
    }
    return pid;
}

std::function<void(int status)> SystemDesktopHost::report_failed_open(const std::string& target,
                                                                      std::string before,
                                                                      std::string after) const {
    // Captures the shared report block rather than `this`, so a child that ends after the host is
    // destroyed still has a valid place to write.
    return [reports = reports_, target, before = std::move(before), after = std::move(after)](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        // A normal exit with code 3 reads "exit status 3"; a child killed by signal 9 reads
        // "signal 9".
        const std::string how = WIFEXITED(status) ? fmt::format("exit status {}", WEXITSTATUS(status))
                                                  : fmt::format("signal {}", WTERMSIG(status));
        std::function<void()> wake;
        {
            std::lock_guard lock(reports->mutex);
            reports->failures.push_back(
                fmt::format("{}Opening {}: xdg-open could not open it ({}){}", before, target, how, after));
            // The waker is copied under the lock but called after its release, so it may itself
            // call take_open_failures or set_waker without deadlocking.
            wake = reports->wake;
        }
        if (wake) wake();
    };
}

Status SystemDesktopHost::open(const std::string& target) {
    // The returned status covers only starting xdg-open. Its own failure comes later through
    // take_open_failures.
    ZEREL_TRY(spawn_program({"xdg-open", target}, report_failed_open(target)));
    return {};
}

std::vector<std::string> SystemDesktopHost::take_open_failures() {
    std::lock_guard lock(reports_->mutex);
    // The exchange leaves an empty list behind, so no message is delivered twice.
    return std::exchange(reports_->failures, {});
}

void SystemDesktopHost::set_waker(std::function<void()> wake) {
    std::lock_guard lock(reports_->mutex);
    reports_->wake = std::move(wake);
}

namespace {

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        // Without a further colon the count is npos and substr takes the rest, so the last folder
        // is tested before the loop ends.
        std::string_view folder = rest.substr(0, colon);
        std::error_code error;
        // Empty PATH entries, which by convention mean the current directory, are skipped. The
        // regular-file test is needed because a folder can also pass X_OK.
        if (!folder.empty() && fs::is_regular_file(fs::path(folder) / program, error) &&
            access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

Status SystemDesktopHost::open_ide(const fs::path& project, const std::optional<fs::path>& file,
                                   std::optional<uint32_t> line) {
    const char* ide = std::getenv("ZEREL_IDE");
    std::vector<std::string> argv;
    // The variable's value is used whole as the program name, not split at spaces, so it can't
    // carry options. The line number isn't passed on in this branch.
    if (ide != nullptr) {
        // The configured program gets the one thing to open, the file or the folder.
        argv = {ide, file ? file->string() : project.string()};
    } else if (on_path("code")) {
        argv = {"code", project.string()};
        if (file) {
            argv.push_back("--goto");
            argv.push_back(line ? fmt::format("{}:{}", file->string(), *line) : file->string());
        }
    } else {
        // The desktop's default application: xdg-open's own failure comes later, worded as the IDE's.
        const std::string target = file ? file->string() : project.string();
        ZEREL_TRY(spawn_program({"xdg-open", target},
                                report_failed_open(target, "Open in IDE: ",
                                                   ". Set ZEREL_IDE to your editor's command.")));
        return {};
    }
    // No exit callback is given here, so once the IDE has started, a failing exit goes unreported,
    // unlike on the xdg-open route.
    ZEREL_TRY(spawn_program(argv));
    return {};
}

Result<uint32_t> SystemDesktopHost::spawn_editor(const fs::path& project, bool headless) {
    fs::path program = ZEREL_TRY(editor_executable_path());
    std::vector<std::string> argv = {program.string(), "--project", project.string()};
    if (headless) argv.push_back("--headless");
    pid_t pid = ZEREL_TRY(spawn_program(argv));
    return static_cast<uint32_t>(pid);
}

CommandHosts& command_hosts(EditorApp& app) {
    if (!app.command_hosts) {
        app.command_hosts = std::make_shared<CommandHosts>();
        // One mailbox: play entry and exit open and close its sessions.
        app.command_hosts->gameplay_input = app.gameplay_input;
    }
    return *app.command_hosts;
}

const CommandHosts* find_command_hosts(const EditorApp& app) { return app.command_hosts.get(); }

std::optional<fs::path> take_project_switch(EditorApp& app) {
    // Hosts that were never created can't hold an armed switch, so asking doesn't create them.
    if (!app.command_hosts) return std::nullopt;
    std::optional<fs::path> folder = std::exchange(app.command_hosts->pending_project_switch, std::nullopt);
    // The switch was confirmed when it was armed.
    if (folder) app.script_modified = false;
    return folder;
}

void run_project_switch(EditorApp& app) {
    // The request is cleared before the action runs, so opening the project can't trigger the same
    // switch again.
    if (std::optional<fs::path> folder = take_project_switch(app))
        editor::process_document_action(app, {editor::DocumentAction::Kind::OpenProject, *folder, {}, 0});
}

namespace {

// The task in `slot` when it is one of ours and has ended: its outcome.
std::optional<editor::JobOutcome> take_outcome(std::unique_ptr<editor::BackgroundTask>& slot) {
    // The cast gives null both for an empty slot and for a task of another type; either way the
    // slot is left untouched.
    auto* task = dynamic_cast<CommandTask*>(slot.get());
    if (task == nullptr) return std::nullopt;
    std::optional<editor::JobOutcome> outcome = task->poll();
    // The task is destroyed here, so anything else wanted from it must be read before this call.
    if (outcome) slot.reset();
    return outcome;
}

std::string failure_text(const editor::JobOutcome& outcome) {
    // The outcome must hold a JobFailure, since std::get throws otherwise; callers test the
    // alternative first.
    return std::get<editor::JobFailure>(outcome).message;
}

}  // namespace

void poll_command_jobs(EditorApp& app) {
    for (const std::string& failure : command_hosts(app).desktop->take_open_failures())
        app.report_error_owned(failure);
    if (std::optional<editor::JobOutcome> outcome = take_outcome(app.asset_import)) {
        bool ok = std::holds_alternative<JsonValue>(*outcome);
        // The tree is rescanned after a failed import too, not only after a successful one.
        scan_project_tree(app);
        if (ok) {
            app.set_status_message_with_kind(editor::ToastKind::Success, "Import finished");
        } else {
            app.set_status_message("Import failed \u00b7 details in Console");
            app.push_notification(failure_text(*outcome), true);
        }
        // The outcome is moved into the job last, after its failure text has been read. An import
        // with no pending job still shows its messages.
        if (std::optional<uint64_t> job = std::exchange(app.pending_import_job, std::nullopt))
            app.finish_job(*job, std::move(*outcome));
    }
    JsonValue diagnostics = JsonValue(JsonArray());
    // Must precede take_outcome, which destroys a finished task along with its compiler messages.
    if (auto* build = dynamic_cast<CommandTask*>(app.script_build.get())) diagnostics = build->diagnostics();
    if (std::optional<editor::JobOutcome> outcome = take_outcome(app.script_build)) {
        CommandHosts& hosts = command_hosts(app);
        std::optional<uint64_t> job = std::exchange(app.pending_build_job, std::nullopt);
        if (std::holds_alternative<editor::JobFailure>(*outcome)) {
            app.report_error(failure_text(*outcome));
            // Drops a play request that was waiting for this build, so a failed build doesn't
            // leave it armed.
            app.play_after_load = false;
            if (job) {
                app.finish_job(*job, std::move(*outcome));
                app.set_job_field(*job, "diagnostics", std::move(diagnostics));
            }
        } else {
            // The built scripts load next; the worker's load report finishes the job.
            app.push_notification("Scripts built", false);
            // Reloading uses the language stored with the running build. This status tells only
            // whether the request was accepted, not whether the scripts loaded.
            Status reload = hosts.scripts ? hosts.scripts->reload(app.project_root, hosts.building_language)
                                          : Status(Error("Script reloads are not available yet"));
            if (reload.ok()) {
                // The job id moves from the build stage to the reload stage instead of being
                // finished. If the request is refused, no load report will follow, so the other
                // branch finishes the job at once.
                app.pending_reload_job = job;
                app.pipeline.scripts_loading = true;
            } else {
                app.play_after_load = false;
                app.report_error_owned(reload.error().one_line());
                if (job) app.finish_job(*job, editor::JobFailure{reload.error().one_line()});
            }
        }
    }
    poll_export(app);
    sync_play_session(app);
}

void sync_play_session(EditorApp& app) {
    // start_play and stop_play open and close the input sessions themselves.
    CommandHosts& hosts = command_hosts(app);
    if (app.playing)
        hosts.input_session = app.play_epoch;
    else
        hosts.input_session.reset();
}

}  // namespace zerel
