// The building shell op's own geometry: the inset of a footprint, the layout
// of a wall's door and windows, and a wall with rectangular openings.
#pragma once

#include <span>
#include <vector>

#include "core/math/vec.h"
#include "procgen/mesh/mesh_builder.h"

namespace zerel {

// A hole in a wall: along the wall from its first corner, and heights.
struct Opening {
    float start = 0.0f;
    float end = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;
    bool operator==(const Opening&) const = default;
};

struct OpeningLayout {
    float window_width = 1.2f;
    float window_height = 1.4f;
    float sill_height = 0.9f;
    float window_spacing = 3.0f;
    float door_width = 1.2f;
    float door_height = 2.2f;
};

inline constexpr size_t kMaxWindowsPerStorey = 200;

// Each corner moved inwards (for counter-clockwise points) by `distance`,
// mitres capped at `mitre_limit` times the distance.
std::vector<Vec2> inset_polygon(std::span<const Vec2> points, float distance, float mitre_limit);

// The door (first wall only) then the windows, storey by storey.
std::vector<Opening> layout_openings(const OpeningLayout& layout, bool first_wall, float start, float end,
                                     int64_t floors, float floor_height);

// One wall from `origin` along the unit `direction`: outer face on the line,
// inner face `thickness` to the left, openings cut through both.
void add_wall_with_openings(MeshBuilder& list, Vec2 origin, Vec2 direction, float thickness, Vec2 outer_span,
                            Vec2 inner_span, float height, std::span<const Opening> openings);

}  // namespace zerel
