// The checks every rig passes before its model is accepted; posing and skinning
// rely on them instead of checking bounds and hierarchy themselves.
#pragma once

#include <span>

#include "core/math/matrix.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

// Success, or the first broken rule (nodes, hierarchy, skins, part rigs, clips).
Status validate_model_rig(const ModelRig& rig, std::span<const MeshPart> parts);

// The math library's matrix of a column-order record matrix.
Mat4 to_mat4(const Matrix4& m);

}  // namespace zerel
