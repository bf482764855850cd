// The project manifest "zerel-project.json": reading, checking and writing
// it, a manifest inferred for a folder without one, and the start scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records/enums.h"
#include "core/records/record_tables.h"
#include "core/result.h"
#include "core/scene/project_paths.h"

namespace zerel {

inline constexpr char kManifestFileName[] = "zerel-project.json";

enum class ScriptBackend : uint8_t { Csharp, Rust };

namespace enum_name_tables {
inline constexpr std::array<std::string_view, 2> kScriptBackend{"csharp", "rust"};
}
constexpr NameList enum_names(ScriptBackend) { return enum_name_tables::kScriptBackend; }

struct ProjectManifest {
    uint32_t version = 1;
    std::string name;
    std::string start_scene;
    std::optional<ScriptBackend> script_backend;
    std::vector<std::string> asset_folders = default_asset_folders();
    std::optional<std::string> csharp_project;

    bool operator==(const ProjectManifest&) const = default;

    Status validate() const;
    std::vector<std::filesystem::path> asset_folder_paths(const std::filesystem::path& root) const;
    // The C# project file when it is named and exists as a regular file.
    std::optional<std::filesystem::path> csharp_project_path(const std::filesystem::path& root) const;
    // ".zerel/scripts/<stem of the C# project, else Sandbox>.dll" below the root.
    std::filesystem::path scripts_assembly_path(const std::filesystem::path& root) const;
};

const RecordTable<ProjectManifest>& record_table(TableOf<ProjectManifest>);

// Nothing when the root holds no manifest file (or a folder of that name).
Result<std::optional<ProjectManifest>> load_project_manifest(const std::filesystem::path& root);

// Validates, then replaces the root's manifest atomically.
Status save_project_manifest(const ProjectManifest& manifest, const std::filesystem::path& root);

// The manifest's written form: pretty JSON and one line feed.
std::string manifest_text(const ProjectManifest& manifest);

// A manifest built from what the folder holds; not validated.
ProjectManifest infer_project_manifest(const std::filesystem::path& root);

// The manifest in use for a project. When an existing manifest fails to load,
// the inferred one is used in memory only (the file is left as it is) and
// `warning` says why, for the caller to show.
struct LoadedManifest {
    ProjectManifest manifest;
    std::optional<std::string> warning;
};
LoadedManifest load_or_infer_project(const std::filesystem::path& root);

// The asset folders of `manifest` that stay inside the project once links are
// resolved; each one that leads out adds a line to `warnings`.
std::vector<std::filesystem::path> contained_asset_folders(const ProjectManifest& manifest,
                                                           const std::filesystem::path& root,
                                                           std::vector<std::string>* warnings = nullptr);

// A folder holding a folder "Scenes" or a file "zerel-project.json".
bool is_project_folder(const std::filesystem::path& folder);
// "<folder> is not a ZEREL project: it has no Scenes directory or zerel-project.json".
std::string not_a_project_message(const std::filesystem::path& folder);

// What loading the project has to tell its user, once per command: the
// manifest that could not be loaded, asset folders that lead out of the project.
std::vector<std::string> project_load_warnings(const std::filesystem::path& root);

// The first of Scenes/first_person.zerel, first_person.prail, playground.zerel,
// playground.prail that exists, else the smallest "*.zerel" in Scenes, else
// Scenes/first_person.zerel.
std::filesystem::path discover_start_scene(const std::filesystem::path& root);

}  // namespace zerel
