// Session discovery, the session tools and target selection.
#include "editor/mcp/session_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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

// How long two sessions of one editor may both answer while it restarts its endpoint.
constexpr auto kRestartSettleTime = std::chrono::seconds(2);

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

FileStamp stamp_of(const struct stat& info) {
    auto nanoseconds = [](const timespec& time) {
        return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return FileStamp{uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size),
                     nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileStamp> stamp_of(const fs::path& path, bool follow) {
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
    return stamp_of(info);
}

// The clock the file system stamps changes with: a change made after this
// reading is stamped with this time or later.
int64_t file_clock_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool older_than(const FileStamp& stamp, int64_t instant) {
    return stamp.modified_ns < instant && stamp.changed_ns < instant;
}

// The names of the folder's entries named like session files, sorted; none when it cannot be listed.
std::optional<std::vector<std::string>> session_file_names(const fs::path& registry) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator listing(registry, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        std::string name = listing->path().filename().string();
        if (session_file_name(name)) names.push_back(std::move(name));
    }
    if (error) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// The session a file describes, its editor not yet probed.
std::optional<LiveSession> read_session(const fs::path& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode) || info.st_size > 65'536) return std::nullopt;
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
    return session;
}

// The probe: an empty connection, closed at once.
bool session_answers(const LiveSession& session) {
    return connect_loopback(session.port, kProbeTimeout).ok();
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
    return parse_json_bytes(bytes);
}

RegistryReading read_registry(const fs::path& registry) {
    RegistryReading reading;
    const int64_t began = file_clock_ns();
    std::optional<FileStamp> folder = stamp_of(registry, true);
    if (!folder) return reading;
    reading.folder = *folder;
    bool settled = older_than(*folder, began);
    std::error_code error;
    fs::directory_iterator listing(registry, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        std::string name = listing->path().filename().string();
        if (!session_file_name(name)) continue;
        struct stat info {};
        if (::lstat(listing->path().c_str(), &info) != 0) {
            settled = false;  // gone while listed
            continue;
        }
        settled = settled && older_than(stamp_of(info), began);
        reading.files.emplace_back(name, stamp_of(info));
        if (auto session = read_session(listing->path(), info))
            reading.sessions.push_back(std::move(*session));
    }
    std::sort(reading.files.begin(), reading.files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(reading.sessions.begin(), reading.sessions.end(),
                     [](const LiveSession& a, const LiveSession& b) { return a.pid < b.pid; });
    reading.settled = settled && !error;
    return reading;
}

bool reading_holds(RegistryReading& reading, const fs::path& registry) {
    if (!reading.settled) return false;
    const int64_t now = file_clock_ns();
    std::optional<FileStamp> folder = stamp_of(registry, true);
    if (!folder || folder->device != reading.folder.device || folder->inode != reading.folder.inode)
        return false;
    if (!(*folder == reading.folder)) {
        std::optional<std::vector<std::string>> names = session_file_names(registry);
        if (!names ||
            !std::equal(names->begin(), names->end(), reading.files.begin(), reading.files.end(),
                        [](const std::string& name, const auto& file) { return name == file.first; }))
            return false;
        if (older_than(*folder, now)) reading.folder = *folder;  // else listed again next time
    }
    for (const auto& [name, stamp] : reading.files) {
        std::optional<FileStamp> current = stamp_of(registry / name, false);
        if (!current || !(*current == stamp)) return false;
    }
    return true;
}

std::vector<LiveSession> discover_sessions(const fs::path& registry) {
    std::vector<LiveSession> sessions = read_registry(registry).sessions;
    std::erase_if(sessions, [](const LiveSession& session) { return !session_answers(session); });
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
    std::optional<std::chrono::steady_clock::time_point> restart_deadline;
    while (true) {
        if (!server.reading || !reading_holds(*server.reading, server.registry)) {
            auto fresh = std::make_shared<RegistryReading>(read_registry(server.registry));
            if (server.reading) {
                // A reading of a folder that is still changing is not kept: what calls learnt goes on.
                fresh->chosen_port = server.reading->chosen_port;
                for (uint16_t port : server.reading->unreached)
                    if (std::any_of(fresh->sessions.begin(), fresh->sessions.end(),
                                    [&](const LiveSession& session) { return session.port == port; }))
                        fresh->unreached.push_back(port);
            }
            server.reading = std::move(fresh);
        }
        RegistryReading& reading = *server.reading;
        std::vector<const LiveSession*> candidates;
        for (const LiveSession& session : reading.sessions)
            if (!server.selected_pid || session.pid == *server.selected_pid) candidates.push_back(&session);
        // Every candidate but one is probed; that one, the last target when it is
        // among them, is probed only when another answers: otherwise it is the
        // only possible target, and the call's own connection shows whether it lives.
        const LiveSession* spared = nullptr;
        for (const LiveSession* candidate : candidates) {
            if (std::find(reading.unreached.begin(), reading.unreached.end(), candidate->port) !=
                reading.unreached.end())
                continue;
            if (!spared || candidate->port == reading.chosen_port) spared = candidate;
        }
        std::vector<const LiveSession*> live;
        for (const LiveSession* candidate : candidates)
            if (candidate != spared && session_answers(*candidate)) live.push_back(candidate);
        const bool unprobed = spared && live.empty();
        if (spared && (unprobed || session_answers(*spared))) live.push_back(spared);
        if (live.size() == 1) {
            server.wait_deadline.reset();
            reading.chosen_port = live.front()->port;
            reading.chosen_unprobed = unprobed;
            return *live.front();
        }
        if (live.size() > 1) {
            // An editor that restarts its endpoint publishes the new session before the old one goes:
            // sessions of one pid are one editor, and the reading settles in moments.
            const bool one_editor = std::all_of(live.begin(), live.end(), [&](const LiveSession* session) {
                return session->pid == live.front()->pid;
            });
            const auto now = std::chrono::steady_clock::now();
            if (!one_editor || (restart_deadline && now >= *restart_deadline)) return Error(kMultipleEditors);
            if (!restart_deadline) restart_deadline = now + kRestartSettleTime;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!server.wait_deadline || std::chrono::steady_clock::now() >= *server.wait_deadline)
            return Error(kNoEditor);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool chosen_unprobed(const ForwardMode& server, const LiveSession& target) {
    return server.reading && server.reading->chosen_unprobed && server.reading->chosen_port == target.port;
}

bool target_unreached(ForwardMode& server, const LiveSession& target) {
    if (!chosen_unprobed(server, target)) return false;
    server.reading->chosen_unprobed = false;
    server.reading->unreached.push_back(target.port);
    return true;
}

}  // namespace zerel::editor
