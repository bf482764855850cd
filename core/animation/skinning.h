// The animated geometry of one mesh part of a model for one entity: the rig
// posed at the entity's animation state, then the part's vertices, normals
// and tangents moved by linear blend skinning or by their node's transform.
// The stored model is never changed.
#pragma once

#include <cstddef>
#include <optional>

#include "core/model/model_asset.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

// A copy of part `part_index` with animated vertices (unchanged without a
// rig); no state means the rest pose. The model must have passed
// validate_model_asset.
Result<MeshPart> animate_mesh_part(const ModelAsset& model, size_t part_index,
                                   const std::optional<AnimationState>& state);

}  // namespace zerel
