// Placing a model asset into a scene: every mesh part becomes one new Mesh
// object with a mesh reference back into the asset file. The whole operation
// is all or nothing on a copy of the scene:
//   1. check_model_placement (the asset and the model path),
//   2. copy the scene; for each part, add a Mesh object (Scene::add_object)
//      and fill_part_object it,
//   3. validate the copy (Scene::validate),
//   4. check_material_map_limits on the copy's objects,
//   5. replace the scene with the copy; the new ids in part order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/model/model_asset.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

struct Scene;

inline constexpr std::size_t kMaxMaterialMapTextures = 64;

// The steps above; on an error the scene is exactly as it was. `model_path`
// is the project-relative path of the asset's file, stored as given.
Result<std::vector<uint32_t>> place_model_asset(const ModelAsset& asset, std::string_view model_path,
                                                Scene& scene);

// The asset's validation, then the project-relative rule for the path.
Status check_model_placement(const ModelAsset& asset, std::string_view model_path);

// Gives a newly added object the part's name, transform and material, and a
// mesh reference: the path as given, the part's index, its triangle count and
// the bounds of its full-detail vertex positions (before the transform).
void fill_part_object(Object& object, const MeshPart& part, std::size_t part_index,
                      std::string_view model_path);

// At most 64 distinct texture paths in each of the five material maps over
// the whole scene; the first map over the limit is reported.
Status check_material_map_limits(std::span<const Object> objects);

}  // namespace zerel
