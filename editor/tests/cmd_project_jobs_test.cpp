// Jobs with fake hosts (imports and script builds reaching succeeded and
// failed), the play.control state machine, render.set and the camera
// commands' argument tables.
#include <sys/stat.h>

#include "editor/command/play_gate.h"
#include "editor/command/view_handlers.h"
#include "editor/mcp/request_drain.h"
#include "editor/program/headless_run.h"
#include "editor/tests/cmd_scene_support.h"
#include "editor/ui/ui_pass.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

// Starts jobs through commands and ends them by hand. A test puts a JobOutcome into the fake
// import or script host, and the next poll_command_jobs or frame pass takes it over into the job's
// record. A script build that succeeds needs one more step: the library is then loaded, and the
// job stays running until a worker event reports how the load went.
class JobsTest : public CommandFixture {
protected:
    // The job's record as agents poll it.
    JsonValue job(uint64_t id) { return ok("job.get", fmt::format(R"({{"job_id": {}}})", id)); }
    // Reads the id as an unsigned number, so it suits answers that started a job; play.control can
    // also answer with a null job_id.
    uint64_t job_id(const JsonValue& answer) { return at(answer, "job_id").as_unsigned(); }
    // With this file in place the project counts as having Rust scripts, so script.build needs no
    // language and Play builds first.
    void enable_rust() { write_text(project / "RustScripts" / "Cargo.toml", "[package]\n"); }
};

// The headless frame pass has to settle jobs by itself, with no direct call to poll_command_jobs.
TEST_F(JobsTest, HeadlessFramePassFinishesImportJobs) {
    write_text(folder.path() / "rock.glb", "glb");
    const uint64_t id = job_id(
        ok("asset.import", fmt::format(R"({{"paths": ["{}"]}})", (folder.path() / "rock.glb").string())));
    // No outcome is set yet, so a pass must leave the job running.
    editor::headless_frame_pass(*app);
    EXPECT_EQ(at(job(id), "status"), JsonValue("running"));
    *imports->outcome = editor::JobOutcome(parse(R"({"assets": []})"));
    editor::headless_frame_pass(*app);
    EXPECT_EQ(at(job(id), "status"), JsonValue("succeeded"));
    // The pending import has to be cleared, since other commands are refused for as long as it is
    // set.
    EXPECT_FALSE(app->asset_import);
}

// The logic pass settles the jobs that ended before it runs the queued calls: a job.get taken in the
// pass in which the import's task ended already reads the job as succeeded.
TEST_F(JobsTest, LogicPassSettlesEndedJobsBeforeItsCalls) {
    write_text(folder.path() / "rock.glb", "glb");
    const uint64_t id = job_id(
        ok("asset.import", fmt::format(R"({{"paths": ["{}"]}})", (folder.path() / "rock.glb").string())));
    *imports->outcome = editor::JobOutcome(parse(R"({"assets": []})"));
    // The test plays the remote side itself: it holds the sending end of the request queue and a
    // reply channel with room for the one reply it expects.
    auto [sender, receiver] = make_bounded_channel<RemoteRequest>(kRemoteQueueCapacity);
    auto [reply_sender, reply_receiver] = make_bounded_channel<ToolReply>(1);
    // The request names the tool zerel_job_get, not the command job.get, and its time limit lies
    // 30 seconds ahead so that it does not run out during the test.
    ASSERT_EQ(sender.try_send(RemoteRequest{std::move(reply_sender), "zerel_job_get",
                                            std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                            parse(fmt::format(R"({{"job_id": {}}})", id)),
                                            std::make_shared<std::atomic<bool>>(false)}),
              SendStatus::Sent);
    editor::UiPassHooks hooks;
    // The hook gives the pass this test's queue to drain at the point where it handles remote
    // requests.
    hooks.process_remote_requests = [&](EditorApp& target, editor::EditorUi&) {
        editor::drain_remote_requests(
            target, [&] { return &receiver; }, [] { return std::chrono::steady_clock::now(); });
    };
    editor::EditorUi ui;
    // The import's outcome and the queued call are both waiting when the pass begins. If the calls
    // ran first, the reply would say running.
    editor::logic_pass(*app, ui, hooks);
    // try_receive does not wait, so the reply has to be there as soon as the pass returns.
    Received<ToolReply> reply = reply_receiver.try_receive();
    ASSERT_TRUE(reply.ok());
    // A reply holds either a JSON answer or an error text; the text is printed when the call was
    // refused.
    ASSERT_TRUE(std::holds_alternative<JsonValue>(*reply)) << std::get<std::string>(*reply);
    EXPECT_EQ(at(std::get<JsonValue>(*reply), "status"), JsonValue("succeeded"));
}

// First the sources that are refused before a job exists, then one job that succeeds, one that
// fails, and the refusal in Play.
TEST_F(JobsTest, ImportReachesSucceededAndFailed) {
    write_text(folder.path() / "rock.glb", "glb");
    fs::create_directories(folder.path() / "dir");
    const std::string good = (folder.path() / "rock.glb").string();
    // One missing source refuses the whole call, even though the source before it is good.
    EXPECT_EQ(message_of(run("asset.import", fmt::format(R"({{"paths": ["{}", "{}/none.glb"]}})", good,
                                                         folder.path().string()))),
              "An import source does not exist");
    EXPECT_EQ(
        message_of(run("asset.import", fmt::format(R"({{"paths": ["{}/dir"]}})", folder.path().string()))),
        folder.path().string() + "/dir is a folder, not a file to import");
    // The kernel's files stat as regular, and most read: refused for where they lie.
    for (const char* source : {"/proc/self/mem", "/proc/self/status"})
        EXPECT_EQ(message_of(run("asset.import", fmt::format(R"({{"paths": ["{}"]}})", source))),
                  fmt::format("{} lies in the kernel's proc file system, not a file to import", source));
    // A pipe exists: it is refused for what it is, as zerel_cli import refuses it.
    const fs::path pipe = folder.path() / "pipe.glb";
    // Without the pipe the next call would fail for a missing file, so the test stops here if it
    // cannot be made.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(message_of(run("asset.import", fmt::format(R"({{"paths": ["{}"]}})", pipe.string()))),
              pipe.string() + " is not a regular file");
    // None of the refused calls left an entry in the job log.
    EXPECT_TRUE(app->job_log.jobs.empty());

    JsonValue started = ok("asset.import", fmt::format(R"({{"paths": ["{}"]}})", good));
    EXPECT_EQ(at(started, "status"), JsonValue("running"));
    const uint64_t first = job_id(started);
    EXPECT_EQ(at(job(first), "status"), JsonValue("running"));
    // While an import is pending, a second import and a scene edit are turned away with the same
    // message.
    EXPECT_EQ(message_of(run("asset.import", fmt::format(R"({{"paths": ["{}"]}})", good))),
              "Wait for the pending asset import");
    EXPECT_EQ(message_of(run("scene.update", R"({"patch": {"exposure": 2}})")),
              "Wait for the pending asset import");
    // Polling without an outcome changes nothing.
    poll_command_jobs(*app);
    EXPECT_EQ(at(job(first), "status"), JsonValue("running"));

    *imports->outcome =
        editor::JobOutcome(parse(R"({"assets": [{"path": "Models/rock.zerelasset", "warnings": []}]})"));
    poll_command_jobs(*app);
    // The host's value becomes the job's result unchanged, and a succeeded job has no error key.
    EXPECT_EQ(
        compact(job(first)),
        fmt::format(
            R"({{"id":{},"kind":"import","result":{{"assets":[{{"path":"Models/rock.zerelasset","warnings":[]}}]}},"status":"succeeded"}})",
            first));
    EXPECT_FALSE(app->asset_import);

    // A new import is accepted here because the poll above cleared the finished one.
    const uint64_t second = job_id(ok("asset.import", fmt::format(R"({{"paths": ["{}"]}})", good)));
    *imports->outcome = editor::JobOutcome(editor::JobFailure{"rock.glb: Reading glTF: truncated"});
    poll_command_jobs(*app);
    EXPECT_EQ(at(job(second), "status"), JsonValue("failed"));
    // A failed job carries the host's message word for word.
    EXPECT_EQ(at(job(second), "error"), JsonValue("rock.glb: Reading glTF: truncated"));
    app->start_play();
    EXPECT_EQ(message_of(run("asset.import", fmt::format(R"({{"paths": ["{}"]}})", good))),
              "Stop play mode before editing the scene");
}

// Follows a build that fails, then one that builds but cannot be loaded.
TEST_F(JobsTest, ScriptBuildReachesSucceededAndFailed) {
    // Without a language the command looks for the project's own backend, and this project has
    // none yet.
    EXPECT_EQ(message_of(run("script.build")), "This project has no gameplay script backend");
    // A named language is not checked against the project: its build fails in the job.
    const uint64_t failing = job_id(ok("script.build", R"({"language": "rust"})"));
    // Exactly one build reached the host, for the language that was named.
    EXPECT_EQ(scripts->builds, std::vector<ScriptBackend>{ScriptBackend::Rust});
    // The first build has no outcome yet, so a second one has to wait.
    EXPECT_EQ(message_of(run("script.build", R"({"language": "rust"})")),
              "Stop play and wait for pending script work");
    *scripts->outcome = editor::JobOutcome(editor::JobFailure{"cargo build failed"});
    poll_command_jobs(*app);
    EXPECT_EQ(at(job(failing), "status"), JsonValue("failed"));
    EXPECT_EQ(at(job(failing), "error"), JsonValue("cargo build failed"));
    // A failed build's record also gives the diagnostics in structured form, beside the error
    // text.
    EXPECT_EQ(compact(at(job(failing), "diagnostics")),
              R"([{"col":5,"file":"Scripts/A.cs","line":3,"message":"bad","severity":"error"}])");

    // A built library loads next; the worker's load report finishes the job.
    enable_rust();
    const uint64_t passing = job_id(ok("script.build"));
    *scripts->outcome = editor::JobOutcome(parse(R"({"log": "built"})"));
    poll_command_jobs(*app);
    // The build is over, but its job is not: it now waits for the load, which the host has been
    // asked for once.
    EXPECT_EQ(at(job(passing), "status"), JsonValue("running"));
    EXPECT_EQ(scripts->reloads, 1);
    EXPECT_TRUE(app->pipeline.scripts_loading);
    host.worker->send_event(editor::WorkerEvent{editor::WorkerEvent::Kind::ReloadFailed, "no library", 1});
    app->poll_worker_events();
    // The build succeeded, yet the job fails with the worker's text, because one job covers both
    // building and loading.
    EXPECT_EQ(at(job(passing), "status"), JsonValue("failed"));
    EXPECT_EQ(at(job(passing), "error"), JsonValue("no library"));

    // Unsaved script edits refuse a build, which would otherwise run without them.
    app->script_modified = true;
    EXPECT_EQ(message_of(run("script.build")), "Save or discard unsaved script edits first");
}

// Walks one app through the states stopped, playing and paused.
TEST_F(JobsTest, PlayControlWithoutAGameplayLibrary) {
    // The rows run in order and each starts in the state the row before left, so they cannot be
    // reordered. playing and paused are the state after the action, also when it was refused.
    // Pausing twice is accepted while playing twice is not, and a step leaves the game paused.
    const struct {
        const char* action;
        const char* error;  // empty: accepted
        bool playing;
        bool paused;
    } steps[] = {
        {"pause", "Not playing", false, false},
        {"step", "Single step requires paused play mode", false, false},
        {"stop", "", false, false},  // stopping while stopped is no error
        {"play", "", true, false},
        {"play", "Already playing", true, false},
        {"step", "Single step requires paused play mode", true, false},
        {"resume", "", true, false},
        {"pause", "", true, true},
        {"pause", "", true, true},
        {"step", "", true, true},
        {"resume", "", true, false},
        {"stop", "", false, false},
    };
    for (const auto& step : steps) {
        Result<JsonValue> answer = run("play.control", fmt::format(R"({{"action": "{}"}})", step.action));
        EXPECT_EQ(answer.ok() ? std::string() : message_of(answer), step.error) << step.action;
        EXPECT_EQ(app->playing, step.playing) << step.action;
        EXPECT_EQ(app->paused, step.paused) << step.action;
        if (answer.ok()) {
            // There are no scripts to build, so Play starts at once and the answer's job_id is
            // null.
            EXPECT_EQ(at(*answer, "job_id"), JsonValue()) << step.action;
        }
    }
    // Action names are matched with their case, and the action cannot be left out.
    EXPECT_FALSE(run("play.control", R"({"action": "Play"})").ok());
    EXPECT_FALSE(run("play.control", "{}").ok());
}

// The button takes the same path as play.control: build, load, then play. A failed build must not
// start Play, and a second press must work after it.
TEST_F(JobsTest, ThePlayButtonBuildsThroughTheScriptHost) {
    enable_rust();
    editor::toggle_play(*app);
    EXPECT_EQ(scripts->builds, std::vector<ScriptBackend>{ScriptBackend::Rust});
    // The id is read through this optional on the next line, so the test ends here if no build was
    // started. It is copied so that it can still be looked up once the job has ended.
    ASSERT_TRUE(app->pending_build_job);
    const uint64_t build = *app->pending_build_job;
    *scripts->outcome = editor::JobOutcome(editor::JobFailure{"error: expected `;`"});
    editor::headless_frame_pass(*app);
    EXPECT_EQ(at(job(build), "status"), JsonValue("failed"));
    // If this stayed set, a later load could start Play without anyone asking for it.
    EXPECT_FALSE(app->play_after_load);

    editor::toggle_play(*app);
    *scripts->outcome = editor::JobOutcome(parse(R"({"log": "built"})"));
    // This pass takes over the finished build and asks for the load; Play begins in a later pass,
    // after the worker has reported the library loaded.
    editor::headless_frame_pass(*app);
    EXPECT_EQ(scripts->reloads, 1);
    host.worker->send_event(editor::WorkerEvent{editor::WorkerEvent::Kind::ReloadSucceeded, "loaded", 1});
    editor::headless_frame_pass(*app);
    EXPECT_TRUE(app->playing);
    ok("play.control", R"({"action": "stop"})");
    EXPECT_FALSE(app->playing);
}

// Input is refused both before Play and after it has been stopped.
TEST_F(JobsTest, GameInputNeedsActivePlay) {
    EXPECT_EQ(message_of(run("game.input", R"({"keys": ["W"]})")),
              "Gameplay input requires active play mode");
    ok("play.control", R"({"action": "play"})");
    // With no arguments the input lasts 100 ms. Ids count up from 1, so the next accepted input
    // gets 2.
    EXPECT_EQ(compact(ok("game.input")), R"({"accepted":true,"duration_ms":100,"input_id":1})");
    EXPECT_EQ(compact(ok("game.input", R"({"keys": ["Shift", "W"], "duration_ms": 0, "look": [1, 2]})")),
              R"({"accepted":true,"duration_ms":0,"input_id":2})");
    // Key names are matched with their case, 5001 ms is over the limit, and look needs two
    // numbers.
    for (const char* refused : {R"({"keys": ["shift"]})", R"({"duration_ms": 5001})", R"({"look": [1]})"})
        EXPECT_FALSE(run("game.input", refused).ok()) << refused;
    ok("play.control", R"({"action": "stop"})");
    EXPECT_EQ(message_of(run("game.input")), "Gameplay input requires active play mode");
}

// With scripts in the project, play.control answers with a job and Play begins later, once that
// job has come through building and loading.
TEST_F(JobsTest, PlayBuildsTheScriptsFirst) {
    enable_rust();
    JsonValue answer = ok("play.control", R"({"action": "play"})");
    ASSERT_NE(at(answer, "job_id"), JsonValue());
    EXPECT_FALSE(app->playing);
    // A second play is refused during the build, though the game is not playing yet.
    EXPECT_EQ(message_of(run("play.control", R"({"action": "play"})")),
              "Wait for build/load/import to finish");
    *scripts->outcome = editor::JobOutcome(parse(R"({"log": "built"})"));
    poll_command_jobs(*app);
    EXPECT_FALSE(app->playing);  // the scripts load first
    host.worker->send_event(editor::WorkerEvent{editor::WorkerEvent::Kind::ReloadSucceeded, "loaded", 1});
    // The event is taken first and the jobs are polled after it, as the app has to know the load
    // ended before Play can begin.
    app->poll_worker_events();
    poll_command_jobs(*app);
    EXPECT_TRUE(app->playing);
    // The id from the play answer belongs to the whole chain, so a caller can follow one job until
    // the game runs.
    EXPECT_EQ(at(job(job_id(answer)), "status"), JsonValue("succeeded"));
    EXPECT_TRUE(ok("game.input").kind() == JsonValue::Kind::kObject);
}

// Tries values on and just past the limits, then checks how the answer words the settings.
TEST_F(JobsTest, RenderSetArgumentTable) {
    // The limits themselves are accepted: 0.1 and 16 for lod_pixel_error, 64 for samples_per_frame
    // and 10 for slack_ms. Values just outside, such as 0.09 and 65, are refused, as are a
    // fractional sample count and a mode in lower case.
    const struct {
        const char* arguments;
        bool accepted;
    } cases[] = {
        {"{}", true},
        {R"({"mode": "PathTrace", "samples_per_frame": 64})", true},
        {R"({"lod_pixel_error": 0.1})", true},
        {R"({"lod_pixel_error": 16})", true},
        {R"({"lod_pixel_error": 0.09})", false},
        {R"({"lod_pixel_error": 16.5})", false},
        {R"({"samples_per_frame": 0})", false},
        {R"({"samples_per_frame": 65})", false},
        {R"({"samples_per_frame": 2.5})", false},
        {R"({"render_scale": 0.2})", false},
        {R"({"mode": "raster"})", false},
        {R"({"scheduling": "Throughput", "slack_ms": 10})", true},
        {R"({"scheduling": "Soon"})", false},
        {R"({"slack_ms": 10.5})", false},
        {R"({"expected_revision": 1})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(run("render.set", c.arguments).ok(), c.accepted) << c.arguments;

    // A request and its effect are reported apart: vsync off shows as the present mode
    // AutoNoVsync, and asking for nvidia_denoise does not make nvidia_rr_active true here.
    JsonValue answer = ok(
        "render.set",
        R"({"mode": "PathTrace", "samples_per_frame": 64, "vsync": false, "fullscreen": true, "nvidia_denoise": true})");
    EXPECT_EQ(at(answer, "mode"), JsonValue("PathTrace"));
    EXPECT_EQ(at(answer, "samples_per_frame"), JsonValue(uint64_t{64}));
    EXPECT_EQ(at(answer, "present_mode_requested"), JsonValue("AutoNoVsync"));
    EXPECT_EQ(at(answer, "fullscreen"), JsonValue(true));
    EXPECT_EQ(at(answer, "nvidia_rr_active"), JsonValue(false));
    EXPECT_EQ(at(ok("render.set", R"({"vsync": true})"), "present_mode_requested"), JsonValue("AutoVsync"));
}

// What render.set stores is what the status answer reports at once, and every call tells the worker
// that the settings changed, so the next frame request carries them.
TEST_F(JobsTest, RenderSetReachesTheStatusAndTheWorker) {
    // Empties the worker's queue, so that the counts below start with the call that follows.
    host.worker->take_commands();
    (void)ok("render.set",
             R"({"mode": "PathTrace", "samples_per_frame": 4, "scheduling": "Immediate", "slack_ms": 2.5,
                 "render_scale": 0.5, "grid": false, "denoise": true, "temporal_denoise": true,
                 "hardware_rt": true, "mesh_lod": false, "lod_pixel_error": 4, "lod_tint": true})");
    const JsonValue render = at(ok("get_status", "{}"), "render");
    // The fractions 2.5 and 0.5 are exact in binary, so they compare equal even after being stored
    // as float. lod_pixel_error is sent as the integer 4 and reported as 4.0.
    const std::pair<const char*, JsonValue> expected[] = {
        {"mode", JsonValue("PathTrace")},       {"samples_per_frame", JsonValue(uint64_t{4})},
        {"scheduling", JsonValue("Immediate")}, {"slack_ms", JsonValue(2.5)},
        {"render_scale", JsonValue(0.5)},       {"grid", JsonValue(false)},
        {"denoise", JsonValue(true)},           {"temporal_denoise", JsonValue(true)},
        {"hardware_rt", JsonValue(true)},       {"mesh_lod", JsonValue(false)},
        {"lod_pixel_error", JsonValue(4.0)},    {"lod_tint", JsonValue(true)},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(at(render, key), value) << key;
    // Taking the commands also empties the queue, so each count covers the time since the count
    // before it. The comparison adds 1 for a match and 0 otherwise.
    auto view_changes = [&] {
        size_t count = 0;
        for (const editor::PipelineCommand& command : host.worker->take_commands())
            count += command.kind == editor::PipelineCommand::Kind::ViewSettingsChanged;
        return count;
    };
    // Twelve settings in one call make one message to the worker, not twelve.
    EXPECT_EQ(view_changes(), 1u);
    (void)ok("render.set", "{}");
    EXPECT_EQ(view_changes(), 1u) << "even an empty call";
    EXPECT_FALSE(run("render.set", R"({"lod_pixel_error": 0.09})").ok());
    EXPECT_EQ(view_changes(), 0u) << "a refused call changes nothing";
}

// Checks which camera values are accepted, then how focus selects and frames objects.
TEST_F(JobsTest, CameraArgumentTable) {
    const OrbitCamera before = app->camera;
    // error has three meanings: empty for accepted, a text that must match exactly, and null where
    // a refusal is expected but its wording is left open. The yaw of 1e39 is a valid JSON number
    // but lies above the largest float, about 3.4e38, so it is refused by its own message.
    const struct {
        const char* arguments;
        const char* error;  // empty: accepted
    } cases[] = {
        {"{}", ""},
        {R"({"yaw": 1e39})", "Camera values must be finite f32 numbers"},
        {R"({"target": [1, 2, 3]})", ""},
        {R"({"pitch": 2})", nullptr},  // refused by the schema
        {R"({"distance": 0.01})", nullptr},
        {R"({"fov_degrees": 176})", nullptr},
    };
    for (const auto& c : cases) {
        Result<JsonValue> answer = run("camera.set", c.arguments);
        if (c.error == nullptr) {
            EXPECT_FALSE(answer.ok()) << c.arguments;
        } else {
            EXPECT_EQ(answer.ok() ? std::string() : message_of(answer), c.error) << c.arguments;
        }
    }
    // The refused yaw left nothing behind, and setting the target alone kept the old yaw.
    EXPECT_EQ(app->camera.yaw, before.yaw);  // only the target changed
    EXPECT_EQ(app->camera.target.x, 1.0f);

    const uint32_t id = app->scene.objects[1].id;
    EXPECT_EQ(message_of(run("camera.focus", "{}")), "Give id or ids");
    EXPECT_EQ(message_of(run("camera.focus", R"({"id": 999})")),
              "Entity 999 not found; zerel_object_list lists entity ids");
    // The same id given twice is selected once.
    ok("camera.focus", fmt::format(R"({{"ids": [{}, {}]}})", id, id));
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
    // The x of 1 came from the target set in the table, so a different value shows that focus
    // moved the camera.
    EXPECT_NE(app->camera.target.x, 1.0f);

    // Even an empty camera.set, accepted above, is refused in Play.
    app->start_play();
    EXPECT_EQ(message_of(run("camera.set", "{}")), "Stop play mode before editing the scene");
}

TEST_F(JobsTest, UiInputArguments) {
    // Accepted arguments reach the frame loop's answer; the schema refuses the rest.
    const std::string frame_loop = "zerel_ui_input is answered by the MCP request loop";
    // Dispatched here, the command has no frame loop to answer it, so that fixed message means the
    // arguments got through. One event may hold a click and text together, and modifiers may
    // repeat up to three entries, but not four. The click at 1e39 passes at this stage;
    // read_point_argument refuses such a point further down.
    const struct {
        std::string arguments;
        bool accepted;
    } cases[] = {
        {R"({"events": [{"click": [10, 20], "text": "both"}]})", true},
        {R"({"events": [{"modifiers": ["ctrl", "ctrl", "shift"], "key": "A"}]})", true},
        {R"({"events": [{"click": [1e39, 0]}]})", true},
        {R"({"events": []})", false},
        {R"({"events": [{"wait": 0}]})", false},
        {R"({"events": [{"wait": 241}]})", false},
        {R"({"events": [{"key": "A", "modifiers": ["ctrl", "shift", "alt", "ctrl"]}]})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of(run("ui.input", c.arguments)) == frame_loop, c.accepted) << c.arguments;
    // Builds a list of 201 valid events, with a comma before each but the first. As the events are
    // fine by themselves, the refusal comes from their number.
    std::string many = R"({"events": [)";
    for (int i = 0; i < 201; ++i) many += std::string(i ? "," : "") + R"({"wait": 1})";
    EXPECT_NE(message_of(run("ui.input", many + "]}")), frame_loop);

    EXPECT_EQ(message_of(read_point_argument(parse("[1e39, 0]"))), "Points must be finite");
    EXPECT_FALSE(read_point_argument(parse("[1, 2, 3]")).ok());
    // 1.5 and -2 are exact as floats, so they can be compared with ==.
    Result<std::array<float, 2>> point = read_point_argument(parse("[1.5, -2]"));
    ASSERT_TRUE(point.ok());
    EXPECT_EQ((*point)[0], 1.5f);
    EXPECT_EQ((*point)[1], -2.0f);
}

}  // namespace
}  // namespace zerel::command_testing
