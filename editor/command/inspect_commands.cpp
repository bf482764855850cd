// The inspect table: read-only inspection for agents and panels. Records in table order;
// the description of each command is its contract with agents.
#include "editor/command/agent_catalog.h"
#include "editor/command/agent_handlers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/schema_builders.h"

namespace zerel {

namespace {

// Declares the read-only commands and the argument schemas they accept. Each record in
// kInspectCommands ties a name and description to a handler, a schema function and the place where
// people see the same state; inspect_commands hands out the table. The schema functions build a
// fresh JsonValue on each call, and the table stores only pointers to them. A schema bounds the
// form of the arguments, such as page sizes and value ranges, while whether an id or path exists
// is left to the handlers. Limits and defaults are partly repeated in the descriptions, so both
// need changing together.
JsonValue object_list_schema() {
    // A page holds 1 to 500 entries, the maximum the command's description states. offset has no
    // upper bound here, so one past the last entity still passes the schema. All three are
    // optional, and an empty argument object is valid.
    return object_schema(
        schema_properties(
            {{"limit", integer_schema(1, 500)}, {"offset", uint_schema()}, {"query", text_schema()}}),
        {});
}

// The id is required, and there is no fallback to the current selection in the schema; a caller
// who wants the selected entity reads selection.get first.
JsonValue object_get_schema() {
    return object_schema(schema_properties({{"id", entity_id_schema()}}), {"id"});
}

// Every filter is optional. parent has three cases a handler must tell apart: absent means no
// filter, null means roots only, and an id means the direct children of that entity. ancestor
// takes only an id, since null would have no meaning of its own there. primitive uses capitalised
// names such as Cube, while the matching component tag is written cube.
JsonValue object_query_schema() {
    // Tags are plain strings rather than an enum because each may carry a ! prefix: light with
    // !hidden asks for lights that are not tagged hidden. A misspelt tag therefore passes the
    // schema, and the list in the description is what tells agents the valid names; a new tag has
    // to be added there. region takes one of two complete shapes, so min without max fits neither,
    // while a center with radius 0 is accepted.
    return object_schema(
        schema_properties(
            {{"ancestor", entity_id_schema()},
             {"components",
              described(array_schema(string_schema(64), std::nullopt, 32),
                        "Tags every match carries (light, script, audio, effect, decal, dynamic, animation, "
                        "mesh, cube, sphere, empty, locked, hidden, viewmodel, collision_only, instances, "
                        "child, root, generator, generated); prefix ! to exclude")},
             {"generated_by", described(entity_id_schema(), "Outputs of this generator node")},
             {"limit", integer_schema(1, 500)},
             {"mesh", described(text_schema(), "Model asset path")},
             {"name", described(text_schema(), "Name substring; t:<tag> tokens allowed")},
             {"offset", uint_schema()},
             {"parent",
              described(any_of_schema({entity_id_schema(), null_schema()}), "Direct parent; null for roots")},
             {"primitive", enum_schema({"Cube", "Sphere", "Empty", "Mesh"})},
             {"region",
              described(
                  any_of_schema(
                      {object_schema(schema_properties({{"min", vec3_schema()}, {"max", vec3_schema()}}),
                                     {"min", "max"}),
                       object_schema(schema_properties(
                                         {{"center", vec3_schema()}, {"radius", number_at_least_schema(0)}}),
                                     {"center", "radius"})}),
                  "World bounds overlap with an AABB or a sphere")},
             {"script", text_schema()},
             {"similar_to",
              described(
                  entity_id_schema(),
                  "Same primitive, mesh, script and components as this entity (Edit ▸ Select similar)")},
             {"visible", described(boolean_schema(), "Effective visibility (hidden ancestors hide)")}}),
        {});
}

// The same three arguments as object.list, but query is only a path filter here: the t:<tag>
// tokens are promised for entities alone. Keeping a separate function lets either command gain
// arguments without changing the other.
JsonValue asset_list_schema() {
    return object_schema(
        schema_properties(
            {{"limit", integer_schema(1, 500)}, {"offset", uint_schema()}, {"query", text_schema()}}),
        {});
}

// Pages like asset.list, over a wider range of files. Which directories are skipped is stated in
// the command's description and cannot be influenced through these arguments.
JsonValue project_list_files_schema() {
    return object_schema(
        schema_properties(
            {{"limit", integer_schema(1, 500)}, {"offset", uint_schema()}, {"query", text_schema()}}),
        {});
}

// The schema asks only for a text value. That the path stays within the project, that the file is
// UTF-8 and that it is at most 1 MiB are promises of the command's description, which the handler
// has to keep; changing one of them means changing that text.
JsonValue project_read_file_schema() {
    return object_schema(schema_properties({{"path", text_schema()}}), {"path"});
}

// job_id uses the entity id schema although it names a job, so a change to the form of entity ids
// also changes what this command accepts. The value is an id from the job log, such as the one
// start_generator_job returns as soon as it has started a job, before any result exists.
JsonValue job_get_schema() {
    return object_schema(schema_properties({{"job_id", entity_id_schema()}}), {"job_id"});
}

// after has no upper limit because log sequence ids only grow. Pages stop at 300 entries here, not
// at the 500 of the list commands. With no arguments the call is still valid, and errors_only
// narrows the lines without changing their sequence ids.
JsonValue logs_get_schema() {
    return object_schema(
        schema_properties({{"after", uint_schema()},
                           {"limit", integer_schema(1, 300)},
                           {"errors_only", described(boolean_schema(), "Only error lines")}}),
        {});
}

// Every field is optional, including those inside camera, so a pose may give only a yaw. Pitch is
// in radians, as in camera.get, and its limit of 1.45 is about 83 degrees, short of vertical. The
// field of view is in degrees and stays below 180. The camera fields are described as those of
// zerel_camera_set, so a field added to one belongs in the other.
JsonValue viewport_capture_schema() {
    // The defaults appear only in description text, not as schema values: settle_frames is 0, or 3
    // when a camera is given, and max_dimension is 1920 according to the command's own
    // description. Whoever carries out the capture has to apply them, and a changed default has to
    // be changed in the text as well.
    return object_schema(
        schema_properties(
            {{"camera", described(object_schema(schema_properties({{"target", vec3_schema()},
                                                                   {"yaw", number_schema()},
                                                                   {"pitch", number_schema(-1.45, 1.45)},
                                                                   {"distance", number_schema(0.05, 10000)},
                                                                   {"fov_degrees", number_schema(1, 175)}}),
                                                {}),
                                  "Edit-camera pose for this shot only (fields as zerel_camera_set); the "
                                  "previous camera is restored after the capture.")},
             {"scope", enum_schema({"window", "viewport"})},
             {"max_dimension", integer_schema(64, 3840)},
             {"settle_frames",
              described(integer_schema(0, 600),
                        "Rendered frames to wait before capturing (default 0, or 3 with camera)")},
             {"min_samples", described(integer_schema(0, 65536),
                                       "Path trace: wait until this many samples per pixel accumulated "
                                       "(bounded by the request timeout)")}}),
        {});
}

// Any entity id fits this schema. Whether the entity is a generator node can only be decided
// against the scene, so that check belongs to the handler.
JsonValue generator_get_schema() {
    return object_schema(schema_properties({{"id", entity_id_schema()}}), {"id"});
}

// Fields are positional, so their order must match EditorCommand. A record without a UI hook is
// agent_only and says where people see the same state; the three with a hook use both().
// clear_profile is the one record with effect Change. viewport.capture has no handler and belongs
// to the FrameLoop class, since its result depends on frames still to be rendered. Descriptions
// name other commands by their tool name, zerel_generator_list for generator.list, so renaming a
// command means searching these texts too.
constexpr EditorCommand kInspectCommands[] = {
    {CommandUiHook::none(),
     CommandSurface::agent_only("the toolbar, status bar and Console show this state"),
     CommandClass::Query,
     {.app = get_status_handler},
     "get_status",
     "Read live editor/project/play/render state, FPS, revision, jobs, MCP connection and adapter.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the Create, Scene and Project menus list these choices"),
     CommandClass::Query,
     {.app = catalog_handler},
     "catalog",
     "Discovery: entity kinds, component tags, registered script names and backends, effect templates and "
     "assets, scene and project templates, scenes, start scene, recent projects and scenes, models, prefabs, "
     "export targets and arrange actions. Also the generator ops (as zerel_generator_list). Also `commands`: "
     "every editor command with its MCP tool (null for desktop-only ones), where the editor UI reaches it, "
     "and why one is desktop- or agent-only.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the Profiler window (F8) shows these statistics"),
     CommandClass::Query,
     {.app = get_profile_handler},
     "get_profile",
     "Read CPU/GPU profiler statistics and optionally up to 120 frame timelines. CPU and GPU clocks are "
     "separate; queue latency is not shader execution.",
     get_profile_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_text("Profiler ▸ Clear history"),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = clear_profile_handler},
     "clear_profile",
     "Clear the bounded live profiling history.",
     empty_arguments_schema,
     CommandEffect::Change},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the Environment window and the inspector show the scene settings"),
     CommandClass::Query,
     {.app = scene_get_handler},
     "scene.get",
     "Read scene metadata, lighting, spawn, object count and dirty/revision state. Objects are paginated "
     "separately.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the palette and the project panel list the scenes"),
     CommandClass::Query,
     {.app = scene_list_handler},
     "scene.list",
     "List project-owned scene files.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_menu(scene_validate_menu_action),
     CommandSurface::both(),
     CommandClass::Query,
     {.app = scene_validate_handler},
     "scene.validate",
     "Validate the current scene. Returns valid plus every issue found (not only the first): {id, field, "
     "severity, message}, covering core validation per entity, missing parents, project files that do not "
     "exist and scripts the project does not register.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the hierarchy lists the entities"),
     CommandClass::Query,
     {.app = object_list_handler},
     "object.list",
     "Paginate entity summaries (maximum 500 per page): id, name, parent, primitive, visible, components and "
     "world bounds. query filters by name and accepts t:<tag> tokens (t:light, t:!script; see zerel_catalog "
     "components), as the hierarchy search box does. Entities without a parent are roots.",
     object_list_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the inspector shows the entity"),
     CommandClass::Query,
     {.app = object_get_handler},
     "object.get",
     "Read the complete entity including transform, material, script, physics, mesh reference and world "
     "bounds. Also returns `world_transform` and `children`; `object.transform` is local to `object.parent`.",
     object_get_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only(
         "the hierarchy search box (t:<tag>) and Edit ▸ Select similar filter the same way"),
     CommandClass::Query,
     {.app = object_query_handler},
     "object.query",
     "Find entities by component, script, primitive, mesh, world region, parent/ancestor, visibility or "
     "similarity, like the hierarchy's t:<tag> filter and Select similar. Returns paginated summaries (id, "
     "name, parent, primitive, components, world bounds) and all matching ids.",
     object_query_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the hierarchy and viewport highlight the selection"),
     CommandClass::Query,
     {.app = selection_get_handler},
     "selection.get",
     "Read the current selection: ids in selection order, the primary (last) id, and whether the player "
     "spawn is selected.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the viewport shows the camera"),
     CommandClass::Query,
     {.app = camera_get_handler},
     "camera.get",
     "Read the current orbit camera (yaw/pitch in radians, FOV in degrees).",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("Preferences and the viewport Render menu show the settings"),
     CommandClass::Query,
     {.app = render_get_handler},
     "render.get",
     "Read render settings and actual adapter/reconstruction state.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::with_menu(asset_list_menu_action),
     CommandSurface::both(),
     CommandClass::Query,
     {.app = asset_list_handler},
     "asset.list",
     "Paginate/filter project-owned model and texture paths.",
     asset_list_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the project panel lists the files"),
     CommandClass::Query,
     {.app = project_list_files_handler},
     "project.list_files",
     "Paginate project scenes, scripts, text files and assets; generated/cache/hidden directories and "
     "symlinks are skipped.",
     project_list_files_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the script editor opens files"),
     CommandClass::Query,
     {.app = project_read_file_handler},
     "project.read_file",
     "Read a UTF-8 project text file (up to 1 MiB). Paths must remain within the project.",
     project_read_file_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the Script editor problems menu and the Console list them"),
     CommandClass::Query,
     {.app = build_diagnostics_handler},
     "build.diagnostics",
     "Read the last failed script build's parsed diagnostics: [{file, line, col, severity, message}], the "
     "same list the Script editor's problems menu shows.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the toolbar and Console report running work"),
     CommandClass::Query,
     {.app = job_get_handler},
     "job.get",
     "Read a recent asynchronous build/import/reload job and its completion result or error.",
     job_get_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the Console shows the log"),
     CommandClass::Query,
     {.app = logs_get_handler},
     "logs.get",
     "Read recent editor/build/script/import logs. Each entry has a monotonic sequence ID.",
     logs_get_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("people look at the viewport"),
     CommandClass::FrameLoop,
     {},
     "viewport.capture",
     "Capture the actual editor/player window as a PNG MCP image. scope=viewport crops editor panels; "
     "maximum dimension defaults to 1920. camera poses the edit camera for this shot and restores it "
     "afterwards; settle_frames and min_samples wait for the render to converge first.",
     viewport_capture_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only(
         "the inspector generator section and Create ▸ Generator show the ops and nodes"),
     CommandClass::Query,
     {.app = generator_list_handler},
     "generator.list",
     "List the generator op catalog (kind, version, inputs, parameter descriptors and JSON schema per op) "
     "and the generator nodes in the scene, in dependency order, with output count, overrides, dependencies, "
     "frozen and stale state. `project_generators` lists generators declared in the project's Rust sources "
     "and whether the current build provides them.",
     empty_arguments_schema,
     CommandEffect::ReadOnly},
    {CommandUiHook::none(),
     CommandSurface::agent_only("the inspector generator section shows the node"),
     CommandClass::Query,
     {.app = generator_get_handler},
     "generator.get",
     "Read one generator node: its recipe (op, params, seed, inputs, overrides, frozen), stale reason, op "
     "schema and outputs (id, key, overridden).",
     generator_get_schema,
     CommandEffect::ReadOnly},
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// callers may keep it. Its length comes from the array, so a new record needs no count to be
// updated.
std::span<const EditorCommand> inspect_commands() { return kInspectCommands; }

}  // namespace zerel
