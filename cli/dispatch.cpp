// Picks the subcommand from the first argument and turns its outcome into an
// exit status and, on failure, one error report on standard error.
#include "cli/cli.h"

#include <array>

#include "cli/commands.h"

namespace zerel::cli {

namespace {

constexpr std::string_view kDefaultProject = "examples/sandbox";

constexpr std::array kCommands = {
    CliCommand{"init", cmd_init},
    CliCommand{"validate", cmd_validate},
    CliCommand{"new-generator", cmd_new_generator},
    CliCommand{"place-generator", cmd_place_generator},
    CliCommand{"import", cmd_import},
    CliCommand{"fix-bounds", cmd_fix_bounds},
    CliCommand{"mesh", cmd_mesh},
    CliCommand{"lods", cmd_lods},
    CliCommand{"build-scripts", cmd_build_scripts},
    CliCommand{"build-rust", cmd_build_rust},
    CliCommand{"script-smoke", cmd_script_smoke},
    CliCommand{"rust-smoke", cmd_rust_smoke},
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

}  // namespace

std::span<const CliCommand> command_table() { return kCommands; }

int run_cli(const std::vector<std::string>& args, Output& output) {
    if (!args.empty() && args[0] == "generate") {
        return finish(cmd_generate({args.begin() + 1, args.end()}, output), output);
    }
    std::string word = args.size() > 0 ? args[0] : "help";
    CommandContext context{
        .project = args.size() > 1 ? args[1] : std::string(kDefaultProject),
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
        return finish(command.body(context), output);
    }
    return finish(make_error("Unknown command: {}", word), output);
}

}  // namespace zerel::cli
