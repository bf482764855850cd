// Turning a folder into a new project: manifest, start scene, starter
// textures and a Rust or C# gameplay script project. Nothing is overwritten:
// every path it would write is checked before the first write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/scene/project_manifest.h"

namespace zerel {

struct ScaffoldOptions {
    std::filesystem::path root;       // need not exist
    std::optional<std::string> name;  // the game's display name
    bool empty = false;               // an empty start scene and no textures
    bool rust = false;                // Rust gameplay instead of C#
};

// Writes the project; the Rust SDK is found below `engine_root`. Returns the
// manifest written.
Result<ProjectManifest> scaffold_project(const ScaffoldOptions& options,
                                         const std::filesystem::path& engine_root);
// The same with `find_engine_root`.
Result<ProjectManifest> scaffold_project(const ScaffoldOptions& options);

// The stem in lower-case ASCII letters and digits, one "-" for every other
// character, "-" trimmed from the ends; "zerel" when nothing is left.
std::string package_slug(std::string_view stem);

// Whether the folder holds an entry whose extension is exactly "zerel" or "prail".
bool has_scene_file(const std::filesystem::path& folder);

// The lock file of a new Rust project: its own package and the SDK, by name order.
std::string cargo_lock_text(std::string_view package_name);

}  // namespace zerel
