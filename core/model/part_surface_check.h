// The last two checks of a mesh part: its layered material (context "Material
// layers"), then its transform and material by the rules of a scene object,
// through a one-object scene (context "Part material or transform").
#pragma once

#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

Status check_part_surface(const MeshPart& part);

}  // namespace zerel
