// MCP round trips: a get_status call over the editor's TCP line and through the stdio bridge's
// forwarding (discovery, probe, exchange), to an editor over fakes and to the real program, headless
// and in its window; median, p90 and p99 latencies beside those of a raw loopback echo of the same sizes
// timed in the same run; and the UI-thread drain of 32 queued calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/editor_program.h"
#include "core/fs/temp_file.h"
#include "core/json/json_writer.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/mcp/forwarding.h"
#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"
#include "editor/mcp/request_drain.h"

namespace {

using namespace zerel;
using namespace zerel::editor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A headless application over fakes whose UI thread drains as soon as a call is queued.
class LiveEditor {
public:
    LiveEditor() : folder_(*TempDir::create(fs::temp_directory_path(), {"zerel-bench-mcp-"})) {
        fs::create_directories(folder_.path() / "project" / "Scenes");
        fs::create_directories(registry());
        app_ = std::move(
            *EditorApp::create(host_.context(), folder_.path() / "project", std::nullopt, false, {}, true));
        Status started = start_mcp_listener(*app_, McpSessionConfig{registry(), true, host_.ui, [this] {
                                                                        std::lock_guard lock(mutex_);
                                                                        woken_ = true;
                                                                        wake_.notify_one();
                                                                    }});
        if (!started.ok()) std::abort();
        session_ = dynamic_cast<LoopbackMcpSession*>(app_->mcp_session.get());
        ui_thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                wake_.wait_for(lock, 5ms, [this] { return woken_ || stop_; });
                woken_ = false;
                lock.unlock();
                process_remote_requests(*app_);
                lock.lock();
            }
        });
    }
    ~LiveEditor() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        ui_thread_.join();
    }
    fs::path registry() const { return folder_.path() / "run"; }
    uint16_t port() const { return session_->port; }
    std::string token() const {
        Result<JsonValue> descriptor = parse_json_text([&] {
            std::ifstream in(session_->session_file);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }());
        return descriptor->as_object().find("token")->as_string();
    }

private:
    TempDir folder_;
    FakeHost host_;
    std::unique_ptr<EditorApp> app_;
    LoopbackMcpSession* session_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stop_ = false;
    std::thread ui_thread_;
};

struct Latencies {
    double median_us = 0, p90_us = 0, p99_us = 0;
};

Latencies latencies(std::vector<double> micros) {
    if (micros.empty()) return {};
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](size_t percent) {
        return micros[std::min(micros.size() - 1, micros.size() * percent / 100)];
    };
    return {at(50), at(90), at(99)};
}

// A loopback server that answers each connection's line with `reply`: the floor under any call
// over the endpoint, measured with lines and answers of the call's own sizes.
class EchoServer {
public:
    explicit EchoServer(std::string reply) : reply_(std::move(reply)) {
        LoopbackListener listener = *listen_loopback();
        port_ = listener.port;
        thread_ = std::thread([this, socket = std::move(listener.socket)] {
            while (!stop_.load()) {
                bool transient = false;
                Result<Socket> connection = accept_connection(socket, &transient);
                if (!connection.ok() || stop_.load()) continue;
                if (read_line(*connection, 1 << 20).ok()) (void)connection->write_all(reply_);
            }
        });
    }
    ~EchoServer() {
        stop_.store(true);
        (void)connect_loopback(port_, 1000ms);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    std::string reply_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// One call as a client makes it: connect, send the line, read the answer line.
Result<std::string> exchange(uint16_t port, const std::string& line) {
    Socket socket = ZEREL_TRY(connect_loopback(port, 1000ms));
    ZEREL_TRY(socket.set_timeouts(30s, 30s));
    ZEREL_TRY(socket.write_all(line));
    return read_line(socket, 1 << 20);
}

std::string get_status_line(const std::string& token) {
    return R"({"token":")" + token +
           R"(","name":"zerel_get_status"})"
           "\n";
}

// `call` timed once per iteration, and a raw echo of the same sizes timed beside it in the same run:
// median, p90 and p99 of both as counters.
void time_beside_echo(benchmark::State& state, const std::string& line,
                      const std::function<Result<std::string>()>& call) {
    Result<std::string> first = call();
    if (!first.ok()) return state.SkipWithError(first.error().one_line().c_str());
    EchoServer echo(*first);
    std::vector<double> calls, echoes;
    auto timed = [](const auto& run) {
        const auto began = std::chrono::steady_clock::now();
        const bool ok = run();
        return std::pair{
            ok, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count()};
    };
    for (auto _ : state) {
        const auto [called, call_us] = timed([&] {
            Result<std::string> reply = call();
            return reply.ok() && reply->find("\"isError\":true") == std::string::npos &&
                   reply->find(R"({"ok":false)") == std::string::npos;
        });
        if (!called) return state.SkipWithError("call failed");
        calls.push_back(call_us);
        echoes.push_back(timed([&] { return exchange(echo.port(), line).ok(); }).second);
    }
    const Latencies call_figures = latencies(calls), echo_figures = latencies(echoes);
    state.counters["median_us"] = call_figures.median_us;
    state.counters["p90_us"] = call_figures.p90_us;
    state.counters["p99_us"] = call_figures.p99_us;
    state.counters["echo_median_us"] = echo_figures.median_us;
    state.counters["echo_p90_us"] = echo_figures.p90_us;
    state.counters["echo_p99_us"] = echo_figures.p99_us;
    state.counters["reply_bytes"] = double(first->size());
}

void BM_TcpGetStatus(benchmark::State& state) {
    LiveEditor editor;
    const std::string line = get_status_line(editor.token());
    time_beside_echo(state, line, [&] { return exchange(editor.port(), line); });
}
BENCHMARK(BM_TcpGetStatus)->UseRealTime();

// Through the stdio bridge's forwarding: discovery, probe and exchange, as `--mcp-stdio` runs them.
void time_bridge_get_status(benchmark::State& state, const fs::path& registry, const std::string& line) {
    ForwardMode server;
    server.registry = registry;
    server.tools = std::get<ForwardMode>(StdioServer::create(StdioOptions{{}, registry, {}, {}}).mode).tools;
    JsonMap params;
    params.insert_or_assign("name", "zerel_get_status");
    time_beside_echo(state, line, [&]() -> Result<std::string> {
        RpcOutcome outcome = handle_forward_method(server, "tools/call", params);
        const auto* result = std::get_if<JsonValue>(&outcome);
        if (!result) return Error("no answer");
        return json_to_compact_text(*result) + "\n";
    });
}

void BM_BridgeGetStatus(benchmark::State& state) {
    LiveEditor editor;
    time_bridge_get_status(state, editor.registry(), get_status_line(editor.token()));
}
BENCHMARK(BM_BridgeGetStatus)->UseRealTime();

// The real editor program over the template project, idle between calls: range(0) 0 headless,
// 1 its window under a virtual display; range(1) 0 over its TCP endpoint, 1 through the bridge.
void BM_ProgramGetStatus(benchmark::State& state) {
    const bool window = state.range(0) == 1;
    if (window && !bench::program_on_path("Xvfb")) return state.SkipWithError("Xvfb is not installed");
    auto started = bench::EditorProgram::start(window);
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    // Settled: the start scene drawn and nothing more asked for.
    std::optional<uint64_t> frames;
    for (int poll = 0; poll < 600 && frames.value_or(0) == 0; ++poll) {
        std::this_thread::sleep_for(100ms);
        frames = editor.status_number("rendered_frames");
    }
    std::this_thread::sleep_for(2s);
    const std::string line = get_status_line(editor.token());
    if (state.range(1) == 0)
        time_beside_echo(state, line, [&] { return exchange(editor.port(), line); });
    else
        time_bridge_get_status(state, editor.folder() / "run", line);
}
BENCHMARK(BM_ProgramGetStatus)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"window", "bridge"})
    ->Iterations(500)
    ->UseRealTime();

void BM_Drain32QueuedCalls(benchmark::State& state) {
    TempDir folder = *TempDir::create(fs::temp_directory_path(), {"zerel-bench-drain-"});
    fs::create_directories(folder.path() / "project" / "Scenes");
    FakeHost host;
    std::unique_ptr<EditorApp> app = std::move(
        *EditorApp::create(host.context(), folder.path() / "project", std::nullopt, false, {}, true));
    auto [sender, receiver] = make_bounded_channel<RemoteRequest>(kRemoteQueueCapacity);
    RemoteQueueSource source = [&receiver] { return &receiver; };
    auto clock = [] { return std::chrono::steady_clock::now(); };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Receiver<ToolReply>> replies;
        for (size_t i = 0; i < kRemoteQueueCapacity; ++i) {
            auto [reply_sender, reply_receiver] = make_bounded_channel<ToolReply>(1);
            replies.push_back(std::move(reply_receiver));
            (void)sender.try_send(RemoteRequest{std::move(reply_sender), "zerel_get_status",
                                                std::chrono::steady_clock::now() + 30s, JsonMap(),
                                                std::make_shared<std::atomic<bool>>(false)});
        }
        state.ResumeTiming();
        for (int pass = 0; pass < 4; ++pass) drain_remote_requests(*app, source, clock);
        benchmark::DoNotOptimize(replies);
    }
}
BENCHMARK(BM_Drain32QueuedCalls);

}  // namespace

BENCHMARK_MAIN();
