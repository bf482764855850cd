// The handlers of the view table.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"
#include "editor/command/status_answers.h"

namespace zerel {

Result<JsonValue> camera_set_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> camera_focus_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> play_control_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> render_set_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> game_input_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> effect_preview_handler(EditorApp& app, const JsonValue& arguments);

// A window point of a ui.input event: two numbers as 32-bit floats, both finite.
Result<std::array<float, 2>> read_point_argument(const JsonValue& value);
// The text after the last dot of the file name (not a leading one) is `extension`.
bool path_extension_is(const std::filesystem::path& path, std::string_view extension);

}  // namespace zerel
