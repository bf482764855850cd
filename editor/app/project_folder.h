// Small operations on project folders and paths: recognising a project,
// project-relative texts, comparing paths, naming new scene files, the start
// scene (recorded, and loaded with its fallbacks) and the camera that frames
// a freshly opened scene.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/math/orbit_camera.h"
#include "core/result.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene.h"

namespace zerel::editor {

using zerel::is_project_folder;

// True when the paths' components match one by one ("." components and
// repeated or trailing separators make no difference).
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `prefix`'s components start `path`'s.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The file below the project as "/"-joined text ("" for the folder itself);
// none when it lies outside (also after resolving links) or a component is
// not UTF-8 text.
std::optional<std::string> project_relative_path(const std::filesystem::path& project,
                                                 const std::filesystem::path& file);

// Equal component-wise, or equal once both are canonicalised.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// <project>/Scenes/<sanitised name>.zerel
std::filesystem::path scene_file_path(const std::filesystem::path& project, std::string_view name);
// The file for a new scene of that name; "Enter a scene name" or "… already
// exists; choose another name".
Result<std::filesystem::path> scene_path_for_name(const std::filesystem::path& project,
                                                  std::string_view name);
// "Untitled", "Untitled 2", … : the first whose file does not exist.
std::string free_untitled_scene_name(const std::filesystem::path& project);

// Records the scene as the manifest's start scene; the confirmation text.
Result<std::string> store_start_scene(const std::filesystem::path& project,
                                      const std::filesystem::path& scene);

struct StartScene {
    Scene scene;
    std::optional<std::string> warning;  // the scene failed to load; a playground stands in
};
// Strict: the file must load. Lenient (the manifest's start scene of `project`): a missing file gives
// the first-person scene, a broken one, or one whose links lead out of the project, the material
// playground with a warning.
Result<StartScene> load_start_scene(const std::filesystem::path& project, const std::filesystem::path& path,
                                    bool strict);

// Target (0, 0.65, 0), yaw 0.65, pitch 0.32, distance 11, field of view 50.
OrbitCamera default_camera();
// Fits the camera to the visible objects of a scene with a player spawn.
OrbitCamera frame_camera_on_scene(const Scene& scene);

}  // namespace zerel::editor
