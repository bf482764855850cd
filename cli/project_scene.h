// Which scene a project command works on, and the project files a scene names,
// for the commands that take `<project> [scene-file]`.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace zerel {
struct Scene;
}

namespace zerel::cli {

// The project folder joined with the manifest's start scene; a missing or
// unreadable manifest gives way to the one inferred for the folder.
std::filesystem::path project_start_scene_path(const std::filesystem::path& project);

// The scene-file argument joined onto the project folder (an absolute one
// replaces it), else the project's start scene.
std::filesystem::path project_scene_path(const std::filesystem::path& project,
                                         std::optional<std::string_view> scene_argument);

// project_scene_path, refused when a scene named inside the project leads out
// of it through a link; an absolute argument is the user's own choice.
Result<std::filesystem::path> checked_project_scene_path(const std::filesystem::path& project,
                                                         std::optional<std::string_view> scene_argument);

// Where a scene or model asset file a command rewrites is saved: a link (inside the project, or named
// absolutely) is followed, so saving replaces the file it points to, not the link.
std::filesystem::path saved_file_target(const std::filesystem::path& path);

// Saves a scene a command changed over the file `path` names (its link followed, as saved_file_target
// does); a save that fails says which scene, under "Saving <path>".
Status save_project_scene(const Scene& scene, const std::filesystem::path& path);

// A project-relative path named by a scene, joined onto the project folder;
// refused when it leads out of the folder through a link.
Result<std::filesystem::path> project_file_path(const std::filesystem::path& project,
                                                std::string_view relative);

}  // namespace zerel::cli
