// Handlers, menu functions and schemas that the command tables name and that
// are written outside the table files.
#pragma once

#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

class EditorApp;
struct Scene;
struct CommandAction;

JsonValue game_input_schema();
JsonValue ui_input_schema();

}  // namespace zerel
