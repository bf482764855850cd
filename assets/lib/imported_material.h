// The material both model importers start a part from.
#pragma once

#include "core/records/material.h"

namespace zerel {

// The record's defaults with texture scale 1: imported UVs are used as given.
inline Material imported_material_base() {
    Material material;
    material.texture_scale = 1.0f;
    return material;
}

}  // namespace zerel
