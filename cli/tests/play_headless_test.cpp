// A scaffolded Rust project played end to end: zerel_cli init and build-rust,
// a WAV audio source added to its scene, then a headless zerel_editor driven
// over MCP on standard input: Play (which builds and loads the game), pause,
// single steps counted in game time, Stop, and a clean exit. Audio goes to
// SDL's disk driver, whose file shows the game's sound was mixed.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/tests/editor_caches.h"
#include "core/fs/atomic_write.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "core/process/process.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"

extern char** environ;

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Half a second of a 440 Hz tone, 16-bit mono PCM at 22050 Hz.
std::string tone_wav() {
    constexpr uint32_t rate = 22050, samples = rate / 2;
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
    };
    bytes += "RIFF";
    put(36 + samples * 2, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i)
        put(uint16_t(int16_t(8000 * std::sin(2 * 3.14159265 * 440 * i / rate))), 2);
    return bytes;
}

// zerel_editor serving MCP on its standard input and output, one JSON line each way.
class EditorChild {
public:
    Status start(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return Error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0) return Error("could not start zerel_editor");
        return ok_status();
    }
    ~EditorChild() {
        close_input();
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0 && !exit_status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Sends a request and waits for the answer with its id.
    Result<JsonValue> request(std::string method, JsonValue params) {
        const uint64_t id = ++next_id_;
        JsonMap message;
        message.insert_or_assign("jsonrpc", "2.0");
        message.insert_or_assign("id", id);
        message.insert_or_assign("method", std::move(method));
        message.insert_or_assign("params", std::move(params));
        ZEREL_TRY(send_line(json_to_compact_text(JsonValue(std::move(message)))));
        for (;;) {
            // The editor answers by its own request deadline; only a hang outlasts this.
            std::string line = ZEREL_TRY(read_line(600s));
            JsonValue answer = ZEREL_TRY(parse_json_text(line));
            const JsonValue* answered = answer.as_object().find("id");
            if (answered && *answered == JsonValue(id)) return answer;
        }
    }
    Status send_line(std::string line) {
        line += '\n';
        if (::write(input_, line.data(), line.size()) != ssize_t(line.size())) return Error("write failed");
        return ok_status();
    }
    // A tool's structured answer, or its error text.
    Result<JsonValue> call(const std::string& tool, JsonValue arguments = JsonValue(JsonMap())) {
        JsonMap params;
        params.insert_or_assign("name", tool);
        params.insert_or_assign("arguments", std::move(arguments));
        JsonValue answer = ZEREL_TRY(request("tools/call", JsonValue(std::move(params))));
        const JsonValue* result = answer.as_object().find("result");
        if (!result) return Error(json_to_compact_text(answer));
        const JsonValue* error = result->as_object().find("isError");
        if (error && *error == JsonValue(true)) return Error(json_to_compact_text(*result));
        return *result->as_object().find("structuredContent");
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // The exit status once the program ended within the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        for (auto until = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_status_ = status;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    Result<std::string> read_line(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Error(fmt::format("no answer from zerel_editor in {} s", limit.count() / 1000));
            pollfd fd{output_, POLLIN, 0};
            if (::poll(&fd, 1, int(left.count())) <= 0) continue;
            char piece[4096];
            ssize_t n = ::read(output_, piece, sizeof piece);
            if (n <= 0) return Error("zerel_editor closed its output");
            buffer_.append(piece, size_t(n));
        }
    }

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    uint64_t next_id_ = 0;
    std::string buffer_;
    std::optional<int> exit_status_;
};

double number(const JsonValue& status, const char* key) {
    const JsonValue* value = status.as_object().find(key);
    if (!value) return NAN;
    if (value->kind() == JsonValue::Kind::kFloat) return value->as_float();
    if (value->kind() == JsonValue::Kind::kUnsigned) return double(value->as_unsigned());
    return NAN;
}

bool flag(const JsonValue& status, const char* key) {
    const JsonValue* value = status.as_object().find(key);
    return value && *value == JsonValue(true);
}

TEST(HeadlessPlay, PlaysAScaffoldedRustProjectOverMcp) {
#ifndef ZEREL_CARGO
    GTEST_SKIP() << "cargo was not found when this test was configured: the Rust project cannot be built. "
                    "Install a Rust toolchain 1.85 or newer (rustup) and configure again";
#else
    TempDir folder = test_folder();
    const fs::path project = folder.path() / "game";
    const fs::path audio_file = folder.path() / "audio.raw";
    fs::create_directories(folder.path() / "run");
    fs::permissions(folder.path() / "run", fs::perms::owner_all);
    ScopedEnv env;
    const char* path = std::getenv("PATH");
    env.set("PATH", (fs::path(ZEREL_CARGO).parent_path().string() + ":" + (path ? path : "")).c_str());
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    use_private_pipeline_cache(env, folder.path());
    env.set("XDG_RUNTIME_DIR", (folder.path() / "run").c_str());
    env.set("CARGO_NET_OFFLINE", "true");
    env.set("SDL_AUDIODRIVER", "disk");
    env.set("SDL_DISKAUDIOFILE", audio_file.c_str());
    // No Vulkan device: the editor runs without frames, so this test is about play mode alone
    // (lavapipe does not finish the scaffold's textured frames yet).
    env.set("VK_ICD_FILENAMES", (folder.path() / "no-driver.json").c_str());
    env.set("VK_DRIVER_FILES", (folder.path() / "no-driver.json").c_str());

    auto cli = [](std::vector<std::string> args) {
        auto output = run_process({.program = ZEREL_CLI_PATH, .args = std::move(args), .timeout = 5min});
        EXPECT_TRUE(output.ok());
        return output.ok() ? std::move(output).value() : ProcessOutput{};
    };
    ProcessOutput init = cli({"init", project.string(), "--rust"});
    ASSERT_EQ(init.exit_code, 0) << init.stderr_bytes;

    // The start scene gains an entity that plays a looping WAV clip.
    fs::create_directories(project / "Audio");
    ASSERT_TRUE(
        write_file_atomically(project / "Audio" / "tone.wav", tone_wav(), TempName{".zerel-test-"}).ok());
    ProjectManifest manifest = std::move(**load_project_manifest(project));
    const fs::path scene_path = project / manifest.start_scene;
    Scene scene = std::move(load_scene_file(scene_path)).value();
    uint32_t speaker = *scene.add_empty("Speaker");
    for (Object& object : scene.objects)
        if (object.id == speaker) object.audio = AudioSource{.clip = "Audio/tone.wav", .looping = true};
    ASSERT_TRUE(save_scene_file(scene, scene_path).ok());

    ProcessOutput built = cli({"build-rust", project.string()});
    ASSERT_EQ(built.exit_code, 0) << built.stderr_bytes << built.stdout_bytes;

    EditorChild editor;
    ASSERT_TRUE(
        editor.start({ZEREL_EDITOR_PATH, "--headless", "--mcp-stdio", "--project", project.string()}).ok());
    JsonValue hello =
        parse_json_text(
            R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"play-test","version":"1"}})")
            .value();
    ASSERT_TRUE(editor.request("initialize", hello).ok());
    ASSERT_TRUE(editor.send_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").ok());

    auto play = [&](const char* action) {
        JsonMap arguments;
        arguments.insert_or_assign("action", action);
        return editor.call("zerel_play_control", JsonValue(std::move(arguments)));
    };
    auto status = [&] { return editor.call("zerel_get_status").value_or(JsonValue(JsonMap())); };
    // Polls the status until `done` holds; gives up only after ten minutes, which catches a hang,
    // saying what it waited for.
    auto until = [&](auto done, const char* what) {
        JsonValue current = status();
        for (auto end = std::chrono::steady_clock::now() + 600s;
             !done(current) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            current = status();
        }
        EXPECT_TRUE(done(current)) << "gave up after ten minutes waiting for " << what
                                   << "; the status: " << json_to_compact_text(current);
        return current;
    };

    // Play builds the scripts, the worker loads them, and play starts on its own.
    Result<JsonValue> started = play("play");
    ASSERT_TRUE(started.ok()) << started.error().one_line();
    JsonValue running =
        until([](const JsonValue& s) { return flag(s, "playing") && number(s, "simulation_time") > 0.1; },
              "play to start");
    ASSERT_TRUE(flag(running, "playing")) << json_to_compact_text(running);
    ASSERT_GT(number(running, "simulation_time"), 0.1) << json_to_compact_text(running);

    // Paused, the game time stands still (the simulation takes the pause over soon after it is
    // asked; a playing game's time moves on between two status reads half a second apart); each
    // single step adds one step length.
    ASSERT_TRUE(play("pause").ok());
    double paused_at = number(status(), "simulation_time");
    JsonValue still = until(
        [&](const JsonValue& s) {
            const double now = number(s, "simulation_time");
            if (now == paused_at) return true;
            paused_at = now;
            std::this_thread::sleep_for(500ms);
            return false;
        },
        "the game time to stand still after pause");
    ASSERT_EQ(number(still, "simulation_time"), paused_at);
    constexpr int kSteps = 5;
    for (int i = 0; i < kSteps; ++i) ASSERT_TRUE(play("step").ok());
    // The pause is taken over asynchronously: when the simulation thread got no time for the half
    // second above, one regular step can still land after it; none more.
    const double step = double(1.0f / 60.0f);
    const auto after_steps = [&](double t) {
        for (const double base : {paused_at, paused_at + step})
            if (std::abs(t - (base + kSteps * step)) < 1e-9) return true;
        return false;
    };
    JsonValue stepped = until([&](const JsonValue& s) { return after_steps(number(s, "simulation_time")); },
                              "five single steps");
    EXPECT_TRUE(after_steps(number(stepped, "simulation_time")))
        << number(stepped, "simulation_time") << " after " << paused_at;
    EXPECT_TRUE(flag(stepped, "playing"));
    EXPECT_TRUE(flag(stepped, "paused"));

    ASSERT_TRUE(play("stop").ok());
    JsonValue stopped = status();
    EXPECT_FALSE(flag(stopped, "playing"));
    EXPECT_EQ(number(stopped, "objects"), double(scene.objects.size()));  // the edit scene is back

    // The editor ends with its input and exits cleanly.
    editor.close_input();
    std::optional<int> exit = editor.wait_exit(600s);
    ASSERT_TRUE(exit) << "zerel_editor did not exit within ten minutes of its input closing";
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
    std::error_code error;
    EXPECT_GT(fs::file_size(audio_file, error), 0u) << "the tone was mixed to SDL's disk driver";
#endif
}

}  // namespace
}  // namespace zerel::cli
