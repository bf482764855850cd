// Entity search: the tag vocabulary, the search text ("red lamp t:light
// t:!script"), the structured filters of the object query, and the evaluation
// of a search over a scene in scene order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/bounds.h"
#include "core/math/vec.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

struct Scene;

// The listed vocabulary, in the order of the unknown-tag message; "visible"
// is accepted as a 21st name.
inline constexpr std::array<std::string_view, 20> kEntityTagNames = {
    "light",          "script",    "audio",  "effect", "decal",     "dynamic",  "animation",
    "mesh",           "cube",      "sphere", "empty",  "locked",    "hidden",   "viewmodel",
    "collision_only", "instances", "child",  "root",   "generator", "generated"};

// The canonical tag a name or alias stands for, after ASCII lower-casing.
std::optional<std::string_view> resolve_entity_tag(std::string_view text);
// Whether the entity carries the tag; nothing for a text that is no tag.
std::optional<bool> object_has_tag(const Object& object, std::string_view tag);
// object_has_tag for each of seven known tag names.
std::array<bool, 7> component_tag_flags(const std::array<std::string_view, 7>& names, const Object& object);

struct SearchSphere {
    Vec3 centre;
    float radius = 0.0f;
};

struct ParentFilter {
    enum class Kind : uint8_t { Any, RootsOnly, ChildrenOf };
    Kind kind = Kind::Any;
    uint32_t id = 0;  // for ChildrenOf
};

// All present filters must hold; the default matches every entity.
struct EntitySearch {
    std::string name;               // lower-cased; empty tests nothing
    std::vector<std::string> tags;  // lower-cased, "!" negates
    std::optional<std::string> script;
    std::optional<std::string> mesh;
    std::optional<uint32_t> ancestor;
    std::optional<uint32_t> similar_to;
    std::optional<uint32_t> generated_by;
    ParentFilter parent;
    std::optional<Aabb> region_box;
    std::optional<SearchSphere> region_sphere;
    std::optional<bool> visible;  // effective visibility
    std::optional<PrimitiveKind> primitive;
};

// Name words and tag tokens ("t:" or "T:" and a tag); fails on an unknown tag.
Result<EntitySearch> parse_entity_search(std::string_view text);

// The ids of the matching entities in scene order; fails when `similar_to`
// names no entity.
Result<std::vector<uint32_t>> filter_entities(const EntitySearch& search, const Scene& scene);

// The Select similar rule: another entity of the same primitive, mesh asset,
// script, light kind and component flags.
bool is_similar_entity(const Object& object, const Object& reference);

}  // namespace zerel
