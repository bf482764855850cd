// Changing one entity from JSON: the entity patch (a merge into the entity's
// JSON form, read back, generator nodes revalidated and regenerated), the
// JSON merge it uses, and the relative transform.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

struct Scene;
struct GenerationContext;

// Merges `patch` into `target` in place: nested objects key by key, any other
// value replaces. Every patch key must exist in the target ("Unknown field
// <key>"). On failure the keys before the failing one are already merged.
Status merge_json_patch(JsonValue& target, const JsonValue& patch);

// Patches entity `id` of `scene` (a working copy: on failure the entity may
// already be replaced, so callers drop the whole scene).
Status apply_entity_patch(Scene& scene, uint32_t id, const JsonValue& patch,
                          const GenerationContext& context);
// As apply_entity_patch for the object at `index` of the scene's list.
Status apply_entity_patch_at(Scene& scene, size_t index, const JsonValue& patch,
                             const GenerationContext& context);

// One field of a relative transform as three numbers: the default when the
// field is absent or `relative` is not an object.
Result<std::array<float, 3>> read_relative_vec3(const JsonValue& relative, std::string_view field,
                                                std::array<float, 3> fallback);
// Moves, rotates (degrees, per axis) and scales (per-axis factors, the result
// at least 0.001) the entity at `index`.
Status apply_relative_transform(Scene& scene, size_t index, const JsonValue& relative);

}  // namespace zerel
