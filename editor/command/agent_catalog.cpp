// The agent catalog.
#include "editor/command/agent_catalog.h"

#include "core/records/value/object_conversions.h"
#include "core/scene/project_manifest.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"
#include "editor/command/argument_validation.h"
#include "editor/command/command_handlers.h"
#include "editor/command/play_gate.h"
#include "editor/command/query_builders.h"
#include "editor/command/tool_entries.h"
#include "editor/edit/entity_kinds.h"
#include "editor/edit/entity_search.h"
#include "procgen/ops/generator_op.h"
#include "script/new_script.h"
#include "script/script_names.h"

namespace zerel {

namespace fs = std::filesystem;
using editor::project_relative_path;

namespace {

JsonArray texts(std::initializer_list<std::string_view> values) {
    JsonArray array;
    for (std::string_view value : values) array.push_back(value);
    return array;
}

// A path below the project as "/"-joined text, else the path whole.
std::string project_path_text(const fs::path& project, const fs::path& path) {
    // A path outside the project has no relative form and stays whole, so a reader of the catalog
    // can meet both kinds.
    std::optional<std::string> relative = project_relative_path(project, path);
    return relative ? *relative : path.string();
}

std::string_view backend_label(ScriptBackend backend) {
    return backend == ScriptBackend::Rust ? "Rust" : "C#";
}

// Without an active backend, "backend" is null and "names" is empty, while "backends" still lists
// whatever the project has.
JsonValue scripts_json(EditorApp& app) {
    const std::vector<ScriptBackend> backends = editor::project_script_backends(app);
    const std::optional<ScriptBackend> active = editor::active_script_backend(app);
    JsonArray labels;
    for (ScriptBackend backend : backends) labels.push_back(backend_label(backend));
    JsonArray names;
    if (active) {
        // Names are refreshed right before they are read, so that scripts added or removed since
        // the last refresh are reflected.
        refresh_script_names(app);
        for (const std::string& name : app.script_names) names.push_back(name);
    }
    JsonMap scripts;
    scripts.insert_or_assign("backend", active ? JsonValue(backend_label(*active)) : JsonValue());
    scripts.insert_or_assign("backends", std::move(labels));
    scripts.insert_or_assign("names", std::move(names));
    return scripts;
}

// Matches by the end of the path, case-sensitively, and keeps the order of the project tree.
JsonArray assets_ending(const EditorApp& app, std::string_view suffix, std::string_view skip_prefix = {}) {
    JsonArray found;
    // The test for an empty skip_prefix is essential: every string starts with the empty string,
    // so without it a call that skips nothing would find nothing.
    for (const std::string& asset : app.project_tree.asset_files)
        if (asset.size() >= suffix.size() && asset.ends_with(suffix) &&
            (skip_prefix.empty() || !asset.starts_with(skip_prefix)))
            found.push_back(asset);
    return found;
}

}  // namespace

JsonValue build_catalog(EditorApp& app) {
    // Must run before the lists below: effects, models and scenes are all read from
    // app.project_tree, which would otherwise show the files of an earlier scan. Building the
    // catalog therefore changes the app's state.
    editor::scan_project_tree(app);
    const fs::path& root = app.project_root;
    JsonMap catalog;
    JsonArray kinds;
    for (const editor::EntityKindName& kind : editor::kEntityKindNames) {
        JsonMap entry;
        entry.insert_or_assign("kind", kind.kind);
        entry.insert_or_assign("label", kind.name);
        kinds.push_back(std::move(entry));
    }
    catalog.insert_or_assign("entity_kinds", std::move(kinds));
    catalog.insert_or_assign("primitives", texts({"Cube", "Sphere", "Empty"}));
    JsonArray tags;
    for (std::string_view tag : kEntityTagNames) tags.push_back(tag);
    catalog.insert_or_assign("component_tags", std::move(tags));
    catalog.insert_or_assign("scripts", scripts_json(app));
    catalog.insert_or_assign("effect_templates", write_effect_templates_value(app.scene.effects));
    catalog.insert_or_assign("effects", assets_ending(app, ".zerelfx"));
    // Models under "Generated/" are left out: "Generated/rock.zerelasset" is skipped,
    // "Props/rock.zerelasset" is listed.
    catalog.insert_or_assign("models", assets_ending(app, ".zerelasset", "Generated/"));
    catalog.insert_or_assign("scene_templates", texts({"first_person", "playground", "empty"}));
    catalog.insert_or_assign("project_templates", texts({"first_person", "empty"}));
    JsonArray scenes;
    for (const fs::path& scene : app.project_tree.scene_files)
        scenes.push_back(project_path_text(root, scene));
    catalog.insert_or_assign("scenes", std::move(scenes));
    catalog.insert_or_assign("open_scene", project_path_text(root, app.scene_path));
    // The manifest is read from disk here, not taken from app.manifest. A manifest that fails to
    // load and one that is absent are handled alike: one is inferred from the folder, so the
    // catalog still names a start scene.
    Result<std::optional<ProjectManifest>> loaded = load_project_manifest(root);
    ProjectManifest manifest = loaded.ok() && *loaded ? **loaded : infer_project_manifest(root);
    // The start scene is joined to the root first so that project_path_text can bring it to the
    // same form as the entries of "scenes". An absolute one replaces the root in the join.
    catalog.insert_or_assign("start_scene", project_path_text(root, root / manifest.start_scene));
    JsonArray recent_projects;
    // The open project is left out, so each entry is another project to switch to.
    for (const fs::path& project : editor::recent_project_entries(app.recent_projects, root))
        recent_projects.push_back(project.string());
    catalog.insert_or_assign("recent_projects", std::move(recent_projects));
    catalog.insert_or_assign("export_targets",
                             texts({"linux-x64", "linux-arm64", "windows-x64", "windows-arm64"}));
    catalog.insert_or_assign("arrange_actions",
                             texts({"align", "distribute", "drop_to_ground", "snap_to_grid"}));
    JsonArray prefabs;
    for (std::string& path : project_prefab_paths(app)) prefabs.push_back(std::move(path));
    catalog.insert_or_assign("prefabs", std::move(prefabs));
    // The first asset folder decides: {"Content", "Art"} gives "Content/Prefabs", and a manifest
    // without folders gives "Assets/Prefabs".
    std::string first_folder =
        app.manifest.asset_folders.empty() ? "Assets" : app.manifest.asset_folders.front();
    catalog.insert_or_assign("prefab_folder", first_folder + "/Prefabs");
    JsonArray recent_scenes;
    // These are given as the app holds them, not shortened to project-relative text as in
    // "scenes", so the two lists cannot be compared string by string.
    for (const fs::path& scene : app.recent_scenes) recent_scenes.push_back(scene.string());
    catalog.insert_or_assign("recent_scenes", std::move(recent_scenes));
    catalog.insert_or_assign("generator_ops", generator_catalog());
    catalog.insert_or_assign("project_generators",
                             declared_generator_entries(app.declared_project_generators, root));
    // Only the number of tools goes into the catalog, not their descriptions; a list without a
    // "tools" array gives null rather than 0, which keeps "unknown" apart from "none".
    const JsonValue* tools = mcp_tool_list().as_object().find("tools");
    catalog.insert_or_assign("tools", tools && tools->kind() == JsonValue::Kind::kArray
                                          ? JsonValue(tools->as_array().size())
                                          : JsonValue());
    catalog.insert_or_assign("commands", command_catalog_entries());
    return catalog;
}

// The arguments are ignored, and problems while gathering show up as null, empty or inferred
// values in the catalog instead of an error result.
Result<JsonValue> catalog_handler(EditorApp& app, const JsonValue&) { return build_catalog(app); }

}  // namespace zerel
