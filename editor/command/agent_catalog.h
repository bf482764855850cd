// The catalog answer: everything an agent may pass to the other tools, and
// every editor command with its tool and where the desktop reaches it.
#pragma once

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

// Rescans the project, then builds the answer; never fails.
JsonValue build_catalog(EditorApp& app);
Result<JsonValue> catalog_handler(EditorApp& app, const JsonValue& arguments);

}  // namespace zerel
