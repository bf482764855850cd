// Script reloads, new scripts and generators, export's checks, new projects
// and effect previews through the command layer.
#include "core/scene/project_manifest.h"
#include "editor/tests/cmd_scene_support.h"

#include <thread>

#include "editor/export/export_task.h"
#include "script/engine_root.h"
#include "tests/eventually.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

using ScriptsTest = CommandFixture;

// script.reload answers with a running job at once. The job ends when the worker's event is
// polled, and the event's text becomes the log in its result.
TEST_F(ScriptsTest, ReloadIsAJobTheWorkerFinishes) {
    app->frame_settings.script_backend = ScriptBackend::Csharp;
    // The bridge and the game assembly are the two files a C# build leaves behind; their contents
    // do not matter here.
    write_text(project / ".zerel" / "managed" / "ZEREL.Managed.dll", "bridge");
    write_text(load_or_infer_project(project).manifest.scripts_assembly_path(project), "game");
    JsonValue started = ok("script.reload");
    const uint64_t id = at(started, "job_id").as_unsigned();
    EXPECT_EQ(scripts->reloads, 1);
    EXPECT_TRUE(app->pipeline.scripts_loading);
    // The first load has not been reported yet, so another reload is refused.
    EXPECT_EQ(message_of(run("script.reload")), "Stop play and wait for pending script work");
    host.worker->send_event(
        editor::WorkerEvent{editor::WorkerEvent::Kind::ReloadSucceeded, "loaded 2 scripts", 0});
    app->poll_worker_events();
    EXPECT_EQ(
        compact(ok("job.get", fmt::format(R"({{"job_id": {}}})", id))),
        fmt::format(
            R"({{"id":{},"kind":"reload","result":{{"log":"loaded 2 scripts"}},"status":"succeeded"}})", id));
}

// Without a script host the worker is asked to load what the last build left.
TEST_F(ScriptsTest, ReloadNeedsAnEarlierBuild) {
    // With the fake host gone, script.reload has to look for the built files itself and send the
    // load command to the worker.
    command_hosts(*app).scripts.reset();
    const fs::path library = native_gameplay_library_path(project);
    const fs::path bridge = project / ".zerel" / "managed" / "ZEREL.Managed.dll";
    const fs::path assembly = load_or_infer_project(project).manifest.scripts_assembly_path(project);
    // Rust needs its library alone, while C# needs both the bridge and the assembly. Files left by
    // the other backend do not count, as the second row and the third C# row show.
    const struct {
        ScriptBackend backend;
        std::vector<fs::path> built;
        std::string error;  // empty: the load request is sent
    } cases[] = {
        {ScriptBackend::Rust, {}, "Build Rust scripts first"},
        {ScriptBackend::Rust, {bridge, assembly}, "Build Rust scripts first"},
        {ScriptBackend::Rust, {library}, ""},
        {ScriptBackend::Csharp, {bridge}, "Build C# scripts first"},
        {ScriptBackend::Csharp, {assembly}, "Build C# scripts first"},
        {ScriptBackend::Csharp, {library}, "Build C# scripts first"},
        {ScriptBackend::Csharp, {bridge, assembly}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.backend == ScriptBackend::Rust ? "Rust" : "C#", c.built.size()));
        // The rows share one project, so files from the row before are removed first; fs::remove
        // does not fail on a file that is not there.
        for (const fs::path& file : {library, bridge, assembly}) fs::remove(file);
        for (const fs::path& file : c.built) write_text(file, "built");
        app->frame_settings.script_backend = c.backend;
        // Drops commands queued earlier, so that sent holds just what this reload sends.
        host.worker->take_commands();
        Result<JsonValue> answer = run("script.reload");
        std::vector<editor::PipelineCommand> sent = host.worker->take_commands();
        if (!c.error.empty()) {
            EXPECT_EQ(message_of(answer), c.error);
            // A refused reload sends nothing and leaves the loading flag clear; were it set, the
            // next row would be refused as pending work.
            EXPECT_TRUE(sent.empty());
            EXPECT_FALSE(app->pipeline.scripts_loading);
            continue;
        }
        ASSERT_TRUE(answer.ok()) << message_of(answer);
        // Ends the test before sent[0] is read from an empty list.
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(sent[0].build);
        EXPECT_EQ(sent[0].kind, editor::PipelineCommand::Kind::LoadGameplay);
        // For C# the library field carries the game assembly; the bridge is required to exist but
        // is not the file named here.
        EXPECT_EQ(sent[0].build->library, c.backend == ScriptBackend::Rust ? library : assembly);
        EXPECT_EQ(sent[0].build->backend, c.backend);
        EXPECT_EQ(sent[0].load_label, c.backend == ScriptBackend::Rust ? "Reload existing Rust gameplay"
                                                                       : "Reload existing C# gameplay");
        // Reports the load as finished, which clears scripts_loading for the next row.
        host.worker->send_event(editor::WorkerEvent{editor::WorkerEvent::Kind::ReloadSucceeded, "loaded", 0});
        app->poll_worker_events();
        EXPECT_FALSE(app->pipeline.scripts_loading);
    }
}

// Each refusal is reached in a project without scripts, so the messages also show which check
// comes first.
TEST_F(ScriptsTest, CreateScriptAndGenerator) {
    EXPECT_EQ(message_of(run("script.create", R"({"name": "Spinner"})")),
              "This project has no gameplay script backend");
    EXPECT_EQ(message_of(run("generator.new", R"({"name": "town"})")),
              "This project has no RustScripts crate; create a Rust project first");
    // The name is checked before the crate: "Town" gets the naming message although the crate is
    // missing too.
    EXPECT_EQ(message_of(run("generator.new", R"({"name": "Town"})")),
              "Generator names are lowercase identifiers such as town or forest_edge");
    app->start_play();
    // This same call was refused for the missing crate above. In Play it gets the Play message, so
    // that check comes earlier; the script.create call below shows the same order.
    EXPECT_EQ(message_of(run("generator.new", R"({"name": "town"})")),
              "Stop play and wait for script builds before adding a generator");
    EXPECT_EQ(message_of(run("script.create", R"({"name": "Spinner"})")), "Stop play mode first");
}

// Covers the arguments refused before a job exists, then one export from start to end, and at last
// the link and Play cases.
TEST_F(ScriptsTest, ExportChecksItsArguments) {
    // A scene has to be a file, so the folder Scenes counts as not existing. The output may lie
    // inside the project but must not hold it, which is why folder.path(), the parent, is refused;
    // a folder with other contents is refused as well.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {R"({"output": "Builds/x"})", "output must be an absolute folder"},
        {R"({"scene": "Scenes/missing.zerel"})", "Scenes/missing.zerel does not exist"},
        {R"({"scene": "Scenes"})", "Scenes does not exist"},
        {R"({"scene": "../x.zerel"})", "Path must be relative to the project without traversal"},
        {fmt::format(R"({{"output": "{}"}})", folder.path().string()),
         "The output folder must not contain the project"},
        {fmt::format(R"({{"output": "{}"}})", (project / "Scenes").string()),
         (project / "Scenes").string() + " is not empty and holds no earlier export"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(run("export", c.arguments)), c.message) << c.arguments;
    EXPECT_TRUE(app->job_log.jobs.empty());
    // Leaves an unsaved edit in the open scene, which is what brings the note into the answer
    // below.
    ok("scene.update", R"({"patch": {"exposure": 2}})");
    JsonValue started = ok("export");
    // With no output given, the export goes into the project's own Builds folder.
    EXPECT_EQ(at(started, "output"), JsonValue((project / "Builds" / "project-linux-x64").string()));
    EXPECT_EQ(at(started, "dirty_scene_note"),
              JsonValue("The saved scene file is exported, not unsaved edits"));
    // The job runs on its own thread; until the editor has seen it end, a
    // second export is refused.
    EXPECT_EQ(message_of(run("export")), "An export is already running");
    JsonValue job;
    // poll_export has to run in the loop, since it is what lets the editor notice that the job
    // ended. Success and failure both end the wait; this test is about the job coming to an end,
    // not about what was exported.
    EXPECT_TRUE(eventually(
        [&] {
            poll_export(*app);
            job = ok("job.get", fmt::format(R"({{"job_id": {}}})", at(started, "job_id").as_unsigned()));
            return at(job, "status") == JsonValue("succeeded") || at(job, "status") == JsonValue("failed");
        },
        "the export job to end", std::chrono::milliseconds(100)));
    EXPECT_NE(at(job, "status"), JsonValue("running"));
    // The log and the result are there whichever way the job ended.
    EXPECT_FALSE(app->export_log.empty());
    EXPECT_TRUE(app->export_result.has_value());
    // A link to a folder that holds the project is seen through.
    fs::create_symlink(folder.path(), project / "Builds-link");
    // The link lies inside the project but leads to the folder above it, so comparing the written
    // paths would not find the problem.
    EXPECT_EQ(
        message_of(run("export", fmt::format(R"({{"output": "{}"}})", (project / "Builds-link").string()))),
        "The output folder must not contain the project");
    app->start_play();
    // A relative output has its own message outside Play; here the Play check comes before it.
    EXPECT_EQ(message_of(run("export", R"({"output": "relative"})")), "Stop play mode before exporting");
}

// Tries the three ways to treat a new project: just create it, open it in this window, or open it
// in a new process.
TEST_F(ScriptsTest, NewProjectIsCreatedAndOpenedAsAsked) {
    // Games does not exist yet, so the command has to make the parent folder too.
    const fs::path target = folder.path() / "Games" / "New";
    JsonValue created =
        ok("project.new", fmt::format(R"({{"path": "{}", "template": "empty"}})", target.string()));
    EXPECT_EQ(at(created, "status"), JsonValue("created"));
    // The answer gives the resolved path, so the expected one goes through canonical as well.
    EXPECT_EQ(at(created, "project"), JsonValue(fs::canonical(target).string()));
    EXPECT_EQ(at(created, "start_scene"), JsonValue("Scenes/main.zerel"));
    EXPECT_TRUE(fs::exists(target / "zerel-project.json"));
    // The folder now holds the project made above, and creating another in it is refused.
    EXPECT_EQ(message_of(run("project.new", fmt::format(R"({{"path": "{}"}})", target.string()))),
              target.string() + " exists and is not empty");

    const fs::path second = folder.path() / "Second";
    JsonValue switching =
        ok("project.new",
           fmt::format(R"({{"path": "{}", "template": "empty", "open": "reuse_window"}})", second.string()));
    // The new project has been made, but the window still shows the old one: the command just
    // leaves a request behind.
    EXPECT_EQ(at(switching, "status"), JsonValue("switching"));
    // Marks the scripts as edited, to show below that the switch resets the mark.
    app->script_modified = true;
    EXPECT_EQ(app->project_root, project);  // the switch waits for the next UI pass
    run_project_switch(*app);
    EXPECT_EQ(app->project_root, fs::canonical(second));
    EXPECT_FALSE(app->script_modified);
    // The request is used up by the switch, so a later pass does not switch again.
    EXPECT_EQ(take_project_switch(*app), std::nullopt);

    // The new process has to be started headless too when this editor is, which the text after the
    // path in spawned shows.
    app->headless = true;
    const fs::path third = folder.path() / "Third";
    JsonValue spawned =
        ok("project.new",
           fmt::format(R"({{"path": "{}", "template": "empty", "open": "new_process"}})", third.string()));
    // Here status is an object with the process id, where the other two ways answer with a word.
    EXPECT_EQ(compact(at(spawned, "status")), R"({"pid":4242})");
    EXPECT_EQ(desktop->spawned.back(), fs::canonical(third).string() + " headless");
    app->start_play();
    // The Play check comes before the path is looked at.
    EXPECT_EQ(message_of(run("project.new", R"({"path": "/nowhere"})")), "Stop play mode first");
}

// First the refusals, then stops that need no file, and at last the requests that reach the worker
// with their default and given positions.
TEST_F(ScriptsTest, EffectPreview) {
    fs::create_directories(project / "Effects");
    fs::copy_file(fs::path(ZEREL_TEST_DATA) / "default_effect.zerelfx",
                  project / "Effects" / "spark.zerelfx");
    write_text(project / "Effects" / "broken.zerelfx", "{");
    // The extension is matched with its case and needs a name before it. A stop with a bad path is
    // refused as well, so the path rule holds for that control too. Positions may reach 10000000 m
    // from the origin, and -10000001 is one metre too far.
    const struct {
        const char* arguments;
        const char* message;
    } refusals[] = {
        {R"({"path": "Effects/spark.ZERELFX"})", "Effect paths must be project-relative .zerelfx paths"},
        {R"({"path": "Effects/.zerelfx"})", "Effect paths must be project-relative .zerelfx paths"},
        {R"({"path": "/abs/spark.zerelfx"})", "Effect paths must be project-relative .zerelfx paths"},
        {R"({"path": "Effects/spark.ZERELFX", "control": "stop"})",
         "Effect paths must be project-relative .zerelfx paths"},
        {R"({"path": "Effects/spark.zerelfx", "position": [0, 1e300, 0]})",
         "The preview position must be finite and within 10000000 m of the origin"},
        {R"({"path": "Effects/spark.zerelfx", "position": [-10000001, 0, 0]})",
         "The preview position must be finite and within 10000000 m of the origin"},
    };
    for (const auto& r : refusals) EXPECT_EQ(message_of(run("effect.preview", r.arguments)), r.message);
    EXPECT_TRUE(message_of(run("effect.preview", R"({"path": "Effects/broken.zerelfx"})"))
                    .starts_with("Parsing Effects/broken.zerelfx: "));
    EXPECT_TRUE(message_of(run("effect.preview", R"({"path": "Effects/none.zerelfx"})"))
                    .starts_with("Reading Effects/none.zerelfx: "));
    // Pause, unlike stop, reads the effect file, so a missing one is an error.
    EXPECT_TRUE(message_of(run("effect.preview", R"({"path": "Effects/none.zerelfx", "control": "pause"})"))
                    .starts_with("Reading Effects/none.zerelfx: "));
    // A stop reads no file: a missing, broken or folderless one still ends the preview.
    for (const char* path : {"Effects/none.zerelfx", "Effects/broken.zerelfx", "Unsaved/new.zerelfx"})
        EXPECT_EQ(
            at(ok("effect.preview", fmt::format(R"({{"path": "{}", "control": "stop"}})", path)), "path"),
            JsonValue(path));
    // Counts the stops that reached the worker. Taking the commands also empties the queue for the
    // checks further down.
    size_t stops = 0;
    for (const editor::PipelineCommand& command : host.worker->take_commands())
        stops += command.kind == editor::PipelineCommand::Kind::EffectPreview &&
                 command.effect_preview.control == editor::EffectPreviewControl::Stop;
    // One for each path in the loop. The stop refused for its extension sent nothing, or there
    // would be four.
    EXPECT_EQ(stops, 3u);

    // With no position given, the preview is placed at the camera's target.
    app->camera.target = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(compact(ok("effect.preview", R"({"path": "Effects/spark.zerelfx"})")),
              R"({"control":"replay","path":"Effects/spark.zerelfx","position":[1.0,2.0,3.0]})");
    // The answer is not looked at here; the seed and position are checked in the command the
    // worker receives.
    ok("effect.preview",
       R"({"path": "Effects/spark.zerelfx", "control": "pause", "seed": 7, "position": [0, 0, 1]})");
    // While the effect editor is open its attachment point is the default position.
    app->effect_editor.open = true;
    app->effect_editor.attachment = {4.0f, 5.0f, 6.0f};
    // The answer gives the attachment point and not the camera target, though the target is still
    // set.
    EXPECT_EQ(compact(ok("effect.preview", R"({"path": "Effects/spark.zerelfx", "control": "stop"})")),
              R"({"control":"stop","path":"Effects/spark.zerelfx","position":[4.0,5.0,6.0]})");
    std::vector<editor::EffectPreviewRequest> sent;
    for (const editor::PipelineCommand& command : host.worker->take_commands())
        if (command.kind == editor::PipelineCommand::Kind::EffectPreview)
            sent.push_back(command.effect_preview);
    // Three accepted calls, three commands in the same order; the indexes below depend on that
    // count.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].control, editor::EffectPreviewControl::Replay);
    EXPECT_EQ(sent[1].control, editor::EffectPreviewControl::Pause);
    EXPECT_EQ(sent[1].seed, 7u);
    EXPECT_EQ(sent[1].position, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(sent[2].control, editor::EffectPreviewControl::Stop);
    EXPECT_EQ(sent[2].position, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    app->effect_editor.open = false;
    app->start_play();
    // The same call was accepted above, so Play is what refuses it.
    EXPECT_EQ(message_of(run("effect.preview", R"({"path": "Effects/spark.zerelfx"})")),
              "Stop play mode before previewing an effect");
}

}  // namespace
}  // namespace zerel::command_testing
