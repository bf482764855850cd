// `zerel_cli fix-bounds <project> [scene-file]`: rewrites every mesh reference
// of one scene whose stored bounds or triangle count differ from its model
// asset part, and saves the scene when anything changed.
#include <map>
#include <string>

#include "cli/commands.h"
#include "cli/model_assets.h"
#include "cli/project_scene.h"
#include "core/model/model_files.h"
#include "core/scene/scene_file.h"

namespace zerel::cli {

namespace {

// Exact, so that a reference `validate` lets pass within its tolerance is
// still rewritten; NaN never equals.
bool matches(const MeshRef& mesh, const MeshPartSummary& summary) {
    return mesh.min == summary.min && mesh.max == summary.max && mesh.triangles == summary.triangles;
}

// The number of references rewritten; each model path is read once.
Result<uint64_t> fix_mesh_references(Scene& scene, const std::filesystem::path& project) {
    std::map<std::string, ModelAsset> models;
    uint64_t rewritten = 0;
    for (Object& object : scene.objects) {
        if (!object.mesh) continue;
        MeshRef& mesh = *object.mesh;
        auto cached = models.find(mesh.path);
        if (cached == models.end()) {
            const std::filesystem::path file = ZEREL_TRY(project_file_path(project, mesh.path));
            cached = models.emplace(mesh.path, ZEREL_TRY(load_model_asset(file))).first;
        }
        const ModelAsset& model = cached->second;
        if (mesh.part >= model.parts.size()) return make_error("{} has no part {}", mesh.path, mesh.part);
        const MeshPartSummary summary = mesh_part_summary(model.parts[mesh.part]);
        if (matches(mesh, summary)) continue;
        mesh.min = summary.min;
        mesh.max = summary.max;
        mesh.triangles = summary.triangles;
        ++rewritten;
    }
    ZEREL_TRY(scene.validate());
    return rewritten;
}

}  // namespace

Status cmd_fix_bounds(CommandContext& context) {
    const std::filesystem::path project = context.project;
    const std::optional<std::string_view> argument =
        context.rest.empty() ? std::nullopt : std::optional<std::string_view>(context.rest.front());
    const std::filesystem::path scene_path = ZEREL_TRY(checked_project_scene_path(project, argument));
    Scene scene = ZEREL_TRY(load_named_scene_file(scene_path));
    const uint64_t rewritten = ZEREL_TRY(fix_mesh_references(scene, project));
    if (rewritten > 0) ZEREL_TRY(save_project_scene(scene, scene_path));
    context.output.line(fmt::format("Updated {} mesh references in {}", rewritten, scene_path.string()));
    return {};
}

}  // namespace zerel::cli
