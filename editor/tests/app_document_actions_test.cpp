// Opening projects and scenes in the same editor, the unsaved-changes gate,
// and the start scene set from the panel.
#include "core/fs/read_file.h"
#include "core/json/json_writer.h"
#include "editor/app/document_actions.h"
#include "editor/app/user_config.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Gives each test an editor open on `project` and a second project, `other`, on disk. Both keep
// their start scene at Scenes/first_person.zerel, so only the scene name, "Start" or "Other
// start", tells which one is loaded.
class DocumentActions : public AppFixture {
protected:
    // The start scene is written before `make_app`, because the editor loads it while being made.
    // If the fatal assertion fails, SetUp returns early and GoogleTest skips the test body, so no
    // test dereferences a null `app`.
    void SetUp() override {
        Scene start = first_person_scene();
        start.name = "Start";
        save_scene(project / "Scenes" / "first_person.zerel", start);
        app = make_app();
        ASSERT_TRUE(app);
        other = folder.path() / "other";
        fs::create_directories(other / "Scenes");
        Scene other_scene = empty_scene();
        other_scene.name = "Other start";
        save_scene(other / "Scenes" / "first_person.zerel", other_scene);
    }
    // The last two fields, a scene name and a template index, matter to NewScene and stay empty
    // here.
    DocumentAction open_project_action(const fs::path& path) {
        return DocumentAction{DocumentAction::Kind::OpenProject, path, {}, 0};
    }

    std::unique_ptr<EditorApp> app;
    // Kept as built, not canonical: error texts quote this spelling, while a successful open
    // stores `fs::canonical(other)`.
    fs::path other;
};

// Fills state that belongs to the project and state that belongs to the editor, then opens `other`
// once. Nothing filled in here counts as an unsaved change (`script_text` is set without
// `script_modified`), so the request runs at once instead of being held.
TEST_F(DocumentActions, OpeningAProjectResetsItsStateAndKeepsTheRest) {
    app->report_error("kept error");
    uint64_t job = app->start_job("build");
    app->selection = {1, 2};
    app->history.record(app->scene.clone());
    app->script_text = "text";
    app->project_tree.selected_folder = "Scenes";
    app->asset_browser.search_text = "wood";
    // Read after the setup steps, so that console lines they add are not counted; the check for
    // `sequence + 1` then means the open itself logs exactly one line.
    uint64_t sequence = app->console_sequence;
    int starts = host.worker->starts;

    request_document_action(*app, open_project_action(other));
    EXPECT_EQ(host.worker->starts, starts + 1);
    EXPECT_EQ(app->project_root, fs::canonical(other));
    EXPECT_EQ(app->scene.name, "Other start");
    EXPECT_EQ(app->saved_scene, app->scene);
    EXPECT_EQ(*app->scene_snapshot, app->scene);
    EXPECT_EQ(app->scene_path, fs::canonical(other) / "Scenes" / "first_person.zerel");
    EXPECT_TRUE(app->selection.empty());
    EXPECT_TRUE(app->history.undo.empty());
    EXPECT_TRUE(app->script_text.empty());
    EXPECT_EQ(app->project_tree.selected_folder, "");
    EXPECT_TRUE(app->asset_browser.search_text.empty());
    EXPECT_TRUE(app->render_settings.grid);  // no player spawn
    // The Console, the toasts and the job log survive.
    EXPECT_EQ(app->console_log.back().message,
              "Opened project other (" + fs::canonical(other).string() + ")");
    EXPECT_EQ(app->console_sequence, sequence + 1);
    EXPECT_TRUE(app->job_log.find(job));
    EXPECT_EQ(app->toasts.back().message, "Opened project other");
    EXPECT_EQ(app->toasts.front().message, "kept error");
    // Compares the whole list, so a second title change during the open would fail as well as a
    // wrong title.
    EXPECT_EQ(host.ui->titles, (std::vector<std::string>{"other \u00b7 ZEREL"}));
    EXPECT_EQ(load_recent_projects().front(), fs::canonical(other));
}

// Covers both sources of unsaved changes, the scene and the script. Two requests made while the
// scene differs from `saved_scene` show that there is one pending slot and that the later request
// replaces the earlier one.
TEST_F(DocumentActions, UnsavedChangesHoldTheActionUntilAnswered) {
    app->scene.name = "edited";
    request_document_action(*app, open_project_action(other));
    request_document_action(*app, DocumentAction{DocumentAction::Kind::Quit, {}, {}, 0});
    EXPECT_EQ(app->project_root, project);
    ASSERT_TRUE(app->pending_document_action);
    EXPECT_EQ(app->pending_document_action->kind, DocumentAction::Kind::Quit);  // only the second remains
    EXPECT_EQ(host.ui->close_requests, 0);

    // Putting the old name back makes the scene equal to its saved copy again, so the script flag
    // alone must account for the unsaved state.
    app->scene.name = app->saved_scene.name;
    app->script_modified = true;
    EXPECT_TRUE(app->has_unsaved_changes());
    app->game_mode = true;  // an exported game never asks
    request_document_action(*app, DocumentAction{DocumentAction::Kind::Quit, {}, {}, 0});
    EXPECT_EQ(host.ui->close_requests, 1);
    EXPECT_TRUE(app->close_confirmed);
}

// The cases share one editor and run in order, so each also starts from what the failure before it
// left behind. `process_document_action` is called directly, which skips the unsaved-changes gate.
TEST_F(DocumentActions, FailuresLeaveTheEditorAsItWas) {
    fs::create_directories(folder.path() / "plain");
    struct Case {
        fs::path path;
        std::string message;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {folder.path() / "plain",
         "Opening project " + (folder.path() / "plain").string() +
             ": Not a ZEREL project: it has no Scenes directory or zerel-project.json",
         [] {}},
        {other,
         "Opening project " + other.string() + ": Wait for the running build, import or export to finish",
         [&] { app->pipeline.scripts_loading = true; }},
        {other, "Opening project " + other.string() + ": worker broke",
         [&] {
             // Undoes the previous case's setting; otherwise the open would be refused for the
             // running work and never reach the worker's start error.
             app->pipeline.scripts_loading = false;
             host.worker->start_error = "worker broke";
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        process_document_action(*app, open_project_action(c.path));
        EXPECT_EQ(app->console_log.back().message, c.message);
        EXPECT_EQ(app->project_root, project);
        EXPECT_EQ(app->scene.name, "Start");
    }
}

// Opens the same folder three times with one fault fewer each time. The checks read only the
// newest console line, so they also fix the order: with both files broken, the manifest warning
// comes last and the scene failure shows through `scene_load_failed`.
TEST_F(DocumentActions, WarningsAfterAnOpen) {
    write_text(other / "zerel-project.json", "{ broken");
    write_text(other / "Scenes" / "first_person.zerel", "broken too");
    process_document_action(*app, open_project_action(other));
    EXPECT_TRUE(app->scene_load_failed);
    EXPECT_TRUE(app->console_log.back().message.ends_with("; using the folder layout instead"))
        << app->console_log.back().message;
    EXPECT_TRUE(app->console_log.back().is_error);

    fs::remove(other / "zerel-project.json");
    process_document_action(*app, open_project_action(other));
    EXPECT_TRUE(
        app->console_log.back().message.starts_with("Scene load failed; using a temporary playground: "));

    // The two opens before this one left `scene_load_failed` set, so this one must clear it, not
    // merely leave it alone.
    fs::remove(other / "Scenes" / "first_person.zerel");  // a missing start scene is no failure
    process_document_action(*app, open_project_action(other));
    EXPECT_FALSE(app->scene_load_failed);
    EXPECT_EQ(app->console_log.back().message,
              "Opened project other (" + fs::canonical(other).string() + ")");
}

// The scene is edited during play, yet the open must drop the copy kept for restoring, so that
// leaving play cannot bring the old project's scene back.
TEST_F(DocumentActions, OpeningAProjectStopsPlay) {
    app->start_play();
    app->scene.name = "moved during play";
    process_document_action(*app, open_project_action(other));
    EXPECT_FALSE(app->playing);
    EXPECT_FALSE(app->play_restore_scene);
}

TEST_F(DocumentActions, SceneOutsideTheProjectIsInstalledDirectly) {
    Scene outside = empty_scene();
    outside.name = "Outside";
    const fs::path path = folder.path() / "outside.zerel";
    save_scene(path, outside);
    // Set beforehand so that the check below proves a successful load clears it.
    app->scene_load_failed = true;
    uint64_t revision = app->revision;
    // Empties the commands queued since the editor was made, leaving just those the open sends to
    // be counted.
    host.worker->take_commands();
    process_document_action(*app, DocumentAction{DocumentAction::Kind::OpenScene, path, {}, 0});
    EXPECT_EQ(app->scene.name, "Outside");
    EXPECT_EQ(app->project_root, project);
    EXPECT_FALSE(app->scene_load_failed);
    EXPECT_EQ(app->revision, revision + 1);
    EXPECT_EQ(app->recent_scenes.front(), fs::canonical(path));
    std::vector<PipelineCommand> commands = host.worker->take_commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, PipelineCommand::Kind::LoadScene);
    EXPECT_EQ(commands[0].scene->name, "Outside");

    // Only the prefix is compared, since the rest of the text depends on why the read failed.
    process_document_action(
        *app, DocumentAction{DocumentAction::Kind::OpenScene, folder.path() / "nope.zerel", {}, 0});
    EXPECT_TRUE(app->console_log.back().message.starts_with("Loading scene: "));
}

TEST_F(DocumentActions, ScenesInsideTheProjectGoThroughTheSceneCommands) {
    std::vector<std::string> calls;
    // Replaces the command runner with a recorder, so nothing is opened or created and a.zerel
    // need not exist.
    app->run_named_command = [&](EditorApp&, std::string_view name, JsonValue arguments) {
        calls.push_back(std::string(name) + " " + json_to_compact_text(arguments));
    };
    process_document_action(
        *app, DocumentAction{DocumentAction::Kind::OpenScene, project / "Scenes" / "a.zerel", {}, 0});
    process_document_action(*app, DocumentAction{DocumentAction::Kind::NewScene, {}, "Level", 1});
    // The absolute path arrives relative to the project, project/Scenes/a.zerel as
    // "Scenes/a.zerel", and template index 1 arrives as "playground". Both calls pass
    // `discard_unsaved` as true, since this function runs past the gate. Whole strings are
    // compared, so key order counts too.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(scene.open {"discard_unsaved":true,"path":"Scenes/a.zerel"})",
                         R"(scene.new {"discard_unsaved":true,"name":"Level","template":"playground"})"}));
}

TEST_F(DocumentActions, UnsavedInstallStaysUnsaved) {
    // The final `false` marks the scene as not yet saved: it must differ from the saved state, and
    // its path must stay out of the recent scenes.
    install_open_scene(*app, empty_scene(), project / "Scenes" / "new.zerel", false);
    EXPECT_TRUE(app->has_unsaved_changes());
    EXPECT_TRUE(app->recent_scenes.empty());
}

TEST_F(DocumentActions, FolderPicker) {
    fs::create_directories(folder.path() / "plain");
    // One answer per call, in order: a cancelled dialog, a folder that is no project, and a valid
    // one. The first two must leave the open project unchanged.
    host.dialogs->answers = {std::nullopt, folder.path() / "plain", other};
    pick_project_folder(*app);
    EXPECT_EQ(app->project_root, project);
    pick_project_folder(*app);
    EXPECT_EQ(app->console_log.back().message,
              (folder.path() / "plain").string() +
                  " is not a ZEREL project: it has no Scenes directory or zerel-project.json.");
    pick_project_folder(*app);
    EXPECT_EQ(app->project_root, fs::canonical(other));
    EXPECT_EQ(host.dialogs->titles.front(), "Open ZEREL project");
}

// Tries a directory, a scene outside the project and one inside it. The two refusals go through
// the panel call and are read from the console and the toasts; the success calls `set_start_scene`
// directly to check its result as well.
TEST_F(DocumentActions, StartSceneFromThePanel) {
    set_start_scene_from_panel(*app, project / "Scenes");
    EXPECT_EQ(app->console_log.back().message,
              "Setting the start scene: " + (project / "Scenes").string() + " is not a scene file");
    Scene outside = empty_scene();
    save_scene(folder.path() / "outside.zerel", outside);
    set_start_scene_from_panel(*app, folder.path() / "outside.zerel");
    EXPECT_EQ(app->toasts.back().message,
              "Setting the start scene: The start scene must be inside the project");

    save_scene(project / "Scenes" / "b.zerel", outside);
    Result<std::string> stored = set_start_scene(*app, project / "Scenes" / "b.zerel");
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(app->console_log.back().message, "Start scene set to Scenes/b.zerel in zerel-project.json");
    EXPECT_FALSE(app->console_log.back().is_error);
    // The manifest in memory must be updated too, with the path relative to the project root and
    // not the absolute one passed in.
    EXPECT_EQ(app->manifest.start_scene, "Scenes/b.zerel");
}

}  // namespace
}  // namespace zerel::editor
