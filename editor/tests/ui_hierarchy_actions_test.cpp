// The selection and hierarchy actions over a real command layer: clicks and
// ranges, the arrow keys, renames, moves, the row menu's enabled states, the
// name dialog's rules, the player spawn, and the runners of the command
// table's menu entries recorded command by command.
#include <gtest/gtest.h>

#include "core/json/json_writer.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_hosts.h"
#include "editor/command/edit_actions.h"
#include "editor/command/scene_menus.h"
#include "editor/command/selection_actions.h"
#include "editor/tests/cmd_object_support.h"
#include "editor/ui/hierarchy/hierarchy_rows.h"
#include "editor/ui/hierarchy/menu_rules.h"
#include "editor/ui/hierarchy/name_dialogs.h"

namespace zerel::editor {
namespace {

namespace a = hierarchy_action;
using Ids = std::vector<uint32_t>;

// Ids come out as 1, 2, 3 in the order of the `add` calls, which is why tests write them as
// literals in expected selections and command text. Without `record`, actions run through the real
// command layer and change the scene. After it, commands are only noted down, so a test must then
// check `commands` and not their effect on the scene.
class HierarchyActions : public CommandFixture {
protected:
    // `rows` stands for the entity ids the panel shows, top to bottom. Shift ranges are worked out
    // along it, so a test of ranges must pass it; the other actions here do without.
    void act(const HierarchyAction& action, ActionModifiers modifiers = {}, const Ids& rows = {}) {
        apply_hierarchy_action(*app, action, modifiers, rows);
    }
    // Commands go to a recorder (answering with `reply`) instead of the command layer.
    void record() {
        // Two entry points are replaced because runners use both: this one hands `reply` back to
        // callers that read an answer, the other returns nothing. Both write to the same list, so
        // the order between them is kept. The lambda reads `reply` at each call, so a test may
        // change it after `record`.
        app->command_dispatcher = [this](EditorApp&, std::string_view name, JsonValue arguments) {
            commands.push_back(std::string(name) + " " + json_to_compact_text(arguments));
            return std::optional<JsonValue>(reply);
        };
        app->run_named_command = [this](EditorApp&, std::string_view name, JsonValue arguments) {
            commands.push_back(std::string(name) + " " + json_to_compact_text(arguments));
        };
    }
    // One "name arguments" text per command, in the order sent. Nothing empties it between cases;
    // a test that loops must clear it.
    std::vector<std::string> commands;
    // The empty object answers a command without any result: no payload, no created ids. Tests
    // that need the follow-up of an answer set their own.
    JsonValue reply = JsonValue(JsonMap());
};

TEST_F(HierarchyActions, ClicksRangesAndToggles) {
    const Ids rows = {add(PrimitiveKind::Cube, "A"), add(PrimitiveKind::Cube, "B"),
                      add(PrimitiveKind::Cube, "C"), add(PrimitiveKind::Cube, "D")};
    // A plain click replaces the selection and makes the clicked row the anchor that later Shift
    // clicks measure from.
    act(a::Select{2}, {}, rows);
    EXPECT_EQ(app->selection, (Ids{2}));
    EXPECT_EQ(app->hierarchy_anchor, 2u);
    // The first modifier is Shift, the second toggles a single row. The range runs from anchor 2
    // to the clicked 4.
    act(a::Select{4}, {true, false}, rows);
    EXPECT_EQ(app->selection, (Ids{2, 3, 4}));
    act(a::Select{1}, {true, false}, rows);  // the anchor stays at 2
    // A range is listed from the anchor towards the clicked row, so going up from 2 to 1 gives {2,
    // 1} and not row order. The clicked entity comes last both ways.
    EXPECT_EQ(app->selection, (Ids{2, 1}));
    act(a::Select{2}, {true, false}, rows);  // Shift-click on the anchor itself
    EXPECT_EQ(app->selection, (Ids{2}));
    // Toggling appends 4 behind 2; toggling the same rows again takes them out one by one until
    // nothing is selected.
    act(a::Select{4}, {false, true}, rows);
    EXPECT_EQ(app->selection, (Ids{2, 4}));
    act(a::Select{4}, {false, true}, rows);
    act(a::Select{2}, {false, true}, rows);
    EXPECT_TRUE(app->selection.empty());
    EXPECT_FALSE(app->hierarchy_seen_primary);
    // The anchor outlives the selection: with nothing selected it still names 2, and the next
    // Shift click would start from there.
    EXPECT_EQ(app->hierarchy_anchor, 2u);
    // Shift with the anchor filtered out of the rows acts as a plain click.
    act(a::Select{3}, {true, false}, Ids{3, 4});
    // Rows 3 and 4 do not contain anchor 2, so there is no range to build and only the clicked 3
    // is selected.
    EXPECT_EQ(app->selection, (Ids{3}));
}

TEST_F(HierarchyActions, ArrowKeys) {
    const uint32_t root = add(PrimitiveKind::Empty, "Root");
    const uint32_t child = add(PrimitiveKind::Cube, "Child", {}, root);
    const uint32_t other = add(PrimitiveKind::Cube, "Other");
    // The keys walk this list as given, so the child counts as a visible row between the two
    // roots.
    const Ids rows = {root, child, other};
    apply_arrow_keys(*app, rows, {.down = true});  // nothing selected: the first row
    EXPECT_EQ(app->selection, (Ids{root}));
    // Up on the first row stays there; it neither wraps round to the last row nor clears the
    // selection.
    apply_arrow_keys(*app, rows, {.up = true});
    EXPECT_EQ(app->selection, (Ids{root}));
    // Shift extends from the anchor, which the first plain Down left on the root, and the anchor
    // stays put while the selection grows to {root, child}.
    apply_arrow_keys(*app, rows, {.down = true, .shift = true});
    EXPECT_EQ(app->selection, (Ids{root, child}));
    EXPECT_EQ(app->hierarchy_anchor, root);
    // Without Shift the move starts from the last selected row, the child, and collapses the
    // selection to the single row below it.
    apply_arrow_keys(*app, rows, {.down = true});
    apply_arrow_keys(*app, rows, {.down = true});  // the last row keeps it
    EXPECT_EQ(app->selection, (Ids{other}));
    EXPECT_FALSE(app->hierarchy_seen_primary);
    // From the last row, Up leads to the child. Were Down to win, the selection would stay on the
    // last row.
    apply_arrow_keys(*app, rows, {.up = true, .down = true});  // Up wins
    EXPECT_EQ(app->selection, (Ids{child}));

    app->selection = {root};
    // Right and Left act on the primary row only by opening and closing it here: the selection
    // remains on the root.
    apply_arrow_keys(*app, rows, {.right = true});
    EXPECT_TRUE(app->hierarchy_expanded.contains(root));
    apply_arrow_keys(*app, rows, {.left = true});
    EXPECT_FALSE(app->hierarchy_expanded.contains(root));
    app->selection = {child};
    apply_arrow_keys(*app, rows, {.right = true});  // no children: nothing
    EXPECT_FALSE(app->hierarchy_expanded.contains(child));
    // The child is not expanded, so Left has nothing to close and moves the selection up one level
    // instead.
    apply_arrow_keys(*app, rows, {.left = true});  // selects the parent
    EXPECT_EQ(app->selection, (Ids{root}));
}

TEST_F(HierarchyActions, RevealExpandsAncestorsAndScrollsOnce) {
    const uint32_t a = add(PrimitiveKind::Empty, "A");
    const uint32_t b = add(PrimitiveKind::Empty, "B", {}, a);
    const uint32_t c = add(PrimitiveKind::Cube, "C", {}, b);
    app->selection = {c};  // selected in the viewport
    // The return value tells the caller to scroll. It is true for a primary that has not been
    // revealed yet.
    EXPECT_TRUE(reveal_primary(*app));
    // Only the ancestors a and b are opened; c itself is the target and its own children would not
    // help to show it.
    EXPECT_EQ(app->hierarchy_expanded, (std::unordered_set<uint32_t>{a, b}));
    // The same primary a second time asks for no scroll, so a caller that runs this repeatedly
    // does not pull the list back.
    EXPECT_FALSE(reveal_primary(*app));
    HierarchyRowCache cache;
    EXPECT_EQ(hierarchy_rows(*app, cache).ids, (Ids{a, b, c}));
}

TEST_F(HierarchyActions, RowsFollowPlayAndTheSearch) {
    const uint32_t car = add(PrimitiveKind::Empty, "Car");
    const uint32_t wheel = add(PrimitiveKind::Cube, "Wheel", {}, car);
    // The wheel has a row only while its parent is expanded or a search finds it.
    app->hierarchy_expanded = {car};
    // The same cache goes through every call below, so play, the renamed object and the search
    // text must each make it build its rows anew; rows left from an earlier call would fail the
    // next check.
    HierarchyRowCache cache;
    EXPECT_EQ(hierarchy_rows(*app, cache).ids, (Ids{car, wheel}));
    EXPECT_EQ(cache.rows[1].depth, 1u);
    // Play: the played scene renames the wheel, which loses its place under the car.
    app->play_restore_scene = app->scene.clone();
    // The copy for the restore was taken before this line, so the new name exists in the played
    // scene alone and differs from the scene play began with.
    app->scene.objects[1].name = "Loose wheel";
    app->playing = true;
    EXPECT_EQ(hierarchy_rows(*app, cache).rows[1].depth, 0u);
    app->playing = false;
    app->hierarchy_search = "wheel";
    // The car does not match the search and gets no row, although it is the parent of the entity
    // that does.
    EXPECT_EQ(hierarchy_rows(*app, cache).ids, (Ids{wheel}));
}

TEST_F(HierarchyActions, RenameCommitsTrimmedChangedNamesOnly) {
    const uint32_t id = add(PrimitiveKind::Cube, "Crate");
    act(a::BeginRename{id});
    ASSERT_TRUE(app->hierarchy_rename);
    // The edit field opens with the entity's current name as its text.
    EXPECT_EQ(*app->hierarchy_rename, (HierarchyRename{"Crate", id, true}));
    act(a::BeginRename{999});  // a missing entity starts nothing
    // A request for an unknown id also leaves the rename already running untouched.
    EXPECT_EQ(app->hierarchy_rename->entity, id);
    const uint64_t revision = app->revision;
    // Blank, unchanged, and unchanged once trimmed: each closes the field but leaves the revision
    // alone, so no undo step appears. Only the first commit finds a rename open; a commit works
    // from the id and text it carries.
    for (std::string_view name : {"   ", "Crate", " Crate  "}) {
        act(a::CommitRename{id, std::string(name)});
        EXPECT_FALSE(app->hierarchy_rename);
        EXPECT_EQ(app->revision, revision) << name;
    }
    act(a::CommitRename{id, "  Big crate "});
    EXPECT_EQ(object(id).name, "Big crate");
    // During play the commit is refused and the name stays as it was.
    app->playing = true;
    act(a::CommitRename{id, "Played"});
    EXPECT_EQ(object(id).name, "Big crate");
}

TEST_F(HierarchyActions, MovesDropsAndUnparent) {
    const uint32_t a = add(PrimitiveKind::Empty, "A", {1.0f, 0.0f, 0.0f});
    const uint32_t b = add(PrimitiveKind::Cube, "B", {3.0f, 0.0f, 0.0f});
    const uint64_t revision = app->revision;
    // The entity keeps its place in the world, so its local position is recomputed against the new
    // parent: 3 - 1 = 2 on x. The parent is opened so that the dropped row can be seen.
    act(a::Move{a, DropPosition::Into, {b}});
    EXPECT_EQ(object(b).parent, a);
    EXPECT_EQ(object(b).transform.position.x, 2.0f);  // the world pose is kept
    EXPECT_TRUE(app->hierarchy_expanded.contains(a));
    EXPECT_EQ(app->revision, revision + 1);
    // A refused move (into its own child) restores the scene and says why.
    const Scene before = app->scene.clone();
    // Here b is already a child of a, so putting a into b would make a cycle.
    act(a::Move{b, DropPosition::Into, {a}});
    EXPECT_TRUE(app->scene == before);
    EXPECT_FALSE(last_console().empty());
    // Dropped just after itself: nothing changes and no undo step.
    act(a::Move{b, DropPosition::After, {b}});
    EXPECT_EQ(app->revision, revision + 1);
    // `kPlayerSpawnMarker` stands among the ids for the player spawn, which is not an entity and
    // has no parent. Unparenting passes over it and still handles b.
    app->selection = {b, kPlayerSpawnMarker};
    unparent_selection(*app);
    EXPECT_FALSE(object(b).parent);
    act(a::Move{0, DropPosition::Root, {a}});
    // The count after all moves is two: one for the drop into a, one for unparenting. Dropping a
    // at the root, where it already is, adds none.
    EXPECT_EQ(app->revision, revision + 2);
}

TEST_F(HierarchyActions, RowMenuEnabledStatesByCount) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B", {}, a);
    // This is b, the second object added. The lock item reads "Unlock" when b alone is selected
    // but "Lock" for a and b together, since one of the two is still unlocked.
    app->scene.objects[1].locked = true;
    struct Case {
        Ids selection;
        // When false, the items that change entities go grey while Focus stays enabled.
        bool editable;
        std::string expected;  // label=enabled for every item
    } cases[] = {
        {{},
         true,
         "Rename=0 Duplicate=0 Delete=1 Focus=1 Group into new parent=0 Unparent=0 Copy=0 Paste=0 Unlock=0 "
         "Select similar=0 Save as prefab…=0"},
        {{kPlayerSpawnMarker},
         true,
         "Rename=0 Duplicate=0 Delete=1 Focus=1 Group into new parent=0 Unparent=0 Copy=0 Paste=0 Unlock=0 "
         "Select similar=0 Save as prefab…=0"},
        {{b},
         true,
         "Rename=1 Duplicate=1 Delete=1 Focus=1 Group into new parent=1 Unparent=1 Copy=1 Paste=0 Unlock=1 "
         "Select similar=1 Save as prefab…=1"},
        {{a, b},
         true,
         "Rename=0 Duplicate 2 entities=1 Delete 2 entities=1 Focus=1 Group 2 into new parent=1 Unparent=1 "
         "Copy=1 "
         "Paste=0 Lock=1 Select similar=0 Save as prefab…=1"},
        {{a, b},
         false,
         "Rename=0 Duplicate 2 entities=0 Delete 2 entities=0 Focus=1 Group 2 into new parent=0 Unparent=0 "
         "Copy=0 "
         "Paste=0 Lock=0 Select similar=0 Save as prefab…=0"},
    };
    for (const Case& c : cases) {
        app->selection = c.selection;
        std::string text;
        // All items are joined into one text, so a changed label, order or state fails the same
        // comparison.
        for (const RowMenuItem& item : row_menu_items(*app, c.editable, a))
            text += (text.empty() ? "" : " ") + item.label + "=" + (item.enabled ? "1" : "0");
        EXPECT_EQ(text, c.expected);
    }
    // The selection is still {a, b} from the last case. Any clipboard text enables Paste here,
    // even one without entities.
    app->clipboard = "{}";
    command_hosts(*app).create_as_child = true;
    // Counted from zero, Paste is item 7: Rename, Duplicate, Delete, Focus, Group, Unparent and
    // Copy come before it.
    EXPECT_EQ(row_menu_items(*app, true, a)[7].label, "Paste as child");
    EXPECT_TRUE(row_menu_items(*app, true, a)[7].enabled);
}

TEST(NameDialogRules, PlainNamesAndRenameTargets) {
    struct Plain {
        std::string_view text;
        bool plain;
    } names[] = {{"stone", true}, {"  stone  ", true}, {"   ", false},     {"", false},
                 {"a/b", false},  {"a\\b", false},     {".hidden", false}, {" .x", false}};
    // The name is trimmed before it is judged, so spaces around "stone" do no harm, while " .x"
    // still counts as starting with a dot. Either kind of slash is refused, as is a blank name.
    for (const Plain& c : names) EXPECT_EQ(is_plain_name(c.text), c.plain) << c.text;
    struct Target {
        std::string_view path, name, result;
    } targets[] = {
        {"Assets/Textures/brick.png", "stone", "Assets/Textures/stone.png"},
        {"Assets/Textures/brick.png", "stone.jpg", "Assets/Textures/stone.jpg"},
        {"Assets/Old", "New", "Assets/New"},
        {"Assets/readme", "notes.txt", "Assets/notes.txt"},
        {"Assets/.gitignore", "ignore", "Assets/ignore"},
        {"brick.png", "stone", "stone.png"},
        {"Scenes/level.zerel", "my_scene_", "Scenes/my_scene_.zerel"},
        {"a.tar.gz", "b", "b.gz"},
    };
    // A new name without an extension takes over the last one of the old path: "a.tar.gz" renamed
    // to "b" gives "b.gz". A name with its own extension keeps that. The leading dot of
    // ".gitignore" starts no extension, so "ignore" gets none.
    for (const Target& c : targets) EXPECT_EQ(rename_target_path(c.path, c.name), c.result) << c.path;
}

TEST_F(HierarchyActions, NameDialogCommands) {
    const uint32_t id = add(PrimitiveKind::Cube, "Crate");
    // The prefab command below must carry only the entity: the spawn marker is dropped from its
    // ids.
    app->selection = {kPlayerSpawnMarker, id};
    // This only turns a dialog into its command and sends nothing, so the cases do not affect one
    // another. A refusal comes back as text with "error: " in front and can be compared in the
    // same way.
    auto command = [&](FileDialogKind kind, std::string path, std::string text) {
        FileDialog dialog;
        dialog.kind = kind;
        dialog.path = std::move(path);
        dialog.text = std::move(text);
        Result<DialogCommand> made = file_dialog_command(*app, dialog);
        return made ? made->name + " " + json_to_compact_text(made->arguments)
                    : "error: " + made.error().one_line();
    };
    const std::string scene = (project / "Scenes" / "main.zerel").string();
    EXPECT_EQ(command(FileDialogKind::SavePrefab, "", " Crate "),
              R"(prefab.save {"ids":[1],"name":"Crate"})");
    // The slash would name a subfolder, so the plain-name rule refuses it before any command is
    // made.
    EXPECT_EQ(command(FileDialogKind::SavePrefab, "", "a/b"), "error: Enter a plain name");
    EXPECT_EQ(command(FileDialogKind::RenameAsset, "Assets/readme", "notes.txt"),
              R"(asset.move {"from":"Assets/readme","to":"Assets/notes.txt"})");
    // An empty path means the project's root, and the result has no leading slash.
    EXPECT_EQ(command(FileDialogKind::NewFolder, "", "Art"), R"(asset.new_folder {"path":"Art"})");
    EXPECT_EQ(command(FileDialogKind::NewFolder, "Assets", "Art"),
              R"(asset.new_folder {"path":"Assets/Art"})");
    EXPECT_EQ(command(FileDialogKind::DuplicateScene, scene, "Copy"), R"(scene.duplicate {"name":"Copy"})");
    std::filesystem::create_directories(project / "Scenes");
    // A duplicate of main.zerel is sent with a name only; this second scene file shows the case in
    // which the command must also carry a path, written relative to the project.
    save_scene(project / "Scenes" / "other.zerel", app->scene);
    EXPECT_EQ(command(FileDialogKind::DuplicateScene, (project / "Scenes" / "other.zerel").string(), "Copy"),
              R"(scene.duplicate {"name":"Copy","path":"Scenes/other.zerel"})");
    // A scene file is named by the one rule of every file name the editor makes: letters of any script
    // stay, and no "_" is left at either end.
    EXPECT_EQ(command(FileDialogKind::RenameScene, scene, "my scene!"),
              R"(asset.move {"from":"Scenes/main.zerel","to":"Scenes/my_scene.zerel"})");
    EXPECT_EQ(command(FileDialogKind::RenameScene, scene, "Café Ünïcode"),
              R"(asset.move {"from":"Scenes/main.zerel","to":"Scenes/Café_Ünïcode.zerel"})");
    // Asset commands take paths relative to the project, which a file outside it does not have.
    EXPECT_EQ(command(FileDialogKind::RenameScene, "/elsewhere/x.zerel", "y"),
              "error: Scene outside the project");

    // A failing command keeps the dialog open with the typed name.
    app->file_dialog =
        FileDialog{FileDialogKind::RenameAsset, "Assets/missing.png", "", "other", "Rename", false};
    // The real command layer runs this one. Since missing.png does not exist, the move fails.
    confirm_file_dialog(*app);
    ASSERT_TRUE(app->file_dialog);
    EXPECT_EQ(app->file_dialog->text, "other");
    app->file_dialog = FileDialog{FileDialogKind::NewFolder, "", "", " Art ", "New folder", false};
    confirm_file_dialog(*app);
    EXPECT_FALSE(app->file_dialog);
    // The typed " Art " was trimmed on its way to the command, so the folder has no spaces in its
    // name.
    EXPECT_TRUE(std::filesystem::is_directory(project / "Art"));
}

TEST_F(HierarchyActions, PlayerSpawnIsCreatedAboveTheCameraTarget) {
    app->camera.target = {1.0f, 2.0f, -3.0f};
    // The spawn goes 1.7 above the camera target: y is 2.0 + 1.7 = 3.7, while x and z are taken
    // over as they are.
    zerel::place_player_spawn(*app);
    ASSERT_TRUE(app->scene.player_spawn);
    EXPECT_FLOAT_EQ(app->scene.player_spawn->position.x, 1.0f);
    EXPECT_FLOAT_EQ(app->scene.player_spawn->position.y, 3.7f);
    EXPECT_FLOAT_EQ(app->scene.player_spawn->position.z, -3.0f);
    EXPECT_EQ(app->selection, (Ids{kPlayerSpawnMarker}));
    // With a spawn present it is only selected.
    app->selection.clear();
    const uint64_t revision = app->revision;
    zerel::place_player_spawn(*app);
    // No second spawn and no undo step: the scene has one spawn at most, and the call falls back
    // to selecting it.
    EXPECT_EQ(app->revision, revision);
    EXPECT_EQ(app->selection, (Ids{kPlayerSpawnMarker}));
}

TEST_F(HierarchyActions, CreateGroupDeleteAndDuplicateUpdateTheEditorState) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    // With this set and exactly one entity selected, the new entity becomes its child, and the
    // parent is opened to show the new row.
    command_hosts(*app).create_as_child = true;
    app->selection = {a};
    app->camera.target = {0.0f, 1.0f, 0.0f};
    create_entity_of_kind(*app, CreateKind::Sphere);
    ASSERT_EQ(app->selection.size(), 1u);
    const uint32_t sphere = app->selection.back();
    EXPECT_EQ(object(sphere).parent, a);
    EXPECT_TRUE(app->hierarchy_expanded.contains(a));
    app->selection = {a, kPlayerSpawnMarker};
    // The new parent is called "Group", which does not contain "a". The search has to be cleared
    // or the row about to be renamed would be filtered out.
    app->hierarchy_search = "a";
    group_selection(*app);
    ASSERT_EQ(app->selection.size(), 1u);
    const uint32_t group = app->selection.back();
    // The marker in the selection does not stop the grouping; it is left out and a alone is moved
    // under the new parent.
    EXPECT_EQ(object(a).parent, group);
    EXPECT_TRUE(app->hierarchy_search.empty());
    EXPECT_EQ(*app->hierarchy_rename, (HierarchyRename{"Group", group, true}));
    app->selection = {kPlayerSpawnMarker};
    duplicate_selection(*app);
    EXPECT_EQ(last_toast(), "A scene has one player spawn; it cannot be duplicated");
    group_selection(*app);
    EXPECT_EQ(last_toast(), "The player spawn is scene data and cannot be grouped");
    app->selection = {group};
    // Deleting the group takes its whole subtree along, a and the sphere under it, which leaves no
    // objects.
    delete_selection(*app);
    EXPECT_TRUE(app->selection.empty());
    EXPECT_TRUE(app->scene.objects.empty());
}

// Every runner of the entries this panel's operations stand behind, with the
// command and arguments it sends.
TEST_F(HierarchyActions, RunnersSendTheirCommands) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B", {}, a);
    // The "Effect" entry needs a template in the scene; without one the entry carries another
    // label and the case would not find it.
    app->scene.effects.push_back(EffectTemplate{1, "Assets/fx.zerelfx"});
    // Created entities land on this point. The spawn case shows y as 3.700000047683716, which is
    // 2.0 + 1.7 in single precision written out in double precision.
    app->camera.target = {1.0f, 2.0f, 3.0f};
    (void)CommandFixture::answer("object.copy", R"({"ids":[1]})");
    // The copy above must run before `record`, while commands still reach the real layer; it fills
    // the clipboard that the "Paste" case relies on.
    ASSERT_TRUE(app->clipboard);
    record();
    struct Case {
        std::string_view label;
        // Order and nesting both matter. With b a child of a, {b, a} is copied as [1] because the
        // parent brings the child, but grouped as [2,1], where every selected entity is named.
        Ids selection;
        std::vector<std::string> commands;
    } cases[] = {
        {"Cube", {}, {R"(object.create {"object":{"kind":"cube","transform":{"position":[1.0,2.0,3.0]}}})"}},
        {"Disc light",
         {},
         {R"(object.create {"object":{"kind":"disc_light","transform":{"position":[1.0,2.0,3.0]}}})"}},
        {"Effect",
         {},
         {R"(object.create {"object":{"kind":"effect","transform":{"position":[1.0,2.0,3.0]}}})"}},
        {"Player spawn",
         {},
         {R"(scene.update {"patch":{"player_spawn":{"pitch":0.0,"position":[1.0,3.700000047683716,3.0],"yaw":0.0}}})"}},
        {"Duplicate", {a, kPlayerSpawnMarker}, {R"(object.duplicate {"ids":[1]})"}},
        {"Duplicate", {b, a}, {R"(object.duplicate {"ids":[1]})"}},
        {"Delete", {kPlayerSpawnMarker, b}, {R"(object.delete {"ids":[2],"include_spawn":true})"}},
        {"Delete", {kPlayerSpawnMarker}, {R"(object.delete {"include_spawn":true})"}},
        {"Delete", {a, b}, {R"(object.delete {"ids":[1],"include_spawn":false})"}},
        // A child goes with its selected parent.
        {"Copy", {b, a}, {R"(object.copy {"ids":[1]})"}},
        {"Cut", {a}, {R"(object.copy {"ids":[1]})"}},
        {"Group into new parent",
         {b, a},
         {R"(object.batch {"operations":[{"ids":[2,1],"name":"Group","op":"group"}]})"}},
        {"Group root entities by name prefix (\"Prefix / name\")",
         {},
         {R"(object.batch {"operations":[{"op":"group_by_prefix"}]})"}},
        {"Paste", {a}, {R"(object.paste {})"}},
        {"Select all", {}, {R"(selection.set {"ids":[1,2]})"}},
        {"Select similar", {a}, {R"(selection.set {"ids":[2,1]})"}},
        {"Lock (viewport clicks skip it)",
         {a, b},
         {R"(object.update {"ids":[1,2],"patch":{"locked":true}})"}},
        {"Rename", {a}, {}},
        {"Unparent", {b}, {}},  // the move edits the scene itself
        {"Save selection as prefab…", {a}, {}},
        {"Revert to saved", {}, {}},
    };
    app->saved_scene = Scene();  // unsaved changes, so Revert is offered
    for (const Case& c : cases) {
        app->selection = c.selection;
        commands.clear();
        bool found = false;
        // The palette is collected again for each case, after the selection is set, because its
        // entries depend on the editor's state at that moment.
        for (CommandAction& action : collect_palette_actions(*app, false)) {
            if (action.label != c.label) continue;
            found = true;
            action.runner(*app);
            break;
        }
        // Several cases expect no commands at all, and without this check they would also pass
        // when their entry was absent.
        EXPECT_TRUE(found) << c.label;
        EXPECT_EQ(commands, c.commands) << c.label;
    }
    // The runners without commands changed the editor's state instead.
    EXPECT_TRUE(app->revert_confirm_open);
    ASSERT_TRUE(app->file_dialog);
    EXPECT_EQ(app->file_dialog->hint,
              "Saved to Assets/Prefabs/<name>.zerelprefab; drag it in from the project panel");
    // The dialog suggests the name of the selected entity.
    EXPECT_EQ(app->file_dialog->text, "A");

    // Cut deletes only when the copy gave a payload; Rename starts the rename.
    commands.clear();
    app->selection = {a};
    for (CommandAction& action : collect_palette_actions(*app, false))
        if (action.label == "Rename") action.runner(*app);
    ASSERT_TRUE(app->hierarchy_rename);
    EXPECT_EQ(app->hierarchy_rename->entity, a);
    JsonMap payload;
    // In the table above the reply had no payload, and "Cut" stopped after the copy. With one
    // present the delete follows, so entities are removed only once their copy exists.
    payload.insert_or_assign("payload", "{}");
    reply = JsonValue(std::move(payload));
    for (CommandAction& action : collect_palette_actions(*app, false))
        if (action.label == "Cut") action.runner(*app);
    EXPECT_EQ(commands, (std::vector<std::string>{R"(object.copy {"ids":[1]})",
                                                  R"(object.delete {"ids":[1],"include_spawn":false})"}));
}

TEST_F(HierarchyActions, CreatePlacementAndParent) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    app->camera.target = {1.0f, 2.0f, 3.0f};
    record();
    // The new selection is read from this answer. Id 7 is not in the scene, which shows that the
    // id comes from the reply and not from looking at the objects.
    reply = command_testing::parse(R"({"results":[{"id":7}]})");
    CommandHosts& hosts = command_hosts(*app);
    struct Case {
        bool at_cursor, as_child;
        // The surface point under the pointer, if there is one. It counts only when placing at the
        // cursor is on; otherwise, or when it is empty, the camera target is used.
        std::optional<Vec3> hovered;
        Ids selection;
        std::string command;
    } cases[] = {
        {true,
         false,
         std::nullopt,
         {},
         R"(object.create {"object":{"kind":"empty","transform":{"position":[1.0,2.0,3.0]}}})"},
        {true,
         false,
         Vec3{4.0f, 0.0f, -1.0f},
         {},
         R"(object.create {"object":{"kind":"empty","transform":{"position":[4.0,0.0,-1.0]}}})"},
        {false,
         true,
         Vec3{4.0f, 0.0f, -1.0f},
         {},
         R"(object.create {"object":{"kind":"empty","transform":{"position":[1.0,2.0,3.0]}}})"},
        {false,
         true,
         std::nullopt,
         {a},
         R"(object.create {"object":{"kind":"empty","transform":{"position":[1.0,2.0,3.0]}},"parent":1})"},
        {false,
         true,
         std::nullopt,
         {a, kPlayerSpawnMarker},
         R"(object.create {"object":{"kind":"empty","transform":{"position":[1.0,2.0,3.0]}}})"},
    };
    for (const Case& c : cases) {
        hosts.create_at_cursor = c.at_cursor;
        hosts.create_as_child = c.as_child;
        app->hovered_surface_point = c.hovered;
        app->selection = c.selection;
        commands.clear();
        create_entity_of_kind(*app, CreateKind::Empty);
        // A parent is sent only when placing as a child is on and the selection is exactly one
        // entity. With the spawn marker beside a, that is two entries and the entity is created at
        // the root.
        EXPECT_EQ(commands, (std::vector<std::string>{c.command}));
        EXPECT_EQ(app->selection, (Ids{7}));
    }
    app->selection = {a};
    EXPECT_TRUE(create_menu_state(*app).as_child_enabled);
    app->selection = {kPlayerSpawnMarker};
    // The marker alone is one selected entry too, but the spawn cannot be a parent.
    EXPECT_FALSE(create_menu_state(*app).as_child_enabled);
    // This scene has no effect template, and the label says what is needed.
    EXPECT_EQ(create_menu_state(*app).effect_label, "Effect placement (needs an effect template)");
    EXPECT_EQ(create_menu_state(*app).spawn_label, "Player spawn");
    app->playing = true;
    commands.clear();
    create_entity_of_kind(*app, CreateKind::Cube);
    // Nothing is created during play, and no command is sent either.
    EXPECT_TRUE(commands.empty());
}

TEST(MenuRules, SeparatorsWhereTheSubGroupGrows) {
    struct Case {
        std::vector<uint8_t> sections;
        std::vector<bool> separators;
    } cases[] = {
        {{1, 1, 2, 2, 3}, {false, false, true, false, true}},
        {{2, 1, 2, 3}, {false, false, false, true}},
        {{0}, {false}},
        {{}, {}},
    };
    // A separator comes where the section exceeds the highest one so far, not merely the one
    // before. In {2, 1, 2, 3} the second 2 gets none because 2 was already reached; only the 3
    // does. The first item never has one.
    for (const Case& c : cases) EXPECT_EQ(separators_before(c.sections), c.separators);
}

TEST_F(HierarchyActions, GroupRootsByPrefixReportsItsFolders) {
    add(PrimitiveKind::Cube, "Crate");
    group_roots_by_prefix(*app);
    // "Crate" has no " / " in its name, so no prefix is found and the user gets a message instead
    // of an empty step.
    EXPECT_EQ(last_toast(), "No root entity is named \"Prefix / name\"");
    add(PrimitiveKind::Cube, "Trees / a");
    add(PrimitiveKind::Cube, "Trees / b");
    add(PrimitiveKind::Cube, "Rocks / c");
    group_roots_by_prefix(*app);
    // Trees takes two entities and Rocks one, so a prefix used only once gets a folder as well.
    // "Crate" is not counted.
    EXPECT_EQ(last_toast(), "Grouped 3 entities into 2 folders");
}

TEST_F(HierarchyActions, TheEyeButtonHidesTheSelectionOrItsOwnRow) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    const uint32_t c = add(PrimitiveKind::Cube, "C");
    app->scene.objects[1].visible = false;
    record();
    app->selection = {b, kPlayerSpawnMarker, a};
    // Row b is part of the selection, so the click applies to all selected entities, in selection
    // order and without the spawn. The new state is the opposite of the clicked row's: b is
    // hidden, so both are sent visible=true, although a already was.
    act(a::ToggleVisible{b});
    // Row c is outside the selection, so only c changes and the selected entities are left alone.
    act(a::ToggleVisible{c});
    // An id that is not in the scene sends nothing, and neither does a click during play, so two
    // commands are expected from four clicks.
    act(a::ToggleVisible{99});
    app->playing = true;
    act(a::ToggleVisible{a});
    EXPECT_EQ(commands, (std::vector<std::string>{R"(object.update {"ids":[2,1],"patch":{"visible":true}})",
                                                  R"(object.update {"ids":[3],"patch":{"visible":false}})"}));
}

TEST_F(HierarchyActions, PrefabFolderText) {
    struct Case {
        std::vector<std::string> folders;
        std::string text;
    } cases[] = {{{}, "Assets/Prefabs"}, {{"/Art/"}, "Art/Prefabs"}, {{"Assets", "Other"}, "Assets/Prefabs"}};
    // The first folder in the list decides, with its outer slashes removed: "/Art/" gives
    // "Art/Prefabs". An empty list falls back to "Assets".
    for (const Case& c : cases) EXPECT_EQ(prefab_folder_text(c.folders), c.text);
    // An id without an object still gets a readable name made from its number.
    EXPECT_EQ(entity_display_name(app->scene.objects, 42), "Entity 42");
    EXPECT_EQ(entity_display_name(app->scene.objects, kPlayerSpawnMarker), "Player spawn");
}

}  // namespace
}  // namespace zerel::editor
