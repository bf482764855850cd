// Geometry the sweep and building ops append to a triangle soup: path frames
// with mitres, profiles swept along paths, skinned rings, ear-clipped
// footprints and closed slabs over them. Plain functions that never fail.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "procgen/mesh/mesh_builder.h"

namespace zerel {

struct PathFrame {
    Vec3 position;
    Vec3 side;           // horizontal unit vector to the right of travel
    float scale = 1.0f;  // mitre stretch, 1 to 3
};

// The horizontal side vector of the segment p -> q; (1, 0, 0) when it has no
// horizontal extent.
Vec3 segment_side(Vec3 p, Vec3 q);

std::vector<PathFrame> path_frames(std::span<const Vec3> points, bool closed);

// Ear clipping of a simple polygon: index triples, each counter-clockwise.
std::vector<std::array<uint32_t, 3>> triangulate_polygon(std::span<const Vec2> points);

// Twice the signed area; positive for counter-clockwise points.
float doubled_signed_area(std::span<const Vec2> points);

// Skins neighbouring rings of equal size, facing away from the ring centres;
// `caps` closes the first and last ring with fans.
void loft_rings(MeshBuilder& list, std::span<const std::vector<Vec3>> rings, bool profile_closed, bool caps,
                Vec3 colour);

// A closed profile (x along the frame's side, y up) swept along the path.
void sweep_profile(MeshBuilder& list, std::span<const Vec3> path, std::span<const Vec2> profile, bool closed,
                   Vec3 colour);

// A prism over the footprint ((x, y) standing for world (x, z)) from `bottom`
// to `top`: top up, bottom down, walls out, whatever the footprint's turn.
void add_polygon_slab(MeshBuilder& list, std::span<const Vec2> footprint, float bottom, float top,
                      Vec3 colour);

}  // namespace zerel
