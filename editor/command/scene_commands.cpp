// The scene table: the scene and project lifecycle. Records in table order;
// the description of each command is its contract with agents.
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/scene_handlers.h"
#include "editor/command/scene_menus.h"
#include "editor/command/schema_builders.h"

namespace zerel {

namespace {

// Declares the scene and project commands as one constant table, with a function beside it for
// each command's argument schema. A row ties together the menu hook, the handler, the name, the
// description and the schema function, and scene_commands hands the table out as a span. The
// schema functions are stored by address and not called here, so a schema is built only when a
// reader of the table asks for it. The functions and the table are local to this file and are
// reached through that span.
JsonValue scene_new_schema() {
    return object_schema(
        schema_properties(
            {{"template", enum_schema({"empty", "playground", "first_person"})},
             {"name", text_schema()},
             {"in_memory", described(boolean_schema(),
                                     "Open the template unsaved at Scenes/<name>.zerel without writing it; "
                                     "the first zerel_scene_save creates the file. Default false: the file "
                                     "is written like the editor's New scene.")},
             {"discard_unsaved", boolean_schema()}}),
        {});
}

// The last argument of object_schema names the properties a call must give. Here that is `path`,
// while discard_unsaved may be left out.
JsonValue scene_open_schema() {
    return object_schema(schema_properties({{"path", text_schema()}, {"discard_unsaved", boolean_schema()}}),
                         {"path"});
}

// The list of required names is empty, so a call without arguments is valid and leaves the scene's
// current path in use.
JsonValue scene_save_schema() { return object_schema(schema_properties({{"path", text_schema()}}), {}); }

// expected_revision is the argument name that check_scene_edit compares with app.revision, so the
// spelling and the unsigned type must agree with it: that check passes over a value of another
// kind.
JsonValue scene_revert_schema() {
    return object_schema(schema_properties({{"expected_revision", uint_schema()}}), {});
}

// `name` is the new scene and is required; `path` is the source and optional.
JsonValue scene_duplicate_schema() {
    return object_schema(
        schema_properties(
            {{"name", text_schema()},
             {"path", described(text_schema(), "Project-relative source scene; default the open scene")}}),
        {"name"});
}

// Only the patch is required. Its shape comes from the shared "scene_patch" schema, referred to by
// name, so that name must match the one the schema is defined under.
JsonValue scene_update_schema() {
    return object_schema(
        schema_properties({{"expected_revision", uint_schema()}, {"patch", use_schema("scene_patch")}}),
        {"patch"});
}

// One command serves both directions, so `action` is required and has no default.
JsonValue history_schema() {
    return object_schema(schema_properties({{"action", enum_schema({"undo", "redo"})}}), {"action"});
}

JsonValue project_open_schema() {
    return object_schema(schema_properties({{"path", text_schema()},
                                            {"reuse_window", boolean_schema()},
                                            {"discard_unsaved", boolean_schema()}}),
                         {"path"});
}

// The template names differ from those of scene.new: "playground" is offered there but not here.
// Apart from `path`, everything can be left out.
JsonValue project_new_schema() {
    return object_schema(
        schema_properties(
            {{"path",
              described(text_schema(), "Absolute folder to create the project in; must be empty or missing")},
             {"name", text_schema()},
             {"template", enum_schema({"first_person", "empty"})},
             {"backend", enum_schema({"csharp", "rust"})},
             {"open", enum_schema({"none", "reuse_window", "new_process"})},
             {"discard_unsaved", boolean_schema()}}),
        {"path"});
}

JsonValue project_set_start_scene_schema() {
    return object_schema(
        schema_properties({{"path", described(text_schema(), "Project-relative scene path")}}), {"path"});
}

// Nothing is required, so a plain call is a request to close that gives no leave to drop unsaved
// work.
JsonValue editor_close_schema() {
    return object_schema(schema_properties({{"discard_unsaved", boolean_schema()}}), {});
}

// The rows are filled by position, so their values must stay in the order of EditorCommand's
// fields. The handler is set by member name and goes with the class: scene.update is the one
// SceneEdit row and fills `.scene_edit`, while the Lifecycle rows fill `.app`. The last value
// separates commands marked Destructive, such as scene.open and scene.revert, which can drop
// unsaved edits, from those marked Change, such as scene.duplicate, which adds a file and replaces
// none. A new command needs a row here and its own schema function above.
constexpr EditorCommand kSceneCommands[] = {
    {CommandUiHook::with_menu(scene_new_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = scene_new_handler},
     "scene.new",
     "Create Scenes/<name>.zerel from a template (first_person, playground, empty) and open it, like the "
     "editor's New scene. Never replaces an existing file; name defaults to a free \"Untitled\" name. Undo "
     "history is reset. With in_memory the scene opens unsaved at that path instead.",
     scene_new_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(scene_open_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = scene_open_handler},
     "scene.open",
     "Open a project-relative scene. Reject unsaved edits unless discard_unsaved=true; stop play first. Undo "
     "history is reset, as when the editor opens a scene.",
     scene_open_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(scene_save_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = scene_save_handler},
     "scene.save",
     "Validate and atomically save the edit scene to its current or project-relative path. Cannot save "
     "gameplay state.",
     scene_save_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(scene_revert_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = scene_revert_handler},
     "scene.revert",
     "Reload the open scene from its file, dropping unsaved edits and the undo history (Scene ▸ Revert to "
     "saved).",
     scene_revert_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(scene_duplicate_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = scene_duplicate_handler},
     "scene.duplicate",
     "Copy a scene (default the open one, with its unsaved edits) to Scenes/<name>.zerel, never replacing a "
     "file (Scenes ▸ Duplicate). Rename scene files with zerel_asset_move; the open and start scene follow.",
     scene_duplicate_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(scene_update_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = scene_update_handler},
     "scene.update",
     "Update scene name, lighting, exposure, atmosphere (sun colour, sky, fog), post processing, ground "
     "plane, light sampling or player spawn as one validated undo step.",
     scene_update_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(history_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = history_handler},
     "history",
     "Undo or redo the last edit. Available only outside play mode.",
     history_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(project_open_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = project_open_handler},
     "project.open",
     "Open a project in a new editor process and return its process ID for session discovery. With "
     "reuse_window, this editor switches to the project instead (same process and session) once the call "
     "returns; unsaved edits require discard_unsaved=true.",
     project_open_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(project_new_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = project_new_handler},
     "project.new",
     "Create a new project from a template, as Project ▸ New project does (zerel-editor init). open: none "
     "(default), reuse_window (switch this editor; unsaved edits need discard_unsaved) or new_process.",
     project_new_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(set_start_scene_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = set_start_scene_handler},
     "project.set_start_scene",
     "Make a scene the project's start scene (written to zerel-project.json), as Scenes ▸ Set as start scene "
     "does.",
     project_set_start_scene_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(editor_close_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = editor_close_handler},
     "editor.close",
     "Close this editor. Unsaved scene/script changes and pending jobs require discard_unsaved=true.",
     editor_close_schema,
     CommandEffect::Destructive},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run and callers need not
// copy it. Its order is the order of the rows above.
std::span<const EditorCommand> scene_commands() { return kSceneCommands; }

}  // namespace zerel
