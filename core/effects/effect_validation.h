// The value rules every effect asset passes before anything reads, plays,
// previews or writes it: ranges, counts and cross-field rules, checked in a
// fixed order so the same asset always yields the same single message.
#pragma once

#include "core/effects/effect_asset.h"
#include "core/result.h"

namespace zerel {

inline constexpr size_t kMaxEffectEmitters = 16;
inline constexpr uint32_t kEffectVersion = 1;
inline constexpr uint32_t kMaxEmitterCapacity = 4096;

// Success, or the first broken rule: the asset's own rules bare, an
// emitter's under "Emitter {index}", the light's under "Effect light".
Status validate_effect_asset(const EffectAsset& asset);

// The rules of one record, without a context line.
Status validate_particle_emitter(const ParticleEmitter& emitter);
Status validate_particle_volume(const ParticleVolume& volume);
Status validate_effect_light(const PointLight& light);

}  // namespace zerel
