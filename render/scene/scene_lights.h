// The scene light list of the path tracer: authored lights and emissive
// geometry with their sampling powers, packed with an alias table and, when
// asked for, a light tree into the vec4 words the shaders read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/records/object.h"
#include "render/scene/gpu_records.h"
#include "render/scene/light_tree.h"

namespace zerel {

enum LightKindCode : uint32_t {
    LIGHT_TRIANGLE = 0,
    LIGHT_CUBE = 1,
    LIGHT_SPHERE = 2,
    LIGHT_POINT = 3,
    LIGHT_SPOT = 4,
    LIGHT_RECT = 5,
    LIGHT_DISC = 6,
};

inline constexpr size_t kMaxAuthoredLights = 65536;
inline constexpr size_t kMaxLightEntries = 262144;
inline constexpr uint32_t kLightTwoSided = 1;
inline constexpr uint32_t kLightCastsShadows = 2;
inline constexpr uint32_t kLightProfileNoAuthored = 4;

struct AuthoredLight {
    uint32_t kind = LIGHT_POINT;
    Vec3 position;
    Vec3 u;
    Vec3 v;
    Vec3 direction;
    Vec3 radiance;
    float range = 0.0f;
    float source_radius = 0.0f;
    float cos_outer = -2.0f;
    float cos_inner = 1.0f;
    uint32_t flags = 0;
    float power = 0.0f;

    bool operator==(const AuthoredLight&) const = default;
};

struct LightListEntry {
    uint32_t kind = 0;
    uint32_t source = 0;    // object index, or authored light index
    uint32_t triangle = 0;  // global triangle index of LIGHT_TRIANGLE
    uint32_t flags = 0;
    float power = 0.0f;

    bool operator==(const LightListEntry&) const = default;
};

struct SceneLightList {
    std::vector<UVec4> data;  // vec4 words, float lanes as their bits
    std::optional<LightTree> tree;
    uint32_t sample_count = 0;  // entries when the power sum is positive, else 0
    uint32_t entries_offset = 0;
    uint32_t authored_offset = 0;
    uint32_t tree_offset = 0;
    bool holds_emissive_geometry = false;
};

// The authored lights of visible objects with an enabled light of positive
// intensity, at most 65,536; none when `light_profile` has its bit of value 4.
std::vector<AuthoredLight> gather_authored_lights(std::span<const Object> objects, uint32_t light_profile);
// The same with the process's `ZEREL_LIGHT_PROFILE`.
std::vector<AuthoredLight> gather_authored_lights(std::span<const Object> objects);

// True when a packed record emits light for the list: not water, not unlit,
// seen by secondary rays, with positive emission luminance.
bool is_light_emitter(const ObjectRecord& record);

// The entries in list order: authored lights, then emissive objects in object
// order. Also fills the object table words (first entry or 0xFFFFFFFF).
std::vector<LightListEntry> gather_light_entries(std::span<const ObjectRecord> objects,
                                                 std::span<const TriangleRecord> triangles,
                                                 std::span<const AuthoredLight> authored, bool emissive,
                                                 std::vector<uint32_t>& object_table);

LightBounds light_entry_bounds(const LightListEntry& entry, std::span<const ObjectRecord> objects,
                               std::span<const TriangleRecord> triangles,
                               std::span<const AuthoredLight> authored);

SceneLightList build_scene_lights(std::span<const ObjectRecord> objects,
                                  std::span<const TriangleRecord> triangles,
                                  std::span<const AuthoredLight> authored, bool emissive, bool tree,
                                  const LightTree* kept_tree);

// Vec4 rows left for light data in one storage binding after the triangles
// and the previous transforms and walk records; 0 when nothing is left.
uint64_t light_free_space(uint64_t max_storage_binding, uint64_t max_buffer, uint64_t triangles,
                          uint64_t instance_capacity);

// The light capacity (vec4 rows) once `size` rows must fit; it only grows.
uint64_t grown_light_capacity(uint64_t capacity, uint64_t size, uint64_t free_space);

// build_scene_lights, built again without a tree when the tree's list exceeds
// `free_space`; the standard-error notice of that fallback goes to `notice`.
SceneLightList build_fitting_scene_lights(std::span<const ObjectRecord> objects,
                                          std::span<const TriangleRecord> triangles,
                                          std::span<const AuthoredLight> authored, bool emissive, bool tree,
                                          const LightTree* kept_tree, uint64_t free_space,
                                          std::optional<std::string>& notice);

// The change key of the light list: geometry revision, object count, the two
// switches, every emitter record with its index, every authored light.
// SipHash-1-3 of the count (u64) and every field of every authored light, in order.
uint64_t authored_light_hash(std::span<const AuthoredLight> authored);

uint64_t scene_light_key(uint64_t geometry_revision, std::span<const ObjectRecord> objects,
                         std::span<const AuthoredLight> authored, bool emissive, bool tree);

}  // namespace zerel
