// Decals: projected boxes that paint their object's material onto surfaces.
// They are packed as object records after the scene's objects, with a median
// tree over their volumes; each receiver learns where in that tree to start.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/math/bounds.h"
#include "core/records/object.h"
#include "render/scene/bvh.h"
#include "render/scene/gpu_records.h"
#include "render/scene/packed_records.h"

namespace zerel {

inline constexpr uint32_t MAX_DECALS_PER_HIT = 8;

struct DecalSnapshot {
    size_t object = 0;
    Transform transform;

    bool operator==(const DecalSnapshot&) const = default;
};

struct DecalUploadKey {
    uint64_t hash = 0;
    uint64_t scene_objects = 0;
    uint64_t root = 0;

    bool operator==(const DecalUploadKey&) const = default;
};

struct DecalSet {
    std::vector<ObjectRecord> records;  // ascending priority: later records paint over earlier ones
    std::vector<DecalSnapshot> snapshots;
    BvhNodes tree;  // binary, relative indices, leaf data.x = decal index
    uint64_t hash = 0;
    std::optional<DecalUploadKey> uploaded;
};

// Rebuilds the set from the visible decal objects, keeping the `max_count`
// highest priorities (ties: later objects); the upload key is kept.
void pack_decals(DecalSet& set, std::span<const Object> objects, const TextureLayerMaps& layers,
                 size_t max_count);

// True when a packed decal's object now has another transform (an instance-only
// update then packs the decals again).
bool decals_moved(const DecalSet& set, std::span<const Object> objects);

struct DecalQuery {
    bool touched = false;
    uint32_t node = 0;

    bool operator==(const DecalQuery&) const = default;
};

// The deepest node, below 256, enclosing every decal whose volume overlaps
// `receiver` and whose layers meet `accepted`.
DecalQuery decal_subtree(const DecalSet& set, uint32_t node, const Aabb& receiver, uint8_t accepted);

// A packed record's flag word after the decals are known: its low 16 bits,
// plus the start node when a decal reaches it, or all layers excluded when none does.
uint32_t decal_receiver_bits(const PackedObject& receiver, uint8_t accepted_layers, bool viewmodel,
                             const DecalSet& set);

// The decal tree's first slot: the scene tree root plus the scene tree's reserve.
uint64_t decal_root(uint64_t scene_root, uint64_t scene_objects);

// The tree as uploaded at `root`: inner child indices made absolute.
std::vector<Node> placed_decal_tree(const DecalSet& set, uint32_t root);

}  // namespace zerel
