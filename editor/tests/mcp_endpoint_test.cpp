// The editor's MCP endpoint over raw TCP lines: the session file, the token,
// the line limits, the eight request threads and the lines still arriving, the
// queue, time-outs, stopping, and the drain on the UI thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "core/fs/read_file.h"
#include "core/json/json_writer.h"
#include "core/tests/test_folder.h"
#include "editor/command/command_hosts.h"
#include "editor/mcp/forwarding.h"
#include "editor/mcp/listener_thread.h"
#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"
#include "editor/mcp/request_drain.h"
#include "editor/mcp/request_thread.h"
#include "editor/mcp/stdio_server.h"
#include "editor/play/simulation.h"
#include "editor/tests/app_test_support.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends `bytes` on a new connection (optionally closing the sending side)
// and reads the reply line; empty when the editor closed without one. With
// `until_closed` it also waits for the editor to close the connection, which
// its request thread does only after leaving the in-flight count.
std::string tcp_exchange(uint16_t port, std::string_view bytes, bool half_close = false,
                         bool until_closed = false) {
    Result<Socket> socket = connect_loopback(port, 10000ms);
    if (!socket.ok()) return "connect failed: " + socket.error().one_line();
    (void)socket->set_timeouts(60000ms, 60000ms);
    (void)socket->write_all(bytes);
    if (half_close) socket->shutdown_write();
    Result<std::string> reply = read_line(*socket, 1 << 20);
    if (!reply.ok()) return "read failed: " + reply.error().one_line();
    if (until_closed) {
        Result<std::string> rest = read_line(*socket, 1 << 20);
        if (!rest.ok() || !rest->empty()) return "not closed after the reply: " + *reply;
    }
    return *reply;
}

std::string error_reply(std::string_view message) { return tool_reply_line(Error(std::string(message))); }

class EndpointTest : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        registry = folder.path() / "run";
        fs::create_directories(registry);
        start();
    }
    // Runs one request through the UI thread's drain, as a queued agent call; its reply.
    Received<ToolReply> drain_one(std::string tool, std::string_view arguments) {
        auto [sender, receiver] = make_bounded_channel<RemoteRequest>(kRemoteQueueCapacity);
        auto [reply_sender, reply_receiver] = make_bounded_channel<ToolReply>(1);
        (void)sender.try_send(
            RemoteRequest{std::move(reply_sender), std::move(tool), std::chrono::steady_clock::now() + 30s,
                          *parse_json_text(arguments), std::make_shared<std::atomic<bool>>(false)});
        drain_remote_requests(
            *app, [&] { return &receiver; }, [] { return std::chrono::steady_clock::now(); });
        return reply_receiver.try_receive();
    }
    void start(std::chrono::milliseconds deadline = 30'000ms) {
        Status started = start_mcp_listener(*app, McpSessionConfig{registry, false, host.ui, {}, deadline});
        ASSERT_TRUE(started.ok()) << started.error().one_line();
        session = dynamic_cast<LoopbackMcpSession*>(app->mcp_session.get());
        token = session_token();
    }
    std::string session_token() {
        JsonValue descriptor = *parse_json_text(*read_file_limited(session->session_file, 65536));
        return descriptor.as_object().find("token")->as_string();
    }
    std::string line(std::string_view tool, std::string_view arguments = "{}") {
        return R"({"token":")" + token + R"(","name":")" + std::string(tool) + R"(","arguments":)" +
               std::string(arguments) + "}\n";
    }
    // Runs `client` on a thread while this (the UI) thread drains the queue.
    std::string call_draining(std::string request) {
        auto reply =
            std::async(std::launch::async, [&, request] { return tcp_exchange(session->port, request); });
        while (reply.wait_for(1ms) != std::future_status::ready) process_remote_requests(*app);
        return reply.get();
    }

    std::unique_ptr<EditorApp> app;
    fs::path registry;
    LoopbackMcpSession* session = nullptr;
    std::string token;
};

TEST_F(EndpointTest, SessionFileAnnouncesThePortAndTokenPrivately) {
    std::string name = session->session_file.filename().string();
    std::string prefix = "zerel-mcp-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(name.starts_with(prefix) && name.ends_with(".json") && name.size() == prefix.size() + 11)
        << name;
    EXPECT_EQ(session->session_file.parent_path(), registry);
    struct stat info {};
    ASSERT_EQ(::stat(session->session_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string text = *read_file_limited(session->session_file, 65536);
    EXPECT_EQ(text, session_descriptor_text(false, session->port, static_cast<uint32_t>(::getpid()),
                                            project.string(), token));
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(console_messages(*app).back(),
              "MCP editor controls enabled \u00b7 session " + session->session_file.string());
    // Only the file of the session exists: the temporary one was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(registry), fs::directory_iterator()), 1);

    fs::path old_file = session->session_file;
    uint16_t old_port = session->port;
    std::string old_token = token;
    ASSERT_TRUE(session->restart_for_project(project).ok());
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_NE(session_token(), old_token);
    EXPECT_TRUE(fs::exists(session->session_file));

    fs::path file = session->session_file;
    app->mcp_session.reset();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(connect_loopback(old_port, 200ms).ok());
}

TEST_F(EndpointTest, RequestLinesAreCheckedBeforeAnythingIsQueued) {
    std::string wrong_token(64, '0');
    size_t console = app->console_log.size();
    const std::string named_ff_fe = line("zerel_object_create", "{\"object\":{\"name\":\"\xff\xfe\"}}");
    struct Case {
        std::string bytes;
        bool half_close;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"token":")" + wrong_token +
             R"(","name":"nope"})"
             "\n",
         false, error_reply("MCP authentication failed")},
        {"[1,2]\n", false, error_reply("MCP authentication failed")},
        {"\"text\"\n", false, error_reply("MCP authentication failed")},
        {"{\"name\":\"zerel_get_status\"}\n", false, error_reply("MCP authentication failed")},
        {line("nope"), false, error_reply("Unknown editor tool")},
        {R"({"token":")" + token +
             R"(","name":5})"
             "\n",
         false, error_reply("Missing tool name")},
        {line("zerel_get_status").substr(0, 20), true, error_reply("Invalid or oversized editor request")},
        {"", true, error_reply("Invalid or oversized editor request")},
        {"\n", false, error_reply("Invalid or oversized editor request")},
        {line("zerel_get_status", R"({"x":1})"), false, error_reply("Unknown field arguments.x")},
        // Text that is not UTF-8 is refused where it enters, before the token is even read.
        {"{\"name\":\"\xc0\xaf\",\"token\":\"" + token + "\"}\n", false,
         error_reply("invalid unicode code point at line 1 column 10")},
        {named_ff_fe, false,
         error_reply(
             fmt::format("invalid unicode code point at line 1 column {}", named_ff_fe.find('\xff') + 1))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tcp_exchange(session->port, c.bytes, c.half_close), c.reply) << c.bytes.substr(0, 80);
    }
    std::string not_json = tcp_exchange(session->port, "{nope\n");
    EXPECT_TRUE(not_json.starts_with("{\"error\":") && not_json.ends_with("\"ok\":false}\n")) << not_json;
    EXPECT_EQ(app->console_log.size(), console);  // nothing reached the editor
}

TEST_F(EndpointTest, LineOfTwoMebibytesIsReadAndOneByteMoreIsRefused) {
    // The wrong token shows that the line was parsed without needing the UI thread.
    std::string head = R"({"token":"x","name":"zerel_get_status","pad":")";
    std::string tail = "\"}\n";
    std::string exact = head + std::string(kRequestLineLimit - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(exact.size(), kRequestLineLimit);
    EXPECT_EQ(tcp_exchange(session->port, exact), error_reply("MCP authentication failed"));
    std::string over = head + std::string(kRequestLineLimit + 1 - head.size() - tail.size(), 'a') + tail;
    EXPECT_EQ(tcp_exchange(session->port, over), error_reply("Invalid or oversized editor request"));
    // A client still sending a far longer line reads the answer once it has sent it all.
    const std::string huge = std::string(10 << 20, 'a') + "\n";
    EXPECT_EQ(tcp_exchange(session->port, huge), error_reply("Invalid or oversized editor request"));
}

TEST_F(EndpointTest, SilentClientGetsTheReceiveTimeoutAfterThreeSeconds) {
    Result<Socket> socket = connect_loopback(session->port, 1000ms);
    ASSERT_TRUE(socket.ok());
    auto began = std::chrono::steady_clock::now();
    // A trickle of bytes does not extend the three seconds: the bytes keep coming until the reply
    // does, so a limit they extended would answer only once the trickle stops, a minute later.
    constexpr auto kTrickle = 60s;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() - began < kTrickle) {
        pollfd readable{socket->fd(), POLLIN, 0};
        answered = ::poll(&readable, 1, 200) > 0;
        if (!answered) (void)socket->write_all(" ");
    }
    Result<std::string> reply = read_line(*socket, 4096);
    auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(answered) << "no reply while bytes trickled in for a minute";
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply,
              error_reply("The request line did not arrive within 3 s: Resource temporarily unavailable "
                          "(os error 11)"));
    EXPECT_GE(waited, kReceiveTimeout - 100ms);
}

TEST_F(EndpointTest, CallsRunOnTheUiThreadWithEmptyArgumentsByDefault) {
    std::string request = R"({"token":")" + token +
                          R"(","name":"zerel_get_status"})"
                          "\n";
    std::string reply = call_draining(request);
    EXPECT_TRUE(reply.starts_with(R"({"ok":true,"value":{)")) << reply;
    EXPECT_NE(reply.find("\"mcp_enabled\":true"), std::string::npos);
    EXPECT_GT(host.ui->repaints.load(), 0);
}

// A session started in a folder of its own (as mcp.access does) wakes the logic pass through the
// application's logic waker, which the window and the headless run set.
TEST_F(EndpointTest, SessionStartedInAFolderWakesTheLogicWaker) {
    auto wakes = std::make_shared<std::atomic<int>>(0);
    app->logic_waker = [wakes] { ++*wakes; };
    ASSERT_TRUE(start_mcp_listener(*app, registry).ok());
    session = dynamic_cast<LoopbackMcpSession*>(app->mcp_session.get());
    token = session_token();
    EXPECT_TRUE(call_draining(line("zerel_get_status")).starts_with(R"({"ok":true)"));
    EXPECT_GT(wakes->load(), 0);
}

// A stdio bridge in the editor's own process hands its calls to the queue itself: the answer is the
// one the loopback road gives, the token of the session file plays no part, and the bridge follows
// the session through a restart and loses it when it stops.
TEST_F(EndpointTest, BridgeInTheSameProcessQueuesItsCallsWithoutAConnection) {
    ForwardMode bridge = std::get<ForwardMode>(
        StdioServer::create(StdioOptions{{}, registry, static_cast<uint32_t>(::getpid()), {}}).mode);
    auto forwarded = [&](std::string_view tool) {
        auto value =
            std::async(std::launch::async, [&] { return forward_tool_call(bridge, tool, JsonMap()); });
        while (value.wait_for(1ms) != std::future_status::ready) process_remote_requests(*app);
        Result<JsonValue> outcome = value.get();
        return outcome.ok() ? json_to_compact_text(*outcome) : "error " + outcome.error().one_line();
    };
    const std::string looped = call_draining(line("zerel_camera_get"));
    ASSERT_TRUE(looped.starts_with(R"({"ok":true,"value":)")) << looped;
    const std::string camera = looped.substr(std::string_view(R"({"ok":true,"value":)").size());
    EXPECT_EQ(forwarded("zerel_camera_get") + "}\n", camera);

    // A loopback call with this token would be refused.
    std::string text = *read_file_limited(session->session_file, 65536);
    text.replace(text.find(token), token.size(), std::string(64, '0'));
    write_text(session->session_file, text);
    EXPECT_EQ(forwarded("zerel_camera_get") + "}\n", camera);

    ASSERT_TRUE(session->restart_for_project(project).ok());
    ASSERT_TRUE(in_process_endpoint());
    EXPECT_EQ(in_process_endpoint()->port, session->port);
    EXPECT_EQ(forwarded("zerel_camera_get") + "}\n", camera);

    app->mcp_session.reset();
    EXPECT_FALSE(in_process_endpoint());
    EXPECT_TRUE(forwarded("zerel_camera_get").starts_with("error No matching live ZEREL editor"));
}

TEST_F(EndpointTest, NinthCallIsToldTheEditorIsBusyWhileEightWait) {
    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 8; ++i)
        waiting.push_back(std::async(std::launch::async,
                                     [&] { return tcp_exchange(session->port, line("zerel_get_status")); }));
    // The eight lines reach the queue (each asks for a frame): every request thread is taken.
    ASSERT_TRUE(eventually([&] { return host.ui->repaints.load() >= 8; }, "eight queued requests", 10ms));
    // Not run, and told so: the client can tell a busy editor from one that has gone.
    EXPECT_EQ(tcp_exchange(session->port, line("zerel_get_status")), error_reply(kEditorBusy));
    // A wrong token learns nothing more than before.
    EXPECT_EQ(tcp_exchange(session->port, R"({"token":"x","name":"zerel_get_status"})"
                                          "\n"),
              error_reply("MCP authentication failed"));
    while (!std::all_of(waiting.begin(), waiting.end(),
                        [](auto& f) { return f.wait_for(1ms) == std::future_status::ready; }))
        process_remote_requests(*app);
    for (auto& reply : waiting) EXPECT_TRUE(reply.get().starts_with(R"({"ok":true)"));
    EXPECT_TRUE(call_draining(line("zerel_get_status")).starts_with(R"({"ok":true)"));
}

// Connections that send half a line and wait hold no request thread: calls with the token are served
// among them. When more of them wait than the listener keeps, the one that waited longest is told the
// editor is busy.
TEST_F(EndpointTest, HalfLinesHoldNoRequestThread) {
    std::vector<Socket> half_lines;
    for (size_t i = 0; i < kMaxPendingConnections + 36; ++i) {
        Result<Socket> socket = connect_loopback(session->port, 10000ms);
        ASSERT_TRUE(socket.ok());
        ASSERT_TRUE(socket->write_all(R"({"token":")").ok());
        half_lines.push_back(std::move(*socket));
    }
    for (int call = 0; call < 20; ++call)
        EXPECT_TRUE(call_draining(line("zerel_get_status")).starts_with(R"({"ok":true)")) << call;
    // The oldest half lines were turned away with a reason, not closed without a word.
    (void)half_lines.front().set_timeouts(60000ms, 60000ms);
    Result<std::string> oldest = read_line(half_lines.front(), 4096);
    ASSERT_TRUE(oldest.ok());
    EXPECT_EQ(*oldest, error_reply(kEditorBusy));
}

TEST_F(EndpointTest, TimedOutCallsFillTheQueueAndAreNeverExecuted) {
    app->mcp_session.reset();
    start(50ms);
    // Thirty-two calls that time out stay queued; the next is refused, not queued (a queued
    // call would time out instead). A round starts once the last one's eight request threads
    // closed their connections: a ninth call before that is told the editor is busy.
    std::vector<std::future<std::string>> calls;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i)
            calls.push_back(std::async(std::launch::async, [&] {
                return tcp_exchange(
                    session->port, line("zerel_object_create", R"({"object":{"kind":"cube"}})"), false, true);
            }));
        for (size_t i = calls.size() - 8; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].get(), error_reply(kRequestTimedOut));
    }
    EXPECT_EQ(tcp_exchange(session->port, line("zerel_get_status")),
              error_reply("Editor command queue is busy or closed"));
    size_t console = app->console_log.size();
    for (int pass = 0; pass < 4; ++pass) process_remote_requests(*app);
    EXPECT_EQ(app->console_log.size(), console);  // answered "expired", none executed
}

TEST_F(EndpointTest, StoppingAnswersAWaitingRequestPromptly) {
    // Promptly: long before the request's deadline, however slow the machine.
    app->mcp_session.reset();
    start(3'600'000ms);
    auto reply =
        std::async(std::launch::async, [&] { return tcp_exchange(session->port, line("zerel_get_status")); });
    // Queuing the request asks for a frame.
    for (int i = 0; i < 60'000 && host.ui->repaints.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(host.ui->repaints.load(), 0);
    auto began = std::chrono::steady_clock::now();
    app->mcp_session.reset();
    std::string answer = reply.get();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 600s);
    EXPECT_TRUE(answer == error_reply("Editor closed before responding") ||
                answer == error_reply(kRequestTimedOut))
        << answer;
}

TEST_F(EndpointTest, DrainTakesEightRequestsPerPassAndAnswersExpiredOnes) {
    auto [sender, receiver] = make_bounded_channel<RemoteRequest>(kRemoteQueueCapacity);
    std::vector<Receiver<ToolReply>> replies;
    auto queue = [&](std::string tool, std::chrono::steady_clock::time_point deadline) {
        auto [reply_sender, reply_receiver] = make_bounded_channel<ToolReply>(1);
        replies.push_back(std::move(reply_receiver));
        ASSERT_EQ(sender.try_send(RemoteRequest{std::move(reply_sender), std::move(tool), deadline, JsonMap(),
                                                std::make_shared<std::atomic<bool>>(false)}),
                  SendStatus::Sent);
    };
    // The drain's clock stands still unless a case moves it, so a slow machine
    // cannot run into the pass's time limit.
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    auto later = start + 30s;
    for (int i = 0; i < 9; ++i) queue("zerel_get_status", later);
    RemoteQueueSource source = [&] { return &receiver; };
    auto clock = [&] { return now; };
    drain_remote_requests(*app, source, clock);
    size_t answered = 0;
    for (auto& reply : replies) answered += reply.try_receive().ok();
    EXPECT_EQ(answered, 8u);
    drain_remote_requests(*app, source, clock);
    EXPECT_TRUE(replies[8].try_receive().ok());

    // A pass ends once its time is spent, whatever is still waiting.
    replies.clear();
    for (int i = 0; i < 3; ++i) queue("zerel_get_status", later);
    auto slow_clock = [&] { return now += 2ms; };
    drain_remote_requests(*app, source, slow_clock);
    answered = 0;
    for (auto& reply : replies) answered += reply.try_receive().ok();
    EXPECT_EQ(answered, 1u);  // the second take would start 4 ms into the pass
    drain_remote_requests(*app, source, clock);
    EXPECT_TRUE(replies[1].try_receive().ok());
    EXPECT_TRUE(replies[2].try_receive().ok());

    replies.clear();
    queue("zerel_object_create", now - 1ms);
    queue("zerel_window_show", later);  // desktop-only: no tool
    queue("Zerel_ui_input", later);
    size_t console = app->console_log.size();
    drain_remote_requests(*app, source, clock);
    auto text = [](Received<ToolReply> reply) { return std::get<std::string>(*reply); };
    EXPECT_EQ(text(replies[0].try_receive()), "Request expired before execution");
    EXPECT_EQ(text(replies[1].try_receive()), "Unknown editor tool");
    EXPECT_EQ(text(replies[2].try_receive()), "Unknown editor tool");
    std::vector<std::string> messages = console_messages(*app);
    ASSERT_EQ(messages.size(), console + 2);
    EXPECT_EQ(messages[console], "MCP zerel_window_show: failed: Unknown editor tool");
    EXPECT_EQ(messages[console + 1], "MCP Zerel_ui_input: failed: Unknown editor tool");
}

// A stall of the UI thread (here: nobody drains) long enough for every queued call to expire and the
// queue to fill: the first pass afterwards answers all the expired calls, and the first fresh call is
// served in the pass after it arrives.
TEST_F(EndpointTest, AfterAStallThatFilledTheQueueTheNextCallIsServedAtOnce) {
    app->mcp_session.reset();
    // Short, so the stall's calls expire soon; long enough that the fresh call, drained at once after
    // it is queued, is served within it however busy the machine.
    start(2000ms);
    std::vector<std::future<std::string>> stalled;
    std::string refused;
    for (int batch = 0; refused.empty() && batch < 10; ++batch) {
        // The eight request threads each queue one call and give up at its deadline. On a loaded
        // machine a thread of the batch before may not have ended yet: its place is refused unrun.
        std::vector<std::future<std::string>> calls;
        for (size_t i = 0; i < kMaxRequestThreads; ++i)
            calls.push_back(std::async(std::launch::async, [&] {
                return tcp_exchange(session->port, line("zerel_get_status"), false, true);
            }));
        for (auto& call : calls) {
            std::string reply = call.get();
            if (reply == error_reply("Editor command queue is busy or closed")) {
                refused = reply;
            } else if (reply != error_reply(kEditorBusy)) {
                EXPECT_EQ(reply, error_reply(kRequestTimedOut));
            }
        }
    }
    ASSERT_FALSE(refused.empty()) << "the queue never filled";

    process_remote_requests(*app);  // the stall ends
    const int repaints = host.ui->repaints.load();
    auto fresh =
        std::async(std::launch::async, [&] { return tcp_exchange(session->port, line("zerel_get_status")); });
    ASSERT_TRUE(
        eventually([&] { return host.ui->repaints.load() != repaints; }, "the fresh call to be queued"));
    process_remote_requests(*app);
    ASSERT_EQ(fresh.wait_for(kHangLimit), std::future_status::ready)
        << "not served in the pass after it arrived";
    EXPECT_NE(fresh.get().find(R"("ok":true)"), std::string::npos);
}

// A call the arguments' check refuses on its request thread is answered at once, and the UI thread
// still records it as it records the calls it runs: a state-changing one leaves its Console line with
// the reason and the last activity; a query leaves neither.
TEST_F(EndpointTest, CallsRefusedBeforeTheQueueAreRecordedToo) {
    const size_t console = app->console_log.size();
    EXPECT_EQ(
        tcp_exchange(session->port, line("zerel_object_update", R"({"id":1,"patch":{},"colour":"red"})")),
        error_reply("Unknown field arguments.colour"));
    EXPECT_EQ(tcp_exchange(session->port, line("zerel_get_status", R"({"x":1})")),
              error_reply("Unknown field arguments.x"));
    process_remote_requests(*app, [] { return std::chrono::steady_clock::now(); });
    const std::vector<std::string> messages = console_messages(*app);
    ASSERT_EQ(messages.size(), console + 1);
    EXPECT_EQ(messages.back(), "MCP zerel_object_update: failed: Unknown field arguments.colour");
    EXPECT_FALSE(app->console_log.back().is_error);
    ASSERT_TRUE(app->last_activity);
    EXPECT_EQ(app->last_activity->text, "Agent: zerel_object_update failed (rev 0)");
}

TEST_F(EndpointTest, ChangesLeaveAConsoleLineAndTheLastActivity) {
    auto run = [this](std::string tool, std::string_view arguments) { return drain_one(tool, arguments); };
    size_t console = app->console_log.size();
    EXPECT_TRUE(std::holds_alternative<JsonValue>(*run("zerel_get_status", "{}")));
    EXPECT_EQ(app->console_log.size(), console);  // read-only: no line, no activity
    EXPECT_FALSE(app->last_activity);
    EXPECT_TRUE(
        std::holds_alternative<JsonValue>(*run("zerel_object_create", R"({"object":{"primitive":"Cube"}})")));
    EXPECT_EQ(console_messages(*app).back(), "MCP zerel_object_create: completed");
    EXPECT_FALSE(app->console_log.back().is_error);
    ASSERT_TRUE(app->last_activity);
    EXPECT_EQ(app->last_activity->text, "Agent: zerel_object_create (rev 1)");
    EXPECT_EQ(app->last_activity->kind, ToastKind::Success);
    const uint8_t tab = app->bottom_tab;
    EXPECT_TRUE(
        std::holds_alternative<std::string>(*run("zerel_object_update", R"({"id":999999,"patch":{}})")));
    EXPECT_EQ(console_messages(*app).back(), "MCP zerel_object_update: failed: Entity 999999 not found");
    EXPECT_FALSE(app->console_log.back().is_error);
    EXPECT_EQ(app->bottom_tab, tab);  // an agent's failure leaves the user's tab alone
    EXPECT_EQ(app->last_activity->text, "Agent: zerel_object_update failed (rev 1)");
    EXPECT_EQ(app->last_activity->kind, ToastKind::Information);
}

// A user's pick in the project panel gives Delete to the asset; an agent's command that changes the
// selection gives it back to the entities, one that leaves the same ids in the same order does not.
TEST_F(EndpointTest, AgentSelectionTakesDeleteBackFromTheAsset) {
    auto run = [this](std::string tool, std::string_view arguments) { return drain_one(tool, arguments); };
    std::vector<uint32_t> both;
    for (int i = 0; i < 2; ++i) {
        Received<ToolReply> created = run("zerel_object_create", R"({"object":{"primitive":"Cube"}})");
        ASSERT_TRUE(std::holds_alternative<JsonValue>(*created));
        const JsonValue& result = std::get<JsonValue>(*created).as_object().find("results")->as_array().at(0);
        both.push_back(static_cast<uint32_t>(result.as_object().find("id")->as_unsigned()));
    }
    const std::string ids = fmt::format(R"({{"ids":[{},{}]}})", both[0], both[1]);
    const std::string reversed = fmt::format(R"({{"ids":[{},{}]}})", both[1], both[0]);
    const struct {
        std::string tool, arguments;
        bool asset_keeps_delete;
    } cases[] = {
        {"zerel_get_status", "{}", true},
        {"zerel_selection_set", ids, true},
        {"zerel_selection_set", reversed, false},
        {"zerel_selection_set", R"({"ids":[]})", false},
    };
    for (const auto& c : cases) {
        app->selection = both;
        app->project_tree.asset_selection_active = true;
        (void)run(c.tool, c.arguments);
        EXPECT_EQ(app->project_tree.asset_selection_active, c.asset_keeps_delete)
            << c.tool << " " << c.arguments;
    }
}

// During play the drain first takes the game's newest publication into the edit scene, so a call in
// the same pass reads the game's state: a body of the current run moves; one past the scene's end or
// naming another object is skipped; a publication of an earlier run changes nothing.
TEST_F(EndpointTest, CallsDuringPlayReadTheGamesNewestState) {
    Received<ToolReply> created = drain_one("zerel_object_create", R"({"object":{"primitive":"Cube"}})");
    ASSERT_TRUE(std::holds_alternative<JsonValue>(*created));
    const uint32_t id = static_cast<uint32_t>(std::get<JsonValue>(*created)
                                                  .as_object()
                                                  .find("results")
                                                  ->as_array()
                                                  .at(0)
                                                  .as_object()
                                                  .find("id")
                                                  ->as_unsigned());
    app->start_play();
    const uint64_t run = app->play_epoch;
    const uint64_t cube = app->scene.objects.size() - 1;
    const uint64_t past_end = cube + 1;
    ASSERT_EQ(app->scene.objects[cube].id, id);
    auto at = [id](uint64_t index, Vec3 position, uint32_t other = 0) {
        return EntityUpdate{.index = index, .id = other ? other : id, .transform = {position, {}, {1, 1, 1}}};
    };
    const struct {
        uint64_t session;
        std::vector<EntityUpdate> bodies;
        double time;
        std::vector<double> position;  // what object.get answers in the same pass
    } cases[] = {
        {run, {at(cube, {1, 2, 3}), at(past_end, {9, 9, 9}), at(cube, {7, 7, 7}, id + 1)}, 0.5, {1, 2, 3}},
        {run - 1, {at(cube, {4, 4, 4})}, 0.75, {1, 2, 3}},
        {run, {at(cube, {5, 6, 7})}, 1.0, {5, 6, 7}},
    };
    for (const auto& c : cases) {
        auto frame = std::make_shared<PlayFrame>();
        frame->session = c.session;
        frame->playing = true;
        frame->time = c.time;
        frame->entities = std::make_shared<const std::vector<EntityUpdate>>(c.bodies);
        {
            std::lock_guard lock(host.worker->mutex);
            host.worker->play_frame = std::move(frame);
        }
        Received<ToolReply> got = drain_one("zerel_object_get", fmt::format(R"({{"id":{}}})", id));
        ASSERT_TRUE(std::holds_alternative<JsonValue>(*got)) << std::get<std::string>(*got);
        const JsonArray& position = std::get<JsonValue>(*got)
                                        .as_object()
                                        .find("object")
                                        ->as_object()
                                        .find("transform")
                                        ->as_object()
                                        .find("position")
                                        ->as_array();
        std::vector<double> read;
        for (const JsonValue& value : position) read.push_back(value.as_float());
        EXPECT_EQ(read, c.position) << "publication of run " << c.session;
    }
    EXPECT_EQ(app->simulation_time, 1.0);
}

TEST(SessionToken, ComparisonNeedsSameLengthAndBytes) {
    EXPECT_TRUE(tokens_equal("abc", "abc"));
    EXPECT_FALSE(tokens_equal("abc", "abd"));
    EXPECT_FALSE(tokens_equal("abc", "abcd"));
    EXPECT_FALSE(tokens_equal("abc", ""));
    Result<std::string> a = generate_session_token(), b = generate_session_token();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace zerel::editor
