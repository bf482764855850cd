// The scene tree over the packed scene objects: one world box per record,
// built with the surface-area builder and collapsed at the scene root slot.
#pragma once

#include <span>
#include <vector>

#include "core/result.h"
#include "render/scene/bvh.h"

namespace zerel {

// The world box of one packed record: its local bounds under `model`, spheres
// by the half lengths of the matrix rows, widened by 0.001.
BvhBox scene_object_box(const ObjectRecord& record);

// The wide scene tree for the node buffer at slot `root` (primitive base 0);
// empty for no objects.
Result<std::vector<Node>> build_scene_tree(std::span<const ObjectRecord> objects, uint32_t root);

}  // namespace zerel
