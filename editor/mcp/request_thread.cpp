// The request thread of the MCP endpoint.
#include "editor/mcp/request_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "core/thread/named_thread.h"

#include "core/json/json_writer.h"
#include "editor/app/host_interfaces.h"
#include "editor/command/argument_validation.h"
#include "editor/command/command_table.h"
#include "gameplay/input_mailbox.h"

namespace zerel::editor {

namespace {

constexpr char kInvalidRequest[] = "Invalid or oversized editor request";

// Lowers the in-flight count once, on every way out of the thread or when the reply is out.
struct InFlightGuard {
    EndpointShared& shared;
    bool held = true;
    void release() {
        if (std::exchange(held, false)) shared.in_flight.fetch_sub(1);
    }
    ~InFlightGuard() { release(); }
};

Result<JsonValue> outcome_of(ToolReply reply) {
    if (auto* value = std::get_if<JsonValue>(&reply)) return std::move(*value);
    return Error(std::get<std::string>(std::move(reply)));
}

// The logic pass drains the queue without painting; a host without one paints to drain it.
void wake_ui_thread(const EndpointShared& shared) {
    if (shared.wake_hook)
        shared.wake_hook();
    else if (shared.ui)
        shared.ui->request_repaint();
}

Result<JsonValue> queue_and_wait(EndpointShared& shared, std::string tool, JsonValue arguments,
                                 std::chrono::steady_clock::time_point received) {
    auto [reply_sender, reply_receiver] = make_bounded_channel<ToolReply>(1);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    RemoteRequest request{std::move(reply_sender), std::move(tool), received + shared.request_deadline,
                          std::move(arguments), cancelled};
    const std::shared_ptr<std::atomic<bool>> started = request.started;
    SendStatus sent = SendStatus::Disconnected;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.requests) sent = shared.requests->try_send(std::move(request));
    }
    if (sent != SendStatus::Sent) return Error("Editor command queue is busy or closed");
    wake_ui_thread(shared);

    const auto deadline = received + shared.request_deadline;
    while (true) {
        Received<ToolReply> reply = reply_receiver.receive_for(kReplySlice);
        if (reply) return outcome_of(std::move(*reply));
        if (reply.error() == ReceiveError::Disconnected) {
            // The editor drops a request at its deadline without an answer: that is the time-out. A call
            // dropped once it ran, as a stopping editor drops its unfinished input passes, may have
            // changed the editor: a retry elsewhere must not take it for one that never ran.
            if (std::chrono::steady_clock::now() >= deadline || started->load())
                return Error(kRequestTimedOut);
            return Error("Editor closed before responding");
        }
        if (std::chrono::steady_clock::now() >= deadline || !shared.running.load()) {
            cancelled->store(true);
            // An answer sent just before the session stopped still goes out.
            if (Received<ToolReply> last = reply_receiver.try_receive()) return outcome_of(std::move(*last));
            return Error(kRequestTimedOut);
        }
    }
}

}  // namespace

std::string tool_reply_line(Result<JsonValue> outcome) {
    JsonMap reply;
    if (outcome.ok()) {
        reply.insert_or_assign("ok", true);
        reply.insert_or_assign("value", std::move(outcome).value());
    } else {
        reply.insert_or_assign("error", outcome.error().one_line());
        reply.insert_or_assign("ok", false);
    }
    return json_to_compact_text(JsonValue(std::move(reply))) + "\n";
}

Result<JsonValue> check_request_line(const Result<std::string>& read, std::string_view token) {
    if (!read.ok()) return read.error();
    const std::string& line = *read;
    // A line is refused when nothing comes before its line feed, as when there is no line feed at all.
    const bool has_line_feed = !line.empty() && line.back() == '\n';
    if (!has_line_feed || line.size() == 1 || line.size() > kRequestLineLimit) return Error(kInvalidRequest);
    // The bytes road refuses a line that is not UTF-8, so no tool ever sees such text.
    JsonValue message = ZEREL_TRY(parse_json_bytes(line));
    const JsonValue* given =
        message.kind() == JsonValue::Kind::kObject ? message.as_object().find("token") : nullptr;
    if (!given || given->kind() != JsonValue::Kind::kString || !tokens_equal(token, given->as_string()))
        return Error("MCP authentication failed");
    return message;
}

Result<JsonValue> serve_request(const JsonValue& message, EndpointShared& shared) {
    const JsonValue* name = message.as_object().find("name");
    if (!name || name->kind() != JsonValue::Kind::kString) return Error("Missing tool name");
    const JsonValue* given = message.as_object().find("arguments");
    return serve_tool_call(name->as_string(), given ? *given : JsonValue(JsonMap()), shared);
}

// Tells the UI thread of a call refused here, without waiting: a state-changing call, or one of no
// known tool, leaves the same Console line and status notice as the calls the UI thread runs.
void note_refusal(EndpointShared& shared, const std::string& tool, const Error& error) {
    const EditorCommand* command = find_command_by_tool(tool);
    if (command && command->effect == CommandEffect::ReadOnly) return;
    auto [reply, unused] = make_bounded_channel<ToolReply>(1);
    RemoteRequest notice{std::move(reply),
                         tool,
                         std::chrono::steady_clock::now() + shared.request_deadline,
                         JsonValue(),
                         std::make_shared<std::atomic<bool>>(false),
                         error.one_line()};
    SendStatus sent = SendStatus::Disconnected;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.requests) sent = shared.requests->try_send(std::move(notice));
    }
    // An idle window would show the Console line only at its next input.
    if (sent == SendStatus::Sent) wake_ui_thread(shared);
}

Result<JsonValue> serve_tool_call(std::string tool, JsonValue arguments, EndpointShared& shared) {
    if (Status valid = validate_tool_arguments(tool, arguments); !valid.ok()) {
        note_refusal(shared, tool, valid.error());
        return valid.error();
    }
    auto received = std::chrono::steady_clock::now();

    if (tool == "zerel_game_input") {
        if (!shared.running.load() || !shared.gameplay_input)
            return Error("Editor closed before accepting input");
        return shared.gameplay_input->submit_remote(arguments, received);
    }
    return queue_and_wait(shared, std::move(tool), std::move(arguments), received);
}

void mcp_request_thread(Socket connection, JsonValue message, std::shared_ptr<EndpointShared> shared) {
    InFlightGuard guard{*shared};
    // The listener read the line without waiting; the reply is written waiting at most the send
    // time-out per blocked write.
    if (!connection.set_nonblocking(false).ok() ||
        !connection.set_timeouts(kReceiveTimeout, kSendTimeout).ok())
        return;
    Result<JsonValue> outcome = serve_request(message, *shared);
    (void)connection.write_all(tool_reply_line(std::move(outcome)));
    // A client that read its whole answer may call again at once: the slot is free before the
    // connection shows its end, and what is left here never waits.
    guard.release();
    // Bytes sent after the line, left unread, would make the close a reset that loses the reply.
    connection.shutdown_write();
    size_t budget = kDrainBytes;
    (void)discard_arrived(connection, budget);
}

struct RequestThreads::State {
    struct Request {
        Socket connection;
        JsonValue message;
    };
    std::shared_ptr<EndpointShared> shared;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Request> requests;  // guarded by mutex
    size_t waiting = 0;            // threads waiting for a request; guarded by mutex
    size_t threads = 0;            // guarded by mutex
    bool closed = false;           // guarded by mutex

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            ++waiting;
            arrived.wait(lock, [this] { return closed || !requests.empty(); });
            --waiting;
            if (requests.empty()) break;
            Request request = std::move(requests.front());
            requests.pop_front();
            lock.unlock();
            mcp_request_thread(std::move(request.connection), std::move(request.message), shared);
            lock.lock();
            // A request may come while every thread still ends its last one (the in-flight count is
            // lowered as the reply is out): the extra thread made for it is not kept.
            if (threads > kMaxRequestThreads) break;
        }
        --threads;
    }
};

RequestThreads::RequestThreads(std::shared_ptr<EndpointShared> shared) : state_(std::make_shared<State>()) {
    state_->shared = std::move(shared);
}

RequestThreads::~RequestThreads() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->arrived.notify_all();
}

Status RequestThreads::serve(Socket connection, JsonValue message) {
    {
        std::lock_guard lock(state_->mutex);
        state_->requests.push_back({std::move(connection), std::move(message)});
        if (state_->waiting >= state_->requests.size()) {
            state_->arrived.notify_one();
            return {};
        }
        ++state_->threads;
    }
    // Not joined: a thread waits for its call's answer at most the request deadline.
    Status started = NamedThread::spawn_detached("zerel-mcp-request", [state = state_] { state->run(); });
    if (!started.ok()) {
        std::lock_guard lock(state_->mutex);
        state_->requests.pop_back();
        --state_->threads;
    }
    return started;
}

}  // namespace zerel::editor
