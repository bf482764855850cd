// zerel_cli init: reads its options and scaffolds a new project.
#include <filesystem>

#include "cli/commands.h"
#include "script/scaffold.h"

namespace zerel::cli {

// Reads the words after the project folder into scaffold options, creates the project and reports
// its name, flavour and start scene. The options may come in any order, and the first unknown word
// ends the command before anything is created.
Status cmd_init(CommandContext& context) {
    ScaffoldOptions options{.root = context.project, .name = std::nullopt, .empty = false, .rust = false};
    for (size_t i = 0; i < context.rest.size(); ++i) {
        const std::string& argument = context.rest[i];
        if (argument == "--name") {
            // The bound is tested before ++i steps onto the value, which is taken as it stands, so
            // "--name --rust" names the game "--rust".
            if (i + 1 >= context.rest.size()) return Error("--name requires a game name");
            options.name = context.rest[++i];
        } else if (argument == "--rust") {
            options.rust = true;
        } else if (argument == "--empty") {
            options.empty = true;
        } else {
            return Error("Usage: init <project> [--name <game>] [--rust] [--empty]");
        }
    }
    const ProjectManifest manifest = ZEREL_TRY(scaffold_project(options));
    context.output.out(fmt::format(
        "Created {} ({}, {} gameplay) with {} and {}. Build scripts before playing.\n", manifest.name,
        options.empty ? "Empty" : "First-person courtyard", options.rust ? "Rust" : "C#",
        (std::filesystem::path(context.project) / manifest.start_scene).string(), kManifestFileName));
    return {};
}

}  // namespace zerel::cli
