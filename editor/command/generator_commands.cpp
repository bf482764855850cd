// The bodies of generator.set, generator.run and generator.bake: each becomes
// one object.batch operation that runs on the edit scene and commits as one
// undo step, or is reported without committing (dry run).
#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/generator_runs.h"
#include "editor/command/object_batch.h"
#include "editor/command/query_builders.h"
#include "editor/command/scene_commit.h"
#include "procgen/ops/op_request.h"

namespace zerel {

namespace {

// Builds one batch operation from the arguments of a set, run or bake request and runs it against
// the edit scene. The three handlers differ only in the action name they pass to
// run_generator_command. Built-in ops run at once and commit the resulting scene, or report it
// without committing in a dry run. Ops whose name starts with the project prefix are handed to a
// job instead, and the caller gets a job id to poll.
constexpr std::string_view kProjectOpPrefix = "project.";
constexpr std::string_view kJobNote =
    "Poll zerel_job_get; the result commits as one undo step if the scene has not changed meanwhile";

// An absent key stays absent in the target, so a field that was not given remains distinct from
// one given as null.
void copy_member(JsonMap& target, const JsonValue& arguments, std::string_view key) {
    if (const JsonValue* value = argument(arguments, key)) target.insert_or_assign(std::string(key), *value);
}

// The presence of id decides between the two forms: with it the operation updates a node, without
// it the operation creates one. Arguments that make sense for only one form are refused in the
// other instead of being ignored.
Result<JsonValue> set_operation(const JsonValue& arguments, uint32_t node) {
    JsonMap operation;
    if (argument(arguments, "id")) {
        if (argument(arguments, "op") || argument(arguments, "source"))
            return Error("op and source only create a generator; change inputs.source instead");
        JsonMap generator;
        for (auto& [key, value] : generator_patch_fields(arguments))
            generator.insert_or_assign(key, std::move(value));
        JsonMap patch;
        // Left out when no generator field was given, so a plain rename sends a patch with just
        // the name.
        if (!generator.empty()) patch.insert_or_assign("generator", std::move(generator));
        copy_member(patch, arguments, "name");
        operation.insert_or_assign("op", "update");
        operation.insert_or_assign("id", node);
        operation.insert_or_assign("patch", std::move(patch));
        return JsonValue(std::move(operation));
    }
    const std::optional<std::string_view> op = optional_text(arguments, "op");
    if (!op) return Error("Give op (and its inputs) to create a generator, or id to change one");
    if (argument(arguments, "frozen")) return Error("frozen applies to an existing generator (id)");
    const JsonValue* inputs = argument(arguments, "inputs");
    const JsonValue* params = argument(arguments, "params");
    const JsonValue* name = argument(arguments, "name");
    operation.insert_or_assign("op", "generator_create");
    operation.insert_or_assign("generator", std::string(*op));
    operation.insert_or_assign("inputs", inputs ? *inputs : JsonValue(JsonMap()));
    operation.insert_or_assign("params", params ? *params : JsonValue(JsonMap()));
    // optional_id only decides whether a usable seed was given; the value passed on is the
    // caller's own JSON. Without one the seed is 1, so repeated creations start from the same
    // seed.
    operation.insert_or_assign("seed", optional_id(arguments, "seed").has_value()
                                           ? *argument(arguments, "seed")
                                           : JsonValue(uint64_t{1}));
    // The name is always present, as null when none was given, whereas source and position are
    // left out.
    operation.insert_or_assign("name", name ? *name : JsonValue());
    if (std::optional<uint32_t> source = optional_id(arguments, "source"))
        operation.insert_or_assign("source", *source);
    copy_member(operation, arguments, "position");
    return JsonValue(std::move(operation));
}

bool names_project_op(std::string_view op) { return op.starts_with(kProjectOpPrefix); }

// Covers both forms of request: creating with an op such as "project.wall", and addressing a node
// by id, whose op has to be looked up in the scene.
bool concerns_project_generator(const Scene& scene, const JsonValue& arguments, uint32_t node) {
    if (std::optional<std::string_view> op = optional_text(arguments, "op"); op && names_project_op(*op))
        return true;
    if (!argument(arguments, "id")) return false;
    for (const Object& object : scene.objects) {
        if (object.id != node) continue;
        if (object.generator) return names_project_op(object.generator->op);
        // A baked node no longer has a live generator, so the op recorded at the bake is used.
        // Restoring a baked project node therefore counts as a project request as well. An id that
        // matches no object gives false and is left to the batch.
        return object.baked && names_project_op(object.baked->generator.op);
    }
    return false;
}

}  // namespace

Result<JsonValue> run_generator_command(EditorApp& app, const JsonValue& arguments, std::string_view action) {
    // The same order as for scene edits in dispatch: check first, then commit the pending edit, so
    // the batch below sees that edit in app.scene.
    ZEREL_TRY(check_scene_edit(app, arguments));
    commit_pending_edit(app);
    // A missing id becomes 0. When creating, set_operation does not use the number.
    const uint32_t node = optional_id(arguments, "id").value_or(0);
    JsonValue operation;
    if (action == "run") {
        JsonMap fields;
        fields.insert_or_assign("op", "regenerate");
        fields.insert_or_assign("id", node);
        operation = JsonValue(std::move(fields));
    } else if (action == "bake") {
        JsonMap fields;
        fields.insert_or_assign("op", flag_set(arguments, "restore") ? "restore" : "bake");
        fields.insert_or_assign("id", node);
        operation = JsonValue(std::move(fields));
    } else {
        operation = ZEREL_TRY(set_operation(arguments, node));
    }
    const bool dry_run = flag_set(arguments, "dry_run");
    const GenerationContext context = generation_context(app.project_root, app.scene_path);
    const JsonValue operations[] = {operation};

    // A dry run of a project generator does not become a job; it goes through the batch below, and
    // the call waits for it.
    if (!dry_run && concerns_project_generator(app.scene, arguments, node)) {
        // The child run takes long: a job thread runs it, and its result
        // commits as one undo step if the scene has not changed meanwhile.
        const uint64_t job = start_generator_job(app, JsonArray{operation}, "generator");
        JsonMap answer;
        answer.insert_or_assign("job_id", job);
        answer.insert_or_assign("status", "running");
        answer.insert_or_assign("note", kJobNote);
        return JsonValue(std::move(answer));
    }

    // The batch hands back its own scene in the result, and app.scene takes it over only at
    // commit_scene. An error on the way there returns before that commit.
    ObjectBatchResult done = ZEREL_TRY(run_object_batch(app.scene, operations, context));
    JsonValue entry = done.results.empty() ? JsonValue(JsonMap()) : done.results.front();
    const JsonValue* entry_id = argument(entry, "id");
    JsonValue result;
    // A bake or restore that reports an id answers with the batch entry as it is. Set and run wrap
    // the entry as "run" and add the node's state as "generator"; an entry without an unsigned id
    // looks up node 0.
    if (action == "bake" && entry_id && entry_id->kind() == JsonValue::Kind::kUnsigned) {
        result = entry;
    } else {
        const uint32_t id = entry_id && entry_id->kind() == JsonValue::Kind::kUnsigned
                                ? static_cast<uint32_t>(entry_id->as_unsigned())
                                : 0;
        JsonMap shaped;
        // Read from the batch's scene so that a dry run shows the node as it would become. This
        // has to come before the commit, which moves that scene away.
        shaped.insert_or_assign("generator", ZEREL_TRY(generator_node_json(done.scene, id)));
        shaped.insert_or_assign("run", std::move(entry));
        result = JsonValue(std::move(shaped));
    }
    JsonMap answer;
    if (dry_run) {
        answer.insert_or_assign("dry_run", true);
    } else {
        ZEREL_TRY(commit_scene(app, std::move(done.scene)));
    }
    answer.insert_or_assign("result", std::move(result));
    // Read after the commit, so a real run reports the new revision. In a dry run it is the
    // revision of the scene the batch started from.
    answer.insert_or_assign("revision", app.revision);
    return JsonValue(std::move(answer));
}

Result<JsonValue> generator_set_handler(EditorApp& app, const JsonValue& arguments) {
    return run_generator_command(app, arguments, "set");
}
Result<JsonValue> generator_run_handler(EditorApp& app, const JsonValue& arguments) {
    return run_generator_command(app, arguments, "run");
}
Result<JsonValue> generator_bake_handler(EditorApp& app, const JsonValue& arguments) {
    return run_generator_command(app, arguments, "bake");
}

}  // namespace zerel
