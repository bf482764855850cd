// The starting value of a new effect asset.
#include "core/effects/effect_asset.h"

namespace zerel {

// Sets every field, even those whose member initialisers already hold the same value, so a change
// to an initialiser in the header leaves a new effect as it is.
EffectAsset EffectAsset::make_default() {
    ParticleEmitter emitter;
    emitter.capacity = 64;
    // With a rate of 0 below, this burst is the emitter's only source of particles.
    emitter.burst = 1;
    emitter.rate = 0.0f;
    emitter.duration = 0.0f;  // present and zero, unlike an absent duration
    emitter.lifetime = {0.065f, 0.065f};
    emitter.radius = 0.0f;
    emitter.velocity = {0.0f, 0.0f, 0.0f};
    emitter.velocity_spread = {0.0f, 0.0f, 0.0f};
    emitter.gravity = {0.0f, 0.0f, 0.0f};
    emitter.drag = 0.0f;
    emitter.size = {0.18f, 0.28f};
    // Colour components may exceed 1. The fourth component falls from 1 to 0 between the start and
    // end colours.
    emitter.color_start = {12.0f, 4.0f, 0.5f, 1.0f};
    emitter.color_end = {4.0f, 0.3f, 0.0f, 0.0f};
    emitter.sprite.reset();
    emitter.blend = ParticleBlend::Additive;
    emitter.space = ParticleSpace::World;
    emitter.layer = ParticleLayer::World;
    emitter.alignment = ParticleAlignment::Camera;
    emitter.axis = {0.0f, 1.0f, 0.0f};
    emitter.size_midpoint.reset();
    emitter.color_midpoint.reset();
    emitter.soft_depth = 0.0f;
    emitter.collision.reset();
    emitter.secondary_visible = true;
    emitter.path_traced = false;
    emitter.volume.reset();
    emitter.importance = 1.0f;
    emitter.distance_fade = {0.0f, 0.0f};

    EffectAsset asset;
    asset.version = 1;
    // The emitter is copied into the list, so it must be complete by this point.
    asset.emitters = {emitter};
    asset.attachment_loss = AttachmentLoss::Finish;
    asset.attachment_scale = AttachmentScale::Ignore;
    asset.light.reset();
    return asset;
}

}  // namespace zerel
