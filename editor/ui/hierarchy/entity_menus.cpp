// The hierarchy row's context menu, the Create menu and the header's "+"
// button.
#include <imgui.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/edit_actions.h"
#include "editor/command/scene_menus.h"
#include "editor/command/selection_actions.h"
#include "editor/edit/entity_kinds.h"
#include "editor/ui/generators/create_menu.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/hierarchy/menu_rules.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/shell/menu_contents.h"
#include "editor/ui/shell/shell_style.h"

namespace zerel::editor {

namespace {

void hover_text(const char* text) {
    // Refers to the item submitted last, so the call has to follow its item directly. A null or
    // empty text shows nothing. Disabled items count as hovered too, so that a greyed-out row can
    // still explain itself.
    if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

std::string kind_name(CreateKind kind) { return std::string(entity_kind_name(static_cast<uint8_t>(kind))); }

// The Model and Prefab rows: each path as listed; a click places a copy at the placement point and
// closes the whole menu.
void path_rows(EditorApp& app, const std::vector<std::string>& paths,
               void (*instantiate)(EditorApp&, std::string_view, std::optional<Vec3>)) {
    // The labels are for drawing only and may differ from the paths, as glyphs can be replaced in
    // them. The chosen index leads back to the unchanged path.
    std::vector<std::string> labels;
    for (const std::string& path : paths) labels.push_back(display_text(path));
    const std::optional<size_t> chosen = scroll_list("##paths", labels);
    if (!chosen) return;
    close_whole_menu();
    instantiate(app, paths[*chosen], placement_point(app));
}

}  // namespace

// Clicked rows are not run here: their actions are appended to `actions` for the caller to carry
// out. Only the "Create child" submenu acts directly, through `create_menu`.
void row_context_menu(EditorApp& app, bool editable, std::vector<HierarchyAction>& actions, uint32_t row_id) {
    // Taken by non-const reference because a click moves the action out of the item; the tooltip,
    // read afterwards, is a separate member and stays intact.
    for (RowMenuItem& item : row_menu_items(app, editable, row_id)) {
        if (item.separator_before) ImGui::Separator();
        if (ImGui::MenuItem(item.label.c_str(),
                            item.shortcut.empty() ? nullptr : std::string(item.shortcut).c_str(), false,
                            item.enabled))
            actions.push_back(std::move(item.action));
        hover_text(std::string(item.tooltip).c_str());
    }
    ImGui::BeginDisabled(!editable);
    if (ImGui::BeginMenu("Create child")) {
        CommandHosts& hosts = command_hosts(app);
        // `create_menu` takes its parent setting from the shared hosts, so it is forced on while
        // the submenu is drawn and then put back. Without the restore, opening this submenu would
        // leave the option switched on for the other Create menus.
        const bool as_child = hosts.create_as_child;
        hosts.create_as_child = true;
        create_menu(app);
        command_hosts(app).create_as_child = as_child;
        ImGui::EndMenu();
    }
    ImGui::EndDisabled();
}

// Draws the whole menu and notes the clicked kind in `chosen`, creating the entity after the last
// row. The player spawn, the model and prefab lists and the generators act on their own and leave
// `chosen` empty.
void create_menu(EditorApp& app) {
    CommandHosts& hosts = command_hosts(app);
    const CreateMenuState state = create_menu_state(app);
    std::optional<CreateKind> chosen;
    // Both checkboxes write straight into the shared hosts, so the choice outlives this popup.
    ImGui::Checkbox("At the viewport cursor", &hosts.create_at_cursor);
    hover_text("Place at the surface point last hovered in the viewport, instead of the camera target");
    ImGui::BeginDisabled(!state.as_child_enabled);
    ImGui::Checkbox("As child of the selection", &hosts.create_as_child);
    ImGui::EndDisabled();
    hover_text("Create (and paste) under the primary selected entity");
    ImGui::Separator();
    for (CreateKind kind : {CreateKind::Cube, CreateKind::Sphere, CreateKind::Empty})
        if (ImGui::MenuItem(kind_name(kind).c_str())) chosen = kind;
    ImGui::Separator();
    if (begin_submenu("Light", true)) {
        std::optional<uint8_t> light;  // the kinds 3 to 6
        create_kind_menu(light);
        // `light` stays empty unless a row was clicked in this frame, so an earlier choice is not
        // overwritten.
        if (light) chosen = static_cast<CreateKind>(*light);
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem(kind_name(CreateKind::AudioEmitter).c_str())) chosen = CreateKind::AudioEmitter;
    hover_text("An empty with a sound emitter; assign a clip from the project panel");
    if (ImGui::MenuItem(std::string(state.effect_label).c_str(), nullptr, false, state.effect_enabled))
        chosen = CreateKind::Effect;
    hover_text(std::string(state.effect_tooltip).c_str());
    if (ImGui::MenuItem(std::string(state.spawn_label).c_str())) zerel::place_player_spawn(app);
    hover_text("First-person start point; created at the camera target");

    const std::vector<std::string> models = create_menu_models(app);
    // An empty list disables the entry, and the submenu's hint then says what to do first.
    model_submenu(app, !models.empty(), models);
    const std::vector<std::string> prefabs = project_prefab_paths(app);
    prefab_submenu(app, !prefabs.empty(), prefabs);
    if (ImGui::BeginMenu("Generator")) {
        generator_create_menu(app);
        ImGui::EndMenu();
    }
    if (chosen) {
        create_entity_of_kind(app, *chosen);
        // Every submenu has been ended by now, so the call applies to the menu this function was
        // drawn in.
        ImGui::CloseCurrentPopup();
    }
}

// Shows the command palette's actions of one group as menu rows, so a menu and the palette offer
// the same commands. An unknown group leaves no rows.
void action_menu_items(EditorApp& app, std::string_view group) {
    std::vector<CommandAction> actions = collect_palette_actions(app, false);
    std::erase_if(actions, [group](const CommandAction& action) { return action.group != group; });
    std::vector<uint8_t> sections;
    // Collected after the filtering, so that the separators match the remaining rows index by
    // index and sections of other groups play no part.
    for (const CommandAction& action : actions) sections.push_back(action.section);
    const std::vector<bool> separators = separators_before(sections);
    std::optional<size_t> chosen;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (separators[i]) ImGui::Separator();
        const std::string shortcut(actions[i].shortcut);
        if (ImGui::MenuItem(actions[i].label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false,
                            actions[i].enabled))
            chosen = i;
        note_item(actions[i].label);
    }
    // An action may have no runner; a click on it then does nothing.
    if (!chosen || !actions[*chosen].runner) return;
    close_whole_menu();  // also the menus that lead to a nested one
    // Runs after the loop, once all rows are drawn and the menus are told to close.
    actions[*chosen].runner(app);
}

void model_asset_list(EditorApp& app, const std::vector<std::string>& paths) {
    path_rows(app, paths, instantiate_model_at);
}

void prefab_list(EditorApp& app, const std::vector<std::string>& paths) {
    path_rows(app, paths, instantiate_prefab_at);
}

void model_submenu(EditorApp& app, bool enabled, const std::vector<std::string>& paths) {
    // When the submenu is not open there is nothing to end: the toolkit wants EndMenu only after a
    // successful begin.
    if (!begin_submenu("Model", enabled, "Import a model first")) return;
    model_asset_list(app, paths);
    ImGui::EndMenu();
}

void prefab_submenu(EditorApp& app, bool enabled, const std::vector<std::string>& paths) {
    if (!begin_submenu("Prefab", enabled, "Save a selection as a prefab first (Edit menu)")) return;
    prefab_list(app, paths);
    ImGui::EndMenu();
}

void arrange_submenu(EditorApp& app, bool enabled) {
    if (!begin_submenu("Arrange", enabled)) return;
    action_menu_items(app, "Arrange");
    ImGui::EndMenu();
}

// The button opens the popup by name and the block below draws it in each frame while it is open,
// so both names must match and be used at the same ID level. The disabled state spans the popup as
// well as the button.
void create_entity_button(EditorApp& app, bool editable) {
    ImGui::BeginDisabled(!editable);
    if (ImGui::Button("+")) ImGui::OpenPopup("##create_entity");
    hover_text("Create entity");
    if (ImGui::BeginPopup("##create_entity")) {
        create_menu(app);
        ImGui::EndPopup();
    }
    ImGui::EndDisabled();
}

}  // namespace zerel::editor
