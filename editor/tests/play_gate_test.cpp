// The Play gate: backend choice, refusals while building or loading, entry
// and exit (kept scene, input sessions, worker commands), and the script
// build's poll with its compiler messages.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "editor/command/play_gate.h"
#include "editor/tests/app_test_support.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

using Backend = ScriptBackend;
using PipelineKind = PipelineCommand::Kind;

// The selection wins if it is listed, then the loaded backend if it is listed, then the first
// listed one. In the third row Rust is selected but only C# is listed, so the loaded C# is chosen.
// In the fifth the loaded C# is not listed, so the first entry, Rust, is. An empty list gives no
// backend, whatever was selected or loaded.
TEST(PlayBackend, ChoiceFollowsSelectionThenLoadedThenFirst) {
    struct Case {
        std::optional<Backend> selected, loaded;
        std::vector<Backend> listed;
        std::optional<Backend> chosen;
    };
    const Case cases[] = {
        {{}, {}, {Backend::Csharp, Backend::Rust}, Backend::Csharp},
        {Backend::Rust, {}, {Backend::Csharp, Backend::Rust}, Backend::Rust},
        {Backend::Rust, Backend::Csharp, {Backend::Csharp}, Backend::Csharp},  // selection gone
        {Backend::Csharp, Backend::Rust, {Backend::Rust}, Backend::Rust},
        {{}, Backend::Csharp, {Backend::Rust}, Backend::Rust},
        {Backend::Rust, Backend::Rust, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_play_backend(c.selected, c.loaded, c.listed), c.chosen);
}

class PlayGate : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        // Throws away whatever creating the app queued, so the tests can count and index commands
        // from zero.
        host.worker->take_commands();
    }
    std::unique_ptr<EditorApp> app;
};

TEST_F(PlayGate, ProjectBackendsComeFromItsFiles) {
    EXPECT_TRUE(project_script_backends(*app).empty());
    std::filesystem::create_directories(project / "RustScripts" / "Cargo.toml");  // a folder: not listed
    EXPECT_TRUE(project_script_backends(*app).empty());
    // The folder has to go first, because a file of the same name cannot be opened for writing
    // while it exists.
    std::filesystem::remove(project / "RustScripts" / "Cargo.toml");
    std::ofstream(project / "RustScripts" / "Cargo.toml") << "[package]\n";
    EXPECT_EQ(project_script_backends(*app), std::vector<Backend>{Backend::Rust});
}

TEST_F(PlayGate, WithoutScriptsPlayEntersAtOnceAndStopRestoresTheEditScene) {
    Scene edit;
    ASSERT_TRUE(edit.add_empty("Parent").ok());
    uint32_t child = *edit.add_object(PrimitiveKind::Cube);
    edit.objects[1].transform.position = {1, 2, 3};
    ASSERT_TRUE(edit.set_parent(child, edit.objects[0].id).ok());
    edit.objects[0].transform.position = {5, 0, 0};
    // The app gets a clone, so `edit` stays untouched as the reference for the comparisons after
    // Stop.
    app->scene = edit.clone();
    uint64_t counter = app->input_session_counter;

    toggle_play(*app);
    EXPECT_TRUE(app->playing);
    EXPECT_FALSE(app->scene.objects[1].parent);  // plays flattened
    EXPECT_FALSE(app->pending_build_job);
    toggle_play(*app);
    EXPECT_FALSE(app->playing);
    EXPECT_EQ(app->scene, edit);  // parent links exactly as before
    toggle_play(*app);
    toggle_play(*app);
    // Each entry and each exit takes a new session number, so two rounds of Play and Stop add
    // four. The epochs checked below are these numbers: the first Play carries counter + 1 and its
    // Stop counter + 2.
    EXPECT_EQ(app->input_session_counter, counter + 4);

    std::vector<PipelineCommand> commands = host.worker->take_commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].kind, PipelineKind::Play);
    EXPECT_EQ(commands[0].play_epoch, counter + 1);
    // The scene sent to the worker is the flattened one, the same form the app plays, not the edit
    // scene with its parent links.
    EXPECT_FALSE(commands[0].scene->objects[1].parent);
    EXPECT_EQ(commands[1].kind, PipelineKind::Stop);
    EXPECT_EQ(commands[1].play_epoch, counter + 2);

    // Stop without a kept scene leaves the scene and still tells the worker.
    app->stop_play();
    EXPECT_EQ(app->scene, edit);
    EXPECT_EQ(host.worker->take_commands().size(), 1u);
}

TEST_F(PlayGate, RefusesWhileBuildingOrLoading) {
    // Remembers the length of the log, so the comparison below sees only the lines added by the
    // two refusals.
    size_t lines = app->console_log.size();
    app->pipeline.scripts_loading = true;
    toggle_play(*app);
    EXPECT_FALSE(app->playing);
    app->pipeline.scripts_loading = false;
    // A task object that merely exists counts as a running build; no work has to be started in it.
    app->script_build = std::make_unique<BackgroundTask>();
    toggle_play(*app);
    EXPECT_FALSE(app->playing);
    std::vector<std::string> messages = console_messages(*app);
    EXPECT_EQ(std::vector<std::string>(messages.begin() + ptrdiff_t(lines), messages.end()),
              (std::vector<std::string>{"Wait for gameplay scripts to finish loading.",
                                        "Wait for the script build to finish."}));
    // A refused Play must not reach the worker, which would otherwise start a session the editor
    // is not in.
    EXPECT_TRUE(host.worker->take_commands().empty());
}

// Waits for the build thread, then polls.
void settle(EditorApp& app) {
    EXPECT_TRUE(eventually(
        [&] {
            // The poll comes before the check, so the round that takes the result also ends the
            // wait. The poll is what clears `script_build`; without it the wait would run into its
            // limit even after the build had ended.
            poll_script_build(app);
            return !app.script_build;
        },
        "the script build to finish", std::chrono::milliseconds(2)));
}

TEST_F(PlayGate, FailedBuildListsItsMessagesAndDropsThePlayRequest) {
    // The compiler names files relative to the crate, as in src/player.rs. The file is created in
    // RustScripts so that the resolved path checked below belongs to a real file.
    std::filesystem::create_directories(project / "RustScripts" / "src");
    std::ofstream(project / "RustScripts" / "src" / "player.rs") << "fn main() {}\n";
    app->play_after_load = true;
    app->pending_build_job = app->start_job("build");
    // The id is copied now, so the job's record can be found after the build without relying on
    // `pending_build_job` still being set.
    uint64_t job = *app->pending_build_job;
    // The passed function takes the place of the real compiler, so the test controls the output
    // exactly. It holds one error and one warning, each with its location on the line after the
    // header.
    start_script_build(*app, Backend::Rust, [](Backend) -> Result<ScriptBuildOutput> {
        return Error(
            "Rust script build failed:\nerror[E0425]: cannot find value `speed` in this scope\n"
            "  --> src/player.rs:14:9\nwarning: unused: x\n --> src/lib.rs:3:7\n");
    });
    ASSERT_TRUE(app->script_build);
    // No build function is passed here. The checks below still find the first build's two
    // messages, which shows that this call did not replace it.
    start_script_build(*app, Backend::Rust);  // one build at a time
    settle(*app);
    EXPECT_FALSE(app->play_after_load);
    ASSERT_EQ(app->build_messages.size(), 2u);
    EXPECT_EQ(app->build_messages[0].path, project / "RustScripts" / "src" / "player.rs");
    std::vector<std::string> messages = console_messages(*app);
    ASSERT_GE(messages.size(), 2u);
    // The two messages end the log in compiler order, so the error is second from last. The line
    // shows the bare file name and leaves out the code E0425.
    EXPECT_EQ(messages[messages.size() - 2],
              "player.rs:14:9  error: cannot find value `speed` in this scope");
    EXPECT_EQ(app->last_activity->text, "Build failed: 1 errors, 1 warnings · click a console line to jump");
    const JobRecord* record = app->job_log.find(job);
    ASSERT_TRUE(record);
    const JsonValue* diagnostics = record->as_object().find("diagnostics");
    ASSERT_TRUE(diagnostics);
    // The job record keeps the warning as well as the error, so both can be read from it later.
    EXPECT_EQ(diagnostics->as_array().size(), 2u);
}

TEST_F(PlayGate, GoodBuildHandsTheGameplayToTheWorker) {
    // A message left from an earlier build; a good build has to clear it.
    app->build_messages.push_back(BuildMessage{});
    start_script_build(*app, Backend::Csharp, [](Backend) -> Result<ScriptBuildOutput> {
        return ScriptBuildOutput{"bridge.dll", "game.dll", "", Backend::Csharp};
    });
    settle(*app);
    EXPECT_TRUE(app->build_messages.empty());
    // The build is over but Play stays refused, since this is the flag `toggle_play` checks while
    // the worker loads the library.
    EXPECT_TRUE(app->pipeline.scripts_loading);
    std::vector<PipelineCommand> commands = host.worker->take_commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, PipelineKind::LoadGameplay);
    EXPECT_EQ(commands[0].build->library, "game.dll");
}

TEST_F(PlayGate, UnsavedScriptIsSavedAtomicallyBeforeTheBuild) {
    // The folder does not exist, so the save fails. The script must then stay marked as modified,
    // or its unsaved text could be lost unnoticed.
    app->script_path = project / "missing-folder" / "a.rs";
    app->script_text = "fn a() {}";
    app->script_modified = true;
    start_script_build(*app, Backend::Rust,
                       [](Backend) -> Result<ScriptBuildOutput> { return ScriptBuildOutput{}; });
    EXPECT_FALSE(app->script_build);  // the save failed: no build
    EXPECT_TRUE(app->script_modified);

    app->script_path = project / "a.rs";
    save_open_script(*app);
    EXPECT_FALSE(app->script_modified);
    std::ifstream in(project / "a.rs");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fn a() {}");
}

// The compiler output of a failed build as the editor lists it.
TEST_F(PlayGate, BuildOutputCases) {
    struct Case {
        // An empty `messages` means the output yields nothing to list. The tuple's order of file,
        // line, column, error flag and text must match the `std::tie` in the loop below.
        const char* name;
        const char* output;
        std::vector<std::tuple<std::string, size_t, size_t, bool, std::string>> messages;
    };
    // A header needs a valid location: the piece x in a.rs:x:3 uses up its header, so the good
    // location after it yields nothing either. The 12> prefix and the bracketed project are cut
    // off, and an empty column becomes 1. Two equal messages count once even if one line ends in
    // \r\n. Cargo output is recognised although each case builds as C#.
    const Case cases[] = {
        {"header without location", "error: aborting due to 2 previous errors\n", {}},
        {"bad line piece", "error[E1]: first\n--> a.rs:x:3\n--> a.rs:1:3\n", {}},
        {"build-node prefix and project suffix",
         "12>C:\\Game\\Player.cs(10,5): error CS1002: ; expected [C:\\Game\\Game.csproj]\n",
         {{"C:\\Game\\Player.cs", 10, 5, true, "CS1002: ; expected"}}},
        {"empty column",
         "Player.cs(7,): warning CS0168: unused\n",
         {{"Player.cs", 7, 1, false, "CS0168: unused"}}},
        {"duplicates",
         "A.cs(1,2): error CS1: x\r\nA.cs(1,2): error CS1: x\nCSC : error CS5001: none\n",
         {{"A.cs", 1, 2, true, "CS1: x"}}},
        {"cargo header and location",
         "warning: field is never read: speed\n --> src/lib.rs:3:7\n",
         {{"src/lib.rs", 3, 7, false, "field is never read: speed"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one app, so the messages of the case before are removed first.
        app->build_messages.clear();
        std::string output = std::string("C# build failed:\n") + c.output;
        start_script_build(*app, Backend::Csharp,
                           [output](Backend) -> Result<ScriptBuildOutput> { return Error(output); });
        settle(*app);
        // Stops here if the build is still set, because the next case could not start another one.
        ASSERT_FALSE(app->script_build);
        ASSERT_EQ(app->build_messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const BuildMessage& got = app->build_messages[i];
            EXPECT_EQ(std::tie(got.file, got.line, got.column, got.error, got.text), c.messages[i]);
        }
        // Without any message the toast keeps the error's first line.
        if (c.messages.empty()) {
            EXPECT_EQ(app->last_activity->text, "C# build failed:");
        }
    }
}

}  // namespace
}  // namespace zerel::editor
