// The scene table end to end: new scene, update, save, undo and redo,
// revert, duplicate and start scene, checking files, dirty state and
// revision after each step; the refusals that keep the document.
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "editor/tests/cmd_scene_support.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

// Runs one document through its whole life, so each block depends on the state the previous one
// left. The revision is the thread to follow: 1 after new, 2 after the first update, still 2 after
// save, then 3, 4, 5 and 6 for update, undo, redo and revert. A step added in the middle shifts
// the later numbers, including the expected_revision passed to revert.
TEST_F(CommandFixture, SceneLifecycleEndToEnd) {
    JsonValue created = ok("scene.new", R"({"name": "Level", "template": "playground"})");
    const fs::path level = project / "Scenes" / "Level.zerel";
    EXPECT_TRUE(fs::exists(level));
    // A new scene is written to disk at once, so it starts out clean.
    EXPECT_EQ(at(created, "dirty"), JsonValue(false));
    EXPECT_EQ(at(created, "revision"), JsonValue(uint64_t{1}));
    EXPECT_EQ(at(created, "object_count"), JsonValue(uint64_t{4}));

    JsonValue updated = ok("scene.update", R"({"patch": {"exposure": 2.0}})");
    EXPECT_EQ(at(updated, "dirty"), JsonValue(true));
    EXPECT_EQ(at(updated, "revision"), JsonValue(uint64_t{2}));

    // Saving clears dirty but leaves the revision alone, which is why the next update lands on 3
    // and not 4.
    JsonValue saved = ok("scene.save");
    EXPECT_EQ(at(saved, "dirty"), JsonValue(false));
    EXPECT_EQ(load_scene_file(level)->exposure, 2.0f);

    ok("scene.update", R"({"patch": {"name": "Renamed"}})");
    EXPECT_EQ(app->revision, 3u);
    JsonValue undone = ok("history", R"({"action": "undo"})");
    EXPECT_EQ(at(undone, "stepped"), JsonValue(true));
    // Undo returns to the content that was saved, so dirty goes back to false while the revision
    // still moves forward to 4. Dirty and revision therefore answer different questions: whether
    // the content differs from the file, and whether anything has changed since a caller last
    // looked.
    EXPECT_EQ(at(undone, "dirty"), JsonValue(false));
    EXPECT_EQ(at(undone, "name"), JsonValue("Level"));
    EXPECT_EQ(app->revision, 4u);
    JsonValue redone = ok("history", R"({"action": "redo"})");
    EXPECT_EQ(at(redone, "name"), JsonValue("Renamed"));
    EXPECT_EQ(at(redone, "dirty"), JsonValue(true));
    EXPECT_EQ(app->revision, 5u);

    // The expected revision must be the current one, 5 here: update made it 3, undo 4 and redo 5.
    JsonValue reverted = ok("scene.revert", R"({"expected_revision": 5})");
    EXPECT_EQ(at(reverted, "name"), JsonValue("Level"));
    EXPECT_EQ(at(reverted, "dirty"), JsonValue(false));
    EXPECT_EQ(app->revision, 6u);
    // Revert drops the undo steps, so the discarded "Renamed" state cannot be reached by undoing.
    EXPECT_TRUE(app->history.undo.empty());

    ok("scene.update", R"({"patch": {"sun_intensity": 5}})");
    // The spaces around the name are trimmed for the scene name, giving "Copy 1", and the inner
    // space becomes an underscore in the file name, giving Copy_1.zerel.
    JsonValue copy = ok("scene.duplicate", R"({"name": " Copy 1 "})");
    EXPECT_EQ(at(copy, "path"), JsonValue("Scenes/Copy_1.zerel"));
    Result<Scene> copied = load_scene_file(project / "Scenes" / "Copy_1.zerel");
    // Stops the test here on a failed load, since the lines below read through the result.
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied->name, "Copy 1");
    EXPECT_EQ(copied->sun_intensity, 5.0f);  // the unsaved edit travels with the copy
    // Duplicating writes only the copy. The open document keeps its unsaved sun_intensity edit and
    // stays dirty.
    EXPECT_TRUE(app->has_unsaved_changes());
    // The same name maps to the same file, and an existing file is refused instead of overwritten.
    EXPECT_EQ(message_of(run("scene.duplicate", R"({"name": "Copy 1"})")),
              "Scenes/Copy_1.zerel already exists; choose another name");

    JsonValue start = ok("project.set_start_scene", R"({"path": "Scenes/Copy_1.zerel"})");
    EXPECT_EQ(at(start, "message"),
              JsonValue("Start scene set to Scenes/Copy_1.zerel in zerel-project.json"));
    Result<std::optional<ProjectManifest>> manifest = load_project_manifest(project);
    // Two layers are checked in order: the load may fail, and a successful load may still hold no
    // manifest. Both must pass before the double dereference below.
    ASSERT_TRUE(manifest.ok() && manifest->has_value());
    EXPECT_EQ((*manifest)->start_scene, "Scenes/Copy_1.zerel");
    // The extension check is case sensitive, so .ZEREL is turned down.
    EXPECT_EQ(message_of(run("project.set_start_scene", R"({"path": "Scenes/level.ZEREL"})")),
              "Start scenes are .zerel files");
}

// Pins the undo limit of 64. Each edit stores the scene as it was before the edit, so 65 edits
// store 65 scenes and the oldest, the one from before "Edit 1", is dropped.
TEST_F(CommandFixture, SixtyFiveEditsLeaveSixtyFourUndoSteps) {
    // Doubled braces are fmt's escape for literal ones, so the first pass sends {"patch": {"name":
    // "Edit 1"}}.
    for (int edit = 1; edit <= 65; ++edit)
        ok("scene.update", fmt::format(R"({{"patch": {{"name": "Edit {}"}}}})", edit));
    EXPECT_EQ(app->history.undo.size(), 64u);
    for (int step = 0; step < 64; ++step)
        EXPECT_EQ(at(ok("history", R"({"action": "undo"})"), "stepped"), JsonValue(true));
    // Undo with nothing left is not an error: the command succeeds and reports stepped as false.
    JsonValue none = ok("history", R"({"action": "undo"})");
    EXPECT_EQ(at(none, "stepped"), JsonValue(false));
    // 64 steps back from "Edit 65" end at "Edit 1". The name the scene had before that edit is out
    // of reach.
    EXPECT_EQ(app->scene.name, "Edit 1");
    // Undoing discards nothing, so 64 redos lead back to the last edit.
    for (int step = 0; step < 64; ++step) ok("history", R"({"action": "redo"})");
    EXPECT_EQ(app->scene.name, "Edit 65");
}

TEST_F(CommandFixture, OpenAndNewRefuseUnsavedEditsAndKeepTheDocument) {
    ok("scene.update", R"({"patch": {"exposure": 3}})");
    // Taken after the edit, so the comparison further down shows that none of the three failed
    // commands touched the document.
    const uint64_t revision = app->revision;
    EXPECT_EQ(message_of(run("scene.open", R"({"path": "Scenes/first_person.zerel"})")),
              "Unsaved edits exist; save first or explicitly set discard_unsaved=true");
    EXPECT_EQ(message_of(run("scene.new")),
              "Unsaved edits exist; save first or explicitly set discard_unsaved=true");
    write_text(project / "Scenes" / "broken.zerel", "not a scene");
    // discard_unsaved gets past the unsaved-edits check, so this open fails later, while reading
    // the file. The open scene must survive that too, which means it may be replaced only after
    // the new one has loaded.
    std::string broken =
        message_of(run("scene.open", R"({"path": "Scenes/broken.zerel", "discard_unsaved": true})"));
    // Only the start of the message is fixed; the reader's own reason follows the last colon.
    EXPECT_TRUE(broken.starts_with("Loading scene: Reading " + (project / "Scenes" / "broken.zerel").string() + ": "))
        << broken;
    EXPECT_EQ(app->revision, revision);
    EXPECT_EQ(app->scene.exposure, 3.0f);

    // Script edits count as unsaved work as well, and discarding must clear this flag along with
    // the scene edits.
    app->script_modified = true;
    JsonValue opened = ok("scene.open", R"({"path": "Scenes/first_person.zerel", "discard_unsaved": true})");
    EXPECT_EQ(at(opened, "dirty"), JsonValue(false));
    EXPECT_FALSE(app->script_modified);
    // The undo steps belong to the scene that was left. If they stayed, undo would put its content
    // into the newly opened one.
    EXPECT_TRUE(app->history.undo.empty());
}

TEST_F(CommandFixture, NewSceneNamesAndInMemoryScenes) {
    ok("scene.new");
    // Takes "Untitled 2" by hand, so the next unnamed scene has to skip to "Untitled 3".
    ok("scene.new", R"({"name": "Untitled 2"})");
    JsonValue third = ok("scene.new");
    EXPECT_EQ(at(third, "name"), JsonValue("Untitled 3"));
    EXPECT_TRUE(fs::exists(project / "Scenes" / "Untitled_3.zerel"));
    // Without a template the new scene has no objects.
    EXPECT_EQ(at(third, "object_count"), JsonValue(uint64_t{0}));
    // A name of spaces only is treated as no name at all.
    EXPECT_EQ(message_of(run("scene.new", R"({"name": "   "})")), "Enter a scene name");

    // No discard flag is needed, because the scene before it was saved on creation and not edited
    // since. An in-memory scene is dirty from the start, as no file holds it yet.
    JsonValue memory = ok("scene.new", R"({"name": "Draft", "in_memory": true})");
    EXPECT_EQ(at(memory, "dirty"), JsonValue(true));
    EXPECT_FALSE(fs::exists(project / "Scenes" / "Draft.zerel"));
    // Revert needs a file to read back. The message names the path the scene will get, which is
    // already settled before the first save.
    EXPECT_EQ(message_of(run("scene.revert")),
              (project / "Scenes" / "Draft.zerel").string() + " has not been saved yet");
    // A save without a path writes to that settled path and makes the scene an ordinary clean one.
    ok("scene.save");
    EXPECT_TRUE(fs::exists(project / "Scenes" / "Draft.zerel"));
    EXPECT_FALSE(app->has_unsaved_changes());
}

TEST_F(CommandFixture, SaveChecksItsTargetAndRefusesDuringPlay) {
    EXPECT_EQ(message_of(run("scene.save", R"({"path": "Scenes/level.ZEREL"})")),
              "Scene path must end in .zerel or .prail");
    EXPECT_EQ(message_of(run("scene.save", R"({"path": "Scenes/level"})")),
              "Scene path must end in .zerel or .prail");
    // Only the last extension counts, so a dot inside the name is fine. Saving to a path also
    // makes it the path of the open scene.
    ok("scene.save", R"({"path": "Scenes/a.b.zerel"})");
    EXPECT_EQ(app->scene_path, project / "Scenes" / "a.b.zerel");
    // Set by hand to imitate a scene that failed to load. Saving over its path would replace a
    // file the editor could not read, so only a new path is accepted.
    app->scene_load_failed = true;
    EXPECT_EQ(message_of(run("scene.save")),
              "This scene could not be loaded and cannot be saved over; use Save as (a new path)");
    app->start_play();
    // The new path rules out the load-failure refusal above, which leaves play mode as the reason.
    EXPECT_EQ(message_of(run("scene.save", R"({"path": "Scenes/x.zerel"})")),
              "Stop play mode before editing the scene");
}

TEST_F(CommandFixture, SaveKeepsGeneratedMeshesSomeSceneStillUses) {
    // The open scene is Scenes/first_person.zerel: its meshes live in Generated/first_person.
    const fs::path folder = project / "Generated" / "first_person";
    fs::create_directories(folder);
    // Three meshes and one other file. Two meshes get a user below, one gets none, and notes.txt
    // shows that cleaning leaves other file types in the folder alone.
    for (const char* name :
         {"kept_by_undo.zerelasset", "kept_by_copy.zerelasset", "unused.zerelasset", "notes.txt"})
        write_text(folder / name, "x");
    // A second scene on disk, not open in the editor, that uses a mesh from the open scene's
    // folder. Deleting by the open scene alone would break it.
    Scene other = material_playground_scene();
    other.objects[0].primitive = PrimitiveKind::Mesh;
    other.objects[0].mesh =
        MeshRef{"Generated/first_person/kept_by_copy.zerelasset", 0, 12, {0, 0, 0}, {1, 1, 1}};
    save_scene(project / "Scenes" / "copy.zerel", other);
    editor::scan_project_tree(*app);
    // Puts a mesh reference into the undo list only. Neither the open scene nor a file mentions
    // it, yet one undo would bring it back, so the mesh has to stay.
    Scene with_mesh = app->scene.clone();
    with_mesh.objects[0].primitive = PrimitiveKind::Mesh;
    with_mesh.objects[0].mesh =
        MeshRef{"Generated/first_person/kept_by_undo.zerelasset", 0, 12, {0, 0, 0}, {1, 1, 1}};
    app->history.undo.push_back(std::move(with_mesh));

    // Saving is what triggers the cleaning of the scene's generated folder.
    ok("scene.save");
    EXPECT_TRUE(fs::exists(folder / "kept_by_undo.zerelasset"));
    EXPECT_TRUE(fs::exists(folder / "kept_by_copy.zerelasset"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder / "unused.zerelasset"));
    std::vector<std::string> lines = console_messages(*app);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Removed 1 unused generated meshes from Generated/first_person"),
              lines.end());

    // A scene that cannot be read might use any mesh: nothing is removed, and the Console says why.
    write_text(folder / "unused.zerelasset", "x");
    // The first save removed the unused mesh, so it has just been written again; a lone brace then
    // makes one scene unreadable.
    write_text(project / "Scenes" / "broken.zerel", "{");
    // The save itself still succeeds; only the cleaning is given up.
    ok("scene.save");
    EXPECT_TRUE(fs::exists(folder / "unused.zerelasset"));
    lines = console_messages(*app);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.starts_with("Cleaning Generated/first_person: Reading ");
                           }),
              lines.end());
}

TEST_F(CommandFixture, ProjectOpenNewAndClose) {
    // The folder exists but has neither mark of a project. The message shows the canonical path,
    // so the test resolves it the same way.
    EXPECT_EQ(message_of(run("project.open", fmt::format(R"({{"path": "{}"}})", folder.path().string()))),
              fs::canonical(folder.path()).string() +
                  " is not a ZEREL project: it has no Scenes directory or zerel-project.json");
    ok("scene.update", R"({"patch": {"exposure": 4}})");
    std::string args = fmt::format(R"({{"path": "{}"}})", project.string());
    // Opening in another window leaves this document alone, so the unsaved edit does not block it.
    // With reuse_window the document would be replaced, and the same edit does.
    EXPECT_EQ(at(ok("project.open", args), "status"), JsonValue("starting"));
    EXPECT_EQ(desktop->spawned.size(), 1u);
    EXPECT_EQ(message_of(run("project.open",
                             fmt::format(R"({{"path": "{}", "reuse_window": true}})", project.string()))),
              "Unsaved changes exist; save first or explicitly set discard_unsaved=true");

    EXPECT_EQ(message_of(run("project.new", R"({"path": "Games/New"})")), "path must be an absolute folder");
    const fs::path busy = folder.path() / "busy";
    fs::create_directories(busy);
    // A hidden file is enough to make the folder count as not empty.
    write_text(busy / ".hidden", "x");
    EXPECT_EQ(message_of(run("project.new", fmt::format(R"({{"path": "{}"}})", busy.string()))),
              busy.string() + " exists and is not empty");

    EXPECT_EQ(message_of(run("editor.close")),
              "Unsaved changes or pending jobs exist; save/wait or explicitly set discard_unsaved=true");
    // The refused close must not have reached the window.
    EXPECT_EQ(host.ui->close_requests, 0);
    // With consent the close is both confirmed on the app and requested once from the window.
    EXPECT_EQ(at(ok("editor.close", R"({"discard_unsaved": true})"), "closing"), JsonValue(true));
    EXPECT_TRUE(app->close_confirmed);
    EXPECT_EQ(host.ui->close_requests, 1);
}

// During play the document is the scene kept for Stop: a saved scene with a hierarchy, which plays
// flattened, has nothing unsaved, and an edit made before Play still counts.
TEST_F(CommandFixture, PlayedSceneIsNotTheDocument) {
    ok("scene.new", R"({"name": "Yard", "template": "empty"})");
    JsonValue base = ok("object.create", R"({"object": {"primitive": "Cube", "transform": {"position": [1, 0, 0]}}})");
    // The child below needs the id that the editor gave the cube, so it is read from the first
    // entry of the create results.
    const uint64_t id = at(at(base, "results").as_array()[0], "id").as_unsigned();
    ok("object.create", fmt::format(R"({{"object": {{"primitive": "Sphere", "parent": {}}}}})", id));
    ok("scene.save");
    app->start_play();
    EXPECT_EQ(at(ok("scene.get"), "dirty"), JsonValue(false));
    EXPECT_EQ(at(ok("editor.close"), "closing"), JsonValue(true));

    // The close just above set this flag. It is reset so that the second half starts with no close
    // agreed.
    app->close_confirmed = false;
    app->stop_play();
    // Edited between the two runs and not saved, so the scene kept for Stop now differs from its
    // file.
    ok("scene.update", R"({"patch": {"exposure": 2}})");
    app->start_play();
    EXPECT_EQ(at(ok("scene.get"), "dirty"), JsonValue(true));
    EXPECT_EQ(message_of(run("editor.close")),
              "Unsaved changes or pending jobs exist; save/wait or explicitly set discard_unsaved=true");
}

}  // namespace
}  // namespace zerel::command_testing
