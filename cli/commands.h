// The bodies of the zerel_cli subcommands, one function each.
#pragma once

#include "cli/cli.h"

namespace zerel::cli {

Status cmd_init(CommandContext& context);
Status cmd_validate(CommandContext& context);
Status cmd_new_generator(CommandContext& context);
Status cmd_place_generator(CommandContext& context);
Status cmd_import(CommandContext& context);
Status cmd_fix_bounds(CommandContext& context);
Status cmd_mesh(CommandContext& context);
Status cmd_lods(CommandContext& context);
Status cmd_build_scripts(CommandContext& context);
Status cmd_build_rust(CommandContext& context);
Status cmd_script_smoke(CommandContext& context);
Status cmd_rust_smoke(CommandContext& context);
Status cmd_bench(CommandContext& context);
Status cmd_export(CommandContext& context);

// `generate` bypasses the slots: it gets every argument after the word.
Status cmd_generate(const std::vector<std::string>& args, Output& output);

}  // namespace zerel::cli
