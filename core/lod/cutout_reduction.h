// Reduction of cutout (alpha-tested) parts: the part is split into connected
// pieces, the pieces are put in spatial (Morton) order, and each reduction
// step keeps the larger piece of every neighbouring pair, unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/lod/vec3d.h"
#include "core/model/model_asset.h"

namespace zerel {

struct CutoutPiece {
    uint32_t number = 0;              // order of the piece's first triangle in the part
    std::vector<uint32_t> triangles;  // the part's triangle numbers, ascending
    double area = 0;
    Vec3d centroid;  // area-weighted; the box centre for a piece without area
    Vec3d box_min;
    Vec3d box_max;
    double radius = 0;  // half the box diagonal
};

// Per-axis minimum and extent (each at least 1e-12) of all the part's positions.
struct PartBounds {
    Vec3d min;
    Vec3d extent;
};

// Pieces connected through shared positions, numbered by their first triangle.
std::vector<CutoutPiece> split_cutout_pieces(std::span<const MeshVertex> vertices,
                                             std::span<const uint32_t> indices);

PartBounds cutout_part_bounds(std::span<const MeshVertex> vertices);

// The centroid's 10-bit cells per axis, interleaved x, y, z from bit 0.
uint32_t component_morton_key(const CutoutPiece& piece, const PartBounds& bounds);

// Sorts by key, then by piece number.
void order_cutout_pieces(std::vector<CutoutPiece>& pieces, const PartBounds& bounds);

struct CutoutStep {
    std::vector<CutoutPiece> kept;
    uint64_t kept_triangles = 0;  // K
    double dropped_radius = 0;    // largest radius among the dropped pieces
};

// Pairs the 1st and 2nd piece, the 3rd and 4th, ...; keeps the larger of each
// pair (the first on equal areas) and an unpaired last piece.
CutoutStep cutout_reduction_step(const std::vector<CutoutPiece>& pieces);

// The part's own indices of the kept pieces' triangles, in the part's triangle order.
std::vector<uint32_t> cutout_level_indices(const std::vector<CutoutPiece>& kept,
                                           std::span<const uint32_t> indices);

}  // namespace zerel
