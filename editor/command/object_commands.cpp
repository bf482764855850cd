// The object table: entity edits, selection, prefabs and generators. Records in table order;
// the description of each command is its contract with agents.
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/schema_builders.h"

namespace zerel {

namespace {

// The schemas that lead to object_edit_handler (this one, update and batch) differ in their key
// names, and the handler tells the commands apart by those keys alone. `object` marks a create, so
// renaming it here would send the call down the update path. The top-level `parent` is copied next
// to `object` in the resulting operation, not into it.
JsonValue object_create_schema() {
    // The closing list names the keys a call must carry. `expected_revision` is optional here and
    // in every other schema of this table that offers it.
    return object_schema(
        schema_properties(
            {{"expected_revision", uint_schema()},
             {"object", use_schema("object")},
             {"parent",
              described(entity_id_schema(),
                        "Create under this entity keeping the world position, as Create with \"as child of "
                        "the selection\" does (object.parent keeps the local transform instead)")}}),
        {"object"});
}

// Nothing is required at this level, because the real rule is a choice: exactly one of `id` and
// `ids`, and at least one of `patch` and `relative`. edit_operations enforces both, so {"id": 7}
// passes here and still fails there with "Give patch, relative or both". An empty `ids` list is
// refused in both places.
JsonValue object_update_schema() {
    // There are exactly three scale factors and each is at least 0.001, so a relative edit can
    // shrink an entity but cannot flatten it to zero or mirror it with a negative factor. As
    // `relative` is applied after `patch`, a patched position of 2 and an offset of 3 on the same
    // axis end at 5.
    return object_schema(
        schema_properties(
            {{"expected_revision", uint_schema()},
             {"id", entity_id_schema()},
             {"ids",
              described(array_schema(entity_id_schema(), 1, 65536), "Entities to patch instead of id")},
             {"patch", use_schema("patch")},
             {"relative",
              described(
                  object_schema(schema_properties(
                                    {{"position", described(vec3_schema(), "Offset in meters")},
                                     {"rotation", described(vec3_schema(), "Degrees added per Euler axis")},
                                     {"scale", described(array_schema(number_at_least_schema(0.001), 3, 3),
                                                         "Per-axis scale factor")}}),
                                {}),
                  "Relative transform edit applied after patch, to each entity's local transform")}}),
        {});
}

// The player spawn is reached through its own flag instead of `id` or `ids`, the way `spawn` works
// in selection_set_schema. The schema does not express the choice between `id` and `ids`, so it
// also admits a call with neither and leaves that case to the handler.
JsonValue object_delete_schema() {
    return object_schema(schema_properties({{"expected_revision", uint_schema()},
                                            {"id", entity_id_schema()},
                                            {"ids", array_schema(entity_id_schema(), 1, 4096)},
                                            {"include_spawn", boolean_schema()}}),
                         {});
}

// There is no offset key, unlike in object_paste_schema. A caller that wants the copies elsewhere
// uses the root ids the command returns in a later update or arrange call.
JsonValue object_duplicate_schema() {
    return object_schema(schema_properties({{"expected_revision", uint_schema()},
                                            {"id", entity_id_schema()},
                                            {"ids", array_schema(entity_id_schema(), 1, 4096)}}),
                         {});
}

// The cap of 128 is also written into the object.batch description, so the two numbers have to
// change together. `operations` is the key edit_operations looks for first. The minimum of 1
// refuses an empty batch, and the shape of each operation comes from the shared "batch_operation"
// schema.
JsonValue object_batch_schema() {
    return object_schema(
        schema_properties({{"expected_revision", uint_schema()},
                           {"operations", array_schema(use_schema("batch_operation"), 1, 128)}}),
        {"operations"});
}

// There is no `expected_revision`, because copying leaves the scene as it is: the command fills
// the clipboard and returns the payload. That payload is what object_paste_schema takes under
// `payload`, so the two commands have to agree on its format.
JsonValue object_copy_schema() {
    return object_schema(
        schema_properties({{"id", entity_id_schema()}, {"ids", array_schema(entity_id_schema(), 1, 4096)}}),
        {});
}

// Every key is optional, and without `payload` the editor clipboard is the source, so an empty
// object is a complete call. The payload limit of 2097152 is 2 * 1024 * 1024; it applies to the
// argument, and the clipboard route does not pass through it.
JsonValue object_paste_schema() {
    return object_schema(schema_properties({{"expected_revision", uint_schema()},
                                            {"offset", vec3_schema()},
                                            {"parent", entity_id_schema()},
                                            {"payload", string_schema(2097152)}}),
                         {});
}

// Only `action` is required, because the other keys serve some actions and not the rest: `mode`
// and `to` belong to align, `step` to snap_to_grid. The schema does not tie them together, so a
// snap call that also carries `mode` still passes. `step` starts at 0.0001, which refuses a zero
// or negative grid size.
JsonValue object_arrange_schema() {
    return object_schema(
        schema_properties({{"action", enum_schema({"align", "distribute", "drop_to_ground", "snap_to_grid"})},
                           {"ids", array_schema(entity_id_schema(), 1, 4096)},
                           {"axis", enum_schema({"x", "y", "z"})},
                           {"mode", enum_schema({"min", "center", "max"})},
                           {"to", enum_schema({"primary", "selection"})},
                           {"step", number_schema(0.0001, 10000)},
                           {"expected_revision", uint_schema()}}),
        {"action"});
}

// `ids` may be empty here, with a minimum of 0 where the editing commands ask for 1. The Deselect
// menu entry depends on that, as it runs this command with {"ids": []}. `id` accepts null for the
// same purpose. Order carries meaning: [4, 9, 2] makes 2 the primary.
JsonValue selection_set_schema() {
    return object_schema(
        schema_properties(
            {{"id", any_of_schema({entity_id_schema(), null_schema()})},
             {"ids", described(array_schema(entity_id_schema(), 0, 100000),
                               "Several entities in order; the last becomes primary (the gizmo pivot and the "
                               "source of the inspector's shared view, which edits all of them).")},
             {"spawn", described(boolean_schema(), "Also select the player spawn")}}),
        {});
}

// Both placement keys work in world space: `position` is a world position even when `parent` is
// given, and the parent does not shift the model. `position` places the model's origin, whereas
// prefab_instantiate_schema's key of the same name places the prefab's pivot.
JsonValue asset_instantiate_schema() {
    return object_schema(
        schema_properties(
            {{"path", text_schema()},
             {"position",
              described(vec3_schema(),
                        "World position of the model origin; default the camera target (as Create ▸ Model)")},
             {"parent",
              described(entity_id_schema(), "Entity to place the model under, keeping its world pose")},
             {"expected_revision", uint_schema()}}),
        {"path"});
}

// There is no `expected_revision`, since the command writes a prefab file and its table row is not
// a scene edit. `path` may be left out because a default is built from the name: "Lamp" goes to
// Prefabs/Lamp.zerelprefab in the first asset folder.
JsonValue prefab_save_schema() {
    return object_schema(
        schema_properties({{"id", entity_id_schema()},
                           {"ids", array_schema(entity_id_schema(), 1, 4096)},
                           {"name", text_schema()},
                           {"overwrite", boolean_schema()},
                           {"path", described(text_schema(), "Project-relative .zerelprefab")}}),
        {});
}

// prefab_instantiate_handler checks the kind of each argument again and starts from the camera
// target when `position` is missing. `position` is where the pivot lands, and prefab.save puts the
// pivot at the bottom centre of the bounds, so a saved prefab placed at a floor point stands on it
// and is not sunk halfway into it.
JsonValue prefab_instantiate_schema() {
    return object_schema(
        schema_properties({{"path", described(text_schema(), "Project-relative .zerelprefab")},
                           {"position", vec3_schema()},
                           {"parent", entity_id_schema()},
                           {"expected_revision", uint_schema()}}),
        {"path"});
}

// Registering can be repeated: an effect that is already a template of the scene gives back its
// existing id, so a caller need not look for it first. A registered template is also what enables
// the Effect entry in create_menu_actions.
JsonValue effect_register_schema() {
    return object_schema(schema_properties({{"path", described(text_schema(), "Project-relative .zerelfx")},
                                            {"expected_revision", uint_schema()}}),
                         {"path"});
}

// One schema covers both creating and changing a node, told apart by whether `id` is present. No
// key can therefore be required: a create needs `op` but has no `id`, and a change needs `id` but
// can leave out `op`.
JsonValue generator_set_schema() {
    // `params` is an open object because its keys depend on the op, so this schema cannot notice a
    // misspelt parameter; that check belongs to the op's ParamSpec. A parameter left out keeps its
    // value on a change and takes the op's default on a create.
    return object_schema(
        schema_properties(
            {{"op", described(string_schema(64),
                              "Op kind: array, grid, radial, scatter_area, heightfield, scatter_surface, "
                              "sweep, building_shell, or project.<name> for the project's own generators "
                              "(see zerel_generator_list)")},
             {"id", entity_id_schema()},
             {"source", entity_id_schema()},
             {"inputs", use_schema("generator_inputs")},
             {"params",
              described(open_object_schema(),
                        "Op parameters, validated by the op's ParamSpec (see zerel_generator_list for each "
                        "op's schema). Omitted ones keep their value (defaults on create).")},
             {"seed", integer_at_least_schema(0)},
             {"position", described(vec3_schema(),
                                    "Node position for ops without a source or surface input (terrain, "
                                    "sweep, building); default the origin")},
             {"name", text_schema()},
             {"frozen", boolean_schema()},
             {"dry_run", boolean_schema()},
             {"expected_revision", uint_schema()}}),
        {});
}

// Only the node is named, since the run works from the recipe already stored on it. Params, seed
// and inputs are changed through generator.set, which regenerates by itself. This command is for
// the case where something the recipe reads has changed, such as the source entity.
JsonValue generator_run_schema() {
    return object_schema(
        schema_properties({{"id", entity_id_schema()}, {"expected_revision", uint_schema()}}), {"id"});
}

// `restore` reverses the command, so `id` names a live generator node when the flag is absent or
// false, and a baked group when it is true. Restoring relies on the recipe and keys that the bake
// left on the group, which is how each output finds its place again.
JsonValue generator_bake_schema() {
    return object_schema(
        schema_properties(
            {{"id", entity_id_schema()},
             {"expected_revision", uint_schema()},
             {"restore", described(boolean_schema(),
                                   "Restore a baked node instead: re-adopt its baked outputs by key and "
                                   "bring the recipe back (edits since the bake become overrides)")}}),
        {"id"});
}

// Each row pairs its class with the handler member it fills: SceneEdit rows set `scene_edit`,
// while UiState, Lifecycle and Job rows set `app`. A new row should keep that pairing.
// object.create, object.update and object.batch share object_edit_handler, where the argument keys
// pick the branch. The generator rows have no menu hook and state why they are agent-only: the
// inspector does the same work through object.batch. The last field is independent of the class:
// object.copy and selection.set are both UiState, yet the first is ReadOnly and the second is
// Change.
constexpr EditorCommand kObjectCommands[] = {
    {CommandUiHook::with_menu(create_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_edit_handler},
     "object.create",
     "Create a cube, sphere or empty, or an entity palette preset (kind: light, audio emitter, effect), with "
     "optional fields as one validated undo step. Give primitive or kind. `parent` (entity id) makes "
     "`transform` local to that entity. Top-level `parent` instead keeps the world position. Without "
     "transform.position the entity is placed at the edit camera's target, as the editor's Create menu does.",
     object_create_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(update_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_edit_handler},
     "object.update",
     "Patch fields of an entity, or of several at once with `ids` (the same patch on each, field by field, "
     "atomic and one undo step: one unknown id rejects all), including transform, material, visibility, "
     "collision, dynamics, script and its persistent light (null removes it). Rotation is degrees. Patching "
     "`parent` keeps the local transform (the world pose follows the new parent); use a batch `reparent` to "
     "keep the world pose. On a generator node, patching `generator` params/seed/inputs regenerates it; "
     "generated outputs can be edited like any entity (edits become overrides) but their tag and parent "
     "cannot change. `relative` moves, rotates (degrees, added per axis) and scales (per-axis factor) "
     "instead of setting the transform.",
     object_update_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(delete_menu_action),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_delete_handler},
     "object.delete",
     "Delete entities (id, or several ids) with their descendants as one undoable edit, like the editor's "
     "Delete. include_spawn also removes the player spawn.",
     object_delete_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(duplicate_menu_action),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_duplicate_handler},
     "object.duplicate",
     "Duplicate entities (id, or several ids) with their descendants as one undoable edit, like the editor's "
     "Duplicate: each copy is listed right after its original's subtree. Returns the copied root ids and "
     "selects them.",
     object_duplicate_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(batch_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_edit_handler},
     "object.batch",
     "Apply up to 128 ordered entity operations atomically with one undo step. Any invalid operation rolls "
     "back the whole batch. Hierarchy ops: `reparent` {id, parent|null} keeps the world pose; `group` {ids, "
     "name} moves them under a new empty at their bounds centre; `group_by_prefix` {separator, default \" / "
     "\"} moves root entities named \"<prefix><separator>...\" under an origin empty named <prefix> "
     "(transforms unchanged). Generator ops: `generator_create` {generator: op, source and/or inputs, "
     "params, seed, name, position} adds a node beside its `surface` or `source` (the source is hidden and "
     "copied to every output), or at `position`; `regenerate` {id}; `bake` {id} keeps the outputs as a plain "
     "group; `restore` {id} re-adopts a baked group's outputs by key; `detach` {id of an output} makes it "
     "hand-owned; `reset_override` {id of the node, key; all when omitted}. Also: `move` {id, before|after} "
     "reorders siblings like dragging onto a row edge; `duplicate` lists the copy right after its original.",
     object_batch_schema,
     CommandEffect::Destructive},
    {CommandUiHook::with_menu(copy_menu_actions),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = object_copy_handler},
     "object.copy",
     "Copy entities with their descendants as an entity-set JSON payload (Edit ▸ Copy): roots keep their "
     "world pose, effect templates travel by path. It also fills the editor's clipboard, so "
     "zerel_object_paste without payload (or Ctrl+V) pastes it, in this or another scene.",
     object_copy_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_menu(paste_menu_action),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_paste_handler},
     "object.paste",
     "Paste an entity set (zerel_object_copy payload, a .zerelprefab's text, or the editor clipboard when "
     "payload is omitted) with fresh ids, as Edit ▸ Paste does: at the copied world pose plus offset, "
     "optionally under parent. Generated outputs pasted without their generator become hand-owned. One undo "
     "step; the pasted roots are selected.",
     object_paste_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(arrange_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = object_arrange_handler},
     "object.arrange",
     "Arrange entities (ids, default the selection; the last id is the primary) as Edit ▸ Arrange does: "
     "align min/center/max on an axis to the primary (or to=selection bounds), distribute centres evenly, "
     "drop to the surface below (or the ground plane), or snap positions to a grid step (default the "
     "editor's move snap). Pure translation, one undo step.",
     object_arrange_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(selection_menu_actions),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = selection_set_handler},
     "selection.set",
     "Set the editor selection: id (null clears), or ids for a multi-selection whose last id is primary, as "
     "Ctrl-click or box select in the editor. Returns ids and primary.",
     selection_set_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(asset_instantiate_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = asset_instantiate_handler},
     "asset.instantiate",
     "Add an imported .zerelasset model to the scene, as Create ▸ Model does: its parts go under one Empty "
     "named after the model (a single part stays one entity) at position, or the camera target. Returns the "
     "root id and every new id; the root is selected.",
     asset_instantiate_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(prefab_save_menu_actions),
     CommandSurface::both(),
     CommandClass::Lifecycle,
     {.app = prefab_save_handler},
     "prefab.save",
     "Save entities with their descendants as an unlinked prefab (Edit ▸ Save selection as prefab): a "
     ".zerelprefab entity set whose pivot is the bottom centre of their bounds, at path or <first asset "
     "folder>/Prefabs/<name>.zerelprefab. Instances are independent copies.",
     prefab_save_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(prefab_instantiate_menu_actions),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = prefab_instantiate_handler},
     "prefab.instantiate",
     "Place a copy of a prefab, as dragging it in or Create ▸ Prefab does: its pivot at position (default "
     "the camera target), several roots grouped under an Empty named after it, optionally under parent. One "
     "undo step; the root is selected.",
     prefab_instantiate_schema,
     CommandEffect::Change},
    {CommandUiHook::with_text("Effect editor ▸ Register"),
     CommandSurface::both(),
     CommandClass::SceneEdit,
     {.scene_edit = effect_register_handler},
     "effect.register",
     "Register a .zerelfx effect as a scene effect template (one undo step), as the effect editor's Register "
     "does. Returns its template id (existing registrations are reused). The .zerelfx format, with examples: "
     "docs/effects.md in the engine's folder.",
     effect_register_schema,
     CommandEffect::Change},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the inspector generator section and Create ▸ Generator run the same "
                                "operations through object.batch"),
     CommandClass::Job,
     {.app = generator_set_handler},
     "generator.set",
     "Create a generator (omit `id`; give `op`, its inputs as `source`/`inputs` and optional `position`) or "
     "change one (`id`): params, seed, inputs, frozen and name. Regenerates in the same transaction as one "
     "undo step, then regenerates downstream nodes (e.g. a surface scatter after its terrain), and returns "
     "the node with its outputs. Hand edits of outputs survive as overrides. Mesh ops (heightfield, sweep, "
     "building_shell) write content-addressed meshes to Generated/<scene>/. `dry_run` validates and reports "
     "without changing the scene. Project generators (project.<name>) run in a child process: the call "
     "returns a job_id; poll zerel_job_get, the result commits as one undo step.",
     generator_set_schema,
     CommandEffect::Change},
    {CommandUiHook::none(),
     CommandSurface::agent_only(
         "the inspector Regenerate button runs the regenerate operation through object.batch"),
     CommandClass::Job,
     {.app = generator_run_handler},
     "generator.run",
     "Regenerate a generator node now (e.g. after editing its source), capturing hand edits of its outputs "
     "as overrides first, then the nodes downstream of it. One undo step. For project generators it returns "
     "a job_id (poll zerel_job_get).",
     generator_run_schema,
     CommandEffect::Change},
    {CommandUiHook::none(),
     CommandSurface::agent_only(
         "the inspector Bake / Restore buttons run those operations through object.batch"),
     CommandClass::Job,
     {.app = generator_bake_handler},
     "generator.bake",
     "Bake a generator node: remove its recipe and output tags, leaving its outputs (with overrides applied) "
     "as a plain group that remembers the recipe and keys. With `restore: true`, undo a bake by key. One "
     "undo step.",
     generator_bake_schema,
     CommandEffect::Destructive},
};

}  // namespace

// The span points into the constexpr table, which has static storage, so callers may keep it for
// the whole run. The commands come out in table order.
std::span<const EditorCommand> object_commands() { return kObjectCommands; }

}  // namespace zerel
