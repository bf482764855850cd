// Play gate and script builds: see play_gate.h.
#include "editor/command/play_gate.h"

#include <fmt/format.h>

#include <thread>

#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/thread/channel.h"
#include "core/utf8.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/command/command_hosts.h"
#include "editor/command/regeneration.h"
#include "script/engine_root.h"
#include "script/new_script.h"

namespace zerel::editor {

namespace {

// 4 shifted left by 20 bits is 4,194,304 bytes, or 4 MiB, the most open_script_in_editor will
// read.
constexpr uint64_t kScriptReadLimit = 4u << 20;

std::string_view language_name(ScriptBackend backend) {
    return backend == ScriptBackend::Rust ? "Rust" : "C#";
}

// The running build: the receiving end of its single-result channel. Dropped
// (the editor closes, the project changes), it stops the build's tool.
class ScriptBuildTask : public BackgroundTask {
public:
    ScriptBuildTask(Receiver<Result<ScriptBuildOutput>> receiver, std::shared_ptr<std::atomic<bool>> cancel)
        : receiver(std::move(receiver)), cancel(std::move(cancel)) {}
    // Runs on every drop, also after poll_script_build has taken the result. The flag is shared
    // because the detached thread may outlive this task. A build function passed in by the caller
    // is not given the flag.
    ~ScriptBuildTask() override { cancel->store(true); }
    Receiver<Result<ScriptBuildOutput>> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The error text is searched for compiler messages. With none found, the text itself becomes the
// status; otherwise each message gets a console line with its source location, and the status
// shows the counts.
void build_failed(EditorApp& app, const Error& error, std::optional<uint64_t> job) {
    // The waiting Play request ends with the failed build.
    app.play_after_load = false;
    std::string text = error.one_line();
    std::vector<BuildMessage> messages = parse_build_messages(text);
    if (messages.empty()) {
        app.set_status_message(text);
        app.push_notification(text, true);
    } else {
        app.push_notification(text, true);
        size_t errors = 0;
        // Whatever is not an error counts as a warning: three messages with two errors read "2
        // errors, 1 warnings".
        for (const BuildMessage& message : messages) errors += message.error ? 1 : 0;
        // Paths are resolved before the messages are moved into the app, so the console lines and
        // the job's diagnostics use the same ones. After the move, messages must not be read.
        resolve_build_message_paths(messages, app.project_root);
        app.build_messages = std::move(messages);
        for (const BuildMessage& message : app.build_messages)
            app.push_notification(format_build_message(message), message.error,
                                  SourceLocation{message.path, message.line});
        app.set_status_message_owned(
            ToastKind::Error,
            fmt::format("Build failed: {} errors, {} warnings · click a console line to jump", errors,
                        app.build_messages.size() - errors));
    }
    if (job) {
        app.finish_job(*job, JobFailure{text});
        app.set_job_field(*job, "diagnostics", build_diagnostics_json(app.build_messages, app.project_root));
    }
}

}  // namespace

std::vector<ScriptBackend> project_script_backends(const EditorApp& app) {
    return script_backends_at(app.project_root);
}

std::optional<ScriptBackend> choose_play_backend(std::optional<ScriptBackend> selected,
                                                 std::optional<ScriptBackend> loaded,
                                                 const std::vector<ScriptBackend>& backends) {
    // An unset backend is never listed, so each candidate needs both a value and a place in the
    // project. With Rust selected, C# loaded and just C# in the project, the answer is C#.
    auto listed = [&](std::optional<ScriptBackend> backend) {
        return backend && std::find(backends.begin(), backends.end(), *backend) != backends.end();
    };
    if (listed(selected)) return selected;
    if (listed(loaded)) return loaded;
    if (!backends.empty()) return backends.front();
    return std::nullopt;
}

ScriptBackend session_script_backend(const EditorApp& app) {
    return app.loaded_script_backend.value_or(app.frame_settings.script_backend);
}

std::optional<ScriptBackend> active_script_backend(const EditorApp& app) {
    return choose_play_backend(app.selected_script_backend, session_script_backend(app),
                               project_script_backends(app));
}

// Stopping is tried first, so builds and loads cannot keep a running game from being stopped. A
// project without scripts enters play at once; one with scripts gets a build first.
void toggle_play(EditorApp& app) {
    if (app.playing) {
        app.stop_play();
        return;
    }
    if (app.script_build) {
        app.report_error("Wait for the script build to finish.");
        return;
    }
    if (app.pipeline.scripts_loading) {
        app.report_error("Wait for gameplay scripts to finish loading.");
        return;
    }
    std::optional<ScriptBackend> backend = active_script_backend(app);
    if (!backend) {
        app.start_play();
        return;
    }
    // Set before the build starts, because poll_script_build reads it when the result arrives and
    // a refused start clears it.
    app.play_after_load = true;
    start_script_build(app, *backend);
    // start_script_build returns nothing, so the presence of a task is what shows that the build
    // began. Its refusals have already been reported.
    if (!app.script_build) {
        app.play_after_load = false;
        return;
    }
    // A job that is already waiting is kept instead of replaced. poll_script_build takes it over
    // when the build ends.
    if (!app.pending_build_job) app.pending_build_job = app.start_job("build");
}

void save_open_script(EditorApp& app) {
    if (!app.script_path) return;
    std::filesystem::path path = *app.script_path;
    // The file may have been opened from a compiler's line, or its folder replaced by a link since.
    Status written = check_inside_project(app.project_root, path);
    if (written) written = write_file_atomically(path, app.script_text, TempName{".zerel-script-"});
    if (!written) {
        app.report_error_owned(fmt::format("Saving script: {}", written.error().one_line()));
        return;
    }
    // Cleared after a successful write alone. The function returns nothing, so
    // request_script_build and try_start_script_build read this flag to learn whether the save
    // worked.
    app.script_modified = false;
    app.push_notification("Script source saved.", false);
    app.set_status_message_owned(ToastKind::Success,
                                 fmt::format("Saved script {}", path.filename().string()));
}

void open_script_in_editor(EditorApp& app, const std::filesystem::path& path, std::optional<uint64_t> line) {
    // With unsaved edits in another file, the request is stored together with its line, and the
    // open script stays as it is.
    if (app.script_modified && app.script_path && !same_path(std::filesystem::path(*app.script_path), path)) {
        app.project_panel.pending_script_switch = PendingScriptSwitch{path, line};
        return;
    }
    // The text is read into a local and checked there, so a file that is too large, unreadable or
    // unfit for the field leaves the editor's current script in place.
    Result<std::string> text = read_file_limited(path, kScriptReadLimit);
    if (!text.ok()) return app.report_error_owned("Opening script: " + text.error().one_line());
    // The text field would replace what is not UTF-8 and end the text at a NUL, and a save would then
    // write that over the file.
    if (!is_valid_utf8(*text))
        return app.report_error_owned(fmt::format("Opening script: {} is not valid UTF-8", path.string()));
    if (text->find('\0') != std::string::npos)
        return app.report_error_owned(fmt::format("Opening script: {} contains a NUL character", path.string()));
    app.script_text = std::move(text).value();
    app.script_path = path.string();
    app.script_modified = false;
    app.bottom_tab = kScriptEditorTab;
    app.project_panel.script_cursor_line = 1;
    app.project_panel.script_jump_line = std::max<uint64_t>(line.value_or(1), 1);
}

void request_script_build(EditorApp& app, ScriptBackend backend) {
    if (app.script_modified) save_open_script(app);
    // The flag still being set means the save failed and has reported itself. Without a command
    // runner installed there is nothing to run either.
    if (app.script_modified || !app.run_named_command) return;
    JsonMap arguments;
    arguments.insert_or_assign("language", backend == ScriptBackend::Rust ? "rust" : "csharp");
    app.run_named_command(app, "script.build", JsonValue(std::move(arguments)));
}

// Refusals come first, before anything is saved or changed. At most one build exists at a time,
// and app.script_build being set is what marks it.
Status try_start_script_build(EditorApp& app, ScriptBackend backend, ScriptBuildFunction build) {
    if (app.playing) return Error("Stop play mode first");
    if (app.script_build) return Error("Wait for the script build to finish.");
    if (app.pipeline.scripts_loading) return Error("Wait for gameplay scripts to finish loading.");
    // The unsaved script is saved first; a failed save has reported itself.
    if (app.script_modified) save_open_script(app);
    if (app.script_modified) return Error("The open script could not be saved");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    if (!build) {
        // An installed script host (tests' fakes) builds instead of the compilers.
        if (CommandHosts* hosts = app.command_hosts.get(); hosts && hosts->scripts) {
            // If the host refuses, the function returns here with no task and no language
            // recorded. A host's task is not a ScriptBuildTask, so poll_script_build passes over
            // it.
            std::unique_ptr<CommandTask> task = ZEREL_TRY(hosts->scripts->build(app.project_root, backend));
            hosts->building_language = backend;
            app.script_build = std::move(task);
            app.push_notification(
                fmt::format("Building {} scripts on a background thread…", language_name(backend)), false);
            return {};
        }
        // The folders are copied into the function and the engine root is found before the thread
        // starts, so the build thread does not reach into the app.
        build = [engine_root = find_engine_root(), root = app.project_root, cancel](ScriptBackend language) {
            return language == ScriptBackend::Rust ? build_rust_gameplay(root, cancel)
                                                   : build_csharp_gameplay(engine_root, root, cancel);
        };
    }
    auto [sender, receiver] = make_unbounded_channel<Result<ScriptBuildOutput>>();
    // The task takes the receiving end before the thread starts, so the result has a place to
    // arrive however quickly the build ends.
    app.script_build = std::make_unique<ScriptBuildTask>(std::move(receiver), cancel);
    try {
        // The thread owns the sender and is detached, so dropping the task does not wait for it.
        // If the sender goes away without a result, the poll sees a disconnected channel.
        std::thread([sender = std::move(sender), build = std::move(build), backend]() mutable {
            (void)sender.send(build(backend));
        }).detach();
    } catch (const std::system_error& error) {
        // Without this reset the task would stay behind, and each later build would be told to
        // wait for one that never ran.
        app.script_build.reset();
        return make_error("Could not start the script build: {}", error.what());
    }
    app.push_notification(fmt::format("Building {} scripts on a background thread…", language_name(backend)),
                          false);
    return {};
}

void start_script_build(EditorApp& app, ScriptBackend backend, ScriptBuildFunction build) {
    // A build that is already running or loading is no failure here.
    if (app.script_build || app.pipeline.scripts_loading || app.playing) return;
    Status started = try_start_script_build(app, backend, std::move(build));
    if (!started.ok()) {
        app.play_after_load = false;
        // A script still marked modified at this point means its save failed, and save_open_script
        // has reported that. Reporting again would show the same failure twice.
        if (!app.script_modified) app.report_error_owned(started.error().one_line());
    }
}

void poll_script_build(EditorApp& app) {
    auto* task = dynamic_cast<ScriptBuildTask*>(app.script_build.get());
    // The cast gives null both when no build runs and when the task belongs to a script host;
    // either way there is nothing to take here.
    if (!task) return;
    Received<Result<ScriptBuildOutput>> received = task->receiver.try_receive();
    // Empty means the build is still running. The other error, a closed channel, goes on and is
    // handled as a failed build.
    if (!received && received.error() == ReceiveError::Empty) return;
    // The result is already held in received, so the task can go. Clearing it here, ahead of the
    // failure branches, leaves room for the next build whatever the outcome.
    app.script_build.reset();
    // The scan also runs for failed builds.
    scan_project_tree(app);
    // Taking the job out keeps a later build from finishing or marking a job that belongs to this
    // one.
    std::optional<uint64_t> job = std::exchange(app.pending_build_job, std::nullopt);
    if (!received) {
        build_failed(app, Error("Build worker disconnected"), job);
        return;
    }
    if (!*received) {
        build_failed(app, received->error(), job);
        return;
    }
    // The first dereference opens the channel's answer and the second the build's result; both
    // were checked above.
    ScriptBuildOutput output = std::move(**received);
    // A successful build does not finish the job. It is passed on to the reload, so it stays open
    // while the scripts load.
    if (job) app.pending_reload_job = job;
    app.build_messages.clear();
    // Generators are regenerated after Rust builds alone. An error from them is noted on the job
    // and does not stop the load.
    if (output.backend == ScriptBackend::Rust) {
        if (std::optional<std::string> error = regenerate_generators(app, !app.play_after_load, job);
            error && job)
            app.set_job_field(*job, "generator_error", JsonValue(*error));
    }
    app.push_notification(
        fmt::format("Loading {} scripts on the preparation thread…", language_name(output.backend)), false);
    // From here until the flag is cleared, toggle_play and try_start_script_build refuse, so
    // neither play nor a second build can begin in the middle of a load.
    app.pipeline.scripts_loading = true;
    if (app.pipeline.worker) {
        PipelineCommand command;
        command.kind = PipelineCommand::Kind::LoadGameplay;
        // The output is moved into the command, so its backend has to be read for the notification
        // before this.
        command.build = std::move(output);
        app.pipeline.worker->send(std::move(command));
    }
}

}  // namespace zerel::editor
