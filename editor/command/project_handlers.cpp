// The job and scaffolding handlers of the project table: asset imports,
// script builds and reloads, new scripts and generators, and export's checks.
#include "editor/command/project_handlers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/lib/import_asset.h"
#include "core/os_error.h"
#include "core/scene/project_manifest.h"
#include "core/scene/project_paths.h"
#include "core/scene/unicode_text.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/play_gate.h"
#include "editor/command/scene_commit.h"
#include "editor/export/export_task.h"
#include "procgen/project/project_scaffolding.h"
#include "script/engine_root.h"
#include "script/new_script.h"
#include "script/script_build.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Checks requests for imports, script builds, reloads and exports, starts the work, and answers
// with a job ID while it runs; new scripts and generators are written before the answer is given.
// A job handler first refuses what the editor's state or the arguments rule out, then starts the
// task, and only then calls start_job and stores the ID in the matching pending field of
// EditorApp. That order matters: a failed check or start returns early and leaves no job that
// would never finish. The handlers share EditorApp, where the running tasks, the play state and
// the loading flag decide what the next request may do.
JsonValue running_job(uint64_t id) {
    JsonMap answer;
    answer.insert_or_assign("job_id", id);
    answer.insert_or_assign("status", "running");
    return JsonValue(std::move(answer));
}

// Used in messages and also as the `language` value script.create answers with, so a request for
// "csharp" comes back as "C#".
std::string_view language_label(ScriptBackend language) {
    return language == ScriptBackend::Rust ? "Rust" : "C#";
}

// An explicit language wins over the project's. The result is empty only when none was given and
// the project has no active backend.
std::optional<ScriptBackend> chosen_language(EditorApp& app, const JsonValue& arguments) {
    if (std::optional<std::string> text = argument_text(arguments, "language"))
        return *text == "rust" ? ScriptBackend::Rust : ScriptBackend::Csharp;
    return editor::active_script_backend(app);
}

// Follows links, unlike the import check below. The error_code overload turns a missing or
// unreadable path into false instead of an exception.
bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::status(path, error).type() == fs::file_type::regular;
}

// The gameplay an earlier build left for `backend`, as a load request.
Result<ScriptBuildOutput> built_gameplay(const fs::path& root, ScriptBackend backend) {
    // Only checks that the files are there; nothing is loaded or compiled. Rust needs a single
    // library, C# needs two files.
    ScriptBuildOutput built;
    built.backend = backend;
    if (backend == ScriptBackend::Rust) {
        built.library = native_gameplay_library_path(root);
        if (!regular_file(built.library)) return Error("Build Rust scripts first");
        return built;
    }
    built.bridge_assembly = root / ".zerel" / "managed" / "ZEREL.Managed.dll";
    // The assembly's path comes from the manifest, so it follows the project's settings, while the
    // bridge has a fixed place under .zerel.
    built.library = load_or_infer_project(root).manifest.scripts_assembly_path(root);
    // Either file missing counts as not built, because the bridge and the scripts assembly are
    // handed over together.
    if (!regular_file(built.bridge_assembly) || !regular_file(built.library))
        return Error("Build C# scripts first");
    return built;
}

// A source the import may read: an existing regular file, not a link, outside the kernel's own
// file systems (their files stat as regular), whose first byte can be read.
Status check_import_source(const fs::path& source) {
    // Checks go from cheap to costly: the type by path first, then the kernel file systems, and
    // only then an open and a one-byte read.
    std::error_code error;
    // symlink_status looks at the link itself, so a link has type symlink and fails the
    // regular-file test below, even when its target is a good file.
    const fs::file_status status = fs::symlink_status(source, error);
    // A pipe, socket or device exists: it is refused for what it is, as the importer does.
    if (fs::is_other(status)) ZEREL_TRY(check_regular_source(source, status));
    if (fs::is_directory(status)) return make_error("{} is a folder, not a file to import", source.string());
    // A missing path and a link both end here and share this message.
    if (status.type() != fs::file_type::regular) return Error("An import source does not exist");
    ZEREL_TRY(check_kernel_file(source));
    // The path can change between the check above and this open. O_NOFOLLOW makes the open fail on
    // a final link, O_NONBLOCK keeps a pipe from hanging the UI thread, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_os_error().context(fmt::format("{} cannot be read", source.string()));
    struct stat info {};
    char byte = 0;
    // Starts as success and is overwritten by the first failing check. The branches assign instead
    // of returning so that the close below runs on each path, and errno is read before close can
    // change it.
    Status readable;
    // Asks the open descriptor, not the path, so the answer is about the very file that was
    // opened.
    if (::fstat(fd, &info) != 0) {
        readable = last_os_error();
    } else if (!S_ISREG(info.st_mode)) {
        readable = make_error("{} is not a regular file", source.string());
    } else if (::pread(fd, &byte, 1, 0) < 0) {
        readable = last_os_error().context(fmt::format("{} cannot be read", source.string()));
    }
    ::close(fd);
    return readable;
}

// The common gate of build and reload. Both replace loaded gameplay code, so neither may start
// during play or while other script work is pending.
Status check_script_work(const EditorApp& app) {
    // The built scripts load on the simulation thread.
    ZEREL_TRY(app.gameplay_returns("load scripts again"));
    if (app.script_build || app.playing || app.pipeline.scripts_loading)
        return Error("Stop play and wait for pending script work");
    // Unsaved text exists only in the editor, while a build compiles the files on disk and would
    // miss it.
    if (app.script_modified) return Error("Save or discard unsaved script edits first");
    return {};
}

}  // namespace

// ---- asset.import ------------------------------------------------------------------------

Result<JsonValue> asset_import_handler(EditorApp& app, const JsonValue& arguments) {
    // Comes before the sources are looked at, because a finished import places models in the scene
    // and so counts as a scene edit.
    ZEREL_TRY(check_scene_edit(app, arguments));
    std::vector<fs::path> sources;
    if (const JsonValue* paths = argument(arguments, "paths");
        paths && paths->kind() == JsonValue::Kind::kArray) {
        for (const JsonValue& path : paths->as_array())
            if (path.kind() == JsonValue::Kind::kString) sources.emplace_back(path.as_string());
    }
    // Covers a missing `paths`, a value that is not an array, and an array without strings.
    if (sources.empty()) return Error("An import source does not exist");
    // The whole list is checked before anything starts: with three paths and a folder as the
    // second, nothing is imported.
    for (const fs::path& source : sources) ZEREL_TRY(check_import_source(source));
    CommandHosts& hosts = command_hosts(app);
    if (!hosts.imports) return Error("Asset import is not available yet");
    // `sources` is moved into the task and must not be used after this.
    std::unique_ptr<CommandTask> task = ZEREL_TRY(hosts.imports->start(std::move(sources), app.project_root));
    uint64_t id = app.start_job("import");
    app.pending_import_job = id;
    app.asset_import = std::move(task);
    app.push_notification("Importing assets\u2026", false);
    return running_job(id);
}

// ---- script.build, script.reload, script.create, generator.new -------------------------------------

Result<JsonValue> script_build_handler(EditorApp& app, const JsonValue& arguments) {
    ZEREL_TRY(check_script_work(app));
    std::optional<ScriptBackend> language = chosen_language(app, arguments);
    if (!language) return Error("This project has no gameplay script backend");
    // The same build the Play gate runs: the script host's, else the compilers.
    ZEREL_TRY(editor::try_start_script_build(app, *language));
    // Reached only once the build has started, so a refused start leaves no job behind.
    uint64_t id = app.start_job("build");
    app.pending_build_job = id;
    return running_job(id);
}

Result<JsonValue> script_reload_handler(EditorApp& app, const JsonValue&) {
    ZEREL_TRY(check_script_work(app));
    // Falls back to the session's backend where script.build would refuse, so a value is always at
    // hand here.
    const ScriptBackend backend =
        editor::active_script_backend(app).value_or(editor::session_script_backend(app));
    // Runs on both paths below. With a script host the result serves only as the check that a
    // build exists; the worker path also sends it on.
    ScriptBuildOutput built = ZEREL_TRY(built_gameplay(app.project_root, backend));
    CommandHosts& hosts = command_hosts(app);
    if (hosts.scripts) {
        ZEREL_TRY(hosts.scripts->reload(app.project_root, backend));
    } else {
        if (!app.pipeline.worker) return Error("Script reloads need the frame-preparation worker");
        editor::PipelineCommand command;
        command.kind = editor::PipelineCommand::Kind::LoadGameplay;
        command.build = std::move(built);
        command.load_label = fmt::format("Reload existing {} gameplay", language_label(backend));
        // The worker receives the load request and this handler does not wait for it; the outcome
        // belongs to the job.
        app.pipeline.worker->send(std::move(command));
    }
    uint64_t id = app.start_job("reload");
    app.pending_reload_job = id;
    // Makes check_script_work refuse another build or reload until the flag is cleared.
    app.pipeline.scripts_loading = true;
    return running_job(id);
}

Result<JsonValue> script_create_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode first");
    std::optional<ScriptBackend> language = chosen_language(app, arguments);
    if (!language) return Error("This project has no gameplay script backend");
    // Spaces around the name are dropped before it is used: "  Player " becomes "Player".
    std::string name(trim_unicode_whitespace(argument_text_or_empty(arguments, "name")));
    CreatedScript created = ZEREL_TRY(create_gameplay_script(app.project_root, *language, name));
    app.push_notification(fmt::format("Created {} \u00b7 attach it as \"{}\"; build {} scripts to use it",
                                      display_project_path(app.project_root, created.path), created.key,
                                      language_label(*language)),
                          false);
    // A note does not mean failure: the script exists by now. It is shown to the person here and
    // returned to the caller below.
    if (created.note) {
        app.set_status_message(*created.note);
        app.push_notification(*created.note, true);
    }
    editor::scan_project_tree(app);
    // The new script is looked for at the next use; the inspector's model caches start afresh.
    app.script_names.clear();
    // These describe the name list just cleared, so they go with it; otherwise they would vouch
    // for an empty list.
    app.script_names_at.reset();
    app.script_names_backend.reset();
    app.inspector.reset();
    JsonMap answer;
    // Empty when the path cannot be given relative to the project; the answer then holds null for
    // `path`.
    std::optional<std::string> relative = editor::project_relative_path(app.project_root, created.path);
    answer.insert_or_assign("language", std::string(language_label(*language)));
    answer.insert_or_assign("note", created.note ? JsonValue(*created.note) : JsonValue());
    answer.insert_or_assign("path", relative ? JsonValue(*relative) : JsonValue());
    answer.insert_or_assign("script", created.key);
    return JsonValue(std::move(answer));
}

Result<JsonValue> generator_new_handler(EditorApp& app, const JsonValue& arguments) {
    // Adding a generator edits lib.rs and Cargo.toml, which a running build could be reading.
    if (app.playing || app.script_build)
        return Error("Stop play and wait for script builds before adding a generator");
    // Unlike a script name this one is not trimmed; it goes unchanged into the file creation and
    // the op name.
    std::string name = argument_text_or_empty(arguments, "name");
    fs::path path = ZEREL_TRY(create_project_generator(app.project_root, name));
    // Listed (and offered, unbuilt, in the Create menu) before the next build.
    app.declared_project_generators = scan_project_generator_sources(app.project_root);
    editor::scan_project_tree(app);
    app.push_notification(
        fmt::format("Created {}; build the Rust scripts to use project.{}", path.string(), name), false);
    JsonMap answer;
    answer.insert_or_assign(
        "next",
        "Build with zerel_script_build {\"language\":\"rust\"}; the op appears in zerel_generator_list "
        "once the job succeeds");
    answer.insert_or_assign("op", "project." + name);
    answer.insert_or_assign("path", display_project_path(app.project_root, path));
    return JsonValue(std::move(answer));
}

// ---- export --------------------------------------------------------------------------------

namespace {

// Compares whole path components, not characters: /work/game contains /work/game/Builds, but not
// /work/game2, because "game" and "game2" differ. A folder also counts as inside itself. Both
// paths should be canonical, since ".." and links are not resolved here.
bool is_inside(const fs::path& folder, const fs::path& path) {
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

// The output folder must be missing, empty, or hold an earlier export's
// zerel-game.json, and must never contain the project; canonical paths are
// compared, so a link cannot get around it.
Status check_export_output(const fs::path& project_root, const fs::path& output) {
    std::error_code error;
    fs::path project = fs::canonical(project_root, error);
    if (error) return Error(error.message());
    // weakly_canonical accepts a path whose last parts do not exist yet, as is normal for a new
    // output folder; the project itself must exist.
    fs::path target = fs::weakly_canonical(output, error);
    if (error) return Error(error.message());
    // Only one direction is refused. For a project at /work/game, the outputs /work and /work/game
    // fail, while /work/game/Builds/x passes, which the default folder relies on.
    if (is_inside(target, project)) return Error("The output folder must not contain the project");
    if (!fs::exists(target, error)) return {};
    if (!fs::is_directory(target, error)) return make_error("{} is not a folder", output.string());
    if (fs::is_empty(target, error)) return {};
    // The marker file is what tells an earlier export from a folder with someone's own files, and
    // lets an export be repeated into the same place.
    if (fs::is_regular_file(target / "zerel-game.json", error)) return {};
    return make_error("{} is not empty and holds no earlier export", output.string());
}

}  // namespace

Result<JsonValue> export_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode before exporting");
    if (arguments.kind() == JsonValue::Kind::kObject) {
        // Each key is checked before any value is used. expected_revision is let through because
        // it is no export option, and null passes for the others.
        for (const auto& [key, value] : arguments.as_object()) {
            if (key == "expected_revision") continue;
            if (key != "target" && key != "name" && key != "output" && key != "scene")
                return make_error("unknown key {}", key).context("Arguments do not fit the command");
            if (!value.is_null() && value.kind() != JsonValue::Kind::kString)
                return make_error("{} must be a string", key).context("Arguments do not fit the command");
        }
    }
    std::string target = "linux-x64";
    if (std::optional<std::string> given = argument_text(arguments, "target")) {
        // The id then used is the one from the target's own record, not the caller's text.
        if (!export_target_by_id(*given).ok()) return Error("Unknown export target");
        target = std::string(export_target_by_id(*given).value().id);
    }
    std::optional<std::string> output = argument_text(arguments, "output");
    // A relative path would depend on the directory the editor was started from.
    if (output && !fs::path(*output).is_absolute()) return Error("output must be an absolute folder");
    if (output) ZEREL_TRY(check_path_text(*output));
    if (std::optional<std::string> scene = argument_text(arguments, "scene")) {
        fs::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, *scene));
        std::error_code error;
        // Checked before the job exists, so a wrong scene fails at once. A link is refused because
        // symlink_status does not follow it.
        if (fs::symlink_status(resolved, error).type() != fs::file_type::regular)
            return make_error("{} does not exist", *scene);
    }
    if (app.export_job) return Error("An export is already running");
    std::string name = argument_text_or_empty(arguments, "name");
    // Trimming only decides whether the name is blank; a name with other characters keeps its
    // outer spaces.
    if (trim_unicode_whitespace(name).empty()) name = load_or_infer_project(app.project_root).manifest.name;
    fs::path folder =
        output ? fs::path(*output)
               : app.project_root / "Builds" / fmt::format("{}-{}", sanitize_file_name(name), target);
    // The default folder is checked too. With name Maze and target linux-arm64 that is
    // Builds/Maze-linux-arm64, refused if it holds files but no export marker.
    ZEREL_TRY(check_export_output(app.project_root, folder));
    ExportOptions options = default_export_options(app.project_root, ZEREL_TRY(export_target_by_id(target)));
    options.output = folder;
    options.name = name;
    // The game runs the backend the dialog shows and Play runs.
    if (project_script_backend(app.project_root)) options.scripts = editor::active_script_backend(app);
    // Without a scene the open one is the game's start scene, as the Export game dialog shows; an
    // open scene outside the project leaves the manifest's start scene.
    if (std::optional<std::string> scene = argument_text(arguments, "scene"))
        options.scene = fs::path(*scene);
    else if (std::optional<std::string> open =
                 editor::project_relative_path(app.project_root, app.scene_path))
        options.scene = fs::path(*open);
    // The link /proc/self/exe leads to the running editor's own binary. If it cannot be resolved
    // the path stays empty and the handler goes on.
    std::error_code self_error;
    options.host_player = fs::canonical("/proc/self/exe", self_error);
    std::unique_ptr<ExportTask> task = ZEREL_TRY(ExportTask::start(std::move(options)));
    const uint64_t id = app.start_job("export");
    app.export_job = std::move(task);
    app.pending_export_job = id;
    // The log and result of the previous export are dropped so they are not taken for this one's.
    app.export_log.clear();
    app.export_result.reset();
    app.export_target = export_target_by_id(target).value_or(app.export_target);
    app.export_name = name;
    app.export_output = folder.string();
    JsonValue answer = running_job(id);
    // The note is null when nothing is unsaved, so the key is present either way.
    answer.as_object().insert_or_assign("dirty_scene_note",
                                        has_unsaved_changes(app)
                                            ? JsonValue("The saved scene file is exported, not unsaved edits")
                                            : JsonValue());
    answer.as_object().insert_or_assign("output", folder.string());
    return answer;
}

}  // namespace zerel
