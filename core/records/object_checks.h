// Facts about a scene's objects that scene validation checks: a Mesh object's
// model reference, the distinct textures of each material map, and which
// objects hold a generator node.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "core/result.h"

namespace zerel {

struct MeshRef;
struct Object;

// The reference when present, else "Mesh entity has no model reference".
Result<MeshRef> require_model_reference(const std::optional<MeshRef>& mesh);

// The distinct texture paths (compared byte for byte) that feed material map
// `map` (0 base colour, 1 normal, 2 metallic-roughness and splat, 3 emissive,
// 4 occlusion and layer heights) over all objects.
std::set<std::string> collect_material_map_textures(std::span<const Object> objects, int map);

// The ids of the objects that carry a generator node.
std::set<uint32_t> collect_generator_ids(std::span<const Object> objects);

}  // namespace zerel
