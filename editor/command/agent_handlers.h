// Command handlers that the profiler provides to the command table:
// get_profile and clear_profile.
#pragma once

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

// {profile: the profile document trimmed to `frame_limit` frames with
// `available_frames`, status: the get_status answer}.
Result<JsonValue> get_profile_handler(EditorApp& app, const JsonValue& arguments);
// Empties the frame history and the window's view of it; {cleared: true}.
Result<JsonValue> clear_profile_handler(EditorApp& app, const JsonValue& arguments);

}  // namespace zerel
