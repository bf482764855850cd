// `zerel_cli export`: the command line turned into export options, then the
// editor's own export job run on this thread with its lines printed.
#include <fmt/format.h>

#include <system_error>

#include "cli/commands.h"
#include "cli/project_scene.h"
#include "script/export/export.h"

namespace zerel::cli {

namespace fs = std::filesystem;

namespace {

// The editor program used as the player: the one beside this program, else
// the one built with it.
fs::path engine_player() {
    std::error_code error;
    fs::path self = fs::canonical("/proc/self/exe", error);
    if (!error) {
        fs::path beside = self.parent_path() / "zerel_editor";
        if (fs::is_regular_file(beside, error)) return beside;
    }
#ifdef ZEREL_EDITOR_BUILD_PATH
    return ZEREL_EDITOR_BUILD_PATH;
#else
    return self.parent_path() / "zerel_editor";
#endif
}

Result<ExportOptions> read_export_options(const std::string& project, const std::vector<std::string>& args) {
    ExportOptions options;
    options.project = project;
    std::optional<ExportTarget> target;
    std::optional<std::string> output;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--no-dlss") {
            options.dlss = false;
            continue;
        }
        if (option != "--name" && option != "--scene" && option != "--target" && option != "--output" &&
            option != "--player" && option != "--scripts")
            return make_error("Unknown export option {}", option);
        if (i + 1 == args.size()) return make_error("{} requires a value", option);
        const std::string& value = args[++i];
        if (option == "--name") {
            options.name = value;
        } else if (option == "--scene") {
            options.scene = fs::path(value);
        } else if (option == "--target") {
            target = ZEREL_TRY(export_target_by_id(value));
        } else if (option == "--output") {
            output = value;
        } else if (option == "--player") {
            options.player = fs::path(value);
        } else if (value == "csharp" || value == "rust") {
            options.scripts = value == "rust" ? ScriptBackend::Rust : ScriptBackend::Csharp;
        } else {
            return make_error("--scripts must be csharp or rust, not {}", value);
        }
    }
    if (!target) target = host_export_target();
    if (!target) return Error("This platform is not an export target; pass --target");
    options.target = *target;
    std::string game_name = options.name ? *options.name : project_name(options.project);
    options.output = output ? fs::path(*output) : default_export_folder(options.project, game_name, *target);
    options.host_player = engine_player();
    return options;
}

}  // namespace

Status cmd_export(CommandContext& context) {
    ExportOptions options = ZEREL_TRY(read_export_options(context.project, context.rest));
    // The game starts with the project's start scene: a folder that is no project has none.
    if (!options.scene) ZEREL_TRY(checked_project_scene_path(context.project, std::nullopt));
    ZEREL_TRY(run_export(options, [&](const std::string& line) { context.output.line(line); }));
    return {};
}

}  // namespace zerel::cli
