// Subcommands whose engine parts are not built yet. Each answers with a clear
// error; the real bodies replace these one by one.
#include "cli/commands.h"

namespace zerel::cli {

namespace {

Status not_available(std::string_view name) {
    return make_error("`zerel_cli {}` is not available yet in this build", name);
}

}  // namespace

Status cmd_validate(CommandContext&) { return not_available("validate"); }
Status cmd_new_generator(CommandContext&) { return not_available("new-generator"); }
Status cmd_place_generator(CommandContext&) { return not_available("place-generator"); }
Status cmd_export(CommandContext&) { return not_available("export"); }
Status cmd_generate(const std::vector<std::string>&, Output&) { return not_available("generate"); }

}  // namespace zerel::cli
