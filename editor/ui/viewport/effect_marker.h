// The reach of the particle effect open in the effect editor, drawn in the
// viewport as a circle around its preview position.
#pragma once

#include <span>

#include "core/effects/effect_asset.h"

namespace zerel::editor {

// The largest distance a particle of any emitter can travel from the
// emitter during its lifetime, at least 0.1 m; emitters whose reach is not a
// number do not count.
float effect_reach(std::span<const ParticleEmitter> emitters);

}  // namespace zerel::editor
