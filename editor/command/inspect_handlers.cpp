// The bodies of the read-only commands that answer with one shared answer or
// read one of the application's logs: status, selection, camera, render and
// scene settings, generators, the Console, jobs and build diagnostics.
#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/query_builders.h"
#include "editor/command/status_answers.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/ops/generator_op.h"

namespace zerel {

Result<JsonValue> selection_get_handler(EditorApp& app, const JsonValue&) {
    return selection_json(app.selection);
}

Result<JsonValue> get_status_handler(EditorApp& app, const JsonValue&) {
    return editor_status_json(app, app.clock());
}

Result<JsonValue> render_get_handler(EditorApp& app, const JsonValue&) { return render_settings_json(app); }

Result<JsonValue> camera_get_handler(EditorApp& app, const JsonValue&) { return camera_json(app.camera); }

Result<JsonValue> scene_get_handler(EditorApp& app, const JsonValue&) { return scene_summary_json(app); }

// A missing id is looked up as 0. When generator_node_json fails, ZEREL_TRY returns its error at
// once, so no partial answer carries a revision.
Result<JsonValue> generator_get_handler(EditorApp& app, const JsonValue& arguments) {
    JsonMap answer;
    answer.insert_or_assign(
        "generator", ZEREL_TRY(generator_node_json(app.scene, optional_id(arguments, "id").value_or(0))));
    answer.insert_or_assign("revision", app.revision);
    return JsonValue(std::move(answer));
}

Result<JsonValue> generator_list_handler(EditorApp& app, const JsonValue&) {
    // Stays null when the sort succeeds. On failure it holds the error as one line, and the nodes
    // are then listed in scene order, so a client can still see the graph it has to repair. With
    // generators 5 and 2 stored in that order, the fallback order is 5, 2.
    JsonValue cycle;
    std::vector<uint32_t> order;
    if (Result<std::vector<uint32_t>> sorted = generator_order(app.scene)) {
        order = std::move(sorted).value();
    } else {
        cycle = sorted.error().one_line();
        for (const Object& object : app.scene.objects)
            if (object.generator) order.push_back(object.id);
    }
    JsonMap answer;
    answer.insert_or_assign("cycle", std::move(cycle));
    answer.insert_or_assign("nodes", generator_list_entries(order, app.scene));
    answer.insert_or_assign("ops", generator_catalog());
    answer.insert_or_assign("project_generators",
                            declared_generator_entries(app.declared_project_generators, app.project_root));
    answer.insert_or_assign("revision", app.revision);
    return JsonValue(std::move(answer));
}

Result<JsonValue> logs_get_handler(EditorApp& app, const JsonValue& arguments) {
    // Only an unsigned integer counts. A negative number, a fraction or a string gives the
    // fallback without an error, as a missing key does.
    auto count = [&](std::string_view key, uint64_t fallback) {
        const JsonValue* value = argument(arguments, key);
        return value && value->kind() == JsonValue::Kind::kUnsigned ? value->as_unsigned() : fallback;
    };
    const uint64_t after = count("after", 0);
    JsonArray logs = log_entries_json(app.console_log, app.console_sequence, after,
                                      flag_set(arguments, "errors_only"), count("limit", 100));
    // Read before the entries are moved into the answer. The value is the id of the last entry
    // returned, so passing it back as "after" continues from there: a page ending in id 43 gives
    // 43. An empty page repeats the caller's own "after" and so keeps its place. Each entry must
    // have an "id", because the result is dereferenced directly.
    const JsonValue next = logs.empty() ? JsonValue(after) : *argument(logs.back(), "id");
    JsonMap answer;
    answer.insert_or_assign("latest", app.console_sequence);
    answer.insert_or_assign("logs", std::move(logs));
    answer.insert_or_assign("next_after", next);
    return JsonValue(std::move(answer));
}

Result<JsonValue> job_get_handler(EditorApp& app, const JsonValue& arguments) {
    const JsonValue* record = app.job_log.find(optional_id(arguments, "job_id").value_or(0));
    // Id 0, used when job_id is missing, takes this same path if the log holds no such record.
    if (record == nullptr) return Error("Unknown or evicted job");
    return *record;
}

Result<JsonValue> build_diagnostics_handler(EditorApp& app, const JsonValue&) {
    JsonValue diagnostics = build_diagnostics_json(app.build_messages, app.project_root);
    // Counted before the diagnostics are moved into the answer. Each comparison adds 0 or 1, so
    // severities error, warning, error give 2. An item without a string severity adds nothing.
    uint64_t errors = 0;
    if (diagnostics.kind() == JsonValue::Kind::kArray) {
        for (const JsonValue& item : diagnostics.as_array()) {
            const JsonValue* severity = argument(item, "severity");
            errors +=
                severity && severity->kind() == JsonValue::Kind::kString && severity->as_string() == "error";
        }
    }
    JsonMap answer;
    answer.insert_or_assign("diagnostics", std::move(diagnostics));
    answer.insert_or_assign("errors", errors);
    return JsonValue(std::move(answer));
}

}  // namespace zerel
