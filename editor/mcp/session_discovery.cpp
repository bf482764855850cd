// Session discovery, the session tools and target selection.
#include "editor/mcp/session_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "editor/mcp/loopback_socket.h"

namespace zerel::editor {

namespace fs = std::filesystem;
using Kind = JsonValue::Kind;

namespace {

constexpr char kMultipleEditors[] =
    "Multiple ZEREL editors are running; use zerel_list_sessions then zerel_connect_session with the "
    "intended "
    "pid.";
constexpr char kNoEditor[] =
    "No matching live ZEREL editor. Launch the editor (MCP is enabled by default) or `zerel_editor "
    "--headless "
    "--mcp-stdio`, then list/connect sessions.";
constexpr std::chrono::milliseconds kProbeTimeout{150};

bool session_file_name(const std::string& name) {
    constexpr std::string_view prefix = "zerel-mcp-", suffix = ".json";
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    return middle.find('-') != std::string_view::npos;
}

std::optional<uint64_t> integer_in(const JsonValue* value, uint64_t low, uint64_t high) {
    if (!value || value->kind() != Kind::kUnsigned) return std::nullopt;
    uint64_t number = value->as_unsigned();
    if (number < low || number > high) return std::nullopt;
    return number;
}

bool hex_token(const JsonValue* value) {
    if (!value || value->kind() != Kind::kString || value->as_string().size() != 64) return false;
    return std::all_of(value->as_string().begin(), value->as_string().end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<LiveSession> read_session(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 65'536)
        return std::nullopt;
    if (info.st_uid != ::getuid()) return std::nullopt;  // another user's file is not trusted
    Result<JsonValue> document = read_json_file_capped(path, kSessionFileCap);
    if (!document.ok() || document->kind() != Kind::kObject) return std::nullopt;
    const JsonMap& fields = document->as_object();
    const JsonValue* schema = fields.find("schema_version");
    const JsonValue* host = fields.find("host");
    if (!schema || schema->kind() != Kind::kUnsigned || schema->as_unsigned() != 1 || !host ||
        host->kind() != Kind::kString || host->as_string() != "127.0.0.1")
        return std::nullopt;
    auto port = integer_in(fields.find("port"), 1, 65535);
    auto pid = integer_in(fields.find("pid"), 1, 4294967295u);
    if (!port || !pid || !hex_token(fields.find("token"))) return std::nullopt;
    LiveSession session;
    session.token = fields.find("token")->as_string();
    if (const JsonValue* project = fields.find("project")) session.project = *project;
    session.pid = static_cast<uint32_t>(*pid);
    session.port = static_cast<uint16_t>(*port);
    const JsonValue* headless = fields.find("headless");
    session.headless = headless && headless->kind() == Kind::kBool && headless->as_bool();
    Result<Socket> probe = connect_loopback(session.port, kProbeTimeout);
    if (!probe.ok()) return std::nullopt;
    return session;
}

}  // namespace

Result<JsonValue> read_json_file_capped(const fs::path& path, uint64_t cap) {
    const ReadableFile file = ZEREL_TRY(open_regular_file(path));
    std::string bytes;
    char buffer[8192];
    while (bytes.size() <= cap) {
        ssize_t got = ::read(file.fd(), buffer, std::min<uint64_t>(sizeof(buffer), cap + 1 - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_os_error();
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (bytes.size() > cap) return make_error("File exceeds {} KiB", cap / 1024);
    return parse_json_text(bytes);
}

std::vector<LiveSession> discover_sessions(const fs::path& registry) {
    std::vector<LiveSession> sessions;
    std::error_code error;
    fs::directory_iterator listing(registry, error);
    if (error) return sessions;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error) break;
        std::string name = listing->path().filename().string();
        if (!session_file_name(name)) continue;
        if (auto session = read_session(listing->path())) sessions.push_back(std::move(*session));
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const LiveSession& a, const LiveSession& b) { return a.pid < b.pid; });
    return sessions;
}

JsonValue session_json(const LiveSession& session) {
    JsonMap object;
    object.insert_or_assign("headless", session.headless);
    object.insert_or_assign("host", "127.0.0.1");
    object.insert_or_assign("pid", session.pid);
    object.insert_or_assign("port", session.port);
    object.insert_or_assign("project", session.project);
    return object;
}

JsonValue read_only_tool_definition(std::string_view name, std::string_view description, JsonValue schema) {
    JsonMap annotations;
    annotations.insert_or_assign("destructiveHint", false);
    annotations.insert_or_assign("openWorldHint", false);
    annotations.insert_or_assign("readOnlyHint", true);
    JsonMap tool;
    tool.insert_or_assign("annotations", std::move(annotations));
    tool.insert_or_assign("description", description);
    tool.insert_or_assign("inputSchema", std::move(schema));
    tool.insert_or_assign("name", name);
    return tool;
}

JsonArray session_tool_definitions() {
    JsonMap no_arguments;
    no_arguments.insert_or_assign("additionalProperties", false);
    no_arguments.insert_or_assign("properties", JsonMap());
    no_arguments.insert_or_assign("type", "object");
    JsonMap pid_schema;
    pid_schema.insert_or_assign("minimum", 1u);
    pid_schema.insert_or_assign("type", "integer");
    JsonMap pid_properties;
    pid_properties.insert_or_assign("pid", std::move(pid_schema));
    JsonMap connect = no_arguments;
    connect.insert_or_assign("properties", std::move(pid_properties));
    connect.insert_or_assign("required", JsonArray{JsonValue("pid")});
    return JsonArray{
        read_only_tool_definition(
            "zerel_list_sessions",
            "Discover running local ZEREL editors/players (windowed or headless). Does not return "
            "authentication tokens.",
            std::move(no_arguments)),
        read_only_tool_definition(
            "zerel_connect_session",
            "Choose which discovered editor receives subsequent calls. With multiple editors, explicit "
            "selection is required. Use the pid returned by list_sessions.",
            std::move(connect))};
}

RpcOutcome list_sessions_call(ForwardMode& server, const JsonMap& arguments) {
    if (!arguments.empty()) return RpcError{-32602, "This tool takes no arguments"};
    JsonArray sessions;
    for (const LiveSession& session : discover_sessions(server.registry))
        sessions.push_back(session_json(session));
    JsonMap answer;
    answer.insert_or_assign("selected_pid",
                            server.selected_pid ? JsonValue(*server.selected_pid) : JsonValue());
    answer.insert_or_assign("sessions", std::move(sessions));
    return tool_call_result(std::move(answer), false);
}

RpcOutcome connect_session_call(ForwardMode& server, const JsonMap& arguments) {
    const JsonValue* pid = arguments.find("pid");
    if (arguments.size() != 1 || !pid || pid->kind() != Kind::kUnsigned || pid->as_unsigned() < 1)
        return RpcError{-32602, "pid must be a positive integer"};
    for (const LiveSession& session : discover_sessions(server.registry)) {
        if (session.pid != pid->as_unsigned()) continue;
        server.selected_pid = session.pid;
        JsonMap answer;
        answer.insert_or_assign("connected", session_json(session));
        return tool_call_result(std::move(answer), false);
    }
    return tool_error_result("Requested ZEREL session is unavailable");
}

Result<LiveSession> choose_target_session(ForwardMode& server) {
    while (true) {
        std::vector<LiveSession> sessions = discover_sessions(server.registry);
        if (server.selected_pid)
            std::erase_if(sessions, [&](const LiveSession& s) { return s.pid != *server.selected_pid; });
        if (sessions.size() == 1) {
            server.wait_deadline.reset();
            return std::move(sessions.front());
        }
        if (sessions.size() > 1) return Error(kMultipleEditors);
        if (!server.wait_deadline || std::chrono::steady_clock::now() >= *server.wait_deadline)
            return Error(kNoEditor);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace zerel::editor
