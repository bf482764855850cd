// The project panel's actions against a real application: the reference
// counts and blockers of a prepared delete, the import reply's handling, the
// unsaved prompts' three answers and the scene window's confirmation.
#include <gtest/gtest.h>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/json/json_writer.h"
#include "editor/app/document_actions.h"
#include "editor/tests/app_test_support.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/project/import_worker.h"
#include "editor/ui/project/panel_actions.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// One command as the dispatcher received it. The arguments are kept as compact JSON text, so tests
// can search for a fragment such as "whole_bundle":true.
struct Call {
    std::string name;
    std::string arguments;
};

// Starts each test with an app that has an empty scene open from disk and a scanned project tree.
// Tests then change the app's state directly and call the panel's functions on it.
class PanelActions : public AppFixture {
protected:
    // The order matters: the scene file must exist before the app opens it, and the scan needs the
    // app. A fatal failure here makes GoogleTest skip the test body, so tests may use app without
    // checking it.
    void SetUp() override {
        Scene scene;
        scene.name = "Level";
        save_scene(project / "Scenes" / "level.zerel", scene);
        app = make_app(project / "Scenes" / "level.zerel");
        ASSERT_TRUE(app);
        scan_project_tree(*app);
    }

    // Records the commands instead of running them.
    void record_commands() {
        // Answers each command with an empty JSON object. Tests that call this check which
        // requests were made and in what order, not their effect on the project.
        app->command_dispatcher = [this](EditorApp&, std::string_view name, JsonValue arguments) {
            calls.push_back({std::string(name), json_to_compact_text(arguments)});
            return std::optional<JsonValue>(JsonValue(JsonMap()));
        };
    }

    // The reference points into scene.objects, and the next add_entity on the same scene may
    // reallocate that vector. Finish with one entity before adding another. The id is taken as
    // given, without a check for duplicates.
    Object& add_entity(Scene& scene, uint32_t id) {
        Object object;
        object.id = id;
        object.name = "E" + std::to_string(id);
        scene.objects.push_back(object);
        return scene.objects.back();
    }

    std::unique_ptr<EditorApp> app;
    std::vector<Call> calls;
};

TEST_F(PanelActions, ReferenceCountsSceneSettingsAndEntitiesOnce) {
    Scene other;
    other.atmosphere.sky.hdri = "Textures/sky.png";
    add_entity(other, 1).material.base_color_texture = "Textures/sky.png";
    // Two slots of one entity name the same texture, yet the entity counts once. With the scene's
    // sky and entity 1 the total is three; entity 3 uses another texture and adds nothing.
    Object& twice = add_entity(other, 2);
    twice.material.normal_texture = "Textures/sky.png";
    twice.material.emissive_texture = "Textures/sky.png";
    add_entity(other, 3).material.base_color_texture = "Textures/rock.png";
    save_scene(project / "Scenes" / "other.zerel", other);
    ASSERT_TRUE(
        write_file_atomically(project / "Scenes" / "broken.zerel", "{not a scene", kSharedTempName).ok());
    // These entities exist only in the open scene in memory, not in level.zerel on disk. Finding
    // them below shows that the open scene is searched as it stands, unsaved edits included.
    add_entity(app->scene, 7).material.base_color_texture = "Models/barrel/wood.png";
    add_entity(app->scene, 8).material.base_color_texture = "Models/barrel2/wood.png";
    scan_project_tree(*app);

    std::vector<AssetReferenceCount> counts = find_asset_references(*app, "Textures/sky.png", false);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].count, 3u);  // the sky and two entities; the broken file is skipped
    EXPECT_NE(counts[0].scene.find("other.zerel"), std::string::npos);

    // With true the path is a folder and everything beneath it matches, here
    // Models/barrel/wood.png.
    std::vector<AssetReferenceCount> bundle = find_asset_references(*app, "Models/barrel", true);
    ASSERT_EQ(bundle.size(), 1u);
    EXPECT_EQ(bundle[0].count, 1u);  // Models/barrel2/ does not match

    // During play the scan reads the scene from before play.
    app->play_restore_scene = app->scene;
    // Emptied after the copy was taken, so a reference found now can only come from
    // play_restore_scene.
    app->scene.objects.clear();
    EXPECT_EQ(find_asset_references(*app, "Models/barrel", true).size(), 1u);
}

TEST_F(PanelActions, DeleteBlockers) {
    fs::create_directories(project / "Scripts");
    ASSERT_TRUE(write_file_atomically(project / "Scripts" / "A.cs", "class A {}", kSharedTempName).ok());
    Scene spare;
    save_scene(project / "Scenes" / "spare.zerel", spare);
    app->script_path = (project / "Scripts" / "A.cs").string();
    app->script_modified = true;
    struct Case {
        const char* path;
        std::optional<std::string> blocker;
    };
    // The open scene, the script with unsaved edits, and a scene that nothing holds, whose blocker
    // must stay empty.
    const Case cases[] = {
        {"Scenes/level.zerel", "This is the open scene; open another scene first."},
        {"Scripts/A.cs", "The script editor has unsaved edits to this file; save or discard them first."},
        {"Scenes/spare.zerel", std::nullopt},
    };
    for (const Case& c : cases) {
        // Delete only prepares the confirmation, and each pass replaces the one before. The files
        // stay in place until the decision is resolved.
        apply_project_panel_action(*app, {ProjectPanelAction::Kind::Delete, c.path});
        ASSERT_TRUE(app->project_panel.pending_delete);
        EXPECT_EQ(app->project_panel.pending_delete->blocker, c.blocker) << c.path;
    }
    // The same path had no blocker in the table above, so becoming the start scene is the only
    // thing that blocks it now.
    ASSERT_TRUE(set_start_scene(*app, project / "Scenes" / "spare.zerel").ok());
    apply_project_panel_action(*app, {ProjectPanelAction::Kind::Delete, "Scenes/spare.zerel"});
    EXPECT_EQ(app->project_panel.pending_delete->blocker,
              "This is the project's start scene; set another start scene first.");
}

// A delete chosen during play runs nothing: the pending delete goes and the asset stays.
TEST_F(PanelActions, DeleteDecisionDuringPlayRunsNothing) {
    record_commands();
    // The confirmation is filled in by hand, which skips the reference scan and the blockers.
    app->project_panel.pending_delete = DeleteConfirmation{"Textures/a.png", {}, std::nullopt, std::nullopt};
    resolve_asset_delete(*app, DeleteDecision::Cancel);
    EXPECT_FALSE(app->project_panel.pending_delete);
    EXPECT_TRUE(calls.empty());
    // Only the flag is set; no play session is started.
    app->playing = true;
    app->project_panel.pending_delete =
        DeleteConfirmation{"Models/b/b.zerelasset", {}, std::nullopt, std::nullopt};
    resolve_asset_delete(*app, DeleteDecision::DeleteWholeBundle);
    EXPECT_FALSE(app->project_panel.pending_delete);
    EXPECT_TRUE(calls.empty());
    app->playing = false;
    // The refusal used up the pending delete, so it is set again to show that the same decision
    // does run a command once play is over.
    app->project_panel.pending_delete =
        DeleteConfirmation{"Models/b/b.zerelasset", {}, std::nullopt, std::nullopt};
    resolve_asset_delete(*app, DeleteDecision::DeleteWholeBundle);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "asset.delete");
    EXPECT_NE(calls[0].arguments.find("\"whole_bundle\":true"), std::string::npos) << calls[0].arguments;
}

TEST_F(PanelActions, QueuedActionsRunTheirCommandsAndDialogs) {
    record_commands();
    // Only Move and Reveal become commands. SelectAsset and OpenFolder change the project tree,
    // and NewFolder opens a dialog, so two calls are expected from five actions.
    const ProjectPanelAction actions[] = {
        {ProjectPanelAction::Kind::SelectAsset, "Assets/a/rock.png"},
        {ProjectPanelAction::Kind::Move, "Assets/a/rock.png", "Assets/b"},
        {ProjectPanelAction::Kind::Reveal, project.string()},
        {ProjectPanelAction::Kind::OpenFolder, "Assets"},
        {ProjectPanelAction::Kind::NewFolder, ""},
    };
    apply_project_panel_actions(*app, actions);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "asset.move");
    // The action names a target folder, while the command needs a full path: Assets/b plus the
    // file name rock.png.
    EXPECT_NE(calls[0].arguments.find("\"to\":\"Assets/b/rock.png\""), std::string::npos)
        << calls[0].arguments;
    EXPECT_EQ(calls[1].name, "file.reveal");
    // Paths are sent relative to the project, so the project's own folder becomes the empty
    // string.
    EXPECT_NE(calls[1].arguments.find("\"path\":\"\""), std::string::npos) << calls[1].arguments;
    EXPECT_EQ(app->project_tree.selected_folder, "Assets");
    EXPECT_FALSE(app->project_tree.selected_asset);  // OpenFolder clears it
    ASSERT_TRUE(app->file_dialog);
    EXPECT_EQ(app->file_dialog->title, "New folder");
    // OpenFolder has just selected Assets, yet the dialog points at the root: the action's own
    // empty path decides, not the selection.
    EXPECT_EQ(app->file_dialog->hint, "Inside the project root");
}

TEST_F(PanelActions, TextureAssignmentNeedsAnEntity) {
    // The fixture's scene has no entities, so there is nothing the texture could go to. The
    // refusal arrives as a toast.
    apply_project_panel_action(
        *app, {ProjectPanelAction::Kind::AssignTexture, "Textures/n.png", {}, TextureSlot::Normal});
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().message, "Select an entity first to assign the texture");
}

TEST_F(PanelActions, ImportReplyReportsEachFileAndFailsWithTheFailedOnes) {
    // One failure between two successes, so the test shows that the files after a failed one are
    // still handled.
    std::vector<ImportItem> items;
    items.push_back({"/src/a.png", ImportResult{"Assets/Textures/a.png", {"scaled to 2048"}, std::nullopt}});
    items.push_back({"/src/b.png", Result<ImportResult>(Error("bad header"))});
    items.push_back({"/src/c.png", ImportResult{"Assets/Textures/c.png", {}, std::nullopt}});
    // Puts one entry in the thumbnail cache, so that the size of zero checked below proves the
    // import emptied it.
    app->project_panel.thumbnails.request("x.png", "x.png", {});
    JobOutcome outcome = apply_import_reply(*app, items);
    ASSERT_TRUE(std::holds_alternative<JobFailure>(outcome));
    // One failed file makes the whole job a failure, although the other two were imported and
    // reported.
    EXPECT_EQ(std::get<JobFailure>(outcome).message, "bad header");
    std::vector<std::string> console = console_messages(*app);
    auto has = [&](const std::string& text) {
        return std::find(console.begin(), console.end(), text) != console.end();
    };
    EXPECT_TRUE(has("Imported Assets/Textures/a.png"));
    EXPECT_TRUE(has("scaled to 2048"));
    EXPECT_TRUE(has("Import /src/b.png: bad header"));
    EXPECT_TRUE(has("Imported Assets/Textures/c.png"));
    // The selection lands on the last file that succeeded.
    EXPECT_EQ(app->project_tree.selected_asset, "Assets/Textures/c.png");
    EXPECT_EQ(app->project_panel.thumbnails.size(), 0u);

    // Without b.png only successes remain. import_job_result takes just the items, so this part
    // checks the reply's JSON apart from the app; a file without warnings still gets an empty
    // array.
    items.erase(items.begin() + 1);
    JobOutcome good = import_job_result(items);
    ASSERT_TRUE(std::holds_alternative<JsonValue>(good));
    EXPECT_EQ(json_to_compact_text(std::get<JsonValue>(good)),
              R"({"assets":[{"path":"Assets/Textures/a.png","warnings":["scaled to 2048"]},)"
              R"({"path":"Assets/Textures/c.png","warnings":[]}]})");
    // An empty optional means that no reply came at all, which must end the job with an error of
    // its own.
    EXPECT_EQ(std::get<JobFailure>(apply_import_reply(*app, std::nullopt)).message,
              "Asset import worker stopped");
}

TEST_F(PanelActions, ImportEntryRefusesDuringPlay) {
    app->playing = true;
    import_assets(*app, {project / "x.png"});
    // No x.png was ever written, so a toast about play shows that play is checked before the file
    // is looked at.
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().message, "Stop Play to import assets");
    app->playing = false;
}

TEST_F(PanelActions, UnsavedPromptAnswers) {
    // A copy of the scene as it is on disk, to compare with after Discard. The entity added next
    // is what makes the scene unsaved.
    const Scene saved = app->scene;
    add_entity(app->scene, 5);
    const size_t undo_before = app->history.undo.size();

    // Cancel forgets the action and changes nothing.
    app->pending_document_action = DocumentAction{DocumentAction::Kind::Quit};
    // The sentence depends on the pending action: for Quit it ends in "before closing".
    EXPECT_EQ(unsaved_prompt_sentence(*app), "Save changes to the scene level.zerel before closing?");
    resolve_unsaved_prompt(*app, PromptChoice::Cancel);
    EXPECT_FALSE(app->pending_document_action);
    // close_confirmed is how the tests see that Quit ran; Cancel must leave it false.
    EXPECT_FALSE(app->close_confirmed);
    EXPECT_EQ(app->scene.objects.size(), 1u);

    // Discard keeps the thrown-away scene as an undo step and runs the action.
    app->pending_document_action = DocumentAction{DocumentAction::Kind::Quit};
    resolve_unsaved_prompt(*app, PromptChoice::Discard);
    EXPECT_EQ(app->scene, saved);
    // One more undo step than before the prompt, so the discarded entity can still be brought
    // back.
    EXPECT_EQ(app->history.undo.size(), undo_before + 1);
    EXPECT_TRUE(app->close_confirmed);

    // Save writes the scene, then runs the action.
    app->close_confirmed = false;
    // The Discard above has set close_confirmed, so it was reset by hand; otherwise the check
    // after Save would pass without Save doing anything.
    add_entity(app->scene, 6);
    app->pending_document_action = DocumentAction{DocumentAction::Kind::Quit};
    resolve_unsaved_prompt(*app, PromptChoice::Save);
    EXPECT_FALSE(app->has_unsaved_changes());
    EXPECT_TRUE(app->close_confirmed);
    Result<Scene> stored = load_scene_file(project / "Scenes" / "level.zerel");
    ASSERT_TRUE(stored.ok());
    // Only entity 6 is in the file. Entity 5 went with the Discard, so a count of two would mean
    // that it had come back.
    EXPECT_EQ(stored->objects.size(), 1u);

    // A scene that failed to load is never saved over.
    app->close_confirmed = false;
    app->scene_load_failed = true;
    add_entity(app->scene, 9);
    app->pending_document_action = DocumentAction{DocumentAction::Kind::Quit};
    resolve_unsaved_prompt(*app, PromptChoice::Save);
    // The refused save also stops the action. Quitting here would lose the edits that could not be
    // written.
    EXPECT_FALSE(app->close_confirmed);
    EXPECT_EQ(console_messages(*app).back(),
              "This scene could not be loaded and cannot be saved over; use Save as.");
}

TEST_F(PanelActions, ScriptPromptAnswers) {
    fs::create_directories(project / "Scripts");
    ASSERT_TRUE(write_file_atomically(project / "Scripts" / "A.cs", "class A {}", kSharedTempName).ok());
    ASSERT_TRUE(write_file_atomically(project / "Scripts" / "B.cs", "class B {}", kSharedTempName).ok());
    open_script_in_editor(*app, project / "Scripts" / "A.cs", std::nullopt);
    app->script_text = "class A { int x; }";
    app->script_modified = true;
    // A.cs has unsaved edits, so B.cs is not opened yet. The request waits together with its line
    // number, and A.cs stays in the editor.
    open_script_in_editor(*app, project / "Scripts" / "B.cs", 3);
    ASSERT_TRUE(app->project_panel.pending_script_switch);
    EXPECT_EQ(*app->script_path, (project / "Scripts" / "A.cs").string());
    resolve_script_prompt(*app, PromptChoice::Cancel);
    EXPECT_FALSE(app->project_panel.pending_script_switch);

    // Cancel dropped the waiting request, so it has to be made again.
    open_script_in_editor(*app, project / "Scripts" / "B.cs", 3);
    resolve_script_prompt(*app, PromptChoice::Save);
    EXPECT_EQ(*app->script_path, (project / "Scripts" / "B.cs").string());
    EXPECT_EQ(app->project_panel.script_jump_line, 3u);
    Result<std::string> saved = read_file_limited(project / "Scripts" / "A.cs", 1024);
    EXPECT_EQ(*saved, "class A { int x; }");

    // The flag alone brings up the prompt; the text is not compared with the file.
    app->script_modified = true;
    open_script_in_editor(*app, project / "Scripts" / "A.cs", std::nullopt);
    resolve_script_prompt(*app, PromptChoice::Discard);
    EXPECT_EQ(*app->script_path, (project / "Scripts" / "A.cs").string());
    EXPECT_FALSE(app->script_modified);
}

// A script that cannot be edited as text leaves the open one as it was: its bytes would not survive a save.
TEST_F(PanelActions, ScriptsThatDoNotOpen) {
    fs::create_directories(project / "Scripts");
    const fs::path open = project / "Scripts" / "A.cs";
    ASSERT_TRUE(write_file_atomically(open, "class A {}", kSharedTempName).ok());
    // This script stays open and unmodified throughout, so the attempts below meet no unsaved
    // prompt and fail on the content alone.
    open_script_in_editor(*app, open, std::nullopt);
    struct Case {
        std::string name, bytes, message;
    };
    // A lone 0xE9 starts a three-byte UTF-8 sequence that the newline breaks off. The second text
    // gives its length, 26, because a plain C string would end at the NUL. The third is one byte
    // over the limit: 4 << 20 is 4194304.
    const Case cases[] = {
        {"Latin1.cs", "// caf\xe9\n", "is not valid UTF-8"},
        {"Nul.cs", std::string("class Nul {}\n\0// after it\n", 26), "contains a NUL character"},
        {"Huge.cs", std::string((4u << 20) + 1, 'x'), "is larger than 4194304 bytes"},
    };
    for (const Case& c : cases) {
        const fs::path file = project / "Scripts" / c.name;
        ASSERT_TRUE(write_file_atomically(file, c.bytes, kSharedTempName).ok());
        open_script_in_editor(*app, file, std::nullopt);
        // Path and text are checked together, since a half-done switch could leave the old text
        // under the new file's name, and the next save would overwrite that file.
        EXPECT_EQ(*app->script_path, open.string()) << c.name;
        EXPECT_EQ(app->script_text, "class A {}") << c.name;
        EXPECT_EQ(console_messages(*app).back(), "Opening script: " + file.string() + " " + c.message) << c.name;
    }
}

TEST_F(PanelActions, SceneWindowConfirmations) {
    // A New scene with a taken name stays open; a free one goes behind the gate.
    SceneFileDialog taken{"level", false, false, 2};
    // A result of true keeps the window open. level.zerel already exists from the fixture, so the
    // name is refused.
    EXPECT_TRUE(confirm_scene_file_dialog(*app, taken));
    // A name of spaces alone counts as empty.
    SceneFileDialog blank{"   ", false, false, 0};
    EXPECT_TRUE(confirm_scene_file_dialog(*app, blank));
    add_entity(app->scene, 4);  // unsaved, so the action waits for the prompt
    SceneFileDialog fresh{" arena ", false, false, 2};
    EXPECT_FALSE(confirm_scene_file_dialog(*app, fresh));
    ASSERT_TRUE(app->pending_document_action);
    EXPECT_EQ(app->pending_document_action->kind, DocumentAction::Kind::NewScene);
    // The spaces around " arena " are trimmed before the name is stored, and the template number 2
    // travels with it to the moment the prompt is answered.
    EXPECT_EQ(app->pending_document_action->name, "arena");
    EXPECT_EQ(app->pending_document_action->scene_template, 2);

    // Save as writes the file and names the scene after it.
    app->pending_document_action.reset();
    // The second field switches the window to Save as. The scene still has unsaved edits, but no
    // prompt is involved because this answer writes them.
    SceneFileDialog save_as{"big_arena", true, false, 0};
    EXPECT_FALSE(confirm_scene_file_dialog(*app, save_as));
    EXPECT_TRUE(fs::exists(project / "Scenes" / "big_arena.zerel"));
    // The scene's name is made from the file name, with the underscore turned into a space.
    EXPECT_EQ(app->scene.name, "big arena");
    // During play Save as only closes.
    app->playing = true;
    SceneFileDialog during_play{"other", true, false, 0};
    // The window closes as after a success, so the missing file is the only sign that nothing was
    // saved.
    EXPECT_FALSE(confirm_scene_file_dialog(*app, during_play));
    EXPECT_FALSE(fs::exists(project / "Scenes" / "other.zerel"));
    app->playing = false;
}

}  // namespace
}  // namespace zerel::editor
