// Plain argument readers and the shared document steps.
#include "editor/command/command_arguments.h"

#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/app/user_config.h"

namespace zerel {

const JsonValue* argument(const JsonValue& arguments, std::string_view key) {
    if (arguments.kind() != JsonValue::Kind::kObject) return nullptr;
    return arguments.as_object().find(key);
}

bool argument_true(const JsonValue& arguments, std::string_view key) {
    const JsonValue* value = argument(arguments, key);
    return value && value->kind() == JsonValue::Kind::kBool && value->as_bool();
}

std::optional<std::string> argument_text(const JsonValue& arguments, std::string_view key) {
    const JsonValue* value = argument(arguments, key);
    if (!value || value->kind() != JsonValue::Kind::kString) return std::nullopt;
    return value->as_string();
}

std::string argument_text_or_empty(const JsonValue& arguments, std::string_view key) {
    return argument_text(arguments, key).value_or(std::string());
}

std::optional<double> json_number(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kUnsigned:
            return static_cast<double>(value.as_unsigned());
        case JsonValue::Kind::kNegative:
            return static_cast<double>(value.as_negative());
        case JsonValue::Kind::kFloat:
            return value.as_float();
        default:
            return std::nullopt;
    }
}

bool has_unsaved_changes(const EditorApp& app) { return app.has_unsaved_changes(); }

void install_open_scene(EditorApp& app, Scene scene, const std::filesystem::path& path, bool saved) {
    app.selection.clear();
    app.pending_edit_base.reset();
    app.gizmo_drag.reset();
    app.history = SceneHistory{};
    app.scene = std::move(scene);
    if (saved) {
        app.saved_scene = app.scene.clone();
        editor::remember_recent_scene(app.recent_scenes, path);
    } else {
        // A placeholder no real scene equals (NaN is unequal to itself).
        app.saved_scene = app.scene.clone();
        app.saved_scene.exposure = std::nanf("");
    }
    app.scene_path = path;
    app.scene_load_failed = false;
    ++app.revision;
    app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
    app.send_scene_to_worker();
    editor::scan_project_tree(app);
    app.camera = editor::frame_camera_on_scene(app.scene);
    app.grid = !app.scene.player_spawn;
}

bool is_scene_extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view extension = std::string_view(name).substr(dot + 1);
    return extension == "zerel" || extension == "prail";
}

}  // namespace zerel
