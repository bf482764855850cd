// Project folders, project-relative paths, scene names, the start scene and
// the camera framing.
#include "editor/app/project_folder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "core/fs/contained_path.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"
#include "core/scene/transform_math.h"
#include "core/scene/unicode_text.h"
#include "core/utf8.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// The path's components without "." and the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path)
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// Compares whole components without touching the disk: "/p/a" and "/p/a/Scenes/x" leave "Scenes"
// and "x", while "/p/ab" is not below "/p/a". An empty vector means the folder itself; none means
// the path is elsewhere.
std::optional<std::vector<fs::path>> remainder_below(const fs::path& folder, const fs::path& path) {
    std::vector<fs::path> prefix = components(folder);
    std::vector<fs::path> parts = components(path);
    // The size test must come first, because std::equal reads as many elements from parts as
    // prefix holds.
    if (parts.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), parts.begin()))
        return std::nullopt;
    return std::vector<fs::path>(parts.begin() + static_cast<ptrdiff_t>(prefix.size()), parts.end());
}

// Whether the file system has an entry at `path` (following links, or not).
bool has_entry(const fs::path& path, bool follow_links) {
    std::error_code error;
    fs::file_status status = follow_links ? fs::status(path, error) : fs::symlink_status(path, error);
    return !error && fs::exists(status);
}

// fs::canonical needs the path to exist, so a file not yet created gives none here.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) return std::nullopt;
    return canonical;
}

}  // namespace

bool paths_equal(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    return remainder_below(prefix, path).has_value();
}

// The paths are compared as written first, which also works for files that do not exist yet. Only
// when that fails are both resolved on disk, for example when the project was opened through a
// link.
std::optional<std::string> project_relative_path(const fs::path& project, const fs::path& file) {
    std::optional<std::vector<fs::path>> rest = remainder_below(project, file);
    if (!rest) {
        std::optional<fs::path> canonical_project = canonical_or_none(project);
        std::optional<fs::path> canonical_file = canonical_or_none(file);
        if (!canonical_project || !canonical_file) return std::nullopt;
        rest = remainder_below(*canonical_project, *canonical_file);
        if (!rest) return std::nullopt;
    }
    std::string text;
    for (const fs::path& part : *rest) {
        // The native bytes go into the text unchanged, so one invalid component refuses the whole
        // path.
        if (!is_valid_utf8(part.native())) return std::nullopt;
        if (!text.empty()) text += '/';
        text += part.native();
    }
    return text;
}

// Paths that differ as written are the same only if both exist, since two failed lookups do not
// count as a match.
bool same_path(const fs::path& a, const fs::path& b) {
    if (paths_equal(a, b)) return true;
    std::optional<fs::path> canonical_a = canonical_or_none(a);
    std::optional<fs::path> canonical_b = canonical_or_none(b);
    return canonical_a && canonical_b && *canonical_a == *canonical_b;
}

fs::path scene_file_path(const fs::path& project, std::string_view name) {
    return project / "Scenes" / (sanitize_file_name(name) + ".zerel");
}

Result<fs::path> scene_path_for_name(const fs::path& project, std::string_view name) {
    if (trim_unicode_whitespace(name).empty()) return Error("Enter a scene name");
    fs::path path = scene_file_path(project, name);
    // Links are not followed, so a dangling link also counts as a taken name.
    if (has_entry(path, false)) {
        std::optional<std::string> relative = project_relative_path(project, path);
        return make_error("{} already exists; choose another name", relative ? *relative : path.string());
    }
    return path;
}

std::string free_untitled_scene_name(const fs::path& project) {
    // Tries the plain name, then "Untitled 2", "Untitled 3" and so on. A gap is reused: with 1 and
    // 3 taken the result is "Untitled 2".
    for (uint64_t n = 1;; ++n) {
        std::string name = n == 1 ? std::string("Untitled") : "Untitled " + std::to_string(n);
        if (!has_entry(scene_file_path(project, name), false)) return name;
    }
}

Result<std::string> store_start_scene(const fs::path& project, const fs::path& scene) {
    std::optional<std::string> relative = project_relative_path(project, scene);
    if (!relative) return Error("The start scene must be inside the project");
    // A manifest that fails to load returns here, before the save, so it is not overwritten. Only
    // an absent one is replaced by an inferred manifest.
    std::optional<ProjectManifest> loaded = ZEREL_TRY(load_project_manifest(project));
    ProjectManifest manifest = loaded ? std::move(*loaded) : infer_project_manifest(project);
    manifest.start_scene = *relative;
    ZEREL_TRY(save_project_manifest(manifest, project));
    return fmt::format("Start scene set to {} in {}", *relative, kManifestFileName);
}

Result<StartScene> load_start_scene(const fs::path& project, const fs::path& path, bool strict) {
    if (strict) return StartScene{ZEREL_TRY(load_named_scene_file(path)), std::nullopt};
    // Links are followed here, so a dangling link counts as a missing file and gives the
    // first-person scene without a warning.
    if (!has_entry(path, true)) return StartScene{first_person_scene(), std::nullopt};
    // The manifest names a project file: a link out of the project is refused as Scene ▸ Open refuses it.
    Status inside = check_inside_project(project, path);
    // The file is read only if the containment check passed. Otherwise its error takes the place
    // of a load error, so both cases share the playground fallback below.
    Result<Scene> loaded = inside.ok() ? load_named_scene_file(path) : Result<Scene>(std::move(inside).error());
    if (loaded.ok()) return StartScene{std::move(loaded).value(), std::nullopt};
    return StartScene{
        material_playground_scene(),
        fmt::format("Scene load failed; using a temporary playground: {}. Save is disabled until you "
                    "open a valid scene or choose New.",
                    loaded.error().one_line())};
}

OrbitCamera default_camera() {
    OrbitCamera camera;
    camera.target = {0.0f, 0.65f, 0.0f};
    camera.yaw = 0.65f;
    camera.pitch = 0.32f;
    camera.distance = 11.0f;
    camera.fov_degrees = 50.0f;
    return camera;
}

OrbitCamera frame_camera_on_scene(const Scene& scene) {
    if (!scene.player_spawn) return default_camera();
    FlattenedScene flat = scene.flattened();
    Aabb bounds = Aabb::empty();
    for (const Object& object : flat.scene().objects) {
        // Hidden objects do not widen the frame.
        if (!object.visible) continue;
        bounds = united(bounds, object_world_bounds(object, transform_matrix(object.transform)));
    }
    // One infinite or NaN bound is enough to fall back, before it can spread into the target and
    // the distance.
    for (float value : {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z})
        if (!std::isfinite(value)) return default_camera();
    OrbitCamera camera;
    // Halves first: the sum of two far corners overflows where their centre does not.
    camera.target = {bounds.min.x * 0.5f + bounds.max.x * 0.5f, 1.2f,
                     bounds.min.z * 0.5f + bounds.max.z * 0.5f};
    camera.yaw = 0.38f;
    camera.pitch = 0.72f;
    // Only the ground extent counts; the height of the scene does not change the distance.
    float extent = std::max(bounds.max.x - bounds.min.x, bounds.max.z - bounds.min.z);
    // An extent of 20 gives a distance of 27. Extents below about 8.1 stay at 11, and those above
    // about 185 stay at 250, as does one that overflows to infinity.
    camera.distance = std::clamp(1.35f * extent, 11.0f, 250.0f);
    camera.fov_degrees = 50.0f;
    // Checked once more, because the steps above calculate new values from the finite bounds.
    return camera.has_finite_pose() ? camera : default_camera();
}

}  // namespace zerel::editor
