// Scene paths and scene-named files of a project on the command line.
#include "cli/project_scene.h"

#include "core/fs/contained_path.h"
#include "core/scene/project_manifest.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"

namespace zerel::cli {

namespace fs = std::filesystem;

// Resolves the scene and other files a project command works on, and saves scenes through links.
// project_scene_path merely joins; checked_project_scene_path adds the checks on top of it.
fs::path project_start_scene_path(const fs::path& project) {
    return project / load_or_infer_project(project).manifest.start_scene;
}

fs::path project_scene_path(const fs::path& project, std::optional<std::string_view> scene_argument) {
    if (scene_argument) return project / fs::path(*scene_argument);
    return project_start_scene_path(project);
}

Result<fs::path> checked_project_scene_path(const fs::path& project,
                                            std::optional<std::string_view> scene_argument) {
    if (scene_argument) ZEREL_TRY(check_path_text(*scene_argument));
    // Without a project there is no start scene: say so rather than fail to read one.
    if (!scene_argument && !is_project_folder(project)) {
        std::error_code error;
        // Resolves a folder such as "." to its full path for the message, even if it does not
        // exist; on an error the path is shown as given.
        const fs::path folder = fs::weakly_canonical(project, error);
        return Error(not_a_project_message(error ? project : folder));
    }
    const fs::path path = project_scene_path(project, scene_argument);
    // The exemption is for the argument alone: a start scene taken from the manifest is checked
    // even if absolute.
    if (scene_argument && fs::path(*scene_argument).is_absolute()) return path;
    ZEREL_TRY(check_inside_project(project, path));
    return path;
}

fs::path saved_file_target(const fs::path& path) {
    std::error_code error;
    // A file that does not exist yet is no link, so it is saved under the path given.
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const fs::path target = fs::canonical(path, error);
    // A link whose target is missing cannot be resolved, so its own path is returned.
    return error ? path : target;
}

Status save_project_scene(const Scene& scene, const fs::path& path) {
    // The message names the path the caller gave, not the link's target.
    return save_scene_file(scene, saved_file_target(path)).context(fmt::format("Saving {}", path.string()));
}

Result<fs::path> project_file_path(const fs::path& project, std::string_view relative) {
    ZEREL_TRY(check_path_text(relative));
    const fs::path joined = project / fs::path(relative);
    ZEREL_TRY(check_inside_project(project, joined));
    return joined;
}

}  // namespace zerel::cli
