// The project table's file commands: asset.move with references rewritten in
// every scene, import bundles refused and partial failures reported;
// asset.delete with dry runs, users and blockers; new folders; and
// project.write_file with its extension list, size limit and effect checks.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "editor/app/project_folder.h"
#include "editor/command/command_table.h"
#include "editor/command/project_handlers.h"
#include "editor/tests/cmd_scene_support.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

// Runs the file commands on a project laid out so that the possible mistakes show up apart. One
// texture is used both by the open scene and by a scene that exists only on disk, a second lies in
// a folder whose name merely begins with the first folder's name, and a third has no user. Tests
// take answers through ok, or a refusal's text through message_of(run(...)), and then look at the
// disk, the open scene and the saved scene files.
class ProjectFilesTest : public CommandFixture {
protected:
    // The open scene uses Textures/wood.png (object 0) and Textures2/x.png
    // (object 1); Scenes/other.zerel uses Textures/wood.png as its sky.
    void SetUp() override {
        // The base set-up has to come first, because app and project are used from here on.
        CommandFixture::SetUp();
        for (const char* file : {"Textures/wood.png", "Textures2/x.png", "Textures/a.png"})
            write_text(project / file, "png");
        Scene& scene = app->scene;
        scene.objects[0].material.base_color_texture = "Textures/wood.png";
        scene.objects[1].material.base_color_texture = "Textures2/x.png";
        // The open scene, the app's saved copy and the file on disk are made equal, so a test
        // starts with no unsaved edits from this set-up.
        app->saved_scene = scene.clone();
        save_scene(app->scene_path, scene);
        Scene other = material_playground_scene();
        other.atmosphere.sky.hdri = "Textures/wood.png";
        save_scene(project / "Scenes" / "other.zerel", other);
        // The scan comes after the writes above; files added later need another one, as the broken
        // scene below does.
        editor::scan_project_tree(*app);
        first_id = scene.objects[0].id;
    }

    // Id of the open scene's object 0, which the delete test expects in the list of users.
    uint32_t first_id = 0;
};

// Moves a folder into a parent that does not exist yet and checks what was rewritten: the open
// scene in memory, the other scene on disk, and nothing in the unreadable one.
TEST_F(ProjectFilesTest, MovingAFolderRewritesEveryScene) {
    // This text cannot be read as a scene, so the move has to list the file under skipped_scenes
    // and still succeed.
    write_text(project / "Scenes" / "broken.zerel", "not a scene");
    editor::scan_project_tree(*app);
    const uint64_t revision = app->revision;
    // The trailing slash is dropped: "Textures/" comes back as "Textures" in the answer.
    JsonValue moved = ok("asset.move", R"({"from": "Textures/", "to": "Art/Textures"})");
    EXPECT_EQ(
        compact(moved),
        R"({"from":"Textures","open_scene_references":1,"other_scenes":[{"references":1,"scene":"Scenes/other.zerel"}],"skipped_scenes":["Scenes/broken.zerel"],"to":"Art/Textures"})");
    EXPECT_TRUE(fs::exists(project / "Art" / "Textures" / "wood.png"));
    EXPECT_EQ(app->scene.objects[0].material.base_color_texture, "Art/Textures/wood.png");
    // "Textures" is a prefix of "Textures2", so a plain text replacement would change this path
    // too. References match by whole folder name, which is also why open_scene_references is 1 and
    // not 2.
    EXPECT_EQ(app->scene.objects[1].material.base_color_texture, "Textures2/x.png");
    EXPECT_EQ(app->revision, revision + 2);  // the commit and the move
    // The rewrite of the open scene is a single undo step.
    EXPECT_EQ(app->history.undo.size(), 1u);
    EXPECT_EQ(load_scene_file(project / "Scenes" / "other.zerel")->atmosphere.sky.hdri,
              "Art/Textures/wood.png");
    // The description an agent reads names every key of the answer.
    const EditorCommand* move = find_command("asset.move");
    // The pointer is used in the loop below, so the test has to end here if the command is not
    // found.
    ASSERT_TRUE(move);
    // Keys are looked up with their backticks. A key added to the answer without a mention in the
    // command's description fails here.
    for (const auto& [key, value] : moved.as_object())
        EXPECT_NE(move->description.find("`" + key + "`"), std::string_view::npos) << key;
}

TEST_F(ProjectFilesTest, MoveRefusals) {
    // A model next to an import report makes Models/Rock an import bundle for the cases below.
    fs::create_directories(project / "Models" / "Rock");
    write_text(project / "Models" / "Rock" / "rock.zerelasset", "x");
    write_text(project / "Models" / "Rock" / "import-report.txt", "x");
    // The rows share one project and name the same files again, so a refusal must leave the disk
    // as it was: Textures has to survive its two refused moves for the a.png row to get its own
    // message. The extension is compared with its case, so .png to .PNG is refused, and the Models
    // row shows that a folder above a bundle is refused like a file inside it.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {R"({"from": "Missing", "to": "Else"})", "Missing does not exist"},
        {R"({"from": "Textures", "to": "Textures2"})", "Textures2 already exists"},
        {R"({"from": "Textures", "to": "Textures/Inner"})", "A folder cannot move into itself"},
        {R"({"from": "Textures/a.png", "to": "Textures/a.PNG"})",
         "Keep the file extension (Textures/a.png to Textures/a.PNG)"},
        {R"({"from": "Models/Rock/rock.zerelasset", "to": "Models/r.zerelasset"})",
         "Models/Rock/rock.zerelasset is part of an import bundle, whose model refers to the bundle's paths; "
         "re-import the source to move it"},
        {R"({"from": "Models", "to": "Meshes"})",
         "Models is part of an import bundle, whose model refers to the bundle's paths; re-import the source "
         "to "
         "move it"},
        {R"({"from": "../outside", "to": "x"})", "Path must be relative to the project without traversal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of(run("asset.move", c.arguments)), c.message) << c.arguments;
    // These arguments would be accepted outside Play, so Play is the one reason left for the
    // refusal. The check comes last because the app stays in Play afterwards.
    app->start_play();
    EXPECT_EQ(message_of(run("asset.move", R"({"from": "Textures", "to": "Art"})")), "Stop Play first");
}

// Moving the open scene's own file has to change two records of its path: the one the app holds
// and the start scene in the project manifest.
TEST_F(ProjectFilesTest, MovingTheOpenSceneFollowsIt) {
    ok("asset.move", R"({"from": "Scenes/first_person.zerel", "to": "Scenes/renamed.zerel"})");
    EXPECT_EQ(app->scene_path, project / "Scenes" / "renamed.zerel");
    EXPECT_EQ(load_or_infer_project(project).manifest.start_scene, "Scenes/renamed.zerel");
}

// Opens the project through a symbolic link and moves the folder that holds the open scene. Its
// path has to follow by folder, from Scenes/first_person.zerel to Levels/first_person.zerel.
TEST_F(ProjectFilesTest, MovesFollowTheOpenSceneThroughALinkedProjectRoot) {
    const fs::path link = folder.path() / "linked";
    fs::create_directory_symlink(project, link);
    project = link;
    // The app from SetUp was made before project pointed at the link, so a new one is needed.
    app = make_app();
    ASSERT_TRUE(app);
    ok("asset.move", R"({"from": "Scenes", "to": "Levels"})");
    // same_path is used in place of ==, so the check does not hang on whether the app spells the
    // path through the link or through the real folder.
    EXPECT_TRUE(editor::same_path(app->scene_path, link / "Levels" / "first_person.zerel"))
        << app->scene_path;
    EXPECT_EQ(load_or_infer_project(link).manifest.start_scene, "Levels/first_person.zerel");
    // The delete command also has to recognise the open scene by its new relative path when the
    // root is a link.
    EXPECT_EQ(message_of(run("asset.delete", R"({"path": "Levels/first_person.zerel"})")),
              "This is the open scene; open another scene first.");
}

TEST_F(ProjectFilesTest, ARefusedCommitSaysWhatWasAlreadyDone) {
    // An open scene that no longer validates refuses the rewrite's commit
    // after the files moved: the answer says what was done.
    app->scene.sun_intensity = -1.0f;
    // The message lists the finished steps in the order they ran, then the reason: files first,
    // other scenes next, the open scene last.
    std::string failure = message_of(run("asset.move", R"({"from": "Textures", "to": "Art"})"));
    EXPECT_EQ(
        failure,
        "Finished so far: moved Textures to Art; rewrote Scenes/other.zerel: The open scene's 1 references "
        "could not be rewritten");
    // The finished steps are not rolled back. The disk now says Art/wood.png while the open scene
    // still says Textures/wood.png.
    EXPECT_EQ(load_scene_file(project / "Scenes" / "other.zerel")->atmosphere.sky.hdri, "Art/wood.png");
    EXPECT_TRUE(fs::exists(project / "Art" / "wood.png"));
    EXPECT_EQ(app->scene.objects[0].material.base_color_texture, "Textures/wood.png");
}

TEST_F(ProjectFilesTest, DeleteReportsUsersAndBlockers) {
    // A dry run fills in the users and leaves deleted null. The open scene's use is listed by
    // object id, while the sky of the other scene, which is no object, is listed as id 0.
    JsonValue dry = ok("asset.delete", R"({"path": "Textures/wood.png", "dry_run": true})");
    EXPECT_EQ(
        compact(dry),
        fmt::format(
            R"({{"blocked":null,"bundle":null,"deleted":null,"users":[{{"ids":[{}],"scene":"Scenes/first_person.zerel"}},{{"ids":[0],"scene":"Scenes/other.zerel"}}]}})",
            first_id));
    EXPECT_TRUE(fs::exists(project / "Textures" / "wood.png"));

    // In a dry run a blocker is part of a successful answer; without dry_run the same text comes
    // back as the error.
    JsonValue blocked = ok("asset.delete", R"({"path": "Scenes/first_person.zerel", "dry_run": true})");
    EXPECT_EQ(at(blocked, "blocked"), JsonValue("This is the open scene; open another scene first."));
    EXPECT_EQ(message_of(run("asset.delete", R"({"path": "Scenes/first_person.zerel"})")),
              "This is the open scene; open another scene first.");
    EXPECT_EQ(message_of(run("asset.delete", R"({"path": "Textures"})")),
              "Textures is not a file in the project");

    // Users are reported but do not block: both scenes still refer to this texture when it is
    // deleted.
    JsonValue deleted = ok("asset.delete", R"({"path": "Textures/wood.png"})");
    EXPECT_EQ(at(deleted, "deleted"), JsonValue("Textures/wood.png"));
    EXPECT_FALSE(fs::exists(project / "Textures" / "wood.png"));
}

TEST_F(ProjectFilesTest, DeleteWholeBundleAndNewFolder) {
    fs::create_directories(project / "Models" / "Rock");
    for (const char* name : {"rock.zerelasset", "import-report.txt", "rock_albedo.png"})
        write_text(project / "Models" / "Rock" / name, "x");
    // whole_bundle takes effect just for the model file. Here one texture goes, which is why the
    // bundle list below names two files and not three.
    JsonValue single = ok("asset.delete", R"({"path": "Models/Rock/rock_albedo.png", "whole_bundle": true})");
    EXPECT_EQ(at(single, "bundle"), JsonValue());  // not the model: only the file goes
    JsonValue whole = ok("asset.delete", R"({"path": "Models/Rock/rock.zerelasset", "whole_bundle": true})");
    // A bundle is reported as its folder followed by the list of files in it.
    EXPECT_EQ(compact(at(whole, "bundle")),
              R"(["Models/Rock",["Models/Rock/import-report.txt","Models/Rock/rock.zerelasset"]])");
    EXPECT_EQ(at(whole, "deleted"), JsonValue("Models/Rock"));
    EXPECT_FALSE(fs::exists(project / "Models" / "Rock"));

    // Missing parent folders are made as well, and the answer keeps the trailing slash, unlike
    // that of asset.move.
    EXPECT_EQ(compact(ok("asset.new_folder", R"({"path": "Art/Deep/Folder/"})")),
              R"({"path":"Art/Deep/Folder/"})");
    EXPECT_TRUE(fs::is_directory(project / "Art" / "Deep" / "Folder"));
    EXPECT_EQ(message_of(run("asset.new_folder", R"({"path": "Textures/a.png"})")),
              "Textures/a.png already exists");
}

TEST_F(ProjectFilesTest, WriteFileRules) {
    // A name without an extension is refused, and so is a scene file, whose message points to the
    // scene command instead. The accepted rows really write their files; the overwrite checks
    // below rely on Scripts/Player.cs from the first one.
    const struct {
        const char* path;
        bool accepted;
    } names[] = {{"Scripts/Player.cs", true}, {"RustScripts/Cargo.toml", true},
                 {"Cargo.lock", true},        {"Scripts/AI/Brain.cs", true},
                 {"Notes.MD", false},         {"README", false},
                 {"Scenes/x.zerel", false}};
    for (const auto& name : names) {
        Result<JsonValue> written =
            run("project.write_file", fmt::format(R"({{"path": "{}", "text": "hi"}})", name.path));
        EXPECT_EQ(written.ok(), name.accepted) << name.path << ": " << message_of(written);
        if (!name.accepted) {
            EXPECT_EQ(message_of(written),
                      "Only project script/config/text files can be written; use scene_save for scenes");
        }
    }
    // The table has already written this file, so the call fails until overwrite is given.
    EXPECT_EQ(message_of(run("project.write_file", R"({"path": "Scripts/Player.cs", "text": "again"})")),
              "File exists; explicitly set overwrite=true");
    JsonValue replaced =
        ok("project.write_file", R"({"path": "Scripts/Player.cs", "text": "again!", "overwrite": true})");
    EXPECT_EQ(compact(replaced), R"({"bytes":6,"path":"Scripts/Player.cs"})");
    EXPECT_EQ(*read_file_limited(project / "Scripts" / "Player.cs", 100), "again!");

    // 1 MiB exactly is written; one byte more is refused by the handler.
    JsonMap arguments;
    arguments.insert_or_assign("path", "big.txt");
    arguments.insert_or_assign("text", std::string(1048576, 'a'));
    // The arguments go in as a built value, so no megabyte of JSON text has to be put together.
    // The limit is 1024 * 1024 = 1048576 bytes.
    EXPECT_TRUE(dispatch_command(*app, "project.write_file", JsonValue(arguments)).ok());
    arguments.insert_or_assign("text", std::string(1048577, 'a'));
    // big.txt exists by now; with overwrite set, the size is what is left to refuse.
    arguments.insert_or_assign("overwrite", true);
    // Calling the handler without dispatch_command shows that the limit is checked in the handler
    // itself.
    EXPECT_EQ(message_of(project_write_file_handler(*app, JsonValue(arguments))), "Text exceeds 1 MiB");
}

TEST_F(ProjectFilesTest, EffectFilesAreCheckedBeforeWriting) {
    std::string effect = *read_file_limited(fs::path(ZEREL_TEST_DATA) / "default_effect.zerelfx", 1 << 20);
    JsonMap arguments;
    arguments.insert_or_assign("path", "Effects/spark.zerelfx");
    arguments.insert_or_assign("text", effect);
    EXPECT_TRUE(dispatch_command(*app, "project.write_file", JsonValue(arguments)).ok());

    std::string invalid = effect;
    // The 14 characters replaced are the key with its quotes (10), the colon, the space and the
    // two digits. The test data must contain exactly this spelling, since replace throws when find
    // returns npos.
    invalid.replace(invalid.find("\"capacity\": 64"), 14, "\"capacity\": 0");
    arguments.insert_or_assign("path", "Effects/bad.zerelfx");
    arguments.insert_or_assign("text", invalid);
    // The text still parses, so a capacity of 0 is caught in the second stage, validation; the
    // unknown key below already fails in the first, parsing.
    EXPECT_TRUE(message_of(dispatch_command(*app, "project.write_file", JsonValue(arguments)))
                    .starts_with("Validating the effect: "));
    arguments.insert_or_assign("text", "{\"version\": 1, \"unknown\": 2}");
    EXPECT_TRUE(message_of(dispatch_command(*app, "project.write_file", JsonValue(arguments)))
                    .starts_with("Parsing the effect: "));
    // Both refused texts were meant for this path, so neither refusal left a file behind.
    EXPECT_FALSE(fs::exists(project / "Effects" / "bad.zerelfx"));
}

}  // namespace
}  // namespace zerel::command_testing
