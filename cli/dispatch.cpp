// Picks the subcommand from the first argument and turns its outcome into an
// exit status and, on failure, one error report on standard error.
#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "cli/commands.h"
#include "core/scene/project_manifest.h"

namespace zerel::cli {

namespace {

// As the editor: the working folder's examples/sandbox when it has one, else the working folder.
std::string default_project() {
    std::error_code error;
    return std::filesystem::is_directory("examples/sandbox", error) ? "examples/sandbox" : ".";
}

constexpr std::array kCommands = {
    CliCommand{"init", cmd_init},
    CliCommand{"validate", cmd_validate, true},
    CliCommand{"new-generator", cmd_new_generator, true},
    CliCommand{"place-generator", cmd_place_generator, true},
    CliCommand{"import", cmd_import, true},
    CliCommand{"fix-bounds", cmd_fix_bounds, true},
    CliCommand{"mesh", cmd_mesh},
    CliCommand{"lods", cmd_lods, true},
    CliCommand{"build-scripts", cmd_build_scripts, true},
    CliCommand{"build-rust", cmd_build_rust, true},
    CliCommand{"script-smoke", cmd_script_smoke, true},
    CliCommand{"rust-smoke", cmd_rust_smoke, true},
    CliCommand{"bench", cmd_bench},
    CliCommand{"export", cmd_export},
    CliCommand{"help", nullptr},
    CliCommand{"-h", nullptr},
    CliCommand{"--help", nullptr},
};

int finish(const Status& status, Output& output) {
    if (status.ok()) return 0;
    output.err(status.error().report());
    return 1;
}

// `<command> --help` (or -h) anywhere after the command asks for the usage: never a project folder
// named "--help", never the command run.
bool asks_for_help(const std::vector<std::string>& args) {
    return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                       [](const std::string& argument) { return argument == "--help" || argument == "-h"; });
}

}  // namespace

std::span<const CliCommand> command_table() { return kCommands; }

int run_cli(const std::vector<std::string>& args, Output& output) {
    if (asks_for_help(args)) {
        output.out(usage_text());
        return 0;
    }
    if (!args.empty() && args[0] == "generate") {
        return finish(cmd_generate({args.begin() + 1, args.end()}, output), output);
    }
    std::string word = args.size() > 0 ? args[0] : "help";
    CommandContext context{
        .project = args.size() > 1 ? args[1] : default_project(),
        .rest = args.size() > 2 ? std::vector<std::string>(args.begin() + 2, args.end())
                                : std::vector<std::string>{},
        .output = output,
    };
    for (const auto& command : kCommands) {
        if (command.name != word) continue;
        if (command.body == nullptr) {
            output.out(usage_text());
            return 0;
        }
        if (command.loads_project) {
            for (const std::string& warning : project_load_warnings(context.project))
                output.err(fmt::format("warning: {}\n", warning));
        }
        return finish(command.body(context), output);
    }
    return finish(make_error("Unknown command: {}", word), output);
}

}  // namespace zerel::cli
