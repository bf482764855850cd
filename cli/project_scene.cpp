// Scene paths and scene-named files of a project on the command line.
#include "cli/project_scene.h"

#include "core/fs/contained_path.h"
#include "core/scene/project_manifest.h"

namespace zerel::cli {

namespace fs = std::filesystem;

fs::path project_start_scene_path(const fs::path& project) {
    return project / load_or_infer_project(project).manifest.start_scene;
}

fs::path project_scene_path(const fs::path& project, std::optional<std::string_view> scene_argument) {
    if (scene_argument) return project / fs::path(*scene_argument);
    return project_start_scene_path(project);
}

Result<fs::path> project_file_path(const fs::path& project, std::string_view relative) {
    const fs::path joined = project / fs::path(relative);
    const fs::path folder =
        ZEREL_TRY_CONTEXT(fmt::format("Reading {}", project.string()), canonical_path(project));
    const Containment containment = ZEREL_TRY_CONTEXT(fmt::format("Reading {}", joined.string()),
                                                      check_contained(folder, folder / relative));
    if (containment == Containment::Escapes)
        return make_error("{} leads out of the project folder {}", relative, project.string());
    return joined;
}

}  // namespace zerel::cli
