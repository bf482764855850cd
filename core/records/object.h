// The scene object record and its components. Plain values; the member
// initialisers are the missing-key values (required fields excepted).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/math/vec.h"
#include "core/records/enums.h"
#include "core/records/float_arrays.h"
#include "core/records/generator.h"
#include "core/records/material.h"

namespace zerel {

// Holds one scene object and its components as plain data, with Object gathering its parts by
// value, in optionals or in a list. The tables in object_tables.cpp tie the members to JSON keys,
// and the record engine starts each read from a default-constructed copy. It also compares fields
// with that default record to decide what a write may leave out, so changing an initialiser can
// alter both how existing text loads and which keys are written. Equality compares member by
// member.
struct Transform {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 rotation{0.0f, 0.0f, 0.0f};  // Euler angles in degrees
    Vec3 scale{1.0f, 1.0f, 1.0f};

    bool operator==(const Transform&) const = default;
};

struct RayVisibility {
    bool primary = true;
    bool secondary = true;
    bool shadows = true;

    bool operator==(const RayVisibility&) const = default;
};

// All five keys are required in JSON, so these zeros remain only in a MeshRef built in code.
struct MeshRef {
    std::string path;
    uint64_t part = 0;
    uint64_t triangles = 0;
    Vec3 min{0.0f, 0.0f, 0.0f};
    Vec3 max{0.0f, 0.0f, 0.0f};

    bool operator==(const MeshRef&) const = default;
};

// An entry that gives only its position loads unrotated, at scale 1 and with tint 1, 1, 1.
struct Instance {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 rotation{0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Float3 tint{1.0f, 1.0f, 1.0f};
    // Compared with == on writing, so -0.0f counts as the default, is left out and loads again as
    // 0.0f.
    float roughness_offset = 0.0f;

    bool operator==(const Instance&) const = default;
};

struct Decal {
    int32_t priority = 0;
    uint8_t layers = 255;
    Float2 angle_fade{60.0f, 85.0f};
    float depth_fade = 0.1f;
    Float4 uv_rect{0.0f, 0.0f, 1.0f, 1.0f};
    bool albedo = true;
    bool normal = true;
    bool roughness = true;

    bool operator==(const Decal&) const = default;
};

// No key is required: an empty JSON object loads as an enabled point light with intensity 8 and
// range 20.
struct LightSource {
    LightKind kind = LightKind::Point;
    bool enabled = true;
    Float3 color{1.0f, 0.92f, 0.82f};
    float intensity = 8.0f;
    float range = 20.0f;
    float radius = 0.05f;
    Float2 size{1.0f, 1.0f};
    float inner_angle = 25.0f;
    float outer_angle = 35.0f;
    bool two_sided = false;
    bool cast_shadows = true;

    bool operator==(const LightSource&) const = default;
};

struct AudioSource {
    // Written as null when unset; null and a missing key both load as unset.
    std::optional<std::string> clip;
    bool enabled = true;
    bool play_on_start = true;
    bool pause_with_world = true;
    bool looping = false;
    float volume = 1.0f;
    float pitch = 1.0f;
    float min_distance = 1.0f;
    float max_distance = 50.0f;

    bool operator==(const AudioSource&) const = default;
};

struct ObjectEffect {
    // "template" is a reserved word in C++ and cannot name a member.
    uint32_t template_id = 0;  // JSON key "template"
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 rotation{0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    uint32_t seed = 0;
    bool enabled = true;

    bool operator==(const ObjectEffect&) const = default;
};

struct AnimationState {
    uint64_t clip = 0;
    float time = 0.0f;
    float speed = 1.0f;
    bool looping = true;
    bool playing = true;

    bool operator==(const AnimationState&) const = default;
};

// One entry of a scene's effect template list.
struct EffectTemplate {
    uint32_t id = 0;
    std::string path;

    bool operator==(const EffectTemplate&) const = default;
};

struct GeneratedTag {
    uint32_t node = 0;
    std::string key;
    uint64_t base = 0;

    bool operator==(const GeneratedTag&) const = default;
};

struct Baked {
    Generator generator;
    // Holds at most one key per object id and iterates by ascending id.
    std::map<uint32_t, std::string> keys;  // object id to output key

    bool operator==(const Baked&) const = default;
};

struct Object {
    uint32_t id = 0;
    std::string name;
    std::optional<uint32_t> parent;
    PrimitiveKind primitive = PrimitiveKind::Cube;
    Transform transform;
    Material material;
    bool visible = true;
    RayVisibility ray_visibility;
    bool viewmodel = false;
    bool locked = false;
    // A set optional differs from the empty default even if its contents are all defaults, so a
    // default AnimationState is still written.
    std::optional<AnimationState> animation;
    bool collidable = true;
    std::optional<std::string> script;
    std::optional<MeshRef> mesh;
    bool dynamic = false;
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    std::optional<AudioSource> audio;
    std::optional<LightSource> light;
    std::optional<Decal> decal;
    uint8_t decal_layers = 255;
    std::vector<Instance> instances;
    bool draw_base = true;
    bool collision_only = false;
    std::optional<ObjectEffect> effect;
    std::optional<Generator> generator;
    // object_to_value drops this along with id and parent, so objects that differ only in these
    // three give the same value.
    std::optional<GeneratedTag> generated;
    std::optional<Baked> baked;

    bool operator==(const Object&) const = default;
};

}  // namespace zerel
