// Dispatch and the scene commit on a headless EditorApp over fakes: guard
// order, revisions, no-op commits, live edits, rejected live edits, the path
// check of new references and the answers' shape.
#include <gtest/gtest.h>

#include "editor/app/editor_app.h"
#include "editor/command/command_helpers.h"
#include "editor/command/dispatch.h"
#include "editor/command/scene_commit.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/command_test_support.h"

namespace zerel::editor {
namespace {

using command_testing::compact;
using command_testing::message_of;
using command_testing::parse;

// Sends named commands to a headless EditorApp and checks the scene, undo history, revision and
// console text they leave. SetUp saves a scene with one cube called Box, opens it through make_app
// and empties the fake worker's queue. Tests enter through run(), which turns JSON text into
// arguments and flattens the answer or error to one string, or they call commit_scene, apply_scene
// and shape_scene_edit_answer directly. Taking the worker's commands also empties its queue, so
// scene_loads() counts the loads since the last take, and the order of those calls matters.
class DispatchTest : public AppFixture {
protected:
    void SetUp() override {
        Scene start = empty_scene();
        start.name = "Start";
        (void)start.add_object(PrimitiveKind::Cube);
        // The tests address this cube as entity 1, and the next object created gets id 2.
        start.objects.back().name = "Box";
        save_scene(project / "Scenes" / "main.zerel", start);
        app = make_app(project / "Scenes" / "main.zerel");
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test
        // dereferences a null app.
        ASSERT_TRUE(app);
        install_command_runner(*app);
        // Discards what opening the scene queued; otherwise the first scene_loads() in a test
        // would count that too.
        host.worker->take_commands();
    }
    // The "error: " prefix keeps a refusal distinct from an answer, which comes back as compact
    // JSON.
    std::string run(std::string_view name, std::string_view arguments) {
        Result<JsonValue> result = dispatch_command(*app, name, parse(arguments));
        return result ? compact(*result) : "error: " + result.error().one_line();
    }
    // An empty log gives an empty string, because back() on an empty container is undefined.
    std::string last_console() { return app->console_log.empty() ? "" : app->console_log.back().message; }
    size_t scene_loads() {
        size_t loads = 0;
        for (const PipelineCommand& command : host.worker->take_commands()) {
            // The comparison adds 0 or 1. Commands of other kinds are taken from the queue as
            // well, without being counted.
            loads += command.kind == PipelineCommand::Kind::LoadScene;
        }
        return loads;
    }

    std::unique_ptr<EditorApp> app;
};

TEST_F(DispatchTest, LookupArgumentCheckAndFrameLoopCommands) {
    EXPECT_EQ(run("nope", "{}"), "error: Unknown command nope");
    // Lookup is case-sensitive: the same name in lower case is found on the next line and gets as
    // far as the argument check.
    EXPECT_EQ(run("Camera.get", "{}"), "error: Unknown command Camera.get");
    EXPECT_EQ(run("camera.get", R"({"x":1})"), "error: Unknown field arguments.x");
    EXPECT_EQ(run("viewport.capture", "{}"),
              "error: zerel_viewport_capture is answered by the MCP request loop");
    EXPECT_EQ(run("ui.input", R"({"events":[{"wait":1}]})"),
              "error: zerel_ui_input is answered by the MCP request loop");
    // Desktop-only commands read loose input: an extra key is not refused here.
    EXPECT_EQ(run("view.frame_all", R"({"x":1})").find("Unknown field"), std::string::npos);

    // The free function reports failure by returning false and writes the same text to the
    // console, without the "error: " prefix that run() adds.
    EXPECT_FALSE(run_named_command(*app, "nope", parse("{}")));
    EXPECT_EQ(last_console(), "Unknown command nope");
    EXPECT_FALSE(run_named_command(*app, "ui.input", parse(R"({"events":[{"wait":1}]})")));
    EXPECT_EQ(last_console(), "zerel_ui_input is answered by the MCP request loop");
    ASSERT_TRUE(app->last_activity);
    // Goes through the member stored on the app instead of the free function; the refusal must
    // reach the console in the same way.
    app->run_named_command(*app, "viewport.capture", parse("{}"));
    EXPECT_EQ(last_console(), "zerel_viewport_capture is answered by the MCP request loop");
}

TEST_F(DispatchTest, SceneEditGuardOrder) {
    const uint64_t revision = app->revision;
    // This one request breaks three rules while the app is playing with an import pending. Lifting
    // one condition at a time shows the order of the guards: play mode, then the import, then the
    // revision.
    const std::string stale = R"({"expected_revision":9999,"object":{"primitive":"Cube"}})";
    app->playing = true;
    app->pending_import_job = 3;
    EXPECT_EQ(run("object.create", stale), "error: Stop play mode before editing the scene");
    app->playing = false;
    EXPECT_EQ(run("object.create", stale), "error: Wait for the pending asset import");
    app->pending_import_job.reset();
    EXPECT_EQ(run("object.create", stale),
              fmt::format("error: Scene revision changed: expected 9999, current {}", revision));
    // A negative revision fails the range check on the argument, so it is never reported as a
    // changed revision.
    EXPECT_EQ(run("object.create", R"({"expected_revision":-1,"object":{"primitive":"Cube"}})"),
              "error: arguments.expected_revision is outside its valid range");
    // None of the four refusals above may move the revision or leave an undo step.
    EXPECT_EQ(app->revision, revision);
    EXPECT_TRUE(app->history.undo.empty());
}

TEST_F(DispatchTest, RevisionsAnswersAndNoOpCommits) {
    const uint64_t n = app->revision;
    // Doubled braces are literal braces to fmt, so the single {} takes n and the rest is plain
    // JSON.
    const std::string create =
        fmt::format(R"({{"expected_revision":{},"object":{{"primitive":"Cube"}}}})", n);
    EXPECT_EQ(run("object.create", create),
              fmt::format(R"({{"results":[{{"id":2}}],"revision":{}}})", n + 1));
    // The identical request is now stale: it expects n, while the commit above moved the scene to
    // n + 1. The undo size of 1 below shows that the second attempt left no step.
    EXPECT_EQ(run("object.create", create),
              fmt::format("error: Scene revision changed: expected {}, current {}", n, n + 1));
    EXPECT_EQ(app->history.undo.size(), 1u);
    EXPECT_EQ(scene_loads(), 1u);
    ASSERT_TRUE(app->scene_snapshot);
    EXPECT_EQ(*app->scene_snapshot, app->scene);

    // A result equal to the scene commits nothing, yet answers the revision.
    EXPECT_EQ(run("object.update", R"({"id":1,"patch":{"name":"Box"}})"),
              fmt::format(R"({{"results":[{{"id":1}}],"revision":{}}})", n + 1));
    EXPECT_EQ(app->revision, n + 1);
    EXPECT_EQ(app->history.undo.size(), 1u);
    // The count above emptied the queue, so zero here means the no-op commit sent the worker no
    // load.
    EXPECT_EQ(scene_loads(), 0u);

    // A failed load keeps its mark through commits, so nothing overwrites it.
    app->scene_load_failed = true;
    // Ten characters cover exactly the opening brace and the quoted word results, enough to tell
    // an answer from an error without fixing the rest.
    EXPECT_EQ(run("object.update", R"({"id":1,"patch":{"name":"Crate"}})").substr(0, 10), R"({"results")");
    EXPECT_TRUE(app->scene_load_failed);
}

TEST_F(DispatchTest, HandlerReturningNullAnswersTheSceneSummary) {
    JsonValue summary = shape_scene_edit_answer(*app, JsonValue());
    EXPECT_EQ(summary.as_object().find("name")->as_string(), "Start");
    EXPECT_EQ(summary.as_object().find("revision")->as_unsigned(), app->revision);
    // A value that is not null passes through; an array has no place for a revision and stays as
    // it is.
    EXPECT_EQ(compact(shape_scene_edit_answer(*app, JsonValue(JsonArray{1}))), "[1]");
    JsonMap handler_value;
    // The app's revision replaces a member of the same name set by the handler, so "mine" must not
    // survive.
    handler_value.insert_or_assign("revision", "mine");
    EXPECT_EQ(compact(shape_scene_edit_answer(*app, handler_value)),
              fmt::format(R"({{"revision":{}}})", app->revision));
}

TEST_F(DispatchTest, PendingLiveEditIsCommittedAsAnUndoStepOfItsOwn) {
    const uint64_t n = app->revision;
    // A guard refusal leaves the live edit pending.
    app->pending_edit_base = app->scene.clone();
    // The base holds the scene with Box while the live scene already says Live, which is how an
    // uncommitted edit looks to the next command.
    app->scene.objects[0].name = "Live";
    app->playing = true;
    EXPECT_EQ(run("object.update", R"({"id":1,"relative":{"position":[1,0,0]}})"),
              "error: Stop play mode before editing the scene");
    EXPECT_TRUE(app->pending_edit_base);
    app->playing = false;

    EXPECT_EQ(run("object.update", R"({"id":1,"relative":{"position":[1,0,0]}})").substr(0, 10),
              R"({"results")");
    EXPECT_FALSE(app->pending_edit_base);
    ASSERT_EQ(app->history.undo.size(), 2u);
    // Undo steps hold the state before each commit. Step 0 is the scene before the live edit
    // (Box), and step 1 is the scene after it but before the move (Live). The two commits take the
    // revision from n to n + 2.
    EXPECT_EQ(app->history.undo[0].objects[0].name, "Box");
    EXPECT_EQ(app->history.undo[1].objects[0].name, "Live");
    EXPECT_EQ(app->revision, n + 2);

    // A handler refusal finds the live edit already committed.
    app->pending_edit_base = app->scene.clone();
    app->scene.objects[0].name = "Again";
    // Unlike the play mode guard, this refusal comes after the live edit was committed: the
    // history grows to three steps and the new name stays in the scene.
    EXPECT_EQ(run("object.update", R"({"id":77,"patch":{}})"), "error: Entity 77 not found");
    EXPECT_FALSE(app->pending_edit_base);
    EXPECT_EQ(app->history.undo.size(), 3u);
    EXPECT_EQ(app->scene.objects[0].name, "Again");
}

TEST_F(DispatchTest, RejectedLiveEditRestoresTheBaseEverywhere) {
    Scene base = app->scene.clone();
    app->selection = {1};
    app->scene.objects[0].parent = 42;  // no such entity: validation refuses it
    // Empties the queue so that the single load counted below is the one that sends the restored
    // base to the worker.
    host.worker->take_commands();
    EXPECT_FALSE(apply_scene(*app, base.clone()));
    EXPECT_EQ(app->scene, base);
    EXPECT_EQ(*app->scene_snapshot, base);
    EXPECT_EQ(scene_loads(), 1u);
    EXPECT_EQ(last_console().substr(0, 15), "Edit rejected: ");
    // A rejection adds no undo step, and the selection survives because entity 1 exists in the
    // base too.
    EXPECT_TRUE(app->history.undo.empty());
    EXPECT_EQ(app->selection, std::vector<uint32_t>{1});
}

TEST_F(DispatchTest, CommitChecksOnlyNewlyReferencedPaths) {
    const uint64_t revision = app->revision;
    Scene proposal = app->scene.clone();
    proposal.objects[0].audio = AudioSource{};
    proposal.objects[0].audio->clip = "../outside.wav";  // validation refuses it before the path gate
    EXPECT_EQ(message_of(commit_scene(*app, proposal)),
              "Audio on Box: Audio clip must be a project-relative WAV, Ogg, MP3 or FLAC path");
    // Takes the bad clip out again so that the same proposal can be reused for the texture commits
    // below.
    proposal.objects[0].audio.reset();
    EXPECT_EQ(app->revision, revision);

    // A texture already referenced keeps committing after its folder became
    // a link that leads out of the project.
    proposal.objects[0].material.base_color_texture = "Textures/wood.png";
    // Textures does not exist in the project yet, or creating the link below would throw. The
    // commit thus accepts a texture path with no file behind it.
    EXPECT_EQ(message_of(commit_scene(*app, proposal)), "ok");
    std::filesystem::create_directories(folder.path() / "elsewhere");
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere", project / "Textures");
    Scene renamed = app->scene.clone();
    renamed.objects[0].name = "Renamed";
    EXPECT_EQ(message_of(commit_scene(*app, renamed)), "ok");
    renamed.objects[0].material.normal_texture = "Textures/wood_n.png";
    // The base color texture runs through the same link but was in the scene before, so it passed
    // just above. The normal texture is a new reference and meets the path check.
    EXPECT_EQ(message_of(commit_scene(*app, renamed)), "Path escapes the project through a symlink");

    // Selection ids that the commit removes leave the selection.
    app->selection = {1, kPlayerSpawnMarker};
    Scene emptied = app->scene.clone();
    emptied.objects.clear();
    EXPECT_EQ(message_of(commit_scene(*app, emptied)), "ok");
    // The spawn marker leaves the selection together with id 1.
    EXPECT_TRUE(app->selection.empty());
}

}  // namespace
}  // namespace zerel::editor
