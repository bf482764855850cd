// The editor's MCP session: a loopback TCP listener guarded by a secret
// token and announced by a session file, the listener thread that hands
// each connection to a request thread, and stopping it all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/thread/channel.h"
#include "core/thread/named_thread.h"
#include "editor/app/host_interfaces.h"
#include "editor/remote/remote_request.h"

namespace zerel {
class GameplayInput;
}

namespace zerel::editor {

class EditorApp;

inline constexpr size_t kMaxRequestThreads = 8;
inline constexpr size_t kSessionTokenBytes = 32;

// 32 random bytes as 64 lowercase hex digits.
Result<std::string> generate_session_token();
// Same length and bytes, compared in time that does not depend on where they differ.
bool tokens_equal(std::string_view expected, std::string_view given);
// Where session files go and the bridge looks for them: $XDG_RUNTIME_DIR when set, else the user's
// runtime folder (/run/user/<uid>) when it is theirs and writable by nobody else, else the temporary
// folder.
std::filesystem::path session_folder();
// The user's runtime folder when it exists, belongs to the user and is not writable by group or others.
std::optional<std::filesystem::path> user_runtime_folder();
// The folder holding every user's runtime folder (/run/user); tests stand a private one in.
void set_user_runtime_root(std::filesystem::path root);

// What the listener and every request thread share; request threads hold it
// by shared ownership, so the session may stop or the application go away
// while they still answer their clients.
struct EndpointShared {
    std::string token;
    std::optional<Sender<RemoteRequest>> requests;  // absent once stopped
    std::atomic<bool> running = true;
    std::atomic<size_t> in_flight = 0;
    std::shared_ptr<UiHost> ui;
    std::function<void()> wake_hook;
    std::shared_ptr<GameplayInput> gameplay_input;
    std::chrono::milliseconds request_deadline{30'000};
    std::mutex mutex;  // guards `requests`
};

// The endpoint this process serves, for a stdio bridge in the same process: its calls go onto the
// request queue from the bridge's own thread, without a loopback connection, a turn of the
// listener or a request thread.
struct InProcessEndpoint {
    uint16_t port = 0;
    std::shared_ptr<EndpointShared> shared;
};
// The running session of this process, or none while MCP is off.
std::optional<InProcessEndpoint> in_process_endpoint();

// What a session is started from; kept so that it can start anew for
// another project.
struct McpSessionConfig {
    std::filesystem::path folder;  // where the session file goes
    bool headless = false;
    std::shared_ptr<UiHost> ui;
    std::function<void()> wake_hook;
    // How long a request thread waits for the UI thread.
    std::chrono::milliseconds request_deadline{30'000};
    // The mailbox gameplay input goes to; the command hosts' one when started
    // through start_mcp_listener.
    std::shared_ptr<GameplayInput> gameplay_input;
};

// The running session; `McpSession` is what the application holds of it.
class LoopbackMcpSession final : public McpSession {
public:
    static Result<std::unique_ptr<LoopbackMcpSession>> start(McpSessionConfig config,
                                                             const std::filesystem::path& project_root);
    LoopbackMcpSession() = default;
    ~LoopbackMcpSession() override { stop(); }

    // A new port, token and session file for the new project; the old ones
    // go once the new ones are in place. On failure the old session stays.
    Status restart_for_project(const std::filesystem::path& project_root) override;

    // Stops accepting, wakes and joins the listener, drops the queue and
    // deletes the session file. Never fails; safe to call twice.
    void stop();

    // The UI thread's end of the request queue; absent once stopped.
    std::optional<Receiver<RemoteRequest>> requests;
    std::filesystem::path session_file;
    uint16_t port = 0;

private:
    void take_over(LoopbackMcpSession&& other);

    McpSessionConfig config_;
    std::shared_ptr<EndpointShared> shared_;
    NamedThread listener_;
};

// Starts a session for the application's project and installs it, stopping
// the one it replaces; on failure nothing of the new session is left and the
// old one stays. The session file goes into `folder`.
Status start_mcp_listener(EditorApp& app, const std::filesystem::path& folder);
Status start_mcp_listener(EditorApp& app);
// As above with every part of the configuration chosen by the caller (the
// headless run wakes its logic pass instead of asking for a frame).
Status start_mcp_listener(EditorApp& app, McpSessionConfig config);

// The running session's request queue, or none while MCP is off.
Receiver<RemoteRequest>* mcp_request_queue(EditorApp& app);

// The session file's compact JSON text.
std::string session_descriptor_text(bool headless, uint16_t port, uint32_t pid, std::string_view project,
                                    std::string_view token);

}  // namespace zerel::editor
