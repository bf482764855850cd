// The fixed usage text of zerel_cli.
#include "cli/cli.h"

namespace zerel::cli {

// Adjacent literals are joined into one string at compile time, so the view points to static
// storage and stays valid for the whole run. A break between two pieces adds nothing to the text:
// lines end only at `\n`, and a line split over two pieces needs its space at the end of the first
// or the start of the second, as in `--standin-kind ` followed by `planes`.
std::string_view usage_text() {
    // The text is written by hand and not built from the commands, so a new or renamed option has
    // to be changed here as well. Commands are indented by two spaces and their continuation lines
    // by nine. validate also accepts its flag before the scene file, as it tells them apart by the
    // leading `--`.
    return "ZEREL CLI\n"
           "  init <project> [--name <game>] [--rust] [--empty]   (writes zerel-project.json; the C# project "
           "is named after the game)\n"
           "  validate <project> [scene-file] [--determinism]   (--determinism evaluates every generator "
           "node twice and compares)\n"
           "  new-generator <project> <name>   (project generator from the template in RustScripts)\n"
           "  place-generator <project> <scene-file> <op> [--params <json>] [--seed <n>] [--name <name>] "
           "[--position x,y,z] [--input <name>=<id>] [--template <scene-file>]\n"
           "  generate --lib <rust-scripts-library> --request <json-file>   (runs one project generator "
           "request; used by the editor)\n"
           "  import <project> <model-or-image> [scene-file] [--texture-size <pixels>] [--json] [--no-lods]\n"
           "  fix-bounds <project> [scene-file]\n"
           "  mesh convert <asset-or-folder>... [--json]   (binary by default)\n"
           "  lods <project> [asset-or-folder...] [--clear] [--standins | --no-standins] [--standin-kind "
           "planes[:V,H]|shell[:S,B]]\n"
           "         (regenerate mesh levels of detail in place; default: Assets and Generated; parts any "
           "project scene draws\n"
           "         alpha-tested get a baked distance stand-in (--standins: only those), or are thinned as "
           "cards without one)\n"
           "  build-scripts <project>\n"
           "  build-rust <project>\n"
           "  script-smoke <project>\n"
           "  rust-smoke <project>\n"
           "  bench [workers]\n"
           "  export <project> [--target linux-x64|linux-arm64|windows-x64|windows-arm64] [--output "
           "<folder>] [--name <game>]\n"
           "         [--scene <scene-file>] [--scripts csharp|rust] [--player <zerel-editor for the target>] "
           "[--no-dlss]\n"
           "         Builds a standalone game folder that needs nothing installed on the target PC. "
           "Defaults: this platform, <project>/Builds/<name>-<target>.\n"
           "Without a project, commands take the current folder (its examples/sandbox when it has one). "
           "Validation scene paths are relative to the project "
           "directory, or absolute.\n";
}

}  // namespace zerel::cli
