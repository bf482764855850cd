// Registering a project's generators for one command-line run.
#include "cli/project_generators.h"

#include "core/trust/trust_record.h"
#include "procgen/project/generator_runner.h"
#include "procgen/project/project_generators.h"
#include "script/engine_root.h"

namespace zerel::cli {

namespace fs = std::filesystem;

Status register_project_generators(const fs::path& project, Output& output) {
    const fs::path library = native_gameplay_library_path(project);
    std::error_code ec;
    if (!fs::is_regular_file(library, ec)) return {};
    // The children load the bytes that were checked, whatever happens to the original later.
    const Result<fs::path> copy = private_trusted_copy(library, library_build_command(library));
    if (!copy.ok()) {
        output.err(fmt::format("Project generators are not loaded: {}\n", copy.error().one_line()));
        return {};
    }
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Error(ec.message()).context("Finding this program's path");
    const std::vector<std::string> names =
        ZEREL_TRY(load_project_generators(GeneratorRunner::make(self, {"generate"}, *copy)));
    if (!names.empty()) output.line(fmt::format("Project generators: {}", fmt::join(names, ", ")));
    return {};
}

}  // namespace zerel::cli
