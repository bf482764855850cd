// The menu and palette entries of the object and inspect tables: the Create
// menu's presets, generators, prefabs and models; the Edit menu's rename,
// lock, grouping, clipboard, selection and prefab entries; Validate scene and
// Refresh project assets. Runners build their arguments from the selection
// when chosen and run the command by name.
#include <fmt/format.h>

#include <unordered_map>

#include "core/json/json_writer.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/dispatch.h"
#include "editor/command/edit_actions.h"
#include "editor/command/generator_create.h"
#include "editor/command/selection_actions.h"
#include "editor/edit/entity_kinds.h"
#include "procgen/ops/generator_op.h"
#include "procgen/params/param_spec.h"

namespace zerel {

namespace {

using editor::FolderNode;

// The selection's entity ids (the player spawn left out) and which of them
// exist in the edit scene.
struct SelectedEntities {
    // `ids` may name entities that are no longer in the scene, and `existing` is the subset that
    // is. With the spawn, 4 and 9 selected and 9 gone, `ids` is {4, 9} and `existing` is {4}. Both
    // keep selection order.
    std::vector<uint32_t> ids;
    std::vector<uint32_t> existing;
    std::vector<const Object*> objects;  // those of `existing`, in its order
};

// Looked up once: the menus are built every frame, and a Select all can hold every entity of the scene.
SelectedEntities selected_entities(const EditorApp& app) {
    // Indexing the scene first costs one pass over the objects and one over the selection, where a
    // search per selected id would multiply the two. The stored pointers lead into
    // app.scene.objects, so the result must not outlive a change to that list; the menu builders
    // use it while building and capture none of it in their runners.
    std::unordered_map<uint32_t, const Object*> present;
    present.reserve(app.scene.objects.size());
    for (const Object& object : app.scene.objects) present.emplace(object.id, &object);
    SelectedEntities selected;
    for (uint32_t id : app.selection) {
        if (id == kPlayerSpawnMarker) continue;
        selected.ids.push_back(id);
        if (auto found = present.find(id); found != present.end()) {
            selected.existing.push_back(id);
            selected.objects.push_back(found->second);
        }
    }
    return selected;
}

// Keeps the given order, which matters to commands that treat the last id as the primary.
JsonArray id_list(std::span<const uint32_t> ids) {
    JsonArray array;
    for (uint32_t id : ids) array.emplace_back(id);
    return array;
}

// An entry whose runner computes its arguments when chosen.
CommandAction entry(std::string label, std::string key, std::string_view group, std::string_view shortcut,
                    bool enabled, uint8_t section, uint8_t order, std::function<void(EditorApp&)> runner) {
    return {std::move(label), std::move(key), group, shortcut, std::move(runner), enabled, section, order};
}

// An empty span still writes the key, giving {"ids": []} and not an empty object. The Deselect
// entry needs that difference, because the list itself is the request to clear.
JsonValue with_ids(std::string_view key, std::span<const uint32_t> ids) {
    JsonMap arguments;
    arguments.insert_or_assign(std::string(key), id_list(ids));
    return JsonValue(std::move(arguments));
}

// Every file of a project-tree folder, its own files before its subfolders'.
void collect_tree_files(const FolderNode& folder, std::vector<std::string>& files) {
    // Files are added before the recursion, so a folder "A" with file "x" and subfolder "B" gives
    // A's "x" first and then everything below "B".
    files.insert(files.end(), folder.files.begin(), folder.files.end());
    for (const FolderNode& child : folder.folders) collect_tree_files(child, files);
}

}  // namespace

// Gathers every file of the tree and then drops those without the prefab suffix, so the result
// keeps the tree's order. An empty tree gives an empty list.
std::vector<std::string> project_prefab_paths(const EditorApp& app) {
    std::vector<std::string> files;
    collect_tree_files(app.project_tree.folder_tree, files);
    std::erase_if(files, [](const std::string& path) { return !path.ends_with(".zerelprefab"); });
    return files;
}

void create_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const bool has_templates = !app.scene.effects.empty();
    for (size_t i = 0; i < editor::kEntityKindNames.size(); ++i) {
        const editor::EntityKindName& kind = editor::kEntityKindNames[i];
        // The loop index is cast to CreateKind here and again in the runner, so kEntityKindNames
        // must list its kinds in the order of the enum. The index is also the entry's order within
        // its section.
        const bool effect = static_cast<editor::CreateKind>(i) == editor::CreateKind::Effect;
        std::string label =
            effect && !has_templates
                ? std::string(
                      "Effect (needs an effect template: Assets > New particle effect, then Register)")
                : std::string(kind.name);
        // The key spells the kind as the command's "kind" argument does, whatever the label reads.
        actions.push_back(entry(
            std::move(label), fmt::format("object.create {}", kind.kind), "Create", "",
            !app.playing && (!effect || has_templates), 0, static_cast<uint8_t>(i),
            [i](EditorApp& app) { editor::create_entity_of_kind(app, static_cast<editor::CreateKind>(i)); }));
    }
}

void update_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const SelectedEntities selected = selected_entities(app);
    // Both counts are needed: the first asks for a single entity, and the second rules out an id
    // whose entity is gone.
    const bool rename = !app.playing && selected.ids.size() == 1 && selected.existing.size() == 1;
    actions.push_back(entry("Rename", "object.update name", "Edit", "F2", rename, 2, 0, [](EditorApp& app) {
        if (app.selection.empty() || app.playing) return;
        editor::apply_hierarchy_action(app, editor::hierarchy_action::BeginRename{app.selection.back()}, {},
                                       {});
    }));
    // Starting from the emptiness test keeps an empty selection from counting as all locked. The
    // label reads Unlock only when every existing entity is locked; one locked and one unlocked
    // entity still show Lock.
    bool all_locked = !selected.existing.empty();
    for (const Object* object : selected.objects) all_locked = all_locked && object->locked;
    actions.push_back(entry(all_locked ? "Unlock" : "Lock (viewport clicks skip it)", "object.update locked",
                            "Edit", "", !app.playing && !selected.existing.empty(), 4, 0,
                            editor::toggle_lock_selection));
}

void batch_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const SelectedEntities selected = selected_entities(app);
    const bool live = !app.playing && !selected.existing.empty();
    bool any_parent = false;
    // One entity with a parent is enough to enable Unparent, even if the others are already roots.
    for (const Object* object : selected.objects) any_parent = any_parent || object->parent;
    actions.push_back(entry("Group into new parent", "object.batch group", "Edit", "Ctrl+G", live, 2, 1,
                            editor::group_selection));
    actions.push_back(entry("Unparent", "object.batch reparent", "Edit", "", live && any_parent, 2, 2,
                            editor::unparent_selection));
    actions.push_back(entry("Group root entities by name prefix (\"Prefix / name\")",
                            "object.batch group_by_prefix", "Edit", "",
                            !app.playing && !app.scene.objects.empty(), 2, 3, editor::group_roots_by_prefix));
    for (const GeneratorOp* op : generator_ops()) {
        // The name is held in a local string and copied into the runner, which is called long
        // after this loop. Each op is listed whatever the selection, and is enabled only when
        // generator inputs can be formed from that selection for it.
        const std::string name = op->name();
        actions.push_back(entry(
            fmt::format("Generator: {}", op->label()), fmt::format("object.batch generator_create {}", name),
            "Create", "", !app.playing && editor::generator_inputs_from_selection(app, name).has_value(), 3,
            0, [name](EditorApp& app) { editor::create_generator_from_selection(app, name); }));
    }
}

void copy_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // Copy needs only an existing entity and stays available during play. Cut also changes the
    // scene, so it is disabled then.
    const bool exists = !selected_entities(app).existing.empty();
    actions.push_back(
        entry("Cut", "object.copy cut", "Edit", "Ctrl+X", !app.playing && exists, 1, 1, [](EditorApp& app) {
            // Deletion depends on the copy having succeeded, otherwise a failed copy would lose
            // the entities with nothing on the clipboard.
            if (editor::copy_selection(app)) editor::delete_selection(app);
        }));
    actions.push_back(entry("Copy", "object.copy", "Edit", "Ctrl+C", exists, 1, 2,
                            [](EditorApp& app) { (void)editor::copy_selection(app); }));
}

void paste_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // The hosts pointer can be null, in which case the plain label is used. The flag changes the
    // wording here; the runner is the same for both labels.
    const bool as_child = find_command_hosts(app) && find_command_hosts(app)->create_as_child;
    actions.push_back(entry(as_child ? "Paste as child" : "Paste", "object.paste", "Edit", "Ctrl+V",
                            !app.playing && app.clipboard.has_value(), 1, 3,
                            [](EditorApp& app) { editor::paste_clipboard(app, std::nullopt); }));
}

void duplicate_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const bool exists = !selected_entities(app).existing.empty();
    actions.push_back(
        entry("Duplicate", "", "Edit", "Ctrl+D", !app.playing && exists, 1, 4, editor::duplicate_selection));
}

void delete_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    // This tests the raw selection, so the player spawn alone enables Delete, while Duplicate
    // needs at least one entity that exists in the scene.
    actions.push_back(entry("Delete", "", "Edit", "Delete", !app.playing && !app.selection.empty(), 1, 5,
                            editor::delete_selection));
}

void selection_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    actions.push_back(entry("Select all", "selection.set all", "Edit", "Ctrl+A", !app.scene.objects.empty(),
                            3, 0, editor::set_selection));
    // Deselect is built with ready arguments and not through entry(), so choosing it runs
    // selection.set with an empty list. Section and order are set afterwards, because make() is
    // not given them.
    CommandAction deselect = CommandAction::make("selection.set", "Edit", "Deselect", "Esc",
                                                 !app.selection.empty(), with_ids("ids", {}));
    deselect.section = 3;
    deselect.order = 1;
    actions.push_back(std::move(deselect));
    const SelectedEntities selected = selected_entities(app);
    const bool similar = selected.ids.size() == 1 && selected.existing.size() == 1;
    actions.push_back(
        entry("Select similar", "selection.set similar", "Edit", "", similar, 3, 2, editor::select_similar));
}

void prefab_save_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const SelectedEntities selected = selected_entities(app);
    actions.push_back(entry("Save selection as prefab…", "", "Edit", "",
                            !app.playing && !selected.existing.empty(), 4, 1,
                            [](EditorApp& app) { editor::open_save_prefab_dialog(app); }));
}

void prefab_instantiate_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette) {
    // Prefabs are offered one entry per file, and only when the palette is being built; otherwise
    // the project tree is not even walked. The model entries below follow the same rule.
    if (!palette) return;
    for (const std::string& path : project_prefab_paths(app)) {
        JsonMap arguments;
        arguments.insert_or_assign("path", path);
        CommandAction action =
            CommandAction::make_owned("prefab.instantiate", "Create", fmt::format("Prefab: {}", path), "",
                                      !app.playing, JsonValue(std::move(arguments)));
        action.section = 4;
        // This replaces the runner that make_owned set up, so choosing the entry goes through
        // instantiate_prefab_at without a position. The path is captured by value because the list
        // it comes from is gone once the loop ends.
        action.runner = [path](EditorApp& app) { editor::instantiate_prefab_at(app, path, std::nullopt); };
        actions.push_back(std::move(action));
    }
}

void asset_instantiate_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette) {
    if (!palette) return;
    for (const std::string& path : app.project_tree.asset_files) {
        // The suffix has 11 characters. Models under the top-level Generated folder are left out,
        // as that is where mesh generators write their output. The test looks at the start of the
        // path, so "Generated/level/a.zerelasset" is skipped and "Models/Generated/a.zerelasset"
        // is listed.
        if (path.size() < 11 || !path.ends_with(".zerelasset") || path.starts_with("Generated/")) continue;
        JsonMap arguments;
        arguments.insert_or_assign("path", path);
        CommandAction action =
            CommandAction::make_owned("asset.instantiate", "Create", fmt::format("Model: {}", path), "",
                                      !app.playing, JsonValue(std::move(arguments)));
        action.section = 4;
        actions.push_back(std::move(action));
    }
}

void scene_validate_menu_action(EditorApp&, std::vector<CommandAction>& actions, bool) {
    // The entry is enabled unconditionally, also during play, and passes an empty argument object,
    // so nothing depends on the selection.
    CommandAction action =
        CommandAction::make("scene.validate", "Scene", "Validate scene", "", true, JsonMap());
    action.section = 2;
    actions.push_back(std::move(action));
}

void asset_list_menu_action(EditorApp&, std::vector<CommandAction>& actions, bool) {
    actions.push_back(
        CommandAction::make("asset.list", "Assets", "Refresh project assets", "", true, JsonMap()));
}

}  // namespace zerel
