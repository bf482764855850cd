// scene.validate: a complete report of what is wrong with the open scene (the
// core validation run on the settings, on each entity alone and on the whole
// scene, plus ids, parents, missing files, unregistered scripts and scripts on
// group roots), and the cache of registered script names it checks against.
#include <fmt/format.h>

#include <unordered_set>

#include "core/scene/scene.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/edit/search_text.h"
#include "script/new_script.h"
#include "script/script_names.h"

namespace zerel {

namespace {

// Field of a core validation message, by the first matching text.
constexpr std::pair<std::string_view, std::string_view> kFieldWords[] = {
    {"decal", "decal"},
    {"light", "light"},
    {"audio", "audio"},
    {"effect", "effect"},
    {"animat", "animation"},
    {"instance", "instances"},
    {"mesh", "mesh"},
    {"glass", "material.thin_glass"},
    {"water", "material.water_optics"},
    {"layer", "material.layers"},
    {"texture", "material"},
    {"material", "material"},
    {"roughness", "material"},
    {"color", "material"},
    {"scale", "transform"},
    {"rotation", "transform"},
    {"position", "transform"},
    {"transform", "transform"},
    {"velocity", "velocity"},
    {"name", "name"},
    {"script", "script"},
};

std::string error_text(const Error& error) { return error.one_line(); }

// An empty id marks an issue of the scene itself; scene_validate_handler then prints "Scene" as
// its subject. An empty field means the place is unknown and becomes JSON null in the answer.
void add_issue(std::vector<SceneIssue>& issues, std::optional<uint32_t> id, std::string field,
               std::string severity, std::string message) {
    issues.push_back(SceneIssue{id, std::move(field), std::move(severity), std::move(message)});
}

// Hands the texture, layer, mesh and audio paths of one entity to check_referenced_file, which
// gets the entity's id so that a missing file can be traced back to it. What it finds is collected
// in context.issues, which validate_scene_issues appends to its own list at the end.
void check_entity_files(ValidationContext& context, const Object& object) {
    const std::optional<uint32_t> id = object.id;
    // An unset path and an empty one both mean that no file is referenced, so neither is reported.
    auto check = [&](const std::optional<std::string>& path) {
        if (path && !path->empty()) check_referenced_file(context, id, *path);
    };
    const Material& material = object.material;
    // The list holds pointers to the members, so the loop copies no path. A texture slot added to
    // Material has to be added here as well, or its missing file goes unreported.
    for (const auto* texture :
         {&material.base_color_texture, &material.normal_texture, &material.metallic_roughness_texture,
          &material.emissive_texture, &material.occlusion_texture}) {
        check(*texture);
    }
    if (material.layers) {
        check(material.layers->splat_texture);
        for (const MaterialLayer& layer : material.layers->layers) {
            // Layers have a height texture in place of the emissive and occlusion ones, so this
            // list differs from the one for the base material.
            for (const auto* texture : {&layer.base_color_texture, &layer.normal_texture,
                                        &layer.metallic_roughness_texture, &layer.height_texture}) {
                check(*texture);
            }
        }
    }
    if (object.mesh && !object.mesh->path.empty()) check_referenced_file(context, id, object.mesh->path);
    if (object.audio) check(object.audio->clip);
}

}  // namespace

// Guesses the field from the words of the message, since the core validation gives text and no
// field. The first match in kFieldWords wins, so narrow words have to stand before broad ones: a
// text with both "glass" and "material" gives "material.thin_glass". With no match the result is
// empty and the caller stores an empty field.
std::optional<std::string> infer_issue_field(std::string_view message, std::string_view entity_name) {
    std::string text(message);
    // The name is cut out first, because it may itself hold a key word. For an entity called
    // "Light 1", the message "Light 1: roughness is invalid" would otherwise give "light"; with
    // the name gone it gives "material". The empty name is skipped because find would match it at
    // every position and the loop would not end.
    if (!entity_name.empty()) {
        for (size_t at = text.find(entity_name); at != std::string::npos; at = text.find(entity_name, at))
            text.erase(at, entity_name.size());
    }
    // Lowercasing comes after the cut, as the name is matched in its original case, while the
    // words in the table are lower case.
    text = ascii_lower(text);
    for (const auto& [word, field] : kFieldWords) {
        if (text.find(word) != std::string::npos) return std::string(field);
    }
    return std::nullopt;
}

// Rescans the project's scripts at most about every two seconds, so that repeated calls do not
// walk the files each time. A change of backend skips the wait, because names found for the other
// backend do not apply.
void refresh_script_names(EditorApp& app) {
    // A project without gameplay scripts scans with the backend the session hosts.
    const std::optional<ScriptBackend> active =
        editor::active_script_backend(app).value_or(editor::session_script_backend(app));
    const editor::MonotonicInstant now = app.clock();
    if (app.script_names_at && active == app.script_names_backend) {
        // A stored time later than now keeps the cached names and avoids a negative age.
        if (*app.script_names_at > now) return;
        // The cast drops fractions: an age of 1.9 seconds counts as 1 and keeps the cache, while
        // 2.0 seconds leads to a new scan.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - *app.script_names_at).count() < 2) return;
    }
    app.script_names_at = now;
    app.script_names_backend = active;
    app.script_names = scan_script_names(app.project_root, active == ScriptBackend::Rust);
}

// Runs the core validation in three scopes, because one call adds at most one issue here: settings
// without entities, each entity alone, then the whole scene. One bad entity therefore does not
// hide the next. The input scene is left unchanged; the checks work on copies.
std::vector<SceneIssue> validate_scene_issues(const Scene& scene, const std::filesystem::path& project_root,
                                              std::span<const std::string> script_names) {
    std::vector<SceneIssue> issues;
    Scene settings = scene;
    settings.objects.clear();
    if (Status status = settings.validate(); !status.ok())
        add_issue(issues, {}, "", "error", error_text(status.error()));

    std::unordered_set<uint32_t> all_ids;
    all_ids.reserve(scene.objects.size());
    // The ids are gathered before the main loop, so a parent that stands later in the list than
    // its child still counts as present.
    for (const Object& object : scene.objects) all_ids.insert(object.id);
    // Holds views into script_names, whose strings must outlive this set.
    const std::unordered_set<std::string_view> registered(script_names.begin(), script_names.end());
    std::unordered_set<uint32_t> seen;
    seen.reserve(scene.objects.size());
    const IdIndex index = Scene::index_by_id(scene.objects);
    for (const Object& object : scene.objects) {
        // The first entity with an id passes and later ones are reported: ids 3, 5, 3 give one
        // issue, for the third entity.
        if (!seen.insert(object.id).second)
            add_issue(issues, object.id, "id", "error", fmt::format("Duplicate entity id {}", object.id));
        if (object.parent && !all_ids.contains(*object.parent)) {
            add_issue(issues, object.id, "parent", "error",
                      fmt::format("{} has missing parent {}", object.name, *object.parent));
        } else if (object.parent) {
            const std::vector<uint32_t> chain = scene.ancestors(object.id, index);
            // An entity is in a cycle when its own id turns up among its ancestors. With 1 under 2
            // and 2 under 1, both are reported.
            if (*object.parent == object.id ||
                std::find(chain.begin(), chain.end(), object.id) != chain.end())
                add_issue(issues, object.id, "parent", "error",
                          fmt::format("{} is in a parent cycle", object.name));
        }
        Scene alone = settings;
        Object copy = object;
        // The parent is not in this one-entity scene and was checked above, so keeping it would
        // raise a false error. The generation links are dropped too, leaving the entity's own data
        // to be judged.
        copy.parent.reset();
        copy.generated.reset();
        if (copy.generator) copy.generator->inputs.clear();
        alone.objects.push_back(std::move(copy));
        if (Status status = alone.validate(); !status.ok()) {
            const std::string message = error_text(status.error());
            add_issue(issues, object.id, infer_issue_field(message, object.name).value_or(""), "error",
                      message);
        }
        // An empty name list turns this check off; otherwise every scripted entity would be
        // flagged when no names are known.
        if (!registered.empty() && object.script && !registered.contains(*object.script)) {
            add_issue(
                issues, object.id, "script", "warning",
                fmt::format("{}: script {} is not registered by the project", object.name, *object.script));
        }
    }
    for (ObjectWarning& warning : grouped_script_issues(scene.objects))
        add_issue(issues, warning.id, "script", "warning", std::move(warning.message));
    // The whole-scene check is for faults that show only when entities are taken together. It is
    // skipped once an error is known, since it could just repeat that error. Warnings do not stop
    // it, and missing files are looked up later, so they have no influence here.
    const bool has_error = std::any_of(issues.begin(), issues.end(),
                                       [](const SceneIssue& issue) { return issue.severity == "error"; });
    if (!has_error) {
        if (Status status = scene.validate(); !status.ok())
            add_issue(issues, {}, "", "error", error_text(status.error()));
    }
    ValidationContext context{project_root, {}};
    auto check = [&](const std::optional<std::string>& path) {
        if (path && !path->empty()) check_referenced_file(context, std::nullopt, *path);
    };
    check(scene.atmosphere.sky.hdri);
    check(scene.atmosphere.sky.backdrop);
    for (const EffectTemplate& effect : scene.effects) {
        if (!effect.path.empty()) check_referenced_file(context, std::nullopt, effect.path);
    }
    for (const Object& object : scene.objects) check_entity_files(context, object);
    for (SceneIssue& issue : context.issues) {
        if (issue.field.empty()) issue.field = "path";
        issues.push_back(std::move(issue));
    }
    return issues;
}

// Refreshes the script names, validates the open scene and reports the result three ways: a
// notification per issue, one status message, and the JSON answer.
Result<JsonValue> scene_validate_handler(EditorApp& app, const JsonValue&) {
    refresh_script_names(app);
    const std::vector<std::string> names = app.script_names;
    const std::vector<SceneIssue> issues = validate_scene_issues(app.scene, app.project_root, names);
    uint64_t errors = 0;
    JsonArray list;
    const IdIndex index = Scene::index_by_id(app.scene.objects);
    for (const SceneIssue& issue : issues) {
        const bool error = issue.severity == "error";
        errors += error;
        JsonMap item;
        item.insert_or_assign("field", issue.field.empty() ? JsonValue() : JsonValue(issue.field));
        item.insert_or_assign("id", issue.id ? JsonValue(*issue.id) : JsonValue());
        item.insert_or_assign("message", issue.message);
        item.insert_or_assign("severity", issue.severity);
        list.emplace_back(std::move(item));
        std::string subject = "Scene";
        if (issue.id) {
            // The index maps an id to a position in the objects list. An entity without a name is
            // shown by its id, for example "Entity 7 (entity 7)".
            const auto found = index.find(*issue.id);
            const std::string name = found != index.end() && !app.scene.objects[found->second].name.empty()
                                         ? app.scene.objects[found->second].name
                                         : fmt::format("Entity {}", *issue.id);
            subject = fmt::format("{} (entity {})", name, *issue.id);
        }
        const std::string field = issue.field.empty() ? "" : fmt::format(" · {}", issue.field);
        app.push_notification(fmt::format("Validate · {}{}: {}", subject, field, issue.message), error);
    }
    // Whatever is not an error counts as a warning: 3 issues with 1 error give 2 warnings.
    const uint64_t warnings = issues.size() - errors;
    if (!issues.empty()) {
        app.set_status_message_owned(
            errors > 0 ? editor::ToastKind::Error : editor::ToastKind::Information,
            fmt::format("Validation: {} errors, {} warnings · see Console", errors, warnings));
        app.bottom_tab = editor::kConsoleTab;
    } else {
        app.set_status_message_owned(editor::ToastKind::Success,
                                     fmt::format("Scene is valid · {} entities", app.scene.objects.size()));
    }
    JsonMap answer;
    answer.insert_or_assign("errors", errors);
    answer.insert_or_assign("issues", std::move(list));
    answer.insert_or_assign("objects", static_cast<uint64_t>(app.scene.objects.size()));
    // Warnings leave "valid" true, although the success message above appears only when there are
    // no issues at all.
    answer.insert_or_assign("valid", errors == 0);
    answer.insert_or_assign("warnings", warnings);
    return JsonValue(std::move(answer));
}

}  // namespace zerel
