// The project table: project files, assets, scripts and export. Records in table order;
// the description of each command is its contract with agents.
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/project_handlers.h"
#include "editor/command/scene_menus.h"
#include "editor/command/schema_builders.h"

namespace zerel {

namespace {

// Describes the project commands as data: what arguments each one takes, which handler runs it,
// and how menus and agents see it. Small functions build the argument schemas from shared helpers,
// and the constexpr table below points at them, so a schema is built when its function is called
// and not when the table is set up. A reader takes the table through project_commands(), finds a
// record by name, and gets its handler and schema from that same record. Schema and handler are
// tied only by the key names they both spell out, so a renamed key has to change on both sides.
JsonValue asset_import_schema() {
    // The trailing list holds the required keys. asset_import_handler also refuses an empty list
    // itself and skips entries that are not strings.
    return object_schema(schema_properties({{"paths", array_schema(text_schema(), 1, 32)}}), {"paths"});
}

// Only `path` is required, so a plain call names one file, and taking the whole bundle or merely
// reporting has to be asked for.
JsonValue asset_delete_schema() {
    return object_schema(schema_properties({{"path", described(text_schema(), "Project-relative file")},
                                            {"whole_bundle", boolean_schema()},
                                            {"dry_run", boolean_schema()}}),
                         {"path"});
}

// Both ends are required: there is no default destination, and a rename is a move within the same
// folder.
JsonValue asset_move_schema() {
    return object_schema(schema_properties({{"from", text_schema()}, {"to", text_schema()}}), {"from", "to"});
}

JsonValue asset_new_folder_schema() {
    return object_schema(schema_properties({{"path", text_schema()}}), {"path"});
}

// The text bound is 1024 * 1024 = 1048576, the same 1 MiB that project.read_file names in its size
// error. Raising one without the other could let a file be written that cannot be read back.
JsonValue project_write_file_schema() {
    return object_schema(
        schema_properties(
            {{"path", text_schema()}, {"text", string_schema(1048576)}, {"overwrite", boolean_schema()}}),
        {"path", "text"});
}

// `language` may be left out because chosen_language then takes the active backend. That function
// compares only with "rust" and takes other text as C#, so a third language here needs its own
// branch there.
JsonValue script_create_schema() {
    return object_schema(
        schema_properties(
            {{"language", enum_schema({"rust", "csharp"})},
             {"name",
              described(text_schema(),
                        "Class/struct name: an ASCII identifier starting with an uppercase letter")}}),
        {"name"});
}

// The empty required list makes a call without arguments valid; the language then comes from the
// project's active backend.
JsonValue script_build_schema() {
    return object_schema(schema_properties({{"language", enum_schema({"rust", "csharp"})}}), {});
}

// The name ends up in the op name as given: stone_wall becomes project.stone_wall.
JsonValue generator_new_schema() {
    return object_schema(
        schema_properties({{"name", described(string_schema(48), "Lowercase identifier, e.g. stone_wall")}}),
        {"name"});
}

// Nothing is required, since export_handler fills in each missing value. It also checks the keys
// against its own list, so an option added here is refused as an unknown key until it is added
// there as well.
JsonValue export_schema() {
    return object_schema(
        schema_properties(
            {{"target", enum_schema({"linux-x64", "linux-arm64", "windows-x64", "windows-arm64"})},
             {"name", text_schema()},
             {"output", described(text_schema(), "Absolute output folder")},
             {"scene", described(text_schema(), "Project-relative start scene")}}),
        {});
}

// The fields are positional: menu hook, surface, class, handler, name, description, schema
// builder, effect. A new command needs its handler declared in project_handlers.h, a schema
// function above (or empty_arguments_schema, as script.reload uses) and a record here. Records of
// class Job answer with a job ID while the work goes on, so their descriptions tell the agent to
// poll job_get. An agent_only surface carries the reason why people have no such command.
constexpr EditorCommand kProjectCommands[] = {
    {CommandUiHook::with_menu(asset_import_menu_actions),
     CommandSurface::both(),
     CommandClass::Job,
     {.app = asset_import_handler},
     "asset.import",
     "Import a local GLB/glTF/OBJ/image using the editor background importer. Models are instantiated on "
     "completion. Returns a job ID; poll job_get.",
     asset_import_schema,
     CommandEffect::OutsideWorld},
    {CommandUiHook::with_text("Project panel ▸ Delete"),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = asset_delete_handler},
     "asset.delete",
     "Delete a project asset file, or with whole_bundle the model's whole import bundle folder, as the "
     "project panel's Delete does. Refused for the open or start scene and a script with unsaved editor "
     "edits. Returns the entities using it per scene (dry_run only reports).",
     asset_delete_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(asset_move_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = asset_move_handler},
     "asset.move",
     "Move or rename a project file or folder (the project panel's Rename / Move to). References in the open "
     "scene (one undo step) and in every other scene file are rewritten; the open scene, start scene and "
     "open script follow. Import bundles are refused (their models reference the bundle's paths). The "
     "answer gives the paths moved (`from`, `to`), the open scene's rewritten references "
     "(`open_scene_references`), the other scenes rewritten (`other_scenes`) and the scene files that could "
     "not be read and were left as they are (`skipped_scenes`).",
     asset_move_schema,
     CommandEffect::Change},
    {CommandUiHook::with_text("Project panel ▸ New folder"),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = asset_new_folder_handler},
     "asset.new_folder",
     "Create an empty project folder (project panel ▸ New folder).",
     asset_new_folder_schema,
     CommandEffect::Change},
    {CommandUiHook::none(),
     CommandSurface::agent_only(
         "people edit text files in the script editor (desktop command script.save) or their IDE"),
     CommandClass::Lifecycle,
     {.app = project_write_file_handler},
     "project.write_file",
     "Atomically create or update a UTF-8 script/config/text file within the project, including .zerelfx "
     "particle effects (parsed and validated before writing, as the effect editor's Save does). "
     "overwrite=true is required to replace an existing file. Scene files use scene_save. The .zerelfx "
     "format, "
     "with examples: docs/effects.md in the engine's folder.",
     project_write_file_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_text("Project panel ▸ New script"),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = script_create_handler},
     "script.create",
     "Create a gameplay script from the editor's template and register it, as Scripts ▸ New script does (C#: "
     "Scripts/<Name>.cs; Rust: RustScripts/src/<name>.rs plus its create_updater arm). language defaults to "
     "the active backend. Returns the path and the script name to attach.",
     script_create_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(script_build_menu_actions),
     CommandSurface::both(),
     CommandClass::Job,
     {.app = script_build_handler},
     "script.build",
     "Build and load gameplay scripts asynchronously using the editor build workflow. language defaults to "
     "the project's active backend (the toolbar's), as the Build button does. Returns a job ID; poll "
     "job_get. A failed job carries diagnostics [{file, line, col, severity, message}].",
     script_build_schema,
     CommandEffect::OutsideWorld},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the editor loads scripts after every build"),
     CommandClass::Job,
     {.app = script_reload_handler},
     "script.reload",
     "Reload the existing built gameplay library. Stop play first. Returns a job ID; poll job_get.",
     empty_arguments_schema,
     CommandEffect::Change},
    {CommandUiHook::with_text("Project panel ▸ New generator"),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = generator_new_handler},
     "generator.new",
     "Create a project generator from the template: writes RustScripts/src/<name>.rs (a ProjectGenerator), "
     "registers it with zerel_procgen::export_generators! in lib.rs and adds zerel-procgen to "
     "RustScripts/Cargo.toml. Build the Rust scripts (zerel_script_build {language: rust}) and it appears as "
     "op project.<name>.",
     generator_new_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(export_menu_actions),
     CommandSurface::both(),
     CommandClass::Job,
     {.app = export_handler},
     "export",
     "Export a standalone game folder as a job, as the Export game dialog does (same defaults: the open "
     "scene as start scene, the host target, Builds/<name>-<target>). The saved scene file is exported. Poll "
     "job_get.",
     export_schema,
     CommandEffect::Change},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run and callers own nothing.
std::span<const EditorCommand> project_commands() { return kProjectCommands; }

}  // namespace zerel
