// Reading profile snapshots and answering the profile-mode tools.
#include "editor/mcp/profile_mode.h"

#include <cmath>
#include <limits>

#include "core/json/json_writer.h"
#include "editor/command/argument_readers.h"
#include "editor/mcp/session_discovery.h"

namespace zerel::editor {

namespace {

using Kind = JsonValue::Kind;

// Answers two read-only tools from a JSON snapshot file that another editor run writes. A call is
// checked first, then the file is read, validated and labelled with its age and a freshness state,
// and finally trimmed to what the chosen tool returns. Nothing is cached between calls, so each
// valid tool call reads the file again. Bad requests become RPC errors, while an unusable snapshot
// becomes a tool result marked as failed.
constexpr char kFreshnessNote[] =
    "Exports occur at most every 500 ms while the UI updates. Stale captures can indicate a stopped, stalled "
    "or "
    "suspended engine. running is the publisher's last reported state.";
// Six export intervals of 500 ms, so a few late exports do not make a capture stale.
constexpr double kFreshMillis = 3000.0;

// Anything json_number cannot convert counts as 0, which the timestamp check then refuses.
double number_of(const JsonValue& value) { return json_number(value).value_or(0.0); }

JsonValue profile_tool(std::string_view name, std::string_view description, JsonMap properties) {
    // The schema only informs clients; handle_profile_method checks the arguments again itself.
    JsonMap schema;
    schema.insert_or_assign("additionalProperties", false);
    schema.insert_or_assign("properties", std::move(properties));
    schema.insert_or_assign("type", "object");
    return read_only_tool_definition(name, description, std::move(schema));
}

JsonArray profile_tools() {
    JsonMap frame_limit;
    frame_limit.insert_or_assign("default", 0u);
    frame_limit.insert_or_assign("description",
                                 "Number of latest frame timelines to include; 0 returns statistics only.");
    // Keep this bound equal to the one tested in handle_profile_method.
    frame_limit.insert_or_assign("maximum", 120u);
    frame_limit.insert_or_assign("minimum", 0u);
    frame_limit.insert_or_assign("type", "integer");
    JsonMap properties;
    properties.insert_or_assign("frame_limit", std::move(frame_limit));
    return JsonArray{
        profile_tool(
            "zerel_get_status",
            "Read ZEREL engine state, FPS, render settings and capture freshness. Requires an engine "
            "launched with --profile-output pointing to this server's --profile file. Does not measure "
            "hardware GPU utilization.",
            JsonMap()),
        profile_tool(
            "zerel_get_profile",
            "Read live CPU/GPU profiler statistics (mean, P95, max, sample counts) and optionally the "
            "latest frame timelines. Includes CPU preparation, GPU passes and callback-to-next-submission "
            "delay. Read timing_notes before interpreting overlapping clocks or queue latency. Statistics "
            "always cover all available history, up to 120 frames; frame_limit only trims returned "
            "timelines.",
            std::move(properties))};
}

}  // namespace

double unix_millis_now_fractional() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    double millis = std::chrono::duration<double, std::milli>(since).count();
    return millis < 0 ? 0.0 : millis;
}

// All checks come before the first change to the document. The clock is a parameter, so a caller
// can fix the time and get a predictable age.
Result<JsonValue> read_profile_snapshot(const std::filesystem::path& path, const UnixMillisClock& now) {
    JsonValue document =
        ZEREL_TRY_CONTEXT("Reading profiling snapshot", read_json_file_capped(path, kSnapshotFileCap));
    const JsonValue* schema =
        document.kind() == Kind::kObject ? document.as_object().find("schema_version") : nullptr;
    // The kind is tested before the value is read, so a version given as the string "1" is
    // refused.
    if (!schema || schema->kind() != Kind::kUnsigned || schema->as_unsigned() != 1)
        return Error("Unsupported profiling snapshot schema (expected version 1)");
    JsonMap& fields = document.as_object();
    const JsonValue* captured = fields.find("captured_at_unix_ms");
    // Written as a negated comparison so that NaN would be refused along with zero and negative
    // values.
    if (!captured || !captured->is_number() || !(number_of(*captured) > 0.0))
        return Error("Snapshot has no valid capture timestamp");
    const JsonValue* running = fields.find("running");
    if (!running || running->kind() != Kind::kBool) return Error("Snapshot has no running status");
    // The history is optional, and so is its frame list, but if present they must be an object and
    // an array. handle_profile_method relies on this when it calls as_object and as_array without
    // checking.
    if (const JsonValue* profile = fields.find("profile")) {
        const JsonValue* frames =
            profile->kind() == Kind::kObject ? profile->as_object().find("frames") : nullptr;
        if (profile->kind() != Kind::kObject || (frames && frames->kind() != Kind::kArray))
            return Error("Snapshot has invalid profiling history");
    }
    // With now at 10500.6 and a capture at 10000 the age is 501 ms. A capture dated after now
    // gives a negative value, which leaves age_ms at 0.
    double age = std::round(now() - number_of(*captured));
    uint64_t age_ms = 0;
    // Converting a double of 2^64 or more to uint64_t is undefined, so such ages are capped at the
    // largest value.
    if (age > 0)
        age_ms =
            age >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(age);
    JsonValue source_status;
    // A stopped publisher is reported as such however recent the capture is. Otherwise 3000 ms
    // still counts as fresh and 3001 ms as stale.
    if (!running->as_bool()) {
        source_status = "stopped";
    } else if (static_cast<double>(age_ms) <= kFreshMillis) {
        // A fresh capture passes on the publisher's own status unchanged, or "ready" if it gave
        // none.
        const JsonValue* status = fields.find("status");
        source_status = status ? *status : JsonValue("ready");
    } else {
        source_status = "stale";
    }
    // Members of the same name already in the file are overwritten, so these three are always
    // computed here.
    fields.insert_or_assign("capture_age_ms", age_ms);
    fields.insert_or_assign("source_status", std::move(source_status));
    fields.insert_or_assign("freshness_note", kFreshnessNote);
    return document;
}

RpcOutcome handle_profile_method(const std::filesystem::path& snapshot_path, std::string_view method,
                                 const JsonMap& params, const UnixMillisClock& now) {
    if (method == "tools/list") {
        JsonMap result;
        result.insert_or_assign("tools", profile_tools());
        return JsonValue(std::move(result));
    }
    // -32601 is JSON-RPC's code for an unknown method; -32602, used below, stands for invalid
    // parameters.
    if (method != "tools/call") return RpcError{-32601, "Unknown method: " + std::string(method)};
    const JsonValue* name = params.find("name");
    bool status_tool = name && name->kind() == Kind::kString && name->as_string() == "zerel_get_status";
    bool profile_tool_call =
        name && name->kind() == Kind::kString && name->as_string() == "zerel_get_profile";
    if (!status_tool && !profile_tool_call)
        return RpcError{-32602, "Unknown tool: " + json_to_compact_text(name ? *name : JsonValue())};
    const JsonValue* given = params.find("arguments");
    // Leaving the arguments out means none were given, but an explicit null is refused because it
    // is not an object.
    if (given && given->kind() != Kind::kObject) return RpcError{-32602, "Tool arguments must be an object"};
    const JsonMap empty;
    const JsonMap& arguments = given ? given->as_object() : empty;
    uint64_t limit = 0;
    // Arguments are checked before the snapshot is read, so a malformed call gets its error
    // whatever state the file is in.
    if (status_tool && !arguments.empty()) return RpcError{-32602, "Unknown tool arguments"};
    if (profile_tool_call) {
        for (const JsonMember& member : arguments)
            if (member.key != "frame_limit") return RpcError{-32602, "Unknown tool arguments"};
        if (const JsonValue* frame_limit = arguments.find("frame_limit")) {
            if (frame_limit->kind() != Kind::kUnsigned || frame_limit->as_unsigned() > 120)
                return RpcError{-32602, "frame_limit must be an integer between 0 and 120"};
            limit = frame_limit->as_unsigned();
        }
    }
    Result<JsonValue> snapshot = read_profile_snapshot(snapshot_path, now);
    // The request itself was valid, so the failure goes back as a tool result with a hint the
    // client can show, not as a protocol error.
    if (!snapshot.ok()) {
        JsonMap failure;
        failure.insert_or_assign("error", snapshot.error().one_line());
        failure.insert_or_assign("hint", "Launch zerel_editor with --profile-output pointing to this path.");
        failure.insert_or_assign("profile_path", snapshot_path.string());
        return tool_call_result(std::move(failure), true);
    }
    JsonMap& fields = snapshot->as_object();
    // The empty object stands in when the snapshot has no history; the profile tool then reports 0
    // available frames.
    JsonValue profile = JsonMap();
    if (JsonValue* found = fields.find("profile")) profile = std::move(*found);
    // The history is taken out for both tools and put back only for zerel_get_profile, which keeps
    // the status answer small.
    fields.erase("profile");
    if (status_tool) return tool_call_result(std::move(*snapshot), false);
    JsonArray frames;
    if (JsonValue* found = profile.as_object().find("frames")) frames = std::move(found->as_array());
    size_t n = frames.size();
    size_t keep = std::min<size_t>(limit, n);
    // The latest frames are at the end, so the front is dropped: with 120 frames and a limit of 5
    // the first 115 go. A limit of 10 on 3 frames keeps all 3, and 0 empties the list.
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n - keep));
    // The count from before trimming, so a client can tell how many frames it could ask for.
    profile.as_object().insert_or_assign("available_frames", n);
    profile.as_object().insert_or_assign("frames", std::move(frames));
    fields.insert_or_assign("profile", std::move(profile));
    return tool_call_result(std::move(*snapshot), false);
}

}  // namespace zerel::editor
