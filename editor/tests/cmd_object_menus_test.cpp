// The menu and palette entries that the object and inspect tables offer:
// labels, keys, enabled states and what running them does.
#include <gtest/gtest.h>

#include "editor/command/command_actions.h"
#include "editor/tests/cmd_object_support.h"
#include "editor/ui/hierarchy/name_dialogs.h"

namespace zerel::editor {
namespace {

// Finds palette entries by label and checks their enabled flag, their key and what their runner
// does to the app. Each lookup goes through entry(), which rebuilds the list from the app as it is
// at that moment, so a test changes the selection, the play flag or the clipboard first and asks
// afterwards. The list is kept in the fixture, so a returned reference is good only until the next
// lookup replaces it.
class ObjectMenuTest : public CommandFixture {
protected:
    const CommandAction& entry(std::string_view label) {
        actions = collect_palette_actions(*app, true);
        for (const CommandAction& action : actions)
            if (action.label == label) return action;
        // Throwing makes a mistyped or vanished label fail the test, and there is no entry a
        // reference could be returned to.
        throw std::runtime_error("no entry " + std::string(label));
    }
    std::vector<CommandAction> actions;
};

TEST_F(ObjectMenuTest, EnabledStatesFollowSelectionPlayAndClipboard) {
    struct Case {
        std::string_view label;
        bool enabled;
    };
    auto check = [&](std::initializer_list<Case> cases, std::string_view when) {
        for (const Case& c : cases) EXPECT_EQ(entry(c.label).enabled, c.enabled) << c.label << " " << when;
    };
    check({{"Select all", false},
           {"Paste", false},
           {"Copy", false},
           {"Validate scene", true},
           {"Effect (needs an effect template: Assets > New particle effect, then Register)", false}},
          "empty scene");
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    app->selection = {a};
    check({{"Copy", true},
           {"Cut", true},
           {"Delete", true},
           {"Rename", true},
           {"Select similar", true},
           {"Lock (viewport clicks skip it)", true}},
          "one selected");
    // A is still selected, so play alone explains the difference: Copy only reads the scene and
    // stays on, while the entries that change it go off.
    app->playing = true;
    check({{"Copy", true}, {"Cut", false}, {"Delete", false}, {"Duplicate", false}, {"Cube", false}},
          "playing");
    app->playing = false;
    EXPECT_EQ(entry("Cube").key, "object.create cube");
    EXPECT_EQ(entry("Deselect").key, R"(selection.set {"ids":[]})");
    EXPECT_EQ(entry("Duplicate").key, "object.duplicate Duplicate");
}

TEST_F(ObjectMenuTest, RunnersActOnTheSelection) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    add(PrimitiveKind::Cube, "B");
    app->selection = {a};
    entry("Copy").runner(*app);
    ASSERT_TRUE(app->clipboard);
    EXPECT_TRUE(entry("Paste").enabled);
    entry("Paste").runner(*app);
    EXPECT_EQ(app->scene.objects.size(), 3u);
    entry("Select all").runner(*app);
    // A and B took ids 1 and 2, and the pasted copy got 3.
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(entry("Lock (viewport clicks skip it)").label, "Lock (viewport clicks skip it)");
    entry("Lock (viewport clicks skip it)").runner(*app);
    // Object 2 is B, which was never copied or selected alone, so the lock reached the whole
    // selection.
    EXPECT_TRUE(object(2).locked);
    // The lookup is the real check: entry() throws unless the label has switched.
    EXPECT_EQ(entry("Unlock").label, "Unlock");
    // A lock does not stop deletion, and the selection must not keep ids of objects that are gone.
    entry("Delete").runner(*app);
    EXPECT_TRUE(app->scene.objects.empty());
    EXPECT_TRUE(app->selection.empty());
}

TEST_F(ObjectMenuTest, PaletteOffersPrefabsAndModels) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    app->selection = {a};
    entry("Save selection as prefab…").runner(*app);
    ASSERT_TRUE(app->file_dialog);
    // The dialog starts with the name of the selected object; confirming it unchanged gives the
    // file name A.zerelprefab below.
    EXPECT_EQ(app->file_dialog->text, "A");
    confirm_file_dialog(*app);
    EXPECT_FALSE(app->file_dialog);
    const CommandAction& prefab = entry("Prefab: Assets/Prefabs/A.zerelprefab");
    EXPECT_EQ(prefab.key, R"(prefab.instantiate {"path":"Assets/Prefabs/A.zerelprefab"})");
    EXPECT_EQ(prefab.group, "Create");
    // The menus built from the table ask without the per-file flag.
    for (const CommandAction& action : collect_palette_actions(*app, false))
        EXPECT_FALSE(action.label.starts_with("Prefab: ")) << action.label;
}

}  // namespace
}  // namespace zerel::editor
