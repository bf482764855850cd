// zerel_cli import: one source file into the project's asset folders; a model
// is then placed into a scene, which is saved.
#include <algorithm>
#include <charconv>

#include "assets/lib/asset_paths.h"
#include "assets/lib/import_asset.h"
#include "cli/commands.h"
#include "cli/project_scene.h"
#include "core/fs/contained_path.h"
#include "core/scene/scene_file.h"

namespace zerel::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportUsage =
    "Usage: zerel_cli import <project> <model-or-image> [scene-file] [--texture-size <pixels>] [--json] "
    "[--no-lods]";

// An unsigned 32-bit decimal with an optional leading "+", with the
// messages of the tool's integer parser.
Result<uint32_t> parse_dimension(std::string_view text) {
    if (text.empty()) return make_error("cannot parse integer from empty string");
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return make_error("invalid digit found in string");
    uint32_t value = 0;
    for (const char c : text)
        if (c < '0' || c > '9') return make_error("invalid digit found in string");
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return make_error("number too large to fit in target type");
    return value;
}

// A note that lists every part of a large model (levels of detail, stand-ins) runs to thousands of
// characters: past this length the line names what it lists and how many, and points at the import
// report beside the asset, which holds every note whole.
constexpr size_t kLongestNote = 200;

std::string shown_note(const std::string& note, const std::string& asset_path) {
    const size_t colon = note.find(": ");
    if (note.size() <= kLongestNote || colon == std::string::npos) return note;
    const size_t entries = 1 + static_cast<size_t>(std::count(note.begin() + colon, note.end(), ';'));
    const std::string report = (fs::path(asset_path).parent_path() / "import-report.txt").generic_string();
    return fmt::format("{}: {} parts, listed in {}", note.substr(0, colon), entries, report);
}

// Every part of the imported model placed into the scene and the scene saved; the number of entities.
// The start scene the manifest names must stay inside the project.
Result<size_t> add_to_scene(const fs::path& project, const ImportResult& result, const fs::path& scene_path) {
    Scene scene = ZEREL_TRY(load_named_scene_file(scene_path));
    const std::vector<uint32_t> ids =
        ZEREL_TRY(load_project_model(result.path, fs::absolute(project), scene));
    ZEREL_TRY(save_project_scene(scene, scene_path));
    return ids.size();
}

}  // namespace

Status cmd_import(CommandContext& context) {
    if (context.rest.empty()) return Error(std::string(kImportUsage));
    const fs::path source = context.rest[0];
    ImportOptions options;
    std::optional<std::string> scene_argument;
    for (std::size_t i = 1; i < context.rest.size(); ++i) {
        const std::string& argument = context.rest[i];
        if (argument == "--json") {
            options.binary = false;
        } else if (argument == "--no-lods") {
            options.lods = false;
        } else if (argument == "--texture-size") {
            if (++i == context.rest.size()) return make_error("--texture-size needs a dimension");
            options.texture_size = ZEREL_TRY(parse_dimension(context.rest[i]));
        } else if (scene_argument) {
            return make_error("Unexpected import argument");
        } else {
            scene_argument = argument;
        }
    }
    const fs::path project = context.project;
    // A scene argument is the user's own path, taken from the working folder; the start scene the manifest
    // names must stay inside the project, which is checked before anything is written.
    fs::path scene_path = scene_argument ? fs::path(*scene_argument) : project_start_scene_path(project);
    if (!scene_argument && is_model_source(source))
        scene_path = ZEREL_TRY(checked_project_scene_path(project, std::nullopt));
    const ImportResult result = ZEREL_TRY(import_asset(source, fs::absolute(project), options));
    std::optional<size_t> placed;
    if (result.model) {
        Result<size_t> added = add_to_scene(project, result, scene_path);
        if (!added) {
            // A failed import leaves nothing behind: the model's bundle goes with it.
            std::error_code error;
            fs::remove_all(fs::absolute(project) / fs::path(result.path).parent_path(), error);
            return std::move(added).error().context(
                fmt::format("Adding {} to {}: the scene did not take it, so the import was not kept",
                            source.string(), scene_path.string()));
        }
        placed = *added;
    }
    context.output.line(fmt::format("Imported {}", result.path));
    for (const std::string& note : result.warnings)
        context.output.line(fmt::format("Note: {}", shown_note(note, result.path)));
    if (placed)
        context.output.line(fmt::format("Added {} mesh entities to {}", *placed, scene_path.string()));
    return {};
}

}  // namespace zerel::cli
