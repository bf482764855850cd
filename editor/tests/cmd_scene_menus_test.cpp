// Menu and palette entries of the scene and project commands: enabled states,
// keys, per-item palette entries and the player-spawn action.
#include "editor/app/user_config.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_helpers.h"
#include "editor/tests/cmd_scene_support.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

// Checks menu and palette entries by collecting them anew from the app and looking them up by
// label. A test changes the app's state, calls enabled(), and may then use find() on the list that
// call left in entries to read a key or start a runner. Nothing updates that list when the app
// changes, so a test that needs the current state has to collect again.
class MenuTest : public CommandFixture {
protected:
    void SetUp() override {
        // The base must run first, because it creates the app that the runner is installed on.
        CommandFixture::SetUp();
        install_command_runner(*app);
    }

    // Returns the first exact label match as a pointer into the given list, or null. The pointer
    // is good only until that list is replaced.
    const CommandAction* find(const std::vector<CommandAction>& actions, std::string_view label) {
        for (const CommandAction& action : actions)
            if (action.label == label) return &action;
        return nullptr;
    }

    bool enabled(std::string_view label, bool palette = false) {
        // Collected on every call, so the answer reflects the app as it is now. This also replaces
        // the list that pointers from earlier find() calls refer to.
        entries = collect_palette_actions(*app, palette);
        const CommandAction* action = find(entries, label);
        // A missing label fails the test in its own right. Without this, an EXPECT_FALSE on a
        // misspelled or removed entry would pass.
        EXPECT_NE(action, nullptr) << label;
        return action && action->enabled;
    }

    std::vector<CommandAction> entries;
};

constexpr std::string_view kSceneLabels[] = {"Save scene",        "Save scene as\u2026",   "New scene\u2026",
                                             "Open scene\u2026",  "Duplicate scene\u2026", "Player spawn",
                                             "New project\u2026", "Open project\u2026",    "Undo"};

TEST_F(MenuTest, PlayDisablesEverythingButQuit) {
    // Shows first that the entries are enabled before play, so the check after it proves that play
    // is what disables them. Undo is left out because nothing has been edited yet.
    for (std::string_view label : kSceneLabels)
        if (label != "Undo") {
            EXPECT_TRUE(enabled(label)) << label;
        }
    app->start_play();
    for (std::string_view label : kSceneLabels) EXPECT_FALSE(enabled(label)) << label;
    EXPECT_TRUE(enabled("Quit ZEREL"));
}

TEST_F(MenuTest, UndoRedoAndSaveStates) {
    EXPECT_FALSE(enabled("Revert to saved"));
    app->script_modified = true;  // unsaved script edits alone enable it
    EXPECT_TRUE(enabled("Revert to saved"));
    EXPECT_FALSE(enabled("Undo"));
    // The key is the command name followed by its arguments, so undo and redo, which share the
    // history command, stay distinct.
    EXPECT_EQ(find(entries, "Undo")->key, R"(history {"action":"undo"})");
    // Here the key carries the label after the command name.
    EXPECT_EQ(find(entries, "New scene\u2026")->key, "scene.new New scene\u2026");
    Scene moved = app->scene.clone();
    // A drag in progress keeps the scene from before it. Once an object has moved by 1, the live
    // scene differs from that snapshot, and Undo is enabled although the undo list is still empty.
    app->gizmo_drag = app->scene.clone();
    app->scene.objects[0].transform.position.x += 1.0f;
    EXPECT_TRUE(enabled("Undo"));
    app->history.redo.push_back(std::move(moved));
    // There is a redo step, but it is held back while the drag lasts and offered again once the
    // drag is reset.
    EXPECT_FALSE(enabled("Redo"));
    app->gizmo_drag.reset();
    EXPECT_TRUE(enabled("Redo"));

    app->scene_load_failed = true;
    // Saving in place would overwrite the file that failed to load; saving under a new name stays
    // possible.
    EXPECT_FALSE(enabled("Save scene"));
    EXPECT_TRUE(enabled("Save scene as\u2026"));
}

TEST_F(MenuTest, PaletteListsScenesAndMenusDoNot) {
    save_scene(project / "Scenes" / "second.zerel", material_playground_scene());
    // The scene was written straight to disk, so the project tree is scanned again before the
    // entries are collected.
    editor::scan_project_tree(*app);
    editor::remember_recent_scene(app->recent_scenes, project / "Scenes" / "second.zerel");
    // The open scene is remembered too, to show that the recent entries leave it out.
    editor::remember_recent_scene(app->recent_scenes, app->scene_path);
    auto count = [&](bool palette, std::string_view group) {
        std::vector<CommandAction> list = collect_palette_actions(*app, palette);
        return std::count_if(list.begin(), list.end(),
                             [&](const CommandAction& a) { return a.group == group; });
    };
    EXPECT_EQ(count(false, "Open scene"), 0);
    EXPECT_EQ(count(false, "Recent scene"), 0);
    EXPECT_EQ(count(true, "Open scene"), 2);    // the open scene too
    EXPECT_EQ(count(true, "Recent scene"), 1);  // not the open scene
    entries = collect_palette_actions(*app, true);
    const CommandAction* recent = nullptr;
    for (const CommandAction& action : entries)
        if (action.group == "Recent scene") recent = &action;
    ASSERT_NE(recent, nullptr);
    // The path was remembered in full but appears relative to the project, and the group name
    // closes the key.
    EXPECT_EQ(recent->key, R"(scene.open {"path":"Scenes/second.zerel"} Recent scene)");
}

TEST_F(MenuTest, QuitAsksAboutUnsavedChangesFirst) {
    ok("scene.update", R"({"patch": {"exposure": 2}})");
    entries = collect_palette_actions(*app, false);
    // Runs the entry as a click would. The editor.close command answers unsaved edits with an
    // error; the menu entry instead leaves a pending Quit for the user to decide on, and no close
    // is requested yet.
    find(entries, "Quit ZEREL")->runner(*app);
    ASSERT_TRUE(app->pending_document_action);
    EXPECT_EQ(app->pending_document_action->kind, editor::DocumentAction::Kind::Quit);
    EXPECT_EQ(host.ui->close_requests, 0);
}

TEST_F(MenuTest, StartSceneAndInMemoryScenes) {
    EXPECT_FALSE(enabled("Set as start scene"));  // already the start scene
    // This scene has a path but no file, so the entries that work on its file are disabled until
    // the save below.
    ok("scene.new", R"({"name": "Draft", "in_memory": true, "discard_unsaved": true})");
    EXPECT_FALSE(enabled("Set as start scene"));
    EXPECT_FALSE(enabled("Duplicate scene\u2026"));
    EXPECT_FALSE(enabled("Rename scene file\u2026"));
    ok("scene.save");
    EXPECT_TRUE(enabled("Set as start scene"));
    // Reads the list that the enabled() call just above collected.
    EXPECT_EQ(find(entries, "Set as start scene")->key, "project.set_start_scene");
}

TEST_F(MenuTest, BuildEntryFollowsTheBackend) {
    // The project has no script backend yet, so no build entry is listed at all, not even a
    // disabled one.
    entries = collect_palette_actions(*app, true);
    for (const CommandAction& action : entries)
        EXPECT_FALSE(action.label.starts_with("Build ")) << action.label;
    // The Cargo.toml alone makes the entry appear, without a new project scan.
    write_text(project / "RustScripts" / "Cargo.toml", "[package]\n");
    EXPECT_TRUE(enabled("Build Rust scripts"));
    EXPECT_TRUE(enabled("Import assets\u2026"));
    EXPECT_TRUE(enabled("Export game\u2026"));
}

TEST_F(MenuTest, PlayerSpawnIsPlacedThenSelected) {
    // Removes the spawn, so the entry has to place one instead of selecting it.
    ok("scene.update", R"({"patch": {"player_spawn": null}})");
    app->camera.target = {1.0f, 0.0f, 2.0f};
    entries = collect_palette_actions(*app, false);
    const CommandAction* spawn = find(entries, "Player spawn");
    ASSERT_NE(spawn, nullptr);
    spawn->runner(*app);
    ASSERT_TRUE(app->scene.player_spawn);
    // The camera target is at height 0, so the spawn's height of 1.7 does not come from it.
    EXPECT_EQ(app->scene.player_spawn->position.y, 1.7f);
    // The spawn is not an object in the scene; a reserved marker stands for it in the selection.
    EXPECT_EQ(app->selection, std::vector<uint32_t>{kPlayerSpawnMarker});
    // Once a spawn exists, the entry's label changes to say that it selects.
    EXPECT_TRUE(enabled("Player spawn (select)"));
}

TEST_F(MenuTest, ViewAndPlayEntries) {
    entries = collect_palette_actions(*app, false);
    std::vector<std::string> view;
    for (const CommandAction& action : entries)
        if (action.group == "View") view.push_back(action.label);
    // The comparison covers order as well as content, so a moved or added view entry has to be
    // reflected here.
    EXPECT_EQ(view, (std::vector<std::string>{"Frame selected", "Frame all", "Front view", "Back view",
                                              "Right view", "Left view", "Top view", "Bottom view",
                                              "Perspective (3/4) view"}));
    // Top lies beyond the pitch camera.set accepts: the entry poses the camera itself.
    find(entries, "Top view")->runner(*app);
    EXPECT_GT(app->camera.pitch, 1.45f);
    EXPECT_EQ(app->camera.yaw, 0.0f);
    // Comes after the top view on purpose: the pitch has to return to 0.
    find(entries, "Right view")->runner(*app);
    EXPECT_EQ(app->camera.pitch, 0.0f);
    EXPECT_EQ(find(entries, "Right view")->key, "camera.set Right");

    EXPECT_FALSE(enabled("Pause / resume"));
    find(entries, "Play")->runner(*app);
    EXPECT_TRUE(app->playing);
    EXPECT_TRUE(enabled("Pause / resume"));
    // Stepping needs a paused game; merely playing is not enough.
    EXPECT_FALSE(enabled("Step one frame"));
    find(entries, "Pause / resume")->runner(*app);
    EXPECT_TRUE(app->paused);
    EXPECT_TRUE(enabled("Step one frame"));
    // The key stays the same while the game is paused, although the entry would now resume it.
    EXPECT_EQ(find(entries, "Pause / resume")->key, "play.control pause");
    EXPECT_TRUE(enabled("Stop"));

    entries = collect_palette_actions(*app, true);
    EXPECT_NE(find(entries, "Docs: MCP editor access"), nullptr);
    size_t select_entries = std::count_if(entries.begin(), entries.end(),
                                          [](const CommandAction& a) { return a.group == "Select entity"; });
    // One entry for each object in the scene, so the player spawn adds none here.
    EXPECT_EQ(select_entries, app->scene.objects.size());
}

}  // namespace
}  // namespace zerel::command_testing
