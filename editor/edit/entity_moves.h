// Duplicating entities with their descendants and moving entities to a new
// parent or next to another entity in the object list (the hierarchy's
// sibling order). Both work in place; callers run them on a working copy and
// drop it on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

struct Scene;

enum class DropSide : uint8_t { Before, After };

// Why a generated output may not leave its generator node.
inline constexpr std::string_view kGeneratedOutputsStay =
    "Generated outputs stay under their generator; Detach them first (inspector)";

struct MoveAnchor {
    uint32_t id = 0;
    DropSide side = DropSide::Before;
};

// Copies each top-level requested entity's subtree, each copy listed right
// after its source subtree; gives the copies' ids in request order.
Result<std::vector<uint32_t>> duplicate_entities(Scene& scene, std::span<const uint32_t> ids);

// Re-parents the top-level requested entities under `parent` (roots when
// none), keeping world poses, then places them before or after the anchor;
// gives the ids moved.
Result<std::vector<uint32_t>> move_entities(Scene& scene, std::span<const uint32_t> ids,
                                            std::optional<uint32_t> parent, std::optional<MoveAnchor> anchor);

}  // namespace zerel
