// The get_profile and clear_profile handlers.
#include "editor/command/agent_handlers.h"

#include "editor/app/editor_app.h"
#include "editor/command/command_handlers.h"
#include "editor/profiler/profile_json.h"

namespace zerel {

using editor::clear_profile_history;
using editor::profile_json;

namespace {

// Builds the two profiler answers as JSON maps from state held in the application. The profile
// path serialises the frame history, cuts the frame list down to the requested tail and attaches
// the status answer, so one call gives both. The clearing path empties the history together with
// the profiler view that displays it, because both are passed to the same call.
const JsonValue* member(const JsonValue& arguments, std::string_view key) {
    return arguments.kind() == JsonValue::Kind::kObject ? arguments.as_object().find(key) : nullptr;
}

}  // namespace

Result<JsonValue> get_profile_handler(EditorApp& app, const JsonValue& arguments) {
    JsonValue profile = profile_json(*app.frame_history);
    JsonValue* frames = profile.as_object().find("frames");
    if (!frames || frames->kind() != JsonValue::Kind::kArray) return Error("Profile without frames");
    size_t limit = 0;
    if (const JsonValue* given = member(arguments, "frame_limit");
        given && given->kind() == JsonValue::Kind::kUnsigned)
        limit = static_cast<size_t>(given->as_unsigned());
    JsonArray& list = frames->as_array();
    size_t available = list.size();
    // Drops entries from the front so that the last `limit` remain: with 300 frames and a limit of
    // 10, the first 290 go. The min keeps the subtraction from wrapping when the limit exceeds the
    // count. Without an unsigned frame_limit the limit stays 0 and the list ends up empty, while
    // available_frames still reports 300.
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(available - std::min(limit, available)));
    profile.as_object().insert_or_assign("available_frames", available);
    JsonValue status = ZEREL_TRY(get_status_handler(app, JsonValue(JsonMap())));
    JsonMap answer;
    answer.insert_or_assign("profile", std::move(profile));
    answer.insert_or_assign("status", std::move(status));
    return JsonValue(std::move(answer));
}

Result<JsonValue> clear_profile_handler(EditorApp& app, const JsonValue&) {
    clear_profile_history(app.profiler_view, *app.frame_history);
    JsonMap answer;
    answer.insert_or_assign("cleared", true);
    return JsonValue(std::move(answer));
}

}  // namespace zerel
