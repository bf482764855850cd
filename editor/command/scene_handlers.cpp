// The handlers of the scene table: scenes opened, created, saved, reverted,
// duplicated and updated, undo and redo, the start scene, other projects and
// closing the editor.
#include "editor/command/scene_handlers.h"

#include <unistd.h>

#include <set>

#include "core/os_error.h"
#include "core/records/value/object_conversions.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"
#include "core/scene/scene_settings_values.h"
#include "core/scene/unicode_text.h"
#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"
#include "editor/command/answers.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/scene_commit.h"
#include "editor/edit/asset_references.h"
#include "editor/edit/entity_patch.h"
#include "procgen/eval/model_cache.h"
#include "procgen/ops/op_request.h"
#include "script/scaffold.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Answered by scene.open and scene.new, which replace the scene inside the open project. The
// project handlers use the other wording below when they reuse the window.
constexpr char kUnsavedEdits[] = "Unsaved edits exist; save first or explicitly set discard_unsaved=true";
constexpr char kUnsavedChanges[] = "Unsaved changes exist; save first or explicitly set discard_unsaved=true";

// Called after the new scene is installed, so a command that fails earlier leaves the script's
// modified mark in place. Without discard_unsaved the mark is not touched here.
void clear_script_dirty_when_discarding(EditorApp& app, const JsonValue& arguments) {
    if (flag_set(arguments, "discard_unsaved")) app.script_modified = false;
}

// Resolves links and ".." to one absolute path. The folder must exist, because fs::canonical
// reports a missing path as an error; project_new_handler therefore calls this only after creating
// the folder. The error_code overload turns a failure into a returned Error instead of an
// exception.
Result<fs::path> canonical_folder(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) return Error(error.message());
    return canonical;
}

}  // namespace

// ---- Generated-mesh clean-up -----------------------------------------------------------

void clean_generated_meshes(EditorApp& app) {
    // The mesh folder follows from the scene path, so scene_save_handler must set app.scene_path
    // to the saved file before it calls this.
    const GenerationContext context = generation_context(app.project_root, app.scene_path);
    // The closing slash limits the match to this folder: "meshes/a/" is no prefix of
    // "meshes/ab/x", while "meshes/a" would be.
    const std::string prefix = context.mesh_folder + "/";
    std::set<std::string_view> used;
    collect_prefixed_paths(used, prefix, app.scene.objects);
    // Undo and redo can bring an earlier scene back at any time, so a mesh that only a history
    // step refers to must stay on disk as well.
    for (const Scene& step : app.history.undo) collect_prefixed_paths(used, prefix, step.objects);
    for (const Scene& step : app.history.redo) collect_prefixed_paths(used, prefix, step.objects);
    MeshReferences keep(used.begin(), used.end());
    // Other scenes of the project may share the meshes (a duplicated scene does); when one of them
    // cannot be read, nothing is removed.
    Status others =
        collect_project_mesh_references(app.project_root, context.mesh_folder, app.scene_path, keep);
    // Removal runs only when the other scenes were collected without an error. Otherwise their
    // error becomes this result, so the one branch below reports a failed collection and a failed
    // removal alike.
    Result<uint64_t> removed =
        others.ok() ? remove_unreferenced_generated_meshes(app.project_root, context.mesh_folder, keep)
                    : Result<uint64_t>(std::move(others).error());
    // A failure here is shown to the user and not returned: the scene file is already written, and
    // the save still answers with success.
    if (!removed.ok()) {
        app.report_error_owned(
            fmt::format("Cleaning {}: {}", context.mesh_folder, removed.error().one_line()));
    } else if (*removed > 0) {
        app.push_notification(
            fmt::format("Removed {} unused generated meshes from {}", *removed, context.mesh_folder), false);
    }
}

// ---- scene.open, scene.save, scene.new --------------------------------------------------

Result<JsonValue> scene_open_handler(EditorApp& app, const JsonValue& arguments) {
    // The guard gets a null value in place of the arguments, so play mode and a pending import
    // stop the command, but an "expected_revision" sent with it is not compared.
    ZEREL_TRY(check_scene_edit(app, JsonValue()));
    if (has_unsaved_changes(app) && !flag_set(arguments, "discard_unsaved")) return Error(kUnsavedEdits);
    fs::path path =
        ZEREL_TRY(resolve_project_path(app.project_root, argument_text_or_empty(arguments, "path")));
    // The file is read completely before the app changes. If it cannot be loaded, the current
    // scene, its path and its unsaved edits stay as they are.
    Result<Scene> loaded = load_named_scene_file(path);
    if (!loaded.ok()) return std::move(loaded).error().context("Loading scene");
    // The last argument is true because the scene comes from a file on disk; scene_new_handler
    // passes false for a scene that exists only in memory.
    editor::install_open_scene(app, std::move(loaded).value(), path, true);
    clear_script_dirty_when_discarding(app, arguments);
    return scene_summary_json(app);
}

// Works in two halves. Up to the write, each failure returns with the app unchanged; after it, the
// path, the saved copy and the flags are brought in line with the new file, and only then are
// unused meshes removed.
Result<JsonValue> scene_save_handler(EditorApp& app, const JsonValue& arguments) {
    ZEREL_TRY(check_scene_edit(app, JsonValue()));
    std::optional<std::string> given = argument_text(arguments, "path");
    // Without a path the target would be the very file that failed to load, and the scene now in
    // memory would replace its contents. A given path gets past this test.
    if (app.scene_load_failed && !given)
        return Error("This scene could not be loaded and cannot be saved over; use Save as (a new path)");
    std::string target_text;
    if (given) {
        target_text = *given;
    } else {
        // Tested before the relative path is formed, since lexically_relative would answer a path
        // beginning with ".." for a scene outside the project.
        if (!editor::path_starts_with(app.scene_path, app.project_root))
            return Error("Current scene is outside the project; choose a project-relative save path");
        target_text = app.scene_path.lexically_relative(app.project_root).generic_string();
        std::replace(target_text.begin(), target_text.end(), '\\', '/');
    }
    // The open scene's own path takes the same route as a given one, so both go through the same
    // project check before anything is written.
    fs::path target = ZEREL_TRY(resolve_project_path(app.project_root, target_text));
    if (!is_scene_extension(target)) return Error("Scene path must end in .zerel or .prail");
    Status saved = save_scene_file(app.scene, target);
    if (!saved.ok()) return std::move(saved).error().context("Save failed");
    editor::remember_recent_scene(app.recent_scenes, target);
    app.scene_path = target;
    // Keeps a separate copy as the state on disk, so later edits of app.scene do not change what
    // they are compared with.
    app.saved_scene = app.scene.clone();
    app.note_scene_change();
    if (!app.play_restore_scene) app.know_scene_dirty(false);
    // The open scene now has a file that was written from it, so the next save without a path is
    // allowed again.
    app.scene_load_failed = false;
    // The tree is scanned twice on purpose: this pass picks up the file just written, and the one
    // after the clean-up drops the meshes that were removed from disk.
    editor::scan_project_tree(app);
    clean_generated_meshes(app);
    editor::scan_project_tree(app);
    app.push_notification("Saved " + target.string(), false);
    app.set_status_message_owned(editor::ToastKind::Success, "Saved scene " + app.scene.name);
    return scene_summary_json(app);
}

namespace {

// Expects a name that scene_new_handler has already checked, because a name that matches neither
// test here yields the playground scene.
Scene template_scene(std::string_view name) {
    if (name == "first_person") return first_person_scene();
    Scene scene = material_playground_scene();
    // An empty scene is the playground without its objects and player spawn, so it keeps the
    // playground's other settings, such as sun, exposure and ground.
    if (name == "empty") {
        scene.objects.clear();
        scene.player_spawn.reset();
    }
    return scene;
}

}  // namespace

// Template, name and target path are all checked before the first write, and the file is written
// before the scene is installed. A failure at any of these steps leaves the current scene open.
Result<JsonValue> scene_new_handler(EditorApp& app, const JsonValue& arguments) {
    ZEREL_TRY(check_scene_edit(app, JsonValue()));
    if (has_unsaved_changes(app) && !flag_set(arguments, "discard_unsaved")) return Error(kUnsavedEdits);
    const JsonValue* template_value = argument(arguments, "template");
    std::string template_name = "empty";
    // A missing template and an explicit null both mean "empty". A value of another type, such as
    // 3, is refused instead of falling back to the default.
    if (template_value && !template_value->is_null()) {
        if (template_value->kind() != JsonValue::Kind::kString)
            return Error("template must be a string").context("Arguments do not fit the command");
        template_name = template_value->as_string();
    }
    // This test has to come before template_scene, which would take an unknown name for the
    // playground.
    if (template_name != "first_person" && template_name != "playground" && template_name != "empty")
        return Error("Unknown scene template");
    std::optional<std::string> given = argument_text(arguments, "name");
    // Only a missing name gets a free untitled one. A given name is trimmed and then judged by
    // scene_path_for_name, even when nothing is left of it.
    std::string name = given ? std::string(trim_unicode_whitespace(*given))
                             : editor::free_untitled_scene_name(app.project_root);
    fs::path path = ZEREL_TRY(editor::scene_path_for_name(app.project_root, name));
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing entry. Only a definite not_found lets the command go on.
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found) {
        // A name the system refuses, such as one too long for a file, is not a file that exists.
        if (error) return os_error(error.value()).context("Creating scene");
        return make_error("{} already exists; a new scene never replaces a file", path.string());
    }
    Scene scene = template_scene(template_name);
    // Replaces the name that came with the template, so that the scene carries the name its file
    // path was made from.
    scene.name = name;
    bool in_memory = flag_set(arguments, "in_memory");
    // An in-memory scene passes the same name and path checks but leaves no file behind; its path
    // only says where a later save would go.
    if (!in_memory) {
        Status saved = save_scene_file(scene, path);
        if (!saved.ok()) return std::move(saved).error().context("Creating scene");
    }
    editor::install_open_scene(app, std::move(scene), path, !in_memory);
    clear_script_dirty_when_discarding(app, arguments);
    return scene_summary_json(app);
}

// ---- scene.revert, scene.duplicate, project.set_start_scene ----------------------------------

Result<JsonValue> scene_revert_handler(EditorApp& app, const JsonValue& arguments) {
    // Here the arguments are passed on, so a revert with a stale "expected_revision" is refused.
    // There is no question about unsaved edits, since dropping them is what a revert does.
    ZEREL_TRY(check_scene_edit(app, arguments));
    std::error_code error;
    // The path of a scene made in memory may have no file yet, and a directory of that name is
    // nothing to read back. Both end here, before the scene is touched.
    if (!fs::exists(app.scene_path, error) || fs::is_directory(app.scene_path, error))
        return make_error("{} has not been saved yet", app.scene_path.string());
    // The file may have been replaced since it was opened: a link out of the project is refused here as
    // it is by scene.open and scene.save.
    if (editor::path_starts_with(app.scene_path, app.project_root))
        ZEREL_TRY(resolve_project_path(app.project_root,
                                       app.scene_path.lexically_relative(app.project_root).generic_string()));
    Scene loaded = ZEREL_TRY(load_named_scene_file(app.scene_path));
    // Passes a copy of the path, so that the argument does not refer to a field of the app that is
    // being changed.
    editor::install_open_scene(app, std::move(loaded), fs::path(app.scene_path), true);
    app.set_status_message_with_kind(editor::ToastKind::Information, "Reverted to the saved scene");
    return scene_summary_json(app);
}

// Writes a second file and leaves the open scene, its path and its history alone, so play mode is
// the only state of the editor it tests for.
Result<JsonValue> scene_duplicate_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode first");
    fs::path source = app.scene_path;
    if (std::optional<std::string> path = argument_text(arguments, "path"))
        source = ZEREL_TRY(resolve_project_path(app.project_root, *path));
    std::string name(trim_unicode_whitespace(argument_text_or_empty(arguments, "name")));
    fs::path target = ZEREL_TRY(editor::scene_path_for_name(app.project_root, name));
    // When the source is the open scene, the copy is made from memory and includes edits that are
    // not saved yet. Another scene is read from its file.
    Scene copy =
        editor::same_path(source, app.scene_path) ? app.scene.clone() : ZEREL_TRY(load_named_scene_file(source));
    copy.name = name;
    ZEREL_TRY(save_scene_file(copy, target));
    editor::scan_project_tree(app);
    app.push_notification(fmt::format("Duplicated {} as {}", source.string(), target.string()), false);
    JsonMap answer;
    std::optional<std::string> relative = editor::project_relative_path(app.project_root, target);
    // The path is null when the target cannot be expressed relative to the project.
    answer.insert_or_assign("path", relative ? JsonValue(*relative) : JsonValue());
    return JsonValue(std::move(answer));
}

Result<JsonValue> set_start_scene_handler(EditorApp& app, const JsonValue& arguments) {
    std::string path_text = argument_text_or_empty(arguments, "path");
    fs::path path = ZEREL_TRY(resolve_project_path(app.project_root, path_text));
    if (!is_scene_extension(path)) return Error("Start scenes are .zerel files");
    std::string message = ZEREL_TRY(editor::set_start_scene(app, path));
    JsonMap answer;
    answer.insert_or_assign("message", message);
    // Answers the path text as the caller sent it, not the resolved absolute path.
    answer.insert_or_assign("start_scene", path_text);
    return JsonValue(std::move(answer));
}

// ---- scene.update ---------------------------------------------------------------------------

namespace {

// Accepts exactly three numbers: [0, -1, 0.5] is read, while [0, -1] and [0, -1, "x"] are refused.
// The key appears in the message so that the caller knows which setting of the patch was wrong.
Result<Float3> read_float3(const JsonValue& value, std::string_view key) {
    if (value.kind() != JsonValue::Kind::kArray || value.as_array().size() != 3)
        return make_error("{} must be an array of 3 numbers", key);
    Float3 result{};
    for (int axis = 0; axis < 3; ++axis) {
        std::optional<double> number = json_number(value.as_array()[axis]);
        if (!number) return make_error("{} must be an array of 3 numbers", key);
        result[axis] = static_cast<float>(*number);
    }
    return result;
}

Result<float> read_float(const JsonValue& value, std::string_view key) {
    std::optional<double> number = json_number(value);
    if (!number) return make_error("{} must be a number", key);
    return static_cast<float>(*number);
}

const JsonValue& member(const JsonMap& form, std::string_view key) { return *form.find(key); }

}  // namespace

// Edits only the scene it is given and ignores the app. The settings are written as JSON, the
// patch is merged in, and each one is read back with its type checked; a patch of {"exposure": 2}
// therefore leaves the others as they were.
Result<JsonValue> scene_update_handler(EditorApp&, Scene& scene, const JsonValue& arguments) {
    // The scene in its JSON form. The patch cannot reach the objects, yet they make the same round
    // trip as the settings, so that a scene whose objects do not read back is refused here.
    JsonMap form;
    JsonArray objects;
    objects.reserve(scene.objects.size());
    for (const Object& object : scene.objects) objects.push_back(object_to_json(object));
    form.insert_or_assign("objects", JsonValue(std::move(objects)));
    JsonArray sun;
    // A float widened to double narrows back to the same value, so components the patch does not
    // mention survive the round trip unchanged.
    for (int axis = 0; axis < 3; ++axis) sun.push_back(static_cast<double>(scene.sun_direction[axis]));
    form.insert_or_assign("name", scene.name);
    form.insert_or_assign("sun_direction", JsonValue(std::move(sun)));
    form.insert_or_assign("sun_intensity", static_cast<double>(scene.sun_intensity));
    form.insert_or_assign("exposure", static_cast<double>(scene.exposure));
    form.insert_or_assign("player_spawn", write_player_spawn_value(scene.player_spawn));
    form.insert_or_assign("atmosphere", write_atmosphere_value(scene.atmosphere));
    form.insert_or_assign("post", write_post_process_value(scene.post));
    form.insert_or_assign("ground", write_ground_plane_value(scene.ground));
    form.insert_or_assign("lighting", write_light_sampling_value(scene.lighting));
    form.insert_or_assign("viewmodel", write_viewmodel_settings_value(scene.viewmodel));
    form.insert_or_assign("effects", write_effect_templates_value(scene.effects));
    JsonValue merged(std::move(form));
    const JsonValue* patch = argument(arguments, "patch");
    // A missing patch is handed on as a JSON null, and a failed merge ends the command before the
    // scene is changed.
    ZEREL_TRY(merge_json_patch(merged, patch ? *patch : JsonValue()));
    JsonMap& result = merged.as_object();

    // Starts from a clone, so anything in the scene that has no entry in the form is carried over.
    Scene updated = scene.clone();
    const JsonValue& name = member(result, "name");
    // The name was a string when it was written above, but the patch may have replaced it with a
    // value of another type.
    if (name.kind() != JsonValue::Kind::kString) return Error("name must be a string");
    updated.name = name.as_string();
    updated.sun_direction = ZEREL_TRY(read_float3(member(result, "sun_direction"), "sun_direction"));
    updated.sun_intensity = ZEREL_TRY(read_float(member(result, "sun_intensity"), "sun_intensity"));
    updated.exposure = ZEREL_TRY(read_float(member(result, "exposure"), "exposure"));
    updated.player_spawn = ZEREL_TRY(read_player_spawn_value(member(result, "player_spawn")));
    updated.atmosphere = ZEREL_TRY(read_atmosphere_value(member(result, "atmosphere")));
    updated.post = ZEREL_TRY(read_post_process_value(member(result, "post")));
    updated.ground = ZEREL_TRY(read_ground_plane_value(member(result, "ground")));
    updated.lighting = ZEREL_TRY(read_light_sampling_value(member(result, "lighting")));
    updated.viewmodel = ZEREL_TRY(read_viewmodel_settings_value(member(result, "viewmodel")));
    updated.effects = ZEREL_TRY(read_effect_template_list_value(member(result, "effects")));
    // Moves the list out of the form instead of copying it; it is read last, and nothing uses it
    // afterwards.
    updated.objects = ZEREL_TRY(read_object_list_value(std::move(*result.find("objects"))));
    // The only write to the caller's scene. Every read above returns early on an error, so the
    // scene is either fully updated or untouched.
    scene = std::move(updated);
    return JsonValue();
}

// ---- history ----------------------------------------------------------------------------------

Result<JsonValue> history_handler(EditorApp& app, const JsonValue& arguments) {
    ZEREL_TRY(check_scene_edit(app, JsonValue()));
    // Every action other than "undo", a missing one included, is taken as a redo.
    bool undo = argument_text_or_empty(arguments, "action") == "undo";
    commit_pending_edit(app);  // a drag still held first, as its own step
    // Copied after the pending edit was committed, so the comparison below measures the history
    // step alone and not that edit.
    Scene before = app.scene.clone();
    // Undo and redo are the same move with the stacks exchanged, so the code below serves both
    // directions.
    std::vector<Scene>& from = undo ? app.history.undo : app.history.redo;
    std::vector<Scene>& to = undo ? app.history.redo : app.history.undo;
    if (!from.empty()) {
        Scene step = std::move(from.back());
        from.pop_back();
        // The scene that is left goes onto the opposite stack. With undo [A, B] and scene C, an
        // undo takes B off, makes it the scene, and leaves undo [A] and redo [C]; a redo then
        // restores C.
        to.push_back(std::exchange(app.scene, std::move(step)));
    }
    // The restored scene may lack entities that are still selected, so their ids are dropped
    // before the summary is made.
    prune_selection(app);
    // Decided by comparing contents, so an empty stack, which leaves the scene alone, gives false
    // and leads to the message below.
    bool stepped = !(app.scene == before);
    if (stepped) {
        app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
        app.send_scene_to_worker();
    } else {
        app.set_status_message_with_kind(editor::ToastKind::Information,
                                         undo ? "Nothing to undo" : "Nothing to redo");
    }
    // Advances on every call that passes the guard, even when there was nothing to step to.
    ++app.revision;
    app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
    JsonValue answer = scene_summary_json(app);
    answer.as_object().insert_or_assign("stepped", stepped);
    return answer;
}

// ---- project.open, project.new, editor.close ------------------------------------------------------

Result<JsonValue> project_open_handler(EditorApp& app, const JsonValue& arguments) {
    // A folder that does not exist fails here. Resolving links first means that the project test,
    // the switch and the new process all work with the same real path.
    fs::path folder = ZEREL_TRY(canonical_folder(argument_text_or_empty(arguments, "path")));
    if (!editor::is_project_folder(folder)) return Error(not_a_project_message(folder));
    JsonMap answer;
    if (flag_set(arguments, "reuse_window")) {
        // Unsaved changes matter only when this window is reused; an editor started as a new
        // process leaves the current document open.
        if (has_unsaved_changes(app) && !flag_set(arguments, "discard_unsaved"))
            return Error(kUnsavedChanges);
        ZEREL_TRY(editor::project_switch_allowed(app));
        // Only records the request. The answer says "switching" and carries this process's own
        // pid, because the same process goes on with the other project.
        command_hosts(app).pending_project_switch = folder;
        answer.insert_or_assign("pid", static_cast<uint64_t>(getpid()));
        answer.insert_or_assign("project", folder.string());
        answer.insert_or_assign("status", "switching");
        return JsonValue(std::move(answer));
    }
    // The new editor is started in the same mode as this one: a headless editor starts a headless
    // one.
    uint32_t pid = ZEREL_TRY(command_hosts(app).desktop->spawn_editor(folder, app.headless));
    answer.insert_or_assign("pid", static_cast<uint64_t>(pid));
    answer.insert_or_assign("status", "starting");
    return JsonValue(std::move(answer));
}

Result<JsonValue> project_new_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode first");
    // A switch that would be refused later creates nothing now.
    if (argument_text_or_empty(arguments, "open") == "reuse_window")
        ZEREL_TRY(editor::project_switch_allowed(app));
    std::optional<std::string> path_text = argument_text(arguments, "path");
    if (!path_text) return Error("path is required").context("Arguments do not fit the command");
    fs::path path = *path_text;
    // A relative path would depend on the working directory the editor happens to have.
    if (!path.is_absolute()) return Error("path must be an absolute folder");
    ZEREL_TRY(check_path_text(*path_text));
    std::error_code error;
    // An existing folder is accepted as long as it is empty. If the path names a regular file, the
    // directory iterator reports an error, and that is returned.
    if (fs::exists(path, error)) {
        fs::directory_iterator entries(path, error);
        if (error) return Error(error.message());
        // A default-constructed iterator is the end position, so any difference means that the
        // folder has at least one entry.
        if (entries != fs::directory_iterator()) return make_error("{} exists and is not empty", *path_text);
    }
    // Creates missing parents too, and does not fail for the empty folder accepted above.
    fs::create_directories(path, error);
    if (error) return Error(error.message());
    ScaffoldOptions options;
    options.root = path;
    options.name = argument_text(arguments, "name");
    // Only the exact words "empty" and "rust" set these options; a missing or different value
    // leaves them false.
    options.empty = argument_text_or_empty(arguments, "template") == "empty";
    options.rust = argument_text_or_empty(arguments, "backend") == "rust";
    ProjectManifest manifest = ZEREL_TRY(scaffold_project(options));
    app.push_notification(fmt::format("Created project {} in {}", manifest.name, *path_text), false);
    // Possible only now, because the folder has to exist before it can be resolved.
    fs::path canonical = ZEREL_TRY(canonical_folder(path));
    JsonMap answer;
    answer.insert_or_assign("name", manifest.name);
    answer.insert_or_assign("project", canonical.string());
    answer.insert_or_assign("start_scene", manifest.start_scene);
    std::string open = argument_text_or_empty(arguments, "open");
    if (open == "reuse_window") {
        if (has_unsaved_changes(app) && !flag_set(arguments, "discard_unsaved"))
            return Error(kUnsavedChanges);
        command_hosts(app).pending_project_switch = canonical;
        answer.insert_or_assign("status", "switching");
    } else if (open == "new_process") {
        uint32_t pid = ZEREL_TRY(command_hosts(app).desktop->spawn_editor(canonical, app.headless));
        // For a new process "status" is an object holding the pid, while the other two outcomes
        // answer a plain string. A caller has to tell them apart by type.
        JsonMap status;
        status.insert_or_assign("pid", static_cast<uint64_t>(pid));
        answer.insert_or_assign("status", JsonValue(std::move(status)));
    } else {
        answer.insert_or_assign("status", "created");
    }
    return JsonValue(std::move(answer));
}

Result<JsonValue> editor_close_handler(EditorApp& app, const JsonValue& arguments) {
    // With discard_unsaved=true this whole test is skipped, so the flag passes over running
    // imports, script builds and script loading as well as unsaved edits.
    if (!flag_set(arguments, "discard_unsaved")) {
        // During play the document is the scene kept for Stop, not the flattened one that plays.
        bool pending = app.has_unsaved_changes() || app.asset_import ||
                       app.pending_import_job || app.script_build || app.pipeline.scripts_loading;
        if (pending)
            return Error(
                "Unsaved changes or pending jobs exist; save/wait or explicitly set discard_unsaved=true");
    }
    app.close_confirmed = true;
    // The window shell closes the window; a headless run ends.
    if (app.ui) app.ui->send_close();
    JsonMap answer;
    answer.insert_or_assign("closing", true);
    return JsonValue(std::move(answer));
}

}  // namespace zerel
