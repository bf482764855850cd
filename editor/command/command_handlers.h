// Handlers, menu functions and schemas that the command tables name and that
// are written outside the table files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct Scene;
struct CommandAction;

JsonValue game_input_schema();
JsonValue ui_input_schema();

// object.create, object.update and object.batch: one batch on the working copy.
Result<JsonValue> object_edit_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> prefab_instantiate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> object_delete_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> object_duplicate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> object_paste_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> object_arrange_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> asset_instantiate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> effect_register_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> object_copy_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> selection_set_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> prefab_save_handler(EditorApp& app, const JsonValue& arguments);

// generator.set, generator.run and generator.bake: `action` is "set", "run"
// or "bake"; the scene-edit rules are applied here, not by the dispatcher.
Result<JsonValue> run_generator_command(EditorApp& app, const JsonValue& arguments, std::string_view action);
Result<JsonValue> generator_set_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> generator_run_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> generator_bake_handler(EditorApp& app, const JsonValue& arguments);

// The Arrange entries of Edit ▸ Arrange.
void arrange_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
// Menu and palette entries of the object and inspect tables.
void create_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void update_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void batch_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void copy_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void paste_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void duplicate_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void delete_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void selection_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void prefab_save_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void prefab_instantiate_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void asset_instantiate_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_validate_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void asset_list_menu_action(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
// The project tree's files ending in ".zerelprefab", in tree order.
std::vector<std::string> project_prefab_paths(const EditorApp& app);

// Read-only answers.
Result<JsonValue> get_status_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> render_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> selection_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> camera_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> generator_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> generator_list_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> logs_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> job_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> build_diagnostics_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> object_list_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> object_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> object_query_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> asset_list_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> project_list_files_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> project_read_file_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_list_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_validate_handler(EditorApp& app, const JsonValue& arguments);

// One page {items, next_offset, total} of entity summaries for `ids`; only
// the page's summaries are built.
JsonValue summary_page(const Scene& scene, std::span<const uint32_t> ids, const JsonValue& arguments);

// Brings the cached registered script names up to date for the active
// gameplay backend (rescanned when the backend changed or after 2 s).
void refresh_script_names(EditorApp& app);
// The field a core validation message concerns, the entity's name removed
// from it first.
std::optional<std::string> infer_issue_field(std::string_view message, std::string_view entity_name);

}  // namespace zerel
