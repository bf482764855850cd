// MCP round trips: a get_status call over the editor's TCP line and through
// the stdio bridge's forwarding (discovery, probe, exchange), with median
// and p99 latencies as counters; and the UI-thread drain of 32 queued calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/fs/temp_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/mcp/forwarding.h"
#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"
#include "editor/remote/request_drain.h"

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

void report_latencies(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_TcpGetStatus(benchmark::State& state) {
    LiveEditor editor;
    std::string line = R"({"token":")" + editor.token() +
                       R"(","name":"zerel_get_status"})"
                       "\n";
    std::vector<double> micros;
    for (auto _ : state) {
        auto began = std::chrono::steady_clock::now();
        Socket socket = *connect_loopback(editor.port(), 1000ms);
        (void)socket.write_all(line);
        Result<std::string> reply = read_line(socket, 1 << 20);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        if (!reply.ok() || !reply->starts_with(R"({"ok":true)")) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(reply);
    }
    report_latencies(state, micros);
}
BENCHMARK(BM_TcpGetStatus)->UseRealTime();

void BM_BridgeGetStatus(benchmark::State& state) {
    LiveEditor editor;
    ForwardMode server;
    server.registry = editor.registry();
    server.tools =
        std::get<ForwardMode>(StdioServer::create(StdioOptions{{}, editor.registry(), {}, {}}).mode).tools;
    JsonMap params;
    params.insert_or_assign("name", "zerel_get_status");
    std::vector<double> micros;
    for (auto _ : state) {
        auto began = std::chrono::steady_clock::now();
        RpcOutcome outcome = handle_forward_method(server, "tools/call", params);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        const auto* result = std::get_if<JsonValue>(&outcome);
        if (!result || result->as_object().find("isError")->as_bool()) state.SkipWithError("call failed");
    }
    report_latencies(state, micros);
}
BENCHMARK(BM_BridgeGetStatus)->UseRealTime();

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
