// Registering a project's generators for one command-line run.
#include "cli/project_generators.h"

#include <optional>

#include "core/fs/temp_file.h"
#include "core/trust/trust_record.h"
#include "procgen/project/generator_runner.h"
#include "procgen/project/project_generators.h"
#include "script/engine_root.h"

namespace zerel::cli {

namespace {

namespace fs = std::filesystem;

// The private copies of scripts libraries this process loads: the children
// load the bytes that were checked, whatever happens to the original later.
// Removed when the process ends.
TempDir* private_library_folder() {
    static std::optional<TempDir> folder = [] {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        Result<TempDir> made = TempDir::create(ec ? fs::path() : temp, TempName{"zerel-libraries-"});
        return made.ok() ? std::optional<TempDir>(std::move(made).value()) : std::nullopt;
    }();
    return folder ? &*folder : nullptr;
}

Result<fs::path> private_copy(const fs::path& library) {
    TempDir* folder = private_library_folder();
    if (folder == nullptr) return Error("Could not create a private folder for the scripts library");
    std::error_code ec;
    fs::permissions(folder->path(), fs::perms::owner_all, ec);
    Result<TempFile> copy = TempFile::create(folder->path(), TempName{"scripts-", ".so", 0600});
    if (!copy.ok()) return copy.error();
    const fs::path path = std::move(copy).value().keep();
    fs::copy_file(library, path, fs::copy_options::overwrite_existing, ec);
    if (ec) return Error(ec.message()).context(fmt::format("Copying {}", library.string()));
    return path;
}

}  // namespace

Status register_project_generators(const fs::path& project, Output& output) {
    const fs::path library = native_gameplay_library_path(project);
    std::error_code ec;
    if (!fs::is_regular_file(library, ec)) return {};
    const fs::path copy = ZEREL_TRY(private_copy(library));
    const Status trusted =
        check_trusted_library(copy, library, fmt::format("zerel_cli build-rust {}", project.string()));
    if (!trusted.ok()) {
        output.err(fmt::format("Project generators are not loaded: {}\n", trusted.error().one_line()));
        return {};
    }
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Error(ec.message()).context("Finding this program's path");
    const std::vector<std::string> names =
        ZEREL_TRY(load_project_generators(GeneratorRunner::make(self, {"generate"}, copy)));
    if (!names.empty()) output.line(fmt::format("Project generators: {}", fmt::join(names, ", ")));
    return {};
}

}  // namespace zerel::cli
