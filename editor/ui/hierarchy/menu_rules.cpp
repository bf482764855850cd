// The row context menu's items and the Create menu's scene-dependent entries.
#include "editor/ui/hierarchy/menu_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/command/selection_actions.h"
#include "procgen/eval/generator_graph.h"

namespace zerel::editor {

namespace {

// Works out menu contents as plain values from the editor state: labels, tooltips, enabled flags
// and the action each item carries, with nothing drawn or changed here. The row menu depends on
// the selection, the scene's entities, the command hosts and the clipboard, while the Create
// menu's state depends on the selection and the scene. Counted labels show a number from two up:
// Delete with three ids reads "Delete 3 entities", with one id just "Delete".
std::string counted(std::string_view label, size_t count) {
    return count >= 2 ? fmt::format("{} {} entities", label, count) : std::string(label);
}

}  // namespace

std::vector<RowMenuItem> row_menu_items(const EditorApp& app, bool editable, uint32_t row_id) {
    namespace a = hierarchy_action;
    const std::vector<uint32_t> ids = selection_entity_ids(app.selection);
    const size_t count = ids.size();
    // One unlocked entity clears all_locked, so a mixed selection is offered "Lock". With nothing
    // selected it stays true, but the count test disables the item then.
    bool any_parent = false, all_locked = true;
    for (uint32_t id : ids) {
        const Object* object = find_entity(app.scene, id);
        if (!object) continue;
        any_parent = any_parent || object->parent.has_value();
        all_locked = all_locked && object->locked;
    }
    const CommandHosts* hosts = find_command_hosts(app);
    const bool as_child = hosts && hosts->create_as_child;
    std::vector<RowMenuItem> items;
    // Rename carries the clicked row's id, while the other actions carry none; it needs exactly
    // one selected entity.
    items.push_back({"Rename", "F2", "", editable && count == 1, a::BeginRename{row_id}, false});
    items.push_back(
        {counted("Duplicate", count), "Ctrl+D", "", editable && count >= 1, a::Duplicate{}, false});
    items.push_back(
        {counted("Delete", count), "Del", "Children are deleted too", editable, a::Delete{}, false});
    items.push_back({"Focus", "F", "", true, a::Focus{}, false});
    items.push_back({count >= 2 ? fmt::format("Group {} into new parent", count) : "Group into new parent",
                     "Ctrl+G", "", editable && count >= 1, a::Group{}, true});
    items.push_back({"Unparent", "", "Move to the scene root, keeping the world position",
                     editable && any_parent, a::Unparent{}, false});
    items.push_back({"Copy", "Ctrl+C", "", editable && count >= 1, a::Copy{}, true});
    items.push_back({as_child ? "Paste as child" : "Paste", "Ctrl+V", "",
                     editable && app.clipboard.has_value(), a::Paste{}, false});
    items.push_back({all_locked ? "Unlock" : "Lock", "",
                     "Locked entities are skipped by viewport clicks and box select", editable && count >= 1,
                     a::ToggleLock{}, false});
    items.push_back({"Select similar", "", "Same primitive, model, script and components",
                     editable && count == 1, a::SelectSimilar{}, false});
    items.push_back({"Save as prefab…", "", "", editable && count >= 1, a::SavePrefab{}, false});
    return items;
}

std::vector<bool> separators_before(std::span<const uint8_t> sections) {
    std::vector<bool> separators(sections.size(), false);
    // Starting at 1 keeps the searched range non-empty, which dereferencing max_element requires.
    // Sections 1, 1, 2, 1, 3 give separators before indexes 2 and 4; the later 1 gets none because
    // 2 came before it.
    for (size_t i = 1; i < sections.size(); ++i)
        separators[i] =
            sections[i] > *std::max_element(sections.begin(), sections.begin() + static_cast<ptrdiff_t>(i));
    return separators;
}

CreateMenuState create_menu_state(const EditorApp& app) {
    CreateMenuState state;
    state.as_child_enabled = selection_exists(app);
    // The texts chosen from here on are views of string literals, so they stay valid however the
    // scene changes later.
    state.effect_enabled = !app.scene.effects.empty();
    state.effect_label =
        state.effect_enabled ? "Effect placement" : "Effect placement (needs an effect template)";
    state.effect_tooltip = state.effect_enabled
                               ? "An empty that spawns the first registered effect template on Play"
                               : "This scene has no effect template yet: Assets tab > New particle effect, "
                                 "then Register in the effect "
                                 "editor";
    state.spawn_label = app.scene.player_spawn ? "Player spawn (select)" : "Player spawn";
    return state;
}

}  // namespace zerel::editor
