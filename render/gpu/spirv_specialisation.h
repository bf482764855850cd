// Specialises a compute shader's SPIR-V to its override constants before the driver sees it, for
// drivers whose front end pays for every function of a module, reached or not (lavapipe translates
// each one, inlines every call, and only then drops the branches the constants rule out: on the path
// tracer that is seconds of a core at each pipeline's creation, in every process).
#pragma once

#include <cstdint>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::gpu {

// The module with `constants` (names of the override-constant table) made plain constants, the
// branches and functions they leave unreachable removed, and function-local variables turned into
// values. What the shader computes does not change. A module the optimiser cannot read, or a
// constant the table does not name, gives the words back unchanged.
std::vector<uint32_t> specialise_spirv(const std::vector<uint32_t>& words,
                                       const std::vector<OverrideConstant>& constants);

}  // namespace zerel::gpu
