// The stdio MCP server: framing, the JSON-RPC envelope and handshake, tool
// results, session discovery, forwarding with its retry classes, resources,
// prompts and profile mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/json/json_writer.h"
#include "core/tests/test_folder.h"
#include "core/thread/named_thread.h"
#include "editor/mcp/forwarding.h"
#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"
#include "editor/mcp/profile_mode.h"
#include "editor/mcp/session_discovery.h"
#include "editor/mcp/stdio_server.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A bad text is reported as a test failure and then replaced by null, so the caller goes on
// without touching a missing value.
JsonValue parse_json_line(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? std::move(value).value() : JsonValue();
}
std::string compact_json(const JsonValue& value) { return json_to_compact_text(value); }

// The response line for one message, or "" for none.
std::string respond(StdioServer& server, std::string_view message) {
    JsonValue parsed = parse_json_line(message);
    std::optional<RpcOutcome> outcome = handle_mcp_message(server, parsed);
    if (!outcome) return "";
    // Stays null when the message is not an object or has no id. An id of a wrong type is passed
    // on as given, which is why the answer to id 1.5 carries 1.5.
    JsonValue id;
    if (parsed.kind() == JsonValue::Kind::kObject)
        if (const JsonValue* given = parsed.as_object().find("id")) id = *given;
    std::string line = rpc_response_line(id, *outcome);
    // The newline ends a message on the stream, so it is checked here once and then cut off to
    // keep the expected texts plain.
    EXPECT_EQ(line.back(), '\n');
    line.pop_back();
    return line;
}

// Asks for a protocol version the server knows, so the reply repeats it. The id is 1, as in the
// expected answers below.
constexpr char kInitialize[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
constexpr char kInitialized[] = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Both messages are needed: after initialize alone, requests such as tools/list are still refused.
// The replies are not looked at here.
StdioServer ready_server(StdioOptions options) {
    StdioServer server = StdioServer::create(options);
    respond(server, kInitialize);
    respond(server, kInitialized);
    return server;
}

TEST(StdioServer, EnvelopeAndHandshake) {
    // A folder that does not exist keeps editors running on the test machine out of the result.
    fs::path empty_registry = "/nonexistent-zerel-registry";
    StdioServer server = StdioServer::create(StdioOptions{{}, empty_registry, {}, {}});
    struct Case {
        std::string message;
        std::string response;
    };
    // Object keys are written in alphabetical order, so the error comes before the id and this
    // shared start can be completed with any id.
    const std::string not_ready =
        R"({"error":{"code":-32600,"message":"Complete initialize and notifications/initialized first"},)";
    // The cases share one server and their order matters. An early initialized notification is
    // ignored, and tools/list is still refused after it. Ping works before the handshake. A
    // message without an id gets no answer, even for initialize, except that params of a wrong
    // type are reported under a null id. A numeric version, a version with a trailing space and a
    // batch array are all invalid requests.
    const Case before[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", not_ready + R"("id":2,"jsonrpc":"2.0"})"},
        {kInitialized, ""},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})", not_ready + R"("id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Request id must be an integer or string"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Request id must be an integer or string"},"id":1.5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":-4,"method":"ping"})", R"({"id":-4,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":2.0,"id":"a","method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0 ","id":1,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request"},"id":1,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})",
         R"({"error":{"code":-32602,"message":"params must be an object"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"x","params":[]})",
         R"({"error":{"code":-32602,"message":"params must be an object"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"initialize","params":{}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
         R"({"error":{"code":-32602,"message":"initialize requires protocolVersion"},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"x","capabilities":{},"clientInfo":{"name":"t"}}})",
         R"({"error":{"code":-32602,"message":"initialize requires capabilities and clientInfo with name/version"},"id":1,"jsonrpc":"2.0"})"},
    };
    for (const Case& c : before) EXPECT_EQ(respond(server, c.message), c.response) << c.message;

    // This succeeds only because the failed attempts above left the server uninitialized.
    JsonValue initialized = parse_json_line(respond(server, kInitialize));
    const JsonMap& result = initialized.as_object().find("result")->as_object();
    EXPECT_EQ(*result.find("protocolVersion"), JsonValue("2024-11-05"));
    EXPECT_EQ(compact_json(*result.find("serverInfo")), R"({"name":"zerel-editor","version":"0.1.0"})");
    EXPECT_EQ(
        compact_json(*result.find("capabilities")),
        R"({"prompts":{"listChanged":false},"resources":{"listChanged":false,"subscribe":false},"tools":{"listChanged":false}})");
    EXPECT_EQ(respond(server, kInitialize),
              R"({"error":{"code":-32600,"message":"Already initialized"},"id":1,"jsonrpc":"2.0"})");
    // The reply to initialize does not open the server yet; the client's notification does, two
    // lines below.
    EXPECT_EQ(respond(server, R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"),
              not_ready + R"("id":4,"jsonrpc":"2.0"})");
    EXPECT_EQ(respond(server, kInitialized), "");
    // Method names are compared with case, so Ping is unknown although ping exists.
    EXPECT_EQ(respond(server, R"({"jsonrpc":"2.0","id":5,"method":"Ping"})"),
              R"({"error":{"code":-32601,"message":"Unknown method: Ping"},"id":5,"jsonrpc":"2.0"})");

    // An unknown protocol version is not an error: the server offers one it supports, and the
    // client decides whether to go on.
    StdioServer other = StdioServer::create(StdioOptions{});
    std::string unknown_version = respond(
        other,
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    EXPECT_NE(unknown_version.find(R"("protocolVersion":"2025-11-25")"), std::string::npos);
}

TEST(StdioServer, ToolListHasTheSessionToolsFirstThenEveryEditorTool) {
    StdioServer server = ready_server(StdioOptions{{}, fs::path("/nonexistent-zerel-registry"), {}, {}});
    JsonValue list = parse_json_line(respond(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    const JsonArray& tools = list.as_object().find("result")->as_object().find("tools")->as_array();
    // The list comes without an editor running, since the registry does not exist. The count
    // includes the two session tools, which leaves 66 editor tools; it has to change with the set
    // of tools.
    ASSERT_EQ(tools.size(), 68u);
    EXPECT_EQ(*tools[0].as_object().find("name"), JsonValue("zerel_list_sessions"));
    EXPECT_EQ(*tools[1].as_object().find("name"), JsonValue("zerel_connect_session"));
}

// Runs the line loop over pipes and returns what it wrote.
std::string run_loop(StdioServer& server, std::string input, Status* status = nullptr) {
    // The loop reads from in[0] and writes to out[1]; the two threads hold the opposite ends.
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    // Feeding needs its own thread: a pipe holds far less than the megabytes some tests send, so a
    // write blocks until the loop has read. Closing the write end afterwards gives the loop its
    // end of input.
    std::thread writer([&] {
        std::string_view rest = input;
        while (!rest.empty()) {
            // A write may take only part of the data, so the rest is sent in further rounds.
            ssize_t n = ::write(in[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
        }
        ::close(in[1]);
    });
    std::string output;
    // Drains the output while the loop runs, so that a long answer cannot block the loop on a full
    // pipe.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<size_t>(n));
    });
    // Runs on the calling thread until the input ends. The write end of the output must be closed
    // next, or the reader would wait for more and its join would hang.
    Status ran = run_stdio_loop(server, in[0], out[1]);
    ::close(out[1]);
    writer.join();
    // The output string belongs to the reader thread until this join; only then may it be
    // returned.
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    if (status) *status = ran;
    return output;
}

TEST(StdioServer, FramingAcceptsTwoMebibyteLinesAndSkipsLongerOnes) {
    StdioServer server = StdioServer::create(StdioOptions{});
    std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    std::string tail = "\"}}\n";
    // The newline is part of tail and counts towards the limit: head, padding and tail together
    // are exactly kStdioLineLimit bytes. The next line is one byte longer.
    std::string exact = head + std::string(kStdioLineLimit - head.size() - tail.size(), 'a') + tail;
    std::string over = head + std::string(kStdioLineLimit + 1 - head.size() - tail.size(), 'a') + tail;
    // Five messages give five answers. The overlong line is skipped up to its newline and reported
    // once. The empty line and "1 2" are invalid JSON. The last message has no newline and is
    // still answered when the input ends.
    std::string input = exact + over + "\n" + "1 2\n" + R"({"jsonrpc":"2.0","id":"z","method":"ping"})";
    Status status;
    std::string output = run_loop(server, input, &status);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(output,
              std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})") + "\n" +
                  R"({"error":{"code":-32600,"message":"Message exceeds 2 MiB"},"id":null,"jsonrpc":"2.0"})" +
                  "\n" + R"({"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"})" +
                  "\n" + R"({"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"})" +
                  "\n" + R"({"id":"z","jsonrpc":"2.0","result":{}})" + "\n");
}

// A line that is not UTF-8 is not JSON: refused with a null id, its bytes neither run nor echoed.
TEST(StdioServer, LinesThatAreNotUtf8AreInvalidJson) {
    // The handshake is done, so the tools/call below would be carried out if its bytes got past
    // the check.
    StdioServer server = ready_server(StdioOptions{});
    const std::string refused =
        R"({"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"})";
    // Three ways of not being UTF-8, each in another place: bytes that do not occur in UTF-8 in
    // the method, an overlong form in the id, and an encoded surrogate deep in the arguments. The
    // plain ping at the end shows that the loop goes on.
    std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\xfeping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"\xc0\xaf\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
        "\"zerel_object_create\",\"arguments\":{\"object\":{\"name\":\"\xed\xa0\x80\"}}}}\n"
        R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    Status status;
    std::string output = run_loop(server, input, &status);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(output, refused + "\n" + refused + "\n" + refused + "\n" +
                          R"({"id":3,"jsonrpc":"2.0","result":{}})" + "\n");
}

TEST(StdioServer, ToolResultsCarryImagesApart) {
    struct Case {
        std::string value;
        bool error;
        std::string result;
    };
    // Structured content has to be an object, so null and 5 are wrapped under "value". A complete
    // image moves out of the text into an item of its own. An image that is a bare string is
    // dropped without such an item. An error result keeps its value whole in the text and has no
    // structured content.
    const Case cases[] = {
        {"null", false,
         R"({"content":[{"text":"{\"value\":null}","type":"text"}],"isError":false,"structuredContent":{"value":null}})"},
        {"5", false,
         R"({"content":[{"text":"{\"value\":5}","type":"text"}],"isError":false,"structuredContent":{"value":5}})"},
        {R"({"image":{"data":"AA","mimeType":"image/png"},"width":640})", false,
         R"({"content":[{"text":"{\"width\":640}","type":"text"},{"data":"AA","mimeType":"image/png","type":"image"}],"isError":false,"structuredContent":{"width":640}})"},
        {R"({"image":{"data":"AA"},"width":640})", true,
         R"({"content":[{"text":"{\"image\":{\"data\":\"AA\"},\"width\":640}","type":"text"}],"isError":true})"},
        {R"({"image":"AA","width":1})", false,
         R"({"content":[{"text":"{\"width\":1}","type":"text"}],"isError":false,"structuredContent":{"width":1}})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compact_json(tool_call_result(parse_json_line(c.value), c.error)), c.result) << c.value;
}

// A registry folder with session files, some of them live.
class DiscoveryTest : public ::testing::Test {
protected:
    // A well-formed token is 64 lower-case hexadecimal digits; the discovery test below shows a
    // shorter one and one with a capital being refused.
    std::string token(char digit = 'a') { return std::string(64, digit); }
    void write_session(std::string name, std::string text) { write_text(folder.path() / name, text); }
    // A live listener; connecting to it succeeds.
    uint16_t live_port() {
        Result<LoopbackListener> listener = listen_loopback();
        EXPECT_TRUE(listener.ok());
        uint16_t port = listener->port;
        // Keeping the socket keeps the port open for the rest of the test. Nobody accepts, but the
        // system completes connections to a listening socket by itself, and that is enough for a
        // probe.
        listeners.push_back(std::move(listener->socket));
        return port;
    }
    // The descriptor function takes the port before the pid, the other way round from this helper.
    // Both are integers, so a swap would compile without an error.
    std::string descriptor(uint32_t pid, uint16_t port, std::string extra = "") {
        return session_descriptor_text(false, port, pid, "/p", token()).insert(1, extra);
    }
    TempDir folder = test_folder();
    std::vector<Socket> listeners;
};

TEST_F(DiscoveryTest, OnlyWellFormedLiveSessionsOfThisUserAreListedByPid) {
    uint16_t port = live_port();
    // Opening and closing a listener yields a port number on which nothing listens, as after a
    // crash.
    Result<LoopbackListener> closed = listen_loopback();
    uint16_t dead_port = closed->port;
    closed->socket.close();
    write_session("zerel-mcp-900-aaaaaa.json", descriptor(900, port));
    // A headless value of the wrong type and a missing project do not disqualify a session; they
    // are read as false and null below.
    write_session("zerel-mcp-120-bbbbbb.json", R"({"headless":"yes","host":"127.0.0.1","pid":120,"port":)" +
                                                   std::to_string(port) + R"(,"schema_version":1,"token":")" +
                                                   token() + "\"}");
    write_session("zerel-mcp-5-crashd.json", descriptor(5, dead_port));
    // This file and the next four hold or point to descriptors with a live port, or are a folder,
    // so that the name, size or kind of the entry alone must rule them out: no pid, no suffix, too
    // long, a directory, a symbolic link.
    write_session("zerel-mcp-.json", descriptor(6, port));
    write_session("zerel-mcp-77.json", descriptor(7, port));
    write_session("zerel-mcp-8-big000.json", descriptor(8, port) + std::string(65537, ' '));
    fs::create_directories(folder.path() / "zerel-mcp-9-folder.json");
    fs::create_symlink(folder.path() / "zerel-mcp-900-aaaaaa.json",
                       folder.path() / "zerel-mcp-10-linked.json");
    // Each text has one fault and is otherwise complete, apart from the half-written one. P, "T"
    // and "U" are replaced below by the live port, a good token and a token with a capital letter,
    // so a refusal cannot come from a dead port.
    const std::pair<std::string, std::string> bad[] = {
        {"schema2", R"({"host":"127.0.0.1","pid":11,"port":P,"schema_version":2,"token":"T"})"},
        {"schemaf", R"({"host":"127.0.0.1","pid":12,"port":P,"schema_version":1.0,"token":"T"})"},
        {"hostnm", R"({"host":"localhost","pid":13,"port":P,"schema_version":1,"token":"T"})"},
        {"port00", R"({"host":"127.0.0.1","pid":14,"port":0,"schema_version":1,"token":"T"})"},
        {"pid000", R"({"host":"127.0.0.1","pid":0,"port":P,"schema_version":1,"token":"T"})"},
        {"short0", R"({"host":"127.0.0.1","pid":15,"port":P,"schema_version":1,"token":"abc"})"},
        {"upper0", R"({"host":"127.0.0.1","pid":16,"port":P,"schema_version":1,"token":"U"})"},
        {"halfwr", R"({"host":"127.0.0.1","pid":17,)"},
    };
    // The pair is copied, so the text can be edited although the table is const.
    for (auto [suffix, text] : bad) {
        // Ends because the digits put in contain no P; the two loops below end for the same
        // reason, as the tokens put in match neither pattern.
        for (size_t at; (at = text.find('P')) != std::string::npos;)
            text.replace(at, 1, std::to_string(port));
        for (size_t at; (at = text.find("\"T\"")) != std::string::npos;)
            text.replace(at, 3, "\"" + token() + "\"");
        for (size_t at; (at = text.find("\"U\"")) != std::string::npos;)
            text.replace(at, 3, "\"" + std::string(63, 'a') + "A\"");
        write_session("zerel-mcp-1-" + suffix + ".json", text);
    }
    std::vector<LiveSession> sessions = discover_sessions(folder.path());
    // Only pids 120 and 900 remain, in that order although 900 was written first.
    ASSERT_EQ(sessions.size(), 2u);
    // The listing names the session but leaves out its token, which would otherwise reach the
    // client.
    EXPECT_EQ(compact_json(session_json(sessions[0])),
              R"({"headless":false,"host":"127.0.0.1","pid":120,"port":)" + std::to_string(port) +
                  R"(,"project":null})");
    EXPECT_EQ(sessions[1].pid, 900u);
    EXPECT_TRUE(fs::exists(folder.path() / "zerel-mcp-5-crashd.json"));  // stale files stay
    // A missing folder means no sessions and is not an error.
    EXPECT_TRUE(discover_sessions(folder.path() / "missing").empty());
}

TEST_F(DiscoveryTest, SessionToolsAndTargetChoice) {
    ForwardMode server;
    server.registry = folder.path();
    // Protocol errors are marked with "rpc "; a tool result is reduced to its text item. That text
    // is printed as a JSON string, so the quotes inside it appear escaped in the expected values.
    auto text_of = [](const RpcOutcome& outcome) {
        if (const auto* error = std::get_if<RpcError>(&outcome)) return "rpc " + error->message;
        return compact_json(
            *std::get<JsonValue>(outcome).as_object().find("content")->as_array()[0].as_object().find(
                "text"));
    };
    EXPECT_EQ(text_of(list_sessions_call(server, JsonMap())), R"("{\"selected_pid\":null,\"sessions\":[]}")");
    // Wrong arguments are a protocol error, whereas an unavailable session further down is an
    // ordinary tool result with an error in its text.
    EXPECT_EQ(text_of(list_sessions_call(server, parse_json_line(R"({"a":1})").as_object())),
              "rpc This tool takes no arguments");
    // Only the first 30 characters, the sentence up to its full stop, are compared.
    EXPECT_EQ(choose_target_session(server).error().one_line().substr(0, 30),
              "No matching live ZEREL editor.");

    // Both ports are live, so with two session files only the client's choice can settle the
    // target.
    uint16_t first = live_port(), second = live_port();
    write_session("zerel-mcp-300-aaaaaa.json", descriptor(300, first));
    ASSERT_TRUE(choose_target_session(server).ok());
    EXPECT_FALSE(server.selected_pid);  // one editor: chosen, not remembered
    write_session("zerel-mcp-400-aaaaaa.json", descriptor(400, second));
    EXPECT_EQ(
        choose_target_session(server).error().one_line(),
        "Multiple ZEREL editors are running; use zerel_list_sessions then zerel_connect_session with the "
        "intended pid.");
    // A pid as text, zero, negative or fractional, an extra key and a missing pid all get the same
    // message, and none of them reaches the lookup.
    for (std::string bad : {R"({"pid":"300"})", R"({"pid":0})", R"({"pid":-1})", R"({"pid":1.5})",
                            R"({"pid":300,"x":1})", "{}"})
        EXPECT_EQ(text_of(connect_session_call(server, parse_json_line(bad).as_object())),
                  "rpc pid must be a positive integer");
    EXPECT_EQ(text_of(connect_session_call(server, parse_json_line(R"({"pid":999})").as_object())),
              R"("{\"error\":\"Requested ZEREL session is unavailable\"}")");
    EXPECT_NE(text_of(connect_session_call(server, parse_json_line(R"({"pid":400})").as_object()))
                  .find("connected"),
              std::string::npos);
    // Connecting stores the pid, so the same call that failed with two editors now picks pid 400.
    EXPECT_EQ(choose_target_session(server)->port, second);
    EXPECT_NE(text_of(list_sessions_call(server, JsonMap())).find(R"(selected_pid\":400)"),
              std::string::npos);
}

// An editor that restarts its endpoint publishes the new session before the old one goes: a call in
// between waits for the old one to go instead of seeing two editors.
TEST_F(DiscoveryTest, OneEditorRestartingItsEndpointIsOneTarget) {
    ForwardMode server;
    server.registry = folder.path();
    // Both endpoints answer, so the shared pid is all that shows they belong to one editor.
    uint16_t old_port = live_port(), new_port = live_port();
    write_session("zerel-mcp-300-aaaaaa.json", descriptor(300, old_port));
    write_session("zerel-mcp-300-bbbbbb.json", descriptor(300, new_port));
    // The old file goes while the choice is already under way. A choice that looked only once
    // would see two sessions for the whole of that time.
    std::thread old_goes([&] {
        std::this_thread::sleep_for(200ms);
        fs::remove(folder.path() / "zerel-mcp-300-aaaaaa.json");
    });
    Result<LiveSession> chosen = choose_target_session(server);
    // Must come before the ASSERT, which returns from the test on failure: destroying a thread
    // that has not been joined ends the whole program.
    old_goes.join();
    ASSERT_TRUE(chosen.ok()) << chosen.error().one_line();
    EXPECT_EQ(chosen->port, new_port);
    // Waiting out a restart settles this call only; it does not select the editor for later ones.
    EXPECT_FALSE(server.selected_pid);
}

TEST_F(DiscoveryTest, CappedReaderAcceptsTheCapAndRefusesOneByteMore) {
    // The two braces and 65,534 spaces make exactly 65,536 bytes. Trailing spaces are valid JSON,
    // so the size alone decides between the two files.
    std::string exact = "{}" + std::string(65536 - 2, ' ');
    write_text(folder.path() / "a.json", exact);
    write_text(folder.path() / "b.json", exact + " ");
    EXPECT_TRUE(read_json_file_capped(folder.path() / "a.json", kSessionFileCap).ok());
    EXPECT_EQ(read_json_file_capped(folder.path() / "b.json", kSessionFileCap).error().one_line(),
              "File exceeds 64 KiB");
}

// An editor stand-in: answers each call with the next scripted reply (""
// closes without one); discovery's probes (empty connections) pass by. It
// records every line read, the probes' empty ones included.
class FakeEditor {
public:
    explicit FakeEditor(std::vector<std::string> replies, std::function<void(size_t)> after_reply = {})
        : replies_(std::move(replies)), after_reply_(std::move(after_reply)) {
        // The listener is open before the constructor returns, so a test can publish the port at
        // once without waiting for the thread.
        LoopbackListener listener = *listen_loopback();
        port = listener.port;
        socket_ = std::move(listener.socket);
        thread_ = *NamedThread::spawn("fake-editor", [this] {
            // Counts answered calls only. Probes do not advance it, so the script stays in step
            // with the calls however often discovery connects.
            size_t calls = 0;
            while (!stop_) {
                Result<Socket> connection = accept_connection(socket_, nullptr);
                // The flag is read again because the connection that ends the wait may be the one
                // made by the destructor.
                if (!connection.ok() || stop_) return;
                Result<std::string> line = read_line(*connection, 1 << 22);
                // A probe closes without sending anything; whether that reads as an error or as an
                // empty line, it is recorded as "".
                std::string text = line.ok() ? *line : "";
                {
                    std::lock_guard lock(mutex_);
                    // Recorded before the reply goes out, so a test that has its answer can count
                    // on finding the line. The lock is released before the slower socket work.
                    lines_.push_back(text);
                }
                // Probes, and calls beyond the end of the script, get no reply. The client sees
                // the connection close.
                if (text.empty() || calls >= replies_.size()) continue;
                if (!replies_[calls].empty()) (void)connection->write_all(replies_[calls]);
                // Closed before the hook runs, so the client has its whole reply while the hook
                // changes the registry.
                connection->close();
                if (after_reply_) after_reply_(calls);
                ++calls;
            }
        });
    }
    ~FakeEditor() {
        // The flag has to be set before the connection is made. The thread may be blocked in
        // accept, and the connection only wakes it to read the flag; without it the join would
        // hang.
        stop_ = true;
        (void)connect_loopback(port, 100ms);
        thread_.join();
    }
    // Returns a copy made under the lock, since the thread may be adding lines at the same time.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines of calls, without the probes.
    std::vector<std::string> calls() {
        std::vector<std::string> found;
        // The strings are moved out of the copy that lines() returned, so the record itself stays
        // whole.
        for (std::string& line : lines())
            if (!line.empty()) found.push_back(std::move(line));
        return found;
    }
    // Set before the thread starts and not changed afterwards, so tests read it without the lock.
    uint16_t port = 0;

private:
    std::vector<std::string> replies_;
    std::function<void(size_t)> after_reply_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    Socket socket_;
    NamedThread thread_;
};

TEST_F(DiscoveryTest, ForwardingRetriesByFailureClass) {
    // Options without a profile path create a forwarding server; std::get would throw for any
    // other mode.
    ForwardMode server =
        std::get<ForwardMode>(StdioServer::create(StdioOptions{{}, folder.path(), {}, {}}).mode);
    server.retry_budget = 60000ms;  // only a hang runs it out: a busy machine may be slow to retry
    // Starts a new editor for each script and writes its port over the same session file, so there
    // is one target at a time. Returns the outcome with the number of calls that arrived, which
    // shows whether a retry took place.
    auto run = [&](std::vector<std::string> replies, std::string_view tool) {
        FakeEditor editor(std::move(replies));
        write_session("zerel-mcp-50-aaaaaa.json", descriptor(50, editor.port));
        Result<JsonValue> value = forward_tool_call(server, tool, JsonMap());
        return std::pair(value.ok() ? compact_json(*value) : "error " + value.error().one_line(),
                         editor.calls().size());
    };
    // This reply says the command was not taken, so sending it again cannot carry it out twice.
    // That is why even a change is retried after it.
    const std::string busy = R"({"error":"Editor command queue is busy or closed","ok":false})"
                             "\n";
    const std::string timed_out =
        R"({"error":"Editor request timed out or the editor closed; inspect current state before retrying a mutation","ok":false})"
        "\n";
    auto [value, calls] = run({R"({"ok":true,"value":{"a":1}})"
                               "\n"},
                              "zerel_get_status");
    EXPECT_EQ(value, R"({"a":1})");
    EXPECT_EQ(calls, 1u);
    // The create command is sent twice. The second reply is ok without a value, which is passed on
    // as null.
    std::tie(value, calls) = run({busy, R"({"ok":true})"
                                        "\n"},
                                 "zerel_object_create");
    EXPECT_EQ(value, "null");
    EXPECT_EQ(calls, 2u);
    // The connection closed without a reply, so the object may or may not have been created. A
    // change is therefore not sent again, and the second scripted reply stays unused.
    std::tie(value, calls) = run({"", R"({"ok":true,"value":2})"
                                      "\n"},
                                 "zerel_object_create");
    EXPECT_EQ(value, "error Editor closed the connection without responding");
    EXPECT_EQ(calls, 1u);
    // The same failure on a command that only reads is harmless to repeat, so the second reply
    // arrives.
    std::tie(value, calls) = run({"", R"({"ok":true,"value":2})"
                                      "\n"},
                                 "zerel_get_status");
    EXPECT_EQ(value, "2");
    EXPECT_EQ(calls, 2u);
    // A timeout reported by the editor is final even for a reading command: one call, and the busy
    // reply is not reached.
    std::tie(value, calls) = run({timed_out, busy}, "zerel_get_status");
    EXPECT_TRUE(value.starts_with("error Editor request timed out")) << value;
    EXPECT_EQ(calls, 1u);
    // The reply is valid JSON but not an object, so it cannot be taken as an answer.
    std::tie(value, calls) = run({"[1]\n"}, "zerel_get_status");
    EXPECT_EQ(value, "error Invalid editor response");
    // A failure without a message gets a general one, so the caller has some text to show.
    std::tie(value, calls) = run({R"({"ok":false})"
                                  "\n"},
                                 "zerel_get_status");
    EXPECT_EQ(value, "error Editor command failed");
}

TEST_F(DiscoveryTest, RetriedChangeStaysWithTheEditorOfItsFirstAttempt) {
    ForwardMode server =
        std::get<ForwardMode>(StdioServer::create(StdioOptions{{}, folder.path(), {}, {}}).mode);
    // The change is retried until the budget runs out; however few retries fit, none reaches the other.
    server.retry_budget = 1000ms;
    const std::string busy = R"({"error":"Editor command queue is busy or closed","ok":false})"
                             "\n";
    // Declared before the first editor because the hook, which runs on that editor's thread, reads
    // its port. Locals are destroyed in reverse order, so that thread has ended before this object
    // goes.
    FakeEditor other({R"({"ok":true,"value":"other editor"})"
                      "\n"});
    // The first editor answers busy, then goes away while another one appears.
    FakeEditor first({busy}, [&](size_t) {
        fs::remove(folder.path() / "zerel-mcp-70-aaaaaa.json");
        write_session("zerel-mcp-71-aaaaaa.json", descriptor(71, other.port));
    });
    // Written last, once both editors listen; the hook cannot run before a call has found this
    // file.
    write_session("zerel-mcp-70-aaaaaa.json", descriptor(70, first.port));
    Result<JsonValue> change = forward_tool_call(server, "zerel_object_create", JsonMap());
    EXPECT_FALSE(change.ok());
    // Empty connections are not counted here: discovery may probe the other editor, but the change
    // itself must not be sent to it.
    EXPECT_TRUE(other.calls().empty());
    // A read-only call may go to whichever editor is there now.
    Result<JsonValue> read = forward_tool_call(server, "zerel_get_status", JsonMap());
    // The other editor has one scripted reply, which is still there only because the change did
    // not use it up.
    ASSERT_TRUE(read.ok()) << read.error().one_line();
    EXPECT_EQ(compact_json(*read), R"("other editor")");
}

// A reading of the registry is kept while its session files stay as they were.
TEST_F(DiscoveryTest, RegistryReadingHoldsUntilASessionFileChanges) {
    // Taken by reference in the table below, so the cases that rewrite, remove or change the mode
    // of the file act on the one written at the start of each round.
    const fs::path file = folder.path() / "zerel-mcp-300-aaaaaa.json";
    // Each case names a change, makes it, and says whether an earlier reading may still be used
    // afterwards.
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool holds;
    };
    // Only changes to session files count, so an unrelated file leaves the reading valid. The
    // rewrite puts port 2 in place of port 1, which leaves the length as it was, so comparing
    // sizes would miss it. The ports need no listener, because reading the registry does not
    // connect.
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"another kind of file comes", [&] { write_text(folder.path() / "notes.txt", "x"); }, true},
        {"a session file comes", [&] { write_session("zerel-mcp-301-aaaaaa.json", descriptor(301, 1)); },
         false},
        {"a session file is rewritten in place", [&] { std::ofstream(file) << descriptor(300, 2); }, false},
        {"a session file goes", [&] { fs::remove(file); }, false},
        {"a session file's mode changes",
         [&] { fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace); }, false},
    };
    for (const Case& c : cases) {
        // Empties the folder so that no case sees what the one before it left behind.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
            fs::remove(entry.path());
        write_session("zerel-mcp-300-aaaaaa.json", descriptor(300, 1));
        // Changes within the clock tick of a reading may share its stamps: such a reading is not kept.
        RegistryReading reading = read_registry(folder.path());
        // Reads again until enough time has passed since the last change. The limit turns a
        // reading that does not settle into a failed test after 100 seconds or more, in place of
        // an endless loop.
        for (int attempt = 0; attempt < 100'000 && !reading.settled; ++attempt) {
            std::this_thread::sleep_for(1ms);
            reading = read_registry(folder.path());
        }
        // The change may only be made to a settled reading; with another one the comparison below
        // would not show what the change did.
        ASSERT_TRUE(reading.settled) << c.change;
        ASSERT_EQ(reading.sessions.size(), 1u);
        c.apply();
        EXPECT_EQ(reading_holds(reading, folder.path()), c.holds) << c.change;
    }
}

// The only editor a call can go to is not probed: the call's connection shows whether it lives. The
// choice still follows editors that come, and those that end without removing their files.
TEST_F(DiscoveryTest, ForwardedCallsFollowTheRegistryWithoutProbingTheOnlyEditor) {
    ForwardMode server =
        std::get<ForwardMode>(StdioServer::create(StdioOptions{{}, folder.path(), {}, {}}).mode);
    server.retry_budget = 60000ms;  // only a hang runs it out: a busy machine may be slow to retry
    // Errors are cut to 29 characters, enough to tell "Multiple ZEREL editors are ru" from "No
    // matching live ZEREL editor".
    auto outcome = [&] {
        Result<JsonValue> value = forward_tool_call(server, "zerel_get_status", JsonMap());
        return value.ok() ? compact_json(*value) : value.error().one_line().substr(0, 29);
    };
    auto replies = [](std::string text, size_t count) {
        return std::vector<std::string>(count, R"({"ok":true,"value":")" + text + "\"}\n");
    };
    // Held in an optional so that the editor can be ended in the middle of the test. It is built
    // in place because its mutex can be neither copied nor moved.
    std::optional<FakeEditor> first(std::in_place, replies("first", 3));
    std::optional<FakeEditor> second(std::in_place, replies("second", 3));
    write_session("zerel-mcp-300-aaaaaa.json", descriptor(300, first->port));
    EXPECT_EQ(outcome(), R"("first")");
    EXPECT_EQ(outcome(), R"("first")");
    // Uses lines() and not calls(), since only lines() also holds the empty lines that probes
    // leave.
    EXPECT_EQ(first->lines().size(), 2u) << "no probes, only the calls";

    write_session("zerel-mcp-400-aaaaaa.json", descriptor(400, second->port));
    // The new file makes the earlier choice void, and with two live editors and none selected the
    // call is refused.
    EXPECT_EQ(outcome(), "Multiple ZEREL editors are ru");
    first.reset();  // ends and leaves its file behind
    // Two files remain but only one editor answers, so the dead one is left out and the call goes
    // through without a selection.
    EXPECT_EQ(outcome(), R"("second")");
    EXPECT_EQ(outcome(), R"("second")");
    second.reset();
    // Now neither file has an editor behind it. The session files stay where they are, as the last
    // check shows for the first one.
    EXPECT_EQ(outcome(), "No matching live ZEREL editor");
    EXPECT_TRUE(fs::exists(folder.path() / "zerel-mcp-300-aaaaaa.json"));
}

TEST_F(DiscoveryTest, ResourcesAndPrompts) {
    StdioServer server = ready_server(StdioOptions{{}, folder.path(), {}, {}});
    // Sends a request through the same path as the handshake tests; params is given as JSON text
    // and so can be of any type.
    auto call = [&](std::string method, std::string params) {
        return respond(server,
                       R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}");
    };
    EXPECT_NE(call("resources/list", "{}")
                  .find(R"({"mimeType":"application/json","name":"Editor state","uri":"zerel://status"})"),
              std::string::npos);
    EXPECT_EQ(call("resources/templates/list", "{}"),
              R"({"id":1,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})");
    // Addresses are compared exactly: a trailing slash, capitals in the scheme or a missing name
    // each make the resource unknown.
    for (std::string uri : {"zerel://status/", "ZEREL://status", "zerel://"})
        EXPECT_NE(call("resources/read", R"({"uri":")" + uri + "\"}")
                      .find(R"("code":-32002,"message":"Unknown ZEREL resource")"),
                  std::string::npos);
    // A known resource without an editor has its own error code, so a client can tell it from a
    // wrong address.
    EXPECT_NE(call("resources/read", R"({"uri":"zerel://logs"})")
                  .find(R"("code":-32603,"message":"No matching live ZEREL editor.)"),
              std::string::npos);
    EXPECT_NE(call("prompts/get", R"({"name":"review_scene","arguments":{}})").find(R"("role":"user")"),
              std::string::npos);
    // An argument the prompt does not take, null in place of an object and an unknown name share
    // one message.
    for (std::string params : {R"({"name":"review_scene","arguments":{"x":1}})",
                               R"({"name":"review_scene","arguments":null})", R"({"name":"other"})"})
        EXPECT_NE(call("prompts/get", params).find("Unknown prompt or unsupported prompt arguments"),
                  std::string::npos);
    // The name has the usual prefix but is not an offered tool, so it is refused as a protocol
    // error even though no editor is running.
    EXPECT_NE(call("tools/call", R"({"name":"zerel_window_show"})")
                  .find(R"("code":-32602,"message":"Unknown ZEREL tool")"),
              std::string::npos);
    EXPECT_NE(call("tools/call", R"({"name":"zerel_get_status","arguments":[]})")
                  .find("Tool arguments must be an object"),
              std::string::npos);
    // For a tool call, a missing editor is a result marked isError, not a protocol error as it was
    // for the resource above.
    std::string no_editor = call("tools/call", R"({"name":"zerel_get_status"})");
    EXPECT_NE(no_editor.find(R"("isError":true)"), std::string::npos);
    EXPECT_NE(no_editor.find("No matching live ZEREL editor."), std::string::npos);

    // Added only now, since the checks above depend on an empty registry.
    FakeEditor editor({R"({"ok":true,"value":{"logs":[]}})"
                       "\n"});
    write_session("zerel-mcp-60-aaaaaa.json", descriptor(60, editor.port));
    EXPECT_EQ(
        call("resources/read", R"({"uri":"zerel://logs"})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"application/json","text":"{\"logs\":[]}","uri":"zerel://logs"}]}})");
    // Guards the index in the next line, which would be out of range if no call had arrived.
    ASSERT_EQ(editor.calls().size(), 1u);
    // Reading the logs resource is forwarded as the matching tool call. The request carries the
    // token from the session file and is one line ended by a newline.
    EXPECT_EQ(editor.calls()[0], R"({"arguments":{},"name":"zerel_logs_get","token":")" + token() + "\"}\n");
}

// Profile mode over snapshot fixtures written with a fixed clock.
class ProfileModeTest : public ::testing::Test {
protected:
    // The current time in milliseconds as the handler sees it. The age of a snapshot is this minus
    // its capture stamp, so the results do not depend on the real clock.
    static constexpr double kNow = 1'000'000.0;
    // Calls the handler without a server around it. The prefix tells the outcomes apart: "rpc "
    // for a protocol error, "error " for a tool result marked as failed, none for success.
    std::string call(std::string params) {
        RpcOutcome outcome = handle_profile_method(path, "tools/call", parse_json_line(params).as_object(),
                                                   [] { return kNow; });
        if (const auto* error = std::get_if<RpcError>(&outcome)) return "rpc " + error->message;
        const JsonMap& result = std::get<JsonValue>(outcome).as_object();
        return (result.find("isError")->as_bool() ? "error " : "") +
               result.find("content")->as_array()[0].as_object().find("text")->as_string();
    }
    void snapshot(std::string text) { write_text(path, text); }
    TempDir folder = test_folder();
    // Has to stay below folder: members are initialized in the order of declaration, and the path
    // is built from it.
    fs::path path = folder.path() / "profile.json";
};

TEST_F(ProfileModeTest, FreshStaleStoppedAndInvalidSnapshots) {
    // Joins the reported status and the age into one text; a failed answer is returned as it is,
    // since it has neither field.
    auto status_of = [&](std::string text) {
        snapshot(text);
        std::string answer = call(R"({"name":"zerel_get_status","arguments":{}})");
        if (answer.starts_with("error")) return answer;
        JsonValue value = parse_json_line(answer);
        return compact_json(*value.as_object().find("source_status")) + " " +
               compact_json(*value.as_object().find("capture_age_ms"));
    };
    // 1,000,000 - 997,001 = 2999 ms is still fresh, so the status given in the snapshot is passed
    // on. Without one, a running source is "ready". At 3001 ms the same source is "stale".
    EXPECT_EQ(
        status_of(R"({"schema_version":1,"captured_at_unix_ms":997001,"running":true,"status":"running"})"),
        R"("running" 2999)");
    EXPECT_EQ(status_of(R"({"schema_version":1,"captured_at_unix_ms":997001,"running":true})"),
              R"("ready" 2999)");
    EXPECT_EQ(status_of(R"({"schema_version":1,"captured_at_unix_ms":996999,"running":true})"),
              R"("stale" 3001)");
    // A source that is not running is "stopped" even when the capture is recent. The age of 0.6 ms
    // is rounded to 1.
    EXPECT_EQ(status_of(R"({"schema_version":1,"captured_at_unix_ms":999999.4,"running":false})"),
              R"("stopped" 1)");
    // A capture stamp ahead of the clock gives an age of 0, not a negative one.
    EXPECT_EQ(status_of(R"({"schema_version":1,"captured_at_unix_ms":2000000,"running":true})"),
              R"("ready" 0)");
    // The version must be the integer 1; the text "1" and the number 1.0 are both refused. A stamp
    // of zero counts as missing, running must be a real boolean, and a profile that is present
    // must be an object whose frames are an array.
    const std::pair<std::string, std::string> invalid[] = {
        {R"({"schema_version":2,"captured_at_unix_ms":1,"running":true})",
         "Unsupported profiling snapshot schema (expected version 1)"},
        {R"({"schema_version":"1","captured_at_unix_ms":1,"running":true})",
         "Unsupported profiling snapshot schema (expected version 1)"},
        {R"({"schema_version":1.0,"captured_at_unix_ms":1,"running":true})",
         "Unsupported profiling snapshot schema (expected version 1)"},
        {R"({"schema_version":1,"captured_at_unix_ms":0,"running":true})",
         "Snapshot has no valid capture timestamp"},
        {R"({"schema_version":1,"running":true})", "Snapshot has no valid capture timestamp"},
        {R"({"schema_version":1,"captured_at_unix_ms":1,"running":"true"})",
         "Snapshot has no running status"},
        {R"({"schema_version":1,"captured_at_unix_ms":1,"running":true,"profile":[]})",
         "Snapshot has invalid profiling history"},
        {R"({"schema_version":1,"captured_at_unix_ms":1,"running":true,"profile":{"frames":{}}})",
         "Snapshot has invalid profiling history"},
    };
    for (const auto& [text, message] : invalid) {
        snapshot(text);
        EXPECT_EQ(read_profile_snapshot(path).error().one_line(), message) << text;
    }
    std::string exact = R"({"schema_version":1,"captured_at_unix_ms":1,"running":true})";
    // Padded with spaces to exactly the cap, which is accepted; one byte more is refused although
    // the JSON is the same.
    snapshot(exact + std::string(kSnapshotFileCap - exact.size(), ' '));
    EXPECT_TRUE(read_profile_snapshot(path).ok());
    snapshot(exact + std::string(kSnapshotFileCap + 1 - exact.size(), ' '));
    EXPECT_EQ(read_profile_snapshot(path).error().one_line(),
              "Reading profiling snapshot: File exceeds 4096 KiB");
    // A missing snapshot is an ordinary failed result that names the path it looked for, so the
    // user can see which file the server is waiting for.
    fs::remove(path);
    std::string missing = call(R"({"name":"zerel_get_status"})");
    EXPECT_TRUE(missing.starts_with(R"(error {"error":"Reading profiling snapshot: No such file)"))
        << missing;
    EXPECT_NE(missing.find(R"("profile_path":")" + path.string() + "\""), std::string::npos);
}

TEST_F(ProfileModeTest, ProfileToolTrimsFramesAndChecksArguments) {
    std::string frames;
    // Each frame is just its index, so the result shows which ones were kept.
    for (int i = 0; i < 120; ++i) frames += (i ? "," : "") + std::to_string(i);
    snapshot(R"({"schema_version":1,"captured_at_unix_ms":999000,"running":true,"profile":{"frames":[)" +
             frames + R"(],"statistics":{}}})");
    auto profile = [&](std::string arguments) {
        std::string answer = call(R"({"name":"zerel_get_profile","arguments":)" + arguments + "}");
        if (answer.starts_with("rpc")) return answer;
        JsonValue value = parse_json_line(answer);
        return compact_json(*value.as_object().find("profile"));
    };
    // The frames are left out unless asked for, while available_frames reports what the snapshot
    // holds. With a limit of 3, the newest come back in their old order: 117, 118, 119.
    EXPECT_EQ(profile("{}"), R"({"available_frames":120,"frames":[],"statistics":{}})");
    EXPECT_EQ(profile(R"({"frame_limit":3})"),
              R"({"available_frames":120,"frames":[117,118,119],"statistics":{}})");
    // The number is checked before any trimming: 121 and -1 are refused, not moved into range, and
    // 2.5 is not rounded.
    for (std::string bad : {R"({"frame_limit":121})", R"({"frame_limit":-1})", R"({"frame_limit":2.5})"})
        EXPECT_EQ(profile(bad), "rpc frame_limit must be an integer between 0 and 120");
    // The limit is valid here, so the unknown key alone causes the refusal. The status tool takes
    // no arguments, so even frame_limit is unknown to it.
    EXPECT_EQ(profile(R"({"frame_limit":5,"x":1})"), "rpc Unknown tool arguments");
    EXPECT_EQ(call(R"({"name":"zerel_get_status","arguments":{"frame_limit":5}})"),
              "rpc Unknown tool arguments");
    EXPECT_EQ(call(R"({"name":"zerel_object_list"})"), R"(rpc Unknown tool: "zerel_object_list")");
    // The name is printed as JSON, which puts quotes around a text and makes a missing name appear
    // as null.
    EXPECT_EQ(call(R"({})"), "rpc Unknown tool: null");
    EXPECT_EQ(call(R"({"name":"zerel_get_status","arguments":5})"), "rpc Tool arguments must be an object");
    std::string status = call(R"({"name":"zerel_get_status"})");
    // The snapshot does hold a profile, but the status answer leaves it out and so stays short.
    EXPECT_EQ(status.find("\"profile\""), std::string::npos);
    EXPECT_NE(status.find("freshness_note"), std::string::npos);

    // Giving the profile path as the first option puts the server in profile mode: it offers these
    // two tools only and needs no editor.
    StdioServer server = ready_server(StdioOptions{path, {}, {}, {}});
    std::string list = respond(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_NE(list.find(R"("name":"zerel_get_status")"), std::string::npos);
    EXPECT_NE(list.find(R"("name":"zerel_get_profile")"), std::string::npos);
    EXPECT_EQ(parse_json_line(list).as_object().find("result")->as_object().find("tools")->as_array().size(),
              2u);
    // In this mode the resource methods do not exist, so the request fails as an unknown method
    // and does not return an empty list.
    EXPECT_NE(respond(server, R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})")
                  .find("Unknown method: resources/list"),
              std::string::npos);
}

}  // namespace
}  // namespace zerel::editor
