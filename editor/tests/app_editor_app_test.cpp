// Building the application state over a project folder and the fakes.
#include "core/fs/read_file.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Builds the editor application over a temporary project folder and a fake host, then checks what
// construction leaves behind. Project files and fake settings are put in place before the app is
// created, because creation reads them. Broken project files still give a usable app and show up
// as console lines, while a missing render state, a missing requested scene or a failed worker
// makes creation return an error. The last test destroys the app and reads the profile file it
// leaves.
TEST_F(AppFixture, StartupConsoleLinesComeInOrder) {
    write_text(project / "zerel-project.json", "{ broken");
    write_text(project / "Scenes" / "first_person.zerel", "not a scene");
    host.worker->status.adapter.software = true;
    auto app = make_app();
    ASSERT_TRUE(app);
    std::vector<std::string> lines = console_messages(*app);
    ASSERT_EQ(lines.size(), 5u);
    // Only the two ends are compared, since the text between them can vary with the temporary
    // folder.
    EXPECT_TRUE(lines[0].starts_with("Reading ") && lines[0].ends_with("; using the folder layout instead"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Scene load failed; using a temporary playground: ")) << lines[1];
    EXPECT_EQ(lines[2], "Renderer initialized \u00b7 Vulkan \u00b7 Fake GPU \u00b7 DiscreteGpu");
    EXPECT_EQ(
        lines[3],
        "A CPU software adapter was selected. Check hardware GPU availability and driver configuration.");
    EXPECT_EQ(lines[4],
              "Gameplay scripts: build the selected language, then press Play. Right-drag to look around; "
              "Alt+left-drag to orbit; middle-drag to pan; scroll to zoom.");
    // The sequence number has counted each line written so far, so five lines leave it at 5.
    EXPECT_EQ(app->console_sequence, 5u);
    EXPECT_TRUE(app->scene_load_failed);
    EXPECT_EQ(app->revision, 0u);
    // Job numbers start at 1 on a new app.
    EXPECT_EQ(app->start_job("build"), 1u);
    EXPECT_EQ(host.ui->themes_installed, 1);
}

TEST_F(AppFixture, StartSceneWithSpawnGivesThePlayHint) {
    Scene scene = first_person_scene();
    scene.name = "Yard";
    save_scene(project / "Scenes" / "first_person.zerel", scene);
    auto app = make_app();
    ASSERT_TRUE(app);
    // Two lines instead of five: with no broken file and no software adapter, the play hint
    // directly follows the first line.
    ASSERT_EQ(app->console_log.size(), 2u);
    EXPECT_EQ(app->console_log[1].message,
              "Yard ready: press Play, then click the viewport. WASD move \u00b7 mouse look \u00b7 Shift "
              "sprint \u00b7 "
              "Space jump.");
    EXPECT_FALSE(app->scene_load_failed);
    // After a clean load the live scene, the saved copy and the snapshot are equal, so nothing
    // counts as unsaved.
    EXPECT_EQ(app->scene, app->saved_scene);
    EXPECT_EQ(*app->scene_snapshot, app->scene);
    EXPECT_FALSE(app->has_unsaved_changes());
}

TEST_F(AppFixture, ConstructionFailures) {
    CreationContext no_gpu = host.context();
    no_gpu.render_state = nullptr;
    auto without_gpu = EditorApp::create(no_gpu, project, std::nullopt, false, {}, true);
    ASSERT_FALSE(without_gpu.ok());
    EXPECT_EQ(without_gpu.error().message(), "A Vulkan / DirectX 12 / Metal compatible GPU is required");

    // A scene asked for by path must exist; there is no temporary playground here as there is for
    // a broken start scene.
    auto missing_scene =
        EditorApp::create(host.context(), project, project / "Scenes" / "nope.zerel", false, {}, true);
    EXPECT_FALSE(missing_scene.ok());

    // This stays set on the shared fake worker, so it comes after the cases that must fail for
    // other reasons.
    host.worker->start_error = "Frame preparation worker failed during initialization";
    auto no_worker = EditorApp::create(host.context(), project, std::nullopt, false, {}, true);
    ASSERT_FALSE(no_worker.ok());
    EXPECT_EQ(no_worker.error().message(), "Frame preparation worker failed during initialization");
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

TEST_F(AppFixture, DroppingTheAppWritesTheFinalProfileDocument) {
    auto app = make_app();
    ASSERT_TRUE(app);
    auto handle = ProfileOutputHandle::start(folder.path() / "profile.json");
    ASSERT_TRUE(handle.ok());
    app->profile_output = std::move(handle).value();
    status_snapshot(*app);
    // Destroying the app ends the profile output it owns, so the file is read only after this.
    app.reset();
    Result<std::string> text = read_file_limited(folder.path() / "profile.json", 1 << 20);
    ASSERT_TRUE(text.ok());
    Result<JsonValue> document = parse_json_text(*text);
    ASSERT_TRUE(document.ok());
    // The final document turns running off but keeps the last status, "ready".
    EXPECT_EQ(*document->as_object().find("running"), JsonValue(false));
    EXPECT_EQ(*document->as_object().find("status"), JsonValue("ready"));
}

}  // namespace
}  // namespace zerel::editor
