// zerel_cli build-scripts and build-rust: a project's gameplay build, its
// tools' output and where the results are.
#include "cli/commands.h"
#include "core/fs/contained_path.h"
#include "script/engine_root.h"
#include "script/script_build.h"

namespace zerel::cli {

// Each command resolves the project argument to its canonical path, runs one language's gameplay
// build on it and prints the tools' output, then where the results are. A path that does not
// resolve or a build that fails returns its error before any of these lines is printed.
Status cmd_build_scripts(CommandContext& context) {
    const std::filesystem::path engine_root = find_engine_root();
    const std::filesystem::path project = ZEREL_TRY(canonical_path(context.project));
    const ScriptBuildOutput build = ZEREL_TRY(build_csharp_gameplay(engine_root, project));
    context.output.line(build.output);
    context.output.line("Host: " + build.bridge_assembly.string());
    context.output.line("Gameplay: " + build.library.string());
    return {};
}

// Takes no engine root, unlike the C# build, and has no bridge assembly to report.
Status cmd_build_rust(CommandContext& context) {
    const std::filesystem::path project = ZEREL_TRY(canonical_path(context.project));
    const ScriptBuildOutput build = ZEREL_TRY(build_rust_gameplay(project));
    context.output.line(build.output);
    context.output.line("Rust gameplay: " + build.library.string());
    return {};
}

}  // namespace zerel::cli
