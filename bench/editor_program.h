// The real zerel_editor program for the benchmarks that measure it from outside: a template
// project made by zerel_cli, the editor started on it (headless, or the window under a virtual
// display), its MCP endpoint found through the session file it writes into a private folder, tool
// calls over that endpoint, and its resident memory.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/editor_groups.h"
#include "core/fs/temp_file.h"
#include "core/json/json_value.h"
#include "core/process/process.h"
#include "editor/mcp/loopback_socket.h"

namespace zerel::bench {

namespace fs = std::filesystem;

// The build folder the running benchmark belongs to (bench/ is one level below it).
inline fs::path build_folder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

// A memory figure of a process's status file ("VmRSS:", "VmHWM:") in bytes; 0 when it cannot be read.
inline uint64_t status_bytes(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            uint64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Resident memory of a process in bytes, now and at its peak; 0 when it cannot be read.
inline uint64_t resident_bytes(pid_t pid) { return status_bytes(pid, "VmRSS:"); }
inline uint64_t peak_resident_bytes(pid_t pid) { return status_bytes(pid, "VmHWM:"); }

// CPU time a process has used, user and system, in seconds; 0 when it cannot be read.
inline double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which may hold spaces, start behind its closing parenthesis;
    // utime and stime are the 12th and 13th of them.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    uint64_t ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::strtoull(field.c_str(), nullptr, 10);
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

inline bool program_on_path(const std::string& name) {
    Result<ProcessOutput> found = run_process({.program = "sh", .args = {"-c", "command -v " + name}});
    return found.ok() && found->success();
}

class EditorProgram {
public:
    // `window`: the editor's window under a virtual display of its own instead of --headless.
    // `with_model`: the project is `make run`'s sample, the template with an imported engine model
    // placed beside its courtyard.
    // `env` adds to the editor's environment.
    // `prepare` changes the new project before the editor opens it.
    static Result<std::unique_ptr<EditorProgram>> start(
        bool window, std::vector<std::string> extra = {}, bool with_model = false,
        std::vector<std::pair<std::string, std::string>> env = {},
        const std::function<Status(const fs::path& build, const fs::path& project)>& prepare = {}) {
        std::unique_ptr<EditorProgram> program(new EditorProgram());
        program->folder_ = ZEREL_TRY(TempDir::create(fs::temp_directory_path(), {"zerel-bench-editor-"}));
        const fs::path root = program->folder_->path();
        const fs::path project = root / "project";
        const fs::path build = build_folder();
        Result<ProcessOutput> made = run_process(
            {.program = (build / "cli" / "zerel_cli").string(), .args = {"init", project.string()}});
        if (!made.ok()) return std::move(made).error();
        if (!made->success()) return Error("zerel_cli init failed: " + made->stderr_bytes);
        if (with_model) ZEREL_TRY(add_sample_model(build, project));
        if (prepare) ZEREL_TRY(prepare(build, project));
        fs::create_directories(root / "run");

        ProcessRequest request;
        const std::string editor = (build / "editor" / "zerel_editor").string();
        if (window) {
            request.program = std::string(ZEREL_SOURCE_DIR) + "/scripts/virtual-display.sh";
            request.args = {"-s", "-screen 0 1600x1000x24", editor, "--project", project.string()};
        } else {
            request.program = editor;
            request.args = {"--headless", "--project", project.string()};
        }
        request.args.insert(request.args.end(), extra.begin(), extra.end());
        // Caches of its own (the pipelines, lavapipe's beside them) unless `env` names a folder: what another
        // run compiled, or compiles meanwhile, changes neither its start nor its background work.
        request.env_changes = {{"XDG_RUNTIME_DIR", (root / "run").string()},
                               {"XDG_CONFIG_HOME", (root / "config").string()},
                               {"XDG_CACHE_HOME", (root / "cache").string()},
                               {"ZEREL_PIPELINE_CACHE_DIR", std::nullopt},
                               {"MESA_SHADER_CACHE_DIR", std::nullopt}};
        for (auto& change : env) request.env_changes.push_back(std::move(change));
        request.kill_process_group = true;
        request.cancel = program->cancel_;
        program->thread_ = std::thread([request] { (void)run_process(request); });
        ZEREL_TRY(program->find_session(root / "run"));
        // The editor's group: its own, or under a virtual display the group of the script that
        // runs the display and the editor.
        if (const pid_t group = ::getpgid(program->pid_); group > 1 && group != ::getpgrp()) {
            program->group_ = group;
            watch_editor_group(group);
        }
        return program;
    }

    ~EditorProgram() {
        (void)call("zerel_editor_close", R"({"discard_unsaved":true})");
        for (int i = 0; i < 200 && pid_ > 0 && ::kill(pid_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel_->store(true);
        if (thread_.joinable()) thread_.join();
        if (group_) forget_editor_group(group_);
    }

    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    const fs::path& folder() const { return folder_->path(); }

    // One tool call over the endpoint: its reply line, or the failure.
    Result<std::string> call(const std::string& tool, const std::string& arguments = "{}") const {
        Socket socket = ZEREL_TRY(connect_loopback(port_, std::chrono::milliseconds(2000)));
        ZEREL_TRY(socket.set_timeouts(std::chrono::seconds(60), std::chrono::seconds(10)));
        ZEREL_TRY(socket.write_all(R"({"token":")" + token_ + R"(","name":")" + tool + R"(","arguments":)" +
                                   arguments + "}\n"));
        return read_line(socket, 64 << 20);
    }

    // The status answer's member `key` as an unsigned number.
    std::optional<uint64_t> status_number(const std::string& key) const {
        Result<std::string> line = call("zerel_get_status");
        if (!line.ok()) return std::nullopt;
        Result<JsonValue> reply = parse_json_text(*line);
        if (!reply.ok() || reply->kind() != JsonValue::Kind::kObject) return std::nullopt;
        const JsonValue* value = reply->as_object().find("value");
        const JsonValue* field =
            value && value->kind() == JsonValue::Kind::kObject ? value->as_object().find(key) : nullptr;
        if (!field || field->kind() != JsonValue::Kind::kUnsigned) return std::nullopt;
        return field->as_unsigned();
    }

private:
    EditorProgram() = default;

public:
    // The project's start scene, as its manifest names it (project-relative).
    static Result<std::string> start_scene(const fs::path& project) {
        std::ifstream manifest_file(project / "zerel-project.json");
        const JsonValue manifest =
            ZEREL_TRY(parse_json_text(std::string(std::istreambuf_iterator<char>(manifest_file), {})));
        const JsonValue* scene = manifest.as_object().find("start_scene");
        if (!scene || scene->kind() != JsonValue::Kind::kString)
            return Error("the template names no start scene");
        return scene->as_string();
    }

    // Runs each step to its end; the first that fails is the error.
    static Status run_steps(const std::vector<ProcessRequest>& steps) {
        for (const ProcessRequest& step : steps) {
            Result<ProcessOutput> ran = run_process(step);
            if (!ran.ok()) return std::move(ran).error();
            if (!ran->success()) return Error(step.program + " failed: " + ran->stderr_bytes);
        }
        return Status();
    }

private:
    static Status add_sample_model(const fs::path& build, const fs::path& project) {
        const std::string model =
            "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
        if (!fs::exists(model)) return Error("assimp-testmodels is not installed: " + model);
        const std::string cli = (build / "cli" / "zerel_cli").string();
        const std::string scene = ZEREL_TRY(start_scene(project));
        return run_steps({
            {.program = cli, .args = {"import", project.string(), model}},
            {.program = "python3",
             .args = {std::string(ZEREL_SOURCE_DIR) + "/scripts/place-imported-model.py",
                      (project / scene).string(), "Assets/2CylinderEngine-", "4"}},
            {.program = cli, .args = {"lods", project.string()}},
        });
    }

    // Start-up on a CPU renderer takes seconds; two minutes is the limit.
    Status find_session(const fs::path& run) {
        for (int attempt = 0; attempt < 2400; ++attempt) {
            for (const auto& entry : fs::directory_iterator(run)) {
                const std::string name = entry.path().filename().string();
                if (!name.starts_with("zerel-mcp-") || !name.ends_with(".json")) continue;
                std::ifstream in(entry.path());
                Result<JsonValue> descriptor =
                    parse_json_text(std::string(std::istreambuf_iterator<char>(in), {}));
                if (!descriptor.ok()) continue;
                const JsonMap& fields = descriptor->as_object();
                port_ = uint16_t(fields.find("port")->as_unsigned());
                pid_ = pid_t(fields.find("pid")->as_unsigned());
                token_ = fields.find("token")->as_string();
                return Status();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Error("the editor wrote no session file");
    }

    std::optional<TempDir> folder_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
    pid_t pid_ = 0;
    pid_t group_ = 0;
    uint16_t port_ = 0;
    std::string token_;
};

}  // namespace zerel::bench
