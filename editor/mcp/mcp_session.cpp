// Starting and stopping the editor's MCP session: token, session file,
// listener thread.
#include "editor/mcp/mcp_session.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/fs/temp_file.h"
#include "core/json/json_writer.h"
#include "core/os_error.h"
#include "core/utf8.h"
#include "editor/app/editor_app.h"
#include "editor/app/headless_signal.h"
#include "editor/command/command_hosts.h"
#include "editor/mcp/listener_thread.h"
#include "gameplay/input_mailbox.h"

namespace zerel::editor {

namespace fs = std::filesystem;

// Starts, publishes and stops the endpoint through which MCP clients reach the editor. Starting
// opens a loopback listener, draws a random token, writes both into a session file and runs the
// listener thread; the request channel's sending end goes into the state shared with that thread,
// the receiving end stays in the session for the UI thread. One mutex-guarded slot per process
// also offers the shared state to callers in the same process. A replacement is started before its
// predecessor stops, so a failed start leaves the running session as it was.
Result<std::string> generate_session_token() {
    unsigned char bytes[kSessionTokenBytes];
    size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal. After 20 of 32
    // bytes the next call asks for 12 at offset 20.
    while (filled < sizeof(bytes)) {
        ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error().context("Generating MCP session token");
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof(bytes));
    // High half first: the byte 0xa7 becomes "a7", so 32 bytes give 64 digits.
    for (unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

// Differences are gathered with OR, so one unequal byte leaves a bit set whatever follows: 'a' ^
// 'b' is 3. The volatile accumulator keeps the loop from being cut short at the first difference.
// Equal lengths are established first because both views are indexed by the size of `expected`.
bool tokens_equal(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size()) return false;
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        difference = difference | static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0;
}

namespace {

fs::path& runtime_root() {
    static fs::path root = "/run/user";
    return root;
}

}  // namespace

void set_user_runtime_root(fs::path root) { runtime_root() = std::move(root); }

// For user 1000 this is /run/user/1000. Mode 0700 or 0755 is accepted; 0775 has the group write
// bit and yields nullopt, as does a link or a missing folder.
std::optional<fs::path> user_runtime_folder() {
    const uid_t user = ::getuid();
    fs::path folder = runtime_root() / std::to_string(user);
    struct stat info {};
    // Not followed when it is a link: the folder itself must be this user's and closed to others.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return folder;
}

fs::path session_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset, so the search goes on to the next candidate.
    if (runtime && *runtime) return fs::path(runtime);
    // A client that passes few variables (an MCP client's default environment) still meets the
    // editors of the user's desktop session, which keep their files in this folder.
    if (std::optional<fs::path> folder = user_runtime_folder()) return *folder;
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : temp;
}

std::string session_descriptor_text(bool headless, uint16_t port, uint32_t pid, std::string_view project,
                                    std::string_view token) {
    JsonMap descriptor;
    descriptor.insert_or_assign("headless", headless);
    // Constant because listen_loopback binds to this address alone; only the port varies.
    descriptor.insert_or_assign("host", "127.0.0.1");
    descriptor.insert_or_assign("pid", pid);
    descriptor.insert_or_assign("port", port);
    descriptor.insert_or_assign("project", project);
    descriptor.insert_or_assign("schema_version", 1u);
    descriptor.insert_or_assign("token", token);
    return json_to_compact_text(JsonValue(std::move(descriptor)));
}

namespace {

struct InProcessSlot {
    std::mutex mutex;
    std::optional<InProcessEndpoint> endpoint;  // guarded by mutex
};
// Never destroyed: the detached stdio bridge may still ask while the process exits.
InProcessSlot& in_process_slot() {
    static InProcessSlot* slot = new InProcessSlot;
    return *slot;
}

// Replaces whatever endpoint was there, so during a restart callers move to the new session before
// the old one stops.
void publish_in_process(uint16_t port, std::shared_ptr<EndpointShared> shared) {
    InProcessSlot& slot = in_process_slot();
    std::lock_guard lock(slot.mutex);
    slot.endpoint = InProcessEndpoint{port, std::move(shared)};
}

// Only the session that was published goes: a restarted one published its successor first.
void withdraw_in_process(const std::shared_ptr<EndpointShared>& shared) {
    InProcessSlot& slot = in_process_slot();
    std::lock_guard lock(slot.mutex);
    // Compares the identity of the shared state. In a restart the slot already holds the new
    // session when the old one stops, so the pointers differ and the new entry survives.
    if (slot.endpoint && slot.endpoint->shared == shared) slot.endpoint.reset();
}

// Writes the descriptor into a private temporary file and renames it to a
// fresh "zerel-mcp-<pid>-<6>.json" without replacing anything, so readers
// never meet a half-written session file.
Result<fs::path> publish_session_file(const fs::path& folder, std::string_view text) {
    // Created in the target's own folder because a rename cannot cross file systems.
    TempFile temp = ZEREL_TRY(TempFile::create(folder, TempName{".zerel-mcp-", ".tmp", 0600}));
    // Sets the exact mode whatever the process umask is, before the token is written.
    if (::fchmod(temp.fd(), 0600) != 0) return last_os_error();
    ZEREL_TRY(temp.write_all(text));
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        fs::path target =
            folder / ("zerel-mcp-" + std::to_string(::getpid()) + "-" + draw_temp_characters() + ".json");
        // RENAME_NOREPLACE reports a taken name as EEXIST, and the loop then draws another one;
        // other errors end it at once.
        if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            (void)std::move(temp).keep();
            return target;
        }
        if (errno != EEXIST) return last_os_error();
    }
    return Error("too many temporary files exist");
}

}  // namespace

Result<std::unique_ptr<LoopbackMcpSession>> LoopbackMcpSession::start(McpSessionConfig config,
                                                                      const fs::path& project_root) {
    // Comes first because the port the system picks is part of the descriptor.
    LoopbackListener listener = ZEREL_TRY(listen_loopback());
    std::string token = ZEREL_TRY(generate_session_token());
    std::string project = project_root.string();
    // The path goes into JSON text, which must be valid UTF-8, so another path is refused before a
    // file exists.
    if (!is_valid_utf8(project)) return Error("path contains invalid UTF-8 characters");
    const std::string descriptor = session_descriptor_text(config.headless, listener.port,
                                                           static_cast<uint32_t>(::getpid()), project, token);
    // A stop signal that ends the process before the session stops in order deletes the file too.
    fs::path file =
        ZEREL_TRY(create_removed_on_stop([&] { return publish_session_file(config.folder, descriptor); }));

    auto [sender, receiver] = make_bounded_channel<RemoteRequest>(kRemoteQueueCapacity);
    auto shared = std::make_shared<EndpointShared>();
    shared->token = std::move(token);
    shared->requests.emplace(std::move(sender));
    shared->ui = config.ui;
    shared->wake_hook = config.wake_hook;
    shared->request_deadline = config.request_deadline;
    // Without a mailbox from the caller the session gets one of its own, so the shared pointer is
    // never null.
    shared->gameplay_input =
        config.gameplay_input ? config.gameplay_input : std::make_shared<GameplayInput>();

    auto session = std::make_unique<LoopbackMcpSession>();
    session->requests.emplace(std::move(receiver));
    session->session_file = file;
    session->port = listener.port;
    session->config_ = std::move(config);
    // A Socket can only be moved; holding it through a shared pointer keeps the lambda copyable.
    // The thread then moves the socket out and owns it.
    auto listening = std::make_shared<Socket>(std::move(listener.socket));
    Result<NamedThread> thread = NamedThread::spawn(
        "zerel-mcp-listener", [listening, shared] { mcp_listener_thread(std::move(*listening), shared); });
    // The session has no shared_ yet, so its destructor's stop() returns early and would leave the
    // file behind. It is therefore removed by hand here.
    if (!thread.ok()) {
        std::error_code ignored;
        fs::remove(file, ignored);
        forget_removed_on_stop(file);
        return std::move(thread).error();
    }
    session->listener_ = std::move(*thread);
    publish_in_process(session->port, shared);
    // Set last: a non-null shared_ is what tells stop() that there is a thread, a file and a
    // published endpoint to undo.
    session->shared_ = std::move(shared);
    return session;
}

// Call it only after this session's own stop(), since it overwrites the thread and the file path.
// Moving shared_ out leaves `other` with null, so its destructor neither joins the thread nor
// deletes the file now held here.
void LoopbackMcpSession::take_over(LoopbackMcpSession&& other) {
    requests = std::move(other.requests);
    session_file = std::move(other.session_file);
    port = other.port;
    config_ = std::move(other.config_);
    shared_ = std::move(other.shared_);
    listener_ = std::move(other.listener_);
}

Status LoopbackMcpSession::restart_for_project(const fs::path& project_root) {
    // start() takes the configuration by value, so config_ is intact if it fails and the old
    // session keeps running. Until stop() below, both listeners run, each on its own port.
    std::unique_ptr<LoopbackMcpSession> fresh = ZEREL_TRY(start(config_, project_root));
    stop();
    take_over(std::move(*fresh));
    return {};
}

Status start_mcp_listener(EditorApp& app, const fs::path& folder) {
    return start_mcp_listener(app, McpSessionConfig{folder, app.headless, app.ui, app.logic_waker});
}

namespace {

// The switch of the mcp.access command: starts a session like the running
// one, or stops the running one.
class LoopbackMcpAccess final : public McpAccessHost {
public:
    LoopbackMcpAccess(EditorApp& app, McpSessionConfig config) : app_(app), config_(std::move(config)) {}
    Status set_enabled(bool enabled) override {
        // Enabling while a session runs succeeds without restarting it. Otherwise
        // start_mcp_listener puts a new switch into hosts.mcp, which can drop this one, so no
        // member may be read after that call; config_ is passed as a copy for the same reason.
        if (enabled) return app_.mcp_session ? Status() : start_mcp_listener(app_, config_);
        // Queued calls are dropped with the queue; their clients hear that the
        // editor closed before responding.
        app_.mcp_session.reset();
        return {};
    }

private:
    EditorApp& app_;  // owns the hosts that own this switch
    McpSessionConfig config_;
};

}  // namespace

Status start_mcp_listener(EditorApp& app, McpSessionConfig config) {
    CommandHosts& hosts = command_hosts(app);
    config.gameplay_input = hosts.gameplay_input;
    // Nothing in the application has changed yet, so a failure returns with the old session and
    // switch in place. The configuration is copied because the new switch needs it too.
    std::unique_ptr<LoopbackMcpSession> session =
        ZEREL_TRY(LoopbackMcpSession::start(config, app.project_root));
    hosts.mcp = std::make_shared<LoopbackMcpAccess>(app, config);
    hosts.mcp_enabled = true;
    app.push_notification("MCP editor controls enabled \u00b7 session " + session->session_file.string(),
                          false);
    app.mcp_session.reset();  // the old session stops once the new one runs
    app.mcp_session = std::move(session);
    return {};
}

Status start_mcp_listener(EditorApp& app) { return start_mcp_listener(app, session_folder()); }

std::optional<InProcessEndpoint> in_process_endpoint() {
    InProcessSlot& slot = in_process_slot();
    std::lock_guard lock(slot.mutex);
    // The copy shares ownership of the state, so it stays usable by the caller even if the session
    // stops right afterwards.
    return slot.endpoint;
}

// The pointer is borrowed from the session: ask again after a stop, restart or replacement instead
// of keeping it.
Receiver<RemoteRequest>* mcp_request_queue(EditorApp& app) {
    auto* session = dynamic_cast<LoopbackMcpSession*>(app.mcp_session.get());
    if (!session || !session->requests) return nullptr;
    return &*session->requests;
}

void LoopbackMcpSession::stop() {
    // Null before a completed start, after a stop and after being moved from, which makes repeated
    // calls harmless.
    if (!shared_) return;
    withdraw_in_process(shared_);
    shared_->running.store(false);
    // The flag is cleared before this connection is made, so a listener woken from its wait for
    // clients finds `running` false. The result of connecting is otherwise ignored.
    if (auto wake = connect_loopback(port, std::chrono::milliseconds(1000)); wake.ok()) wake->close();
    if (listener_.joinable()) listener_.join();
    {
        // Request threads may still hold the shared state, so the sender is removed under the
        // mutex that guards it.
        std::lock_guard lock(shared_->mutex);
        shared_->requests.reset();
    }
    requests.reset();
    std::error_code ignored;
    fs::remove(session_file, ignored);
    forget_removed_on_stop(session_file);
    shared_.reset();
}

}  // namespace zerel::editor
