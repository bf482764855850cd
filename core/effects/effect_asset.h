// The effect asset records (".zerelfx"): particle emitters and an optional
// point light, and the starting value of a new effect asset. Their missing-key
// values are in the effect tables, not in the member initialisers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/float_arrays.h"

namespace zerel {

// The initial values describe a one-by-one grid with a single frame and a frame rate of 0, so a
// sprite given only a path is a still image.
struct ParticleSprite {
    std::string path;
    uint32_t columns = 1;
    uint32_t rows = 1;
    uint32_t frames = 1;
    float frames_per_second = 0.0f;

    // Compares member by member with exact float equality: the smallest difference counts, and a
    // NaN makes a record unequal even to itself.
    bool operator==(const ParticleSprite&) const = default;
};

// The initial normal is a unit vector along positive y, with offset 0.
struct ParticleCollisionPlane {
    Float3 normal{0.0f, 1.0f, 0.0f};
    float offset = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    bool operator==(const ParticleCollisionPlane&) const = default;
};

// Everything starts at zero, so a fresh record carries no usable settings; the emitter's optional,
// not a zero value, tells whether a volume is present.
struct ParticleVolume {
    float length_scale = 0.0f;
    float taper = 0.0f;
    float density = 0.0f;
    float emission = 0.0f;
    Float3 albedo{0.0f, 0.0f, 0.0f};
    float ambient = 0.0f;
    float sun_scattering = 0.0f;
    float anisotropy = 0.0f;
    float noise_scale = 0.0f;
    float noise_strength = 0.0f;
    Float3 noise_velocity{0.0f, 0.0f, 0.0f};
    uint32_t steps = 0;

    bool operator==(const ParticleVolume&) const = default;
};

// Starts white but with zero intensity and radius, so setting the colour alone is not enough.
struct PointLight {
    Float3 color{1.0f, 1.0f, 1.0f};
    float intensity = 0.0f;
    float radius = 0.0f;
    float lifetime = 0.0f;
    float fade_in = 0.0f;
    float fade_out = 0.0f;
    float importance = 0.0f;
    Float3 offset{0.0f, 0.0f, 0.0f};
    bool indirect = false;

    bool operator==(const PointLight&) const = default;
};

// In each of these enums the first name has value 0 and is also what the member initialisers below
// choose. Inserting a name in front would change the underlying values of the others.
enum class ParticleBlend : uint8_t { Additive, Alpha };
enum class ParticleSpace : uint8_t { World, Local };
enum class ParticleLayer : uint8_t { World, Viewmodel };
enum class ParticleAlignment : uint8_t { Camera, Axis };
enum class AttachmentLoss : uint8_t { Finish, Kill };
enum class AttachmentScale : uint8_t { Ignore, Inherit };

// A freshly constructed emitter has zero capacity, burst and rate; the usable starting values come
// from EffectAsset::make_default.
struct ParticleEmitter {
    uint32_t capacity = 0;
    uint32_t burst = 0;
    float rate = 0.0f;
    // Absent and zero are different states, and equality keeps them apart: an emitter without a
    // duration doesn't equal one whose duration is 0.
    std::optional<float> duration;
    Float2 lifetime{0.0f, 0.0f};
    float radius = 0.0f;
    Float3 velocity{0.0f, 0.0f, 0.0f};
    Float3 velocity_spread{0.0f, 0.0f, 0.0f};
    Float3 gravity{0.0f, 0.0f, 0.0f};
    float drag = 0.0f;
    Float2 size{0.0f, 0.0f};
    Float4 color_start{0.0f, 0.0f, 0.0f, 0.0f};
    Float4 color_end{0.0f, 0.0f, 0.0f, 0.0f};
    std::optional<ParticleSprite> sprite;
    ParticleBlend blend = ParticleBlend::Additive;
    ParticleSpace space = ParticleSpace::World;
    ParticleLayer layer = ParticleLayer::World;
    ParticleAlignment alignment = ParticleAlignment::Camera;
    Float3 axis{0.0f, 1.0f, 0.0f};
    std::optional<Float2> size_midpoint;
    // Five floats, one more than the start and end colours hold, so this can't be assigned from a
    // Float4.
    std::optional<std::array<float, 5>> color_midpoint;
    float soft_depth = 0.0f;
    std::optional<ParticleCollisionPlane> collision;
    bool secondary_visible = true;
    bool path_traced = false;
    std::optional<ParticleVolume> volume;
    float importance = 1.0f;
    Float2 distance_fade{0.0f, 0.0f};

    bool operator==(const ParticleEmitter&) const = default;
};

struct EffectAsset {
    uint32_t version = 1;
    // Order counts in equality: the same emitters in another sequence make a different asset.
    std::vector<ParticleEmitter> emitters;
    AttachmentLoss attachment_loss = AttachmentLoss::Finish;
    AttachmentScale attachment_scale = AttachmentScale::Ignore;
    std::optional<PointLight> light;

    // Reaches through the emitters and the optional light, so two assets are equal only if every
    // nested record is too.
    bool operator==(const EffectAsset&) const = default;

    // A new effect: one emitter bursting one short-lived, bright, additive
    // particle; no light.
    static EffectAsset make_default();
};

}  // namespace zerel
