// The heightfield op's terrain function: fBm value noise seeded by the node,
// pulled flat around given points. The op samples it on a grid of tiles.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vec.h"

namespace zerel {

inline constexpr uint64_t kMaxTerrainCells = 4194304;
inline constexpr uint32_t kTerrainTileCells = 256;

// A lattice point's value in [0, 1), 24 significant bits.
float lattice_value(uint64_t octave_seed, int32_t i, int32_t j);
// Smoothstep interpolation of the four lattice values around (x, z).
float value_noise(uint64_t octave_seed, float x, float z);

struct TerrainShape {
    uint64_t seed = 0;
    float amplitude = 4.0f;
    float wavelength = 24.0f;
    int64_t octaves = 4;
    std::vector<Vec3> flatten;  // (x, height, z)
    float flatten_radius = 4.0f;
};

// The terrain's height at a node-space point.
float terrain_height(const TerrainShape& shape, float x, float z);

}  // namespace zerel
