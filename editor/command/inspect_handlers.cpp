// The bodies of the read-only commands that answer with one shared answer.
#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/status_answers.h"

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

Result<JsonValue> generator_get_handler(EditorApp& app, const JsonValue& arguments) {
    const JsonValue* id =
        arguments.kind() == JsonValue::Kind::kObject ? arguments.as_object().find("id") : nullptr;
    uint32_t entity =
        id && id->kind() == JsonValue::Kind::kUnsigned ? static_cast<uint32_t>(id->as_unsigned()) : 0;
    return generator_node_json(app.scene, entity);
}

}  // namespace zerel
