// The entry point's work: the start-up mode, the project and start scene,
// the profile output, the MCP stdio server, then the headless run. The
// window, which this build lacks, ends with an error that says so.
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "core/json/json_writer.h"
#include "core/scene/scene_file.h"
#include "core/thread/named_thread.h"
#include "core/trust/trust_record.h"
#include "editor/app/game_manifest.h"
#include "editor/app/user_config.h"
#include "editor/mcp/profile_mode.h"
#include "editor/mcp/stdio_server.h"
#include "editor/program/headless_run.h"
#include "editor/program/launch.h"
#include "editor/program/launch_helpers.h"
#include "editor/program/launch_options.h"
#include "editor/program/window_shell.h"
#include "editor/worker/headless_services.h"
#include "procgen/project/generator_library.h"
#include "render/ngx_bridge/ngx_runtime.h"
#include "script/engine_root.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

constexpr char kNoRenderer[] =
    "zerel_editor: no Vulkan device ({}); the headless editor runs without frames.\n";

// A start-up that ends with a status of its own (usage, unknown option).
struct EarlyExit {
    int status;
};

Result<int> start_up(const std::vector<std::string>& args, const LaunchOutput& output) {
    std::optional<ExportedGame> game = ZEREL_TRY(read_game_manifest());
    LaunchOptions defaults;
    defaults.project = default_project_folder();
    if (game) {
        defaults.project = game->program_folder / "game";
        defaults.project_explicit = true;
        defaults.scene = game->manifest.scene;
        defaults.player = true;
        defaults.mcp_enabled = false;
        defaults.game = true;
        // Running the game is this program's job: it loads the game's own code.
        trust_own_game_folder(defaults.project);
        if (game->manifest.scripts) {
            const std::string& scripts = *game->manifest.scripts;
            if (scripts == "csharp")
                defaults.script_backend = ScriptBackend::Csharp;
            else if (scripts == "rust")
                defaults.script_backend = ScriptBackend::Rust;
            else
                return make_error("Unknown gameplay backend {} in {}", scripts, kGameManifestName);
        }
    }

    std::vector<std::string> options_args(args.begin() + (args.empty() ? 0 : 1), args.end());
    LaunchParse parsed = ZEREL_TRY(parse_launch_options(options_args, std::move(defaults), game.has_value()));
    if (std::holds_alternative<ShowUsage>(parsed)) {
        output.out(editor_usage_text());
        return 0;
    }
    if (auto* unknown = std::get_if<UnknownOption>(&parsed)) {
        output.err(unknown->line);
        return 1;
    }
    LaunchOptions options = std::get<LaunchOptions>(std::move(parsed));

    if (options.snapshot) {
        if (!options.profile) return Error("--snapshot requires --profile");
        JsonValue snapshot = ZEREL_TRY(read_profile_snapshot(*options.profile));
        output.out(json_to_pretty_text(snapshot) + "\n");
        return 0;
    }
    // The bridge alone serves other editors' sessions: this process has none to switch off.
    if (options.mcp_stdio && !options.headless) {
        ZEREL_TRY(
            run_mcp_stdio(StdioOptions{options.profile, options.registry, options.session, std::nullopt}));
        return 0;
    }
    if (options.mcp_stdio && !options.mcp_enabled)
        return Error("--mcp-stdio cannot be combined with --no-mcp");

    fs::path project =
        resolve_project_folder(options, options.project_explicit ? std::nullopt : load_last_project(),
                               options.project, find_engine_root());
    if (!options.game) remember_project(project);
    ScriptBackend backend =
        options.script_backend.value_or(project_script_backend(project).value_or(ScriptBackend::Csharp));
    std::optional<fs::path> scene;
    if (options.scene) {
        scene = join_path(project, *options.scene);
        ZEREL_TRY(load_named_scene_file(*scene));  // checked before anything starts
    }

    // Before any thread starts, so that every thread leaves the signals to the watcher.
    auto signal = std::make_shared<HeadlessSignal>();
    ZEREL_TRY(raise_quit_on_stop_signals(signal).context("Watching for stop signals"));

    AppLaunchSettings settings;
    settings.workers = options.workers;
    settings.project = project;
    settings.scene = scene;
    settings.player = options.player;
    settings.script_backend = backend;
    settings.vsync = options.vsync;
    settings.mcp_enabled = options.mcp_enabled;
    settings.game_mode = options.game;
    if (game && options.game) settings.game_name = game->manifest.name;
    settings.frame_latency = options.frame_latency;
    // Ray Reconstruction needs its extensions before any GPU instance exists; without them the
    // renderer runs its portable path.
    settings.ngx_instance_extensions =
        render::setup_ngx_instance([&](const std::string& line) { output.err(line); });
    if (!options.headless) {
        if (options.profile_output)
            settings.profile_output = ZEREL_TRY(ProfileOutputHandle::start(*options.profile_output));
        ZEREL_TRY(launch_window(std::move(settings), signal));
        return 0;
    }
    if (options.profile_output)
        settings.profile_output = ZEREL_TRY(ProfileOutputHandle::start(*options.profile_output));

    if (options.mcp_stdio) {
        // Standard output is the protocol channel from here on.
        StdioOptions stdio{options.profile, options.registry, static_cast<uint32_t>(::getpid()),
                           std::chrono::seconds(120)};
        Result<NamedThread> bridge =
            NamedThread::spawn("zerel-mcp-stdio", [stdio, signal] { mcp_stdio_thread(stdio, signal); });
        if (!bridge) return spawn_error(std::move(bridge).error());
        bridge->detach();  // it may sit in a read of standard input when a stop signal ends the run
    }
    Result<HeadlessServices> services =
        worker::gpu_renderer_services(nullptr, settings.ngx_instance_extensions);
    if (!services) {
        output.err(fmt::format(kNoRenderer, services.error().one_line()));
        services = worker::null_renderer_services();
    }
    settings.game_mode = false;
    Status run = run_headless(std::move(services).value(),
                              HeadlessDisplaySettings{options.width, options.height, 1.0f, options.max_fps},
                              signal, std::move(settings));
    if (!run.ok()) return headless_error(std::move(run).error());
    return 0;
}

}  // namespace

int run_editor(const std::vector<std::string>& args, const LaunchOutput& output) {
    if (args.size() >= 2 && args[1] == "--generate") {
        std::optional<fs::path> library = value_after_option(args, "--lib");
        std::optional<fs::path> request = value_after_option(args, "--request");
        if (!library || !request) {
            output.err("--generate needs --lib and --request\n");
            return 1;
        }
        Status ran = run_generator_library(*library, *request);
        if (ran.ok()) return 0;
        output.err(ran.error().one_line() + "\n");
        return 1;
    }
    Result<int> status = start_up(args, output);
    if (status.ok()) return *status;
    output.err(status.error().report());
    return 1;
}

}  // namespace zerel::editor
