// Forwarding tool calls, resources and prompts to a running editor.
#include "editor/mcp/forwarding.h"

#include <unistd.h>

#include <thread>

#include "core/json/json_writer.h"
#include "editor/mcp/listener_thread.h"
#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"
#include "editor/mcp/request_thread.h"
#include "editor/mcp/session_discovery.h"

namespace zerel::editor {

namespace {

using Kind = JsonValue::Kind;
using Clock = std::chrono::steady_clock;

// 32 MiB, counted with the closing newline. attempt() reads up to one byte more, so a reply that
// is too long shows by its size.
constexpr size_t kReplyLimit = 33'554'432;

struct Resource {
    std::string_view key, name, tool;
};
// Keys must differ, because read_resource() keeps the last match. The tools are called without the
// check call_tool() makes; one that is absent from server.tools would count as not read-only and
// lose its retries after a lost reply.
constexpr Resource kResources[] = {
    {"status", "Editor state", "zerel_get_status"},
    {"scene", "Scene metadata", "zerel_scene_get"},
    {"selection", "Selection", "zerel_selection_get"},
    {"profile", "Performance profile", "zerel_get_profile"},
    {"assets", "Project assets (first page)", "zerel_asset_list"},
    {"logs", "Recent editor logs", "zerel_logs_get"},
};

// A fixed text handed out as a single user message; it has no placeholders, which is why
// get_prompt() refuses arguments.
struct Prompt {
    std::string_view name, description, text;
};
// The texts name tools and resources literally and nothing checks them, so a renamed tool has to
// be changed here too.
constexpr Prompt kPrompts[] = {
    {"review_scene", "Inspect a scene and suggest or apply editor improvements.",
     "Read zerel://scene and zerel://status, paginate zerel_object_list, then inspect relevant entities with "
     "zerel_object_get and zerel_viewport_capture. Explain concrete findings. Use validated "
     "zerel_object_batch "
     "edits and "
     "preserve undo; save only when requested."},
    {"diagnose_performance", "Measure a live rendering bottleneck.",
     "Read zerel_get_status, zerel_get_profile with frame_limit=10, and zerel_render_get. Inspect CPU work, "
     "GPU "
     "pass "
     "timings, submission intervals and callback handoff separately. Read timing_notes. Record settings and "
     "wait "
     "for 120 new frames after changing them. Do not infer hardware utilization from queue callback latency. "
     "Compare scheduling modes or sample budgets only within the user's requested scope."},
};

// How far a failed attempt got, which decides its retry. Unsent: the editor ran nothing, so any
// call may be repeated. Sent: the editor may have run it, so a read-only call alone is repeated.
// Final: the same call is not tried again.
enum class FailureClass { Unsent, Sent, Final };
// The kind defaults to Final, so a failure that nobody classified is not repeated.
struct AttemptFailure {
    std::string message;
    FailureClass kind = FailureClass::Final;
    bool unconnected = false;  // no connection was made
};

// Returns a pointer into server.tools, valid as long as that list is not changed. The entries are
// taken to be objects; one with no string name is passed over.
const JsonValue* find_tool(const ForwardMode& server, std::string_view name) {
    for (const JsonValue& tool : server.tools) {
        const JsonValue* tool_name = tool.as_object().find("name");
        if (tool_name && tool_name->kind() == Kind::kString && tool_name->as_string() == name) return &tool;
    }
    return nullptr;
}

// Anything short of a boolean true in readOnlyHint, an unknown tool included, counts as changing
// something. That is the cautious side: such a call is not repeated once it may have run.
bool read_only_tool(const ForwardMode& server, std::string_view name) {
    const JsonValue* tool = find_tool(server, name);
    if (!tool) return false;
    const JsonValue* annotations = tool->as_object().find("annotations");
    if (!annotations || annotations->kind() != Kind::kObject) return false;
    const JsonValue* hint = annotations->as_object().find("readOnlyHint");
    return hint && hint->kind() == Kind::kBool && hint->as_bool();
}

// An editor's refusal: the ones that ran nothing may be tried again.
AttemptFailure editor_failure(std::string message) {
    // The whole message is compared, so these texts must stay equal to what the editor sends. A
    // reworded or prefixed refusal would turn Final and end the retries.
    const bool unsent = message == kEditorBusy || message == "Editor command queue is busy or closed" ||
                        message == "Editor closed before accepting input" ||
                        message == "Editor closed before responding";
    // `unsent` is worked out beforehand because the message is moved away here.
    return AttemptFailure{std::move(message), unsent ? FailureClass::Unsent : FailureClass::Final};
}

// The exchange with the editor of this very process: the call goes onto its queue from this
// thread and its answer comes back as the value the command made.
std::variant<JsonValue, AttemptFailure> attempt_in_process(EndpointShared& endpoint, std::string_view tool,
                                                           const JsonMap& arguments) {
    // No token, size limit or socket time-out applies on this path. Errors go through the same
    // classification as those read from a socket, so the retry loop treats both alike.
    Result<JsonValue> outcome = serve_tool_call(std::string(tool), JsonValue(arguments), endpoint);
    if (outcome.ok()) return std::move(outcome).value();
    return editor_failure(outcome.error().one_line());
}

// One exchange with the chosen editor. A connection that brought a reply is left in `spent`, for
// the loop to close after its response.
std::variant<JsonValue, AttemptFailure> attempt(const LiveSession& target, std::string_view tool,
                                                const JsonMap& arguments,
                                                std::chrono::milliseconds connect_limit,
                                                std::shared_ptr<Socket>& spent) {
    // Both pid and port must match this process's own endpoint; otherwise the call goes over the
    // socket like any other.
    if (target.pid == static_cast<uint32_t>(::getpid()))
        if (std::optional<InProcessEndpoint> here = in_process_endpoint(); here && here->port == target.port)
            return attempt_in_process(*here->shared, tool, arguments);
    // The request is one JSON object on one line. JSON escapes line breaks inside strings, so the
    // newline added below is the only one the editor meets.
    JsonMap line;
    line.insert_or_assign("arguments", arguments);
    line.insert_or_assign("name", tool);
    line.insert_or_assign("token", target.token);
    std::string text = json_to_compact_text(JsonValue(std::move(line)));
    // The limit leaves room for the newline: 2,097,151 bytes of text plus one make exactly 2 MiB.
    // Checked before connecting, and Final because the same call would be too long again.
    if (text.size() > 2'097'151) return AttemptFailure{"Editor request exceeds 2 MiB", FailureClass::Final};
    text.push_back('\n');
    // From here on the failure class follows the progress: Unsent up to the first write, Sent from
    // the write until a reply has been read.
    Result<Socket> connection = connect_loopback(target.port, connect_limit);
    if (!connection.ok()) return AttemptFailure{connection.error().one_line(), FailureClass::Unsent, true};
    // These limits hold for a single wait in send or receive, not for the whole exchange, so a
    // reply that keeps arriving may take longer than 35 s.
    if (Status set = connection->set_timeouts(std::chrono::seconds(35), std::chrono::seconds(35)); !set.ok())
        return AttemptFailure{set.error().one_line(), FailureClass::Unsent};
    // A failed write may still have delivered the line, so it already counts as Sent.
    if (Status sent = connection->write_all(text); !sent.ok())
        return AttemptFailure{sent.error().one_line(), FailureClass::Sent};
    // With the extra byte, a reply of 33,554,432 bytes passes and one of 33,554,433 is recognised
    // as too long below.
    Result<std::string> reply = read_line(*connection, kReplyLimit + 1);
    if (!reply.ok()) return AttemptFailure{reply.error().one_line(), FailureClass::Sent};
    // Kept before the reply is judged, so refusals and malformed replies leave their connection to
    // the caller as well.
    spent = std::make_shared<Socket>(std::move(*connection));
    // read_line() gives an empty string when the editor ends the connection before its first byte.
    // The command may have run by then.
    if (reply->empty())
        return AttemptFailure{"Editor closed the connection without responding", FailureClass::Sent};
    if (reply->size() > kReplyLimit)
        return AttemptFailure{"Editor response exceeds 32 MiB", FailureClass::Final};
    // The editor's numbers go to the agent as the editor wrote them: read back to the same f64,
    // they are written again digit for digit.
    Result<JsonValue> parsed = parse_json_bytes_nearest(*reply);
    // An unreadable reply is Final even for a read-only tool. A reply cut off in the middle ends
    // here too.
    if (!parsed.ok() || parsed->kind() != Kind::kObject)
        return AttemptFailure{"Invalid editor response", FailureClass::Final};
    JsonMap& fields = parsed->as_object();
    const JsonValue* ok = fields.find("ok");
    // Success needs a boolean true; a missing or differently typed `ok` is handled as a failure. A
    // success without `value` yields a default JsonValue.
    if (ok && ok->kind() == Kind::kBool && ok->as_bool()) {
        JsonValue* value = fields.find("value");
        return value ? std::move(*value) : JsonValue();
    }
    const JsonValue* error = fields.find("error");
    if (!error || error->kind() != Kind::kString)
        return AttemptFailure{"Editor command failed", FailureClass::Final};
    // The editor's own words decide the class, so a busy answer received over the socket is
    // retried.
    return editor_failure(error->as_string());
}

// Mistakes in the call itself become an RpcError, while a tool that fails is reported through
// tool_error_result().
RpcOutcome call_tool(ForwardMode& server, const JsonMap& params) {
    const JsonValue* name = params.find("name");
    // The session tools below pass this check too, so they must be in server.tools to be callable.
    if (!name || name->kind() != Kind::kString || !find_tool(server, name->as_string()))
        return RpcError{-32602, "Unknown ZEREL tool"};
    const JsonValue* given = params.find("arguments");
    if (given && given->kind() != Kind::kObject) return RpcError{-32602, "Tool arguments must be an object"};
    // Declared at function level because `arguments` may refer to it until the call returns.
    const JsonMap empty;
    const JsonMap& arguments = given ? given->as_object() : empty;
    const std::string& tool = name->as_string();
    // The two session tools are handled on this side and bypass the retry loop of
    // forward_tool_call().
    if (tool == "zerel_list_sessions") return list_sessions_call(server, arguments);
    if (tool == "zerel_connect_session") return connect_session_call(server, arguments);
    Result<JsonValue> value = forward_tool_call(server, tool, arguments);
    if (!value.ok()) return tool_error_result(value.error().one_line());
    return tool_call_result(std::move(value).value(), false);
}

RpcOutcome read_resource(ForwardMode& server, const JsonMap& params) {
    const JsonValue* uri = params.find("uri");
    const Resource* found = nullptr;
    if (uri && uri->kind() == Kind::kString && uri->as_string().starts_with("zerel://")) {
        std::string_view key = std::string_view(uri->as_string()).substr(8);
        for (const Resource& resource : kResources)
            if (resource.key == key) found = &resource;
    }
    if (!found) return RpcError{-32002, "Unknown ZEREL resource"};
    Result<JsonValue> value = forward_tool_call(server, found->tool, JsonMap());
    // Unlike a tool call, a failed read is answered with an RpcError.
    if (!value.ok()) return RpcError{-32603, value.error().one_line()};
    JsonMap content;
    content.insert_or_assign("mimeType", "application/json");
    // The tool's result is embedded as JSON text inside a string, not as a nested object.
    content.insert_or_assign("text", json_to_compact_text(*value));
    // `uri` is known to be a string here, since `found` is set only under that check.
    content.insert_or_assign("uri", uri->as_string());
    JsonMap result;
    result.insert_or_assign("contents", JsonArray{JsonValue(std::move(content))});
    return JsonValue(std::move(result));
}

RpcOutcome get_prompt(const JsonMap& params) {
    const JsonValue* name = params.find("name");
    const JsonValue* arguments = params.find("arguments");
    // Absent arguments and an empty object are accepted; anything else, an explicit null included,
    // is refused.
    bool arguments_ok = !arguments || (arguments->kind() == Kind::kObject && arguments->as_object().empty());
    const Prompt* found = nullptr;
    if (name && name->kind() == Kind::kString)
        for (const Prompt& prompt : kPrompts)
            if (prompt.name == name->as_string()) found = &prompt;
    if (!found || !arguments_ok) return RpcError{-32602, "Unknown prompt or unsupported prompt arguments"};
    JsonMap content;
    content.insert_or_assign("text", found->text);
    content.insert_or_assign("type", "text");
    JsonMap message;
    message.insert_or_assign("content", std::move(content));
    message.insert_or_assign("role", "user");
    JsonMap result;
    result.insert_or_assign("description", found->description);
    result.insert_or_assign("messages", JsonArray{JsonValue(std::move(message))});
    return JsonValue(std::move(result));
}

}  // namespace

// Each round chooses a session, makes one attempt and sorts its failure: return, choose again at
// once, or wait and repeat. On success the connection stays in server.spent for the caller's loop
// to close.
Result<JsonValue> forward_tool_call(ForwardMode& server, std::string_view tool, const JsonMap& arguments) {
    const bool read_only = read_only_tool(server, tool);
    // The budget limits when a new wait may begin. An attempt already running is not cut short by
    // it.
    const Clock::time_point deadline = Clock::now() + server.retry_budget;
    std::chrono::milliseconds delay{100};
    // Becomes true after the first wait. Until then a failing choice of session is returned at
    // once; afterwards it is retried like an Unsent failure, since the editor may come back within
    // the budget.
    bool failed_before = false;
    // A call that changes something is retried only on the editor of its first
    // attempt, so a retried change never lands on another editor or project.
    std::optional<uint32_t> first_pid;
    int choices_again = 0;  // bounds the choices made again while the registry keeps changing
    while (true) {
        AttemptFailure failure;
        Result<LiveSession> target = choose_target_session(server);
        // A different editor is turned into a failed choice, so the loop keeps waiting for the
        // first one until the budget ends.
        if (target.ok() && !read_only && first_pid && target->pid != *first_pid)
            target = Error("The editor of the first attempt is no longer available");
        if (!target.ok()) {
            if (!failed_before) return std::move(target).error();
            failure = AttemptFailure{target.error().one_line(), FailureClass::Unsent};
        } else {
            // A target chosen without a probe gets the probe's time-out, and when it takes no
            // connection it counts as not live, as its probe would have found: the choice is made again.
            const bool unprobed = chosen_unprobed(server, *target);
            server.spent.reset();  // each attempt's connection is closed before the next begins
            auto outcome = attempt(*target, tool, arguments,
                                   unprobed ? kProbeTimeout : std::chrono::seconds(3), server.spent);
            if (auto* value = std::get_if<JsonValue>(&outcome)) return std::move(*value);
            failure = std::get<AttemptFailure>(std::move(outcome));
            // Nothing was delivered, so first_pid stays unset and even a change may go to the next
            // choice. This path does not wait; after 16 such rounds the failure falls through to
            // the ordinary retry rules.
            if (failure.unconnected && choices_again < 16 && target_unreached(server, *target)) {
                ++choices_again;
                continue;
            }
            if (!first_pid) first_pid = target->pid;
        }
        // A change that may have run is not repeated, because it could then be applied twice.
        if (failure.kind == FailureClass::Final || (failure.kind == FailureClass::Sent && !read_only))
            return Error(failure.message);
        // Gives up when the next wait would pass the deadline. With a 1 s budget and attempts that
        // fail at once, they start at 0, 100, 300 and 700 ms; the next wait of 500 ms would end at
        // 1200, so the fourth failure is returned.
        if (Clock::now() + delay > deadline) return Error(failure.message);
        std::this_thread::sleep_for(delay);
        delay = std::min(delay * 2, std::chrono::milliseconds(500));
        failed_before = true;
    }
}

// Lists are built from the tables above and from server.tools; calls, reads and prompts go to
// their helpers. An unmatched method gets the JSON-RPC code for an unknown method.
RpcOutcome handle_forward_method(ForwardMode& server, std::string_view method, const JsonMap& params) {
    if (method == "tools/list") {
        JsonMap result;
        result.insert_or_assign("tools", server.tools);
        return JsonValue(std::move(result));
    }
    if (method == "tools/call") return call_tool(server, params);
    if (method == "resources/list") {
        JsonArray resources;
        for (const Resource& resource : kResources) {
            JsonMap entry;
            entry.insert_or_assign("mimeType", "application/json");
            entry.insert_or_assign("name", resource.name);
            // Must use the same prefix that read_resource() strips.
            entry.insert_or_assign("uri", "zerel://" + std::string(resource.key));
            resources.push_back(std::move(entry));
        }
        JsonMap result;
        result.insert_or_assign("resources", std::move(resources));
        return JsonValue(std::move(result));
    }
    if (method == "resources/read") return read_resource(server, params);
    if (method == "resources/templates/list") {
        JsonMap result;
        // An empty list tells the client there are no templates, where an error would say the
        // method is unknown.
        result.insert_or_assign("resourceTemplates", JsonArray());
        return JsonValue(std::move(result));
    }
    if (method == "prompts/list") {
        JsonArray prompts;
        for (const Prompt& prompt : kPrompts) {
            JsonMap entry;
            // Empty to agree with get_prompt(), which refuses any argument.
            entry.insert_or_assign("arguments", JsonArray());
            entry.insert_or_assign("description", prompt.description);
            entry.insert_or_assign("name", prompt.name);
            prompts.push_back(std::move(entry));
        }
        JsonMap result;
        result.insert_or_assign("prompts", std::move(prompts));
        return JsonValue(std::move(result));
    }
    if (method == "prompts/get") return get_prompt(params);
    return RpcError{-32601, "Unknown method: " + std::string(method)};
}

}  // namespace zerel::editor
