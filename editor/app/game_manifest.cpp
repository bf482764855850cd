// Reading the game manifest.
#include "editor/app/game_manifest.h"

#include <system_error>

#include "core/fs/read_file.h"
#include "core/json/json_messages.h"
#include "core/json/json_reader.h"
#include "core/scene/project_paths.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Looks for a game manifest beside the running program and turns it into an ExportedGame.
// read_game_manifest finds the program's folder and read_game_manifest_in reads the file there,
// using this parser. No manifest is a normal, empty result; one that is present but malformed is
// an error.
Result<GameManifest> parse_game_manifest(std::string_view bytes) {
    JsonReader reader = JsonReader::bytes(bytes);
    ZEREL_TRY(reader.begin_object("struct GameManifest"));
    std::optional<std::string> name, scene, engine;
    // The outer optional records that the key was seen, the inner one whether its value was null,
    // so a repeated "scripts" is caught even after a null.
    std::optional<std::optional<std::string>> scripts;
    std::string_view key;
    while (ZEREL_TRY(reader.next_key(key))) {
        std::optional<std::string>* text_field = key == "name"     ? &name
                                                 : key == "scene"  ? &scene
                                                 : key == "engine" ? &engine
                                                                   : nullptr;
        bool is_scripts = key == "scripts";
        // Checked before the value is read, so the second occurrence is reported instead of
        // overwriting the first.
        if ((text_field && text_field->has_value()) || (is_scripts && scripts.has_value()))
            return reader.error_here(duplicate_field_message(key));
        ZEREL_TRY(reader.read_colon());
        if (text_field) {
            *text_field = std::string(ZEREL_TRY(reader.read_string()));
        } else if (is_scripts) {
            if (ZEREL_TRY(reader.read_null_if_present()))
                scripts = std::optional<std::string>();
            else
                scripts = std::string(ZEREL_TRY(reader.read_string()));
        } else {
            // Unknown keys are skipped with their values and may repeat.
            ZEREL_TRY(reader.skip_value());
        }
    }
    ZEREL_TRY(reader.end_object());
    // Checked in this order, so an empty object reports "name". The dereferences in the return
    // below rely on it.
    for (auto [field, field_name] : {std::pair{&name, "name"}, {&scene, "scene"}, {&engine, "engine"}})
        if (!field->has_value()) return reader.error_here(missing_field_message(field_name));
    ZEREL_TRY(reader.finish());
    // A missing "scripts" and a null one both end up as no value.
    return GameManifest{std::move(*name), std::move(*scene), scripts ? std::move(*scripts) : std::nullopt,
                        std::move(*engine)};
}

}  // namespace

Result<std::optional<ExportedGame>> read_game_manifest_in(const fs::path& program_folder) {
    fs::path path = program_folder / kGameManifestName;
    std::error_code error;
    // Also covers a folder of that name and a failed lookup: each counts as no manifest.
    if (!fs::is_regular_file(path, error)) return std::optional<ExportedGame>();
    std::string bytes = ZEREL_TRY(read_file_limited(path, kProjectTextLimit));
    GameManifest manifest = ZEREL_TRY_CONTEXT("Reading " + path.string(), parse_game_manifest(bytes));
    // Well-formed JSON isn't enough: the scene must be a project-relative path.
    if (!is_project_relative_path(manifest.scene))
        return make_error("{} has an invalid scene path", path.string());
    return std::optional<ExportedGame>(ExportedGame{program_folder, std::move(manifest)});
}

Result<std::optional<ExportedGame>> read_game_manifest() {
    std::error_code error;
    fs::path program = fs::canonical("/proc/self/exe", error);
    // If the program's path can't be resolved, this reports no game instead of an error.
    if (error || !program.has_parent_path()) return std::optional<ExportedGame>();
    return read_game_manifest_in(program.parent_path());
}

}  // namespace zerel::editor
