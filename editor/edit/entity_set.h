// Entity sets: self-contained copies of scene entities with their descendants,
// the one document behind copies, the clipboard, paste and prefab files.
// Reading, writing, collecting from a scene, pasting with fresh ids, and
// grouping pasted roots under a new Empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/vec.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

struct Scene;

inline constexpr std::string_view kEntitiesFormat = "zerel-entities";
inline constexpr std::string_view kPrefabFormat = "zerel-prefab";
// The longest clipboard or paste text that is parsed, in characters.
inline constexpr size_t kPastePayloadLimit = 2097152;

struct EntitySet {
    std::string format;
    uint32_t version = 1;
    std::string name;
    std::vector<Object> objects;
    std::vector<EffectTemplate> effects;

    bool operator==(const EntitySet&) const = default;
};

// The set in `text` (one JSON document, by key or in key order as an array),
// or the JSON reader's error.
Result<EntitySet> parse_entity_set(std::string_view text);
// Pretty JSON, two spaces per level; "effects" left out when empty.
std::string write_entity_set_json(const EntitySet& set);

// The requested entities and their descendants; roots hold their world pose
// relative to `pivot`.
Result<EntitySet> collect_entity_set(const Scene& scene, std::span<const uint32_t> ids, Vec3 pivot,
                                     std::string_view format);
// Objects whose parent is absent or names no object of the list, in order.
std::vector<uint32_t> entity_set_root_ids(std::span<const Object> objects);

// Inserts the set with fresh ids, roots moved by `offset` and placed under
// `parent` when given; gives the new root ids. The scene changes only on
// success.
Result<std::vector<uint32_t>> paste_entity_set(Scene& scene, const EntitySet& set, Vec3 offset,
                                               std::optional<uint32_t> parent);

// Two or more roots go under a new Empty named `name` at `point`, listed where
// the first root stood; gives the Empty's id. One root gives that root and no
// root nothing, changing nothing. On failure the scene may be partly changed.
Result<std::optional<uint32_t>> group_roots_under_empty(Scene& scene, std::span<const uint32_t> roots,
                                                        std::string_view name, Vec3 point);

// The file stem of a path as a display name; "Model" for a path without one.
std::string path_stem_or_model(std::string_view path);

}  // namespace zerel
