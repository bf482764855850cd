// Placing a model asset into a scene, and the steps it is made of.
#include "core/model/place_model.h"

#include "core/model/model_validation.h"
#include "core/records/object_checks.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"

namespace zerel {

// Places each part of a model asset into a scene as a new object whose mesh reference points back
// to the asset's file. place_model_asset checks the asset and the path first and then works on a
// clone, so an error return leaves the caller's scene as it was. The scene-wide checks need the
// finished objects and therefore follow the loop, just before the clone replaces the scene.
Status check_model_placement(const ModelAsset& asset, std::string_view model_path) {
    ZEREL_TRY(validate_model_asset(asset));
    if (!is_project_relative_path(model_path)) return Error("Model path must be project-relative");
    return {};
}

void fill_part_object(Object& object, const MeshPart& part, std::size_t part_index,
                      std::string_view model_path) {
    // check_mesh_reference later recomputes the bounds and triangle count in the same way, so the
    // two must change together.
    Bounds bounds = vertex_bounds(part);
    object.primitive = PrimitiveKind::Mesh;
    object.name = part.name;
    object.transform = part.transform;
    object.material = part.material;
    object.mesh = MeshRef{.path = std::string(model_path),
                          .part = part_index,
                          .triangles = part.indices.size() / 3,
                          .min = bounds.min,
                          .max = bounds.max};
}

Result<std::vector<uint32_t>> place_model_asset(const ModelAsset& asset, std::string_view model_path,
                                                Scene& scene) {
    ZEREL_TRY(check_model_placement(asset, model_path));
    Scene copy = scene.clone();
    std::vector<uint32_t> ids;
    ids.reserve(asset.parts.size());
    for (std::size_t p = 0; p < asset.parts.size(); ++p) {
        ids.push_back(ZEREL_TRY(copy.add_object(PrimitiveKind::Mesh)));
        // Relies on add_object having put the new object last in the list.
        fill_part_object(copy.objects.back(), asset.parts[p], p, model_path);
    }
    ZEREL_TRY(copy.validate());
    ZEREL_TRY(check_material_map_limits(copy.objects));
    scene = std::move(copy);
    return ids;
}

Status check_material_map_limits(std::span<const Object> objects) {
    for (int map = 0; map < 5; ++map)
        if (collect_material_map_textures(objects, map).size() > kMaxMaterialMapTextures)
            return make_error("Scene exceeds {} textures in material map {}", kMaxMaterialMapTextures, map);
    return {};
}

}  // namespace zerel
