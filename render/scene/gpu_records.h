// The scene records that the CPU packs and the shaders read: the camera uniform,
// the 320-byte object record, the 192-byte triangle record, the 48-byte BVH and
// light-tree nodes and the material layer table. Little-endian, 16-byte rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vec.h"
#include "core/saturating_cast.h"

namespace zerel {

struct UVec4 {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t w = 0;

    bool operator==(const UVec4&) const = default;
};

// Group 0 binding 0, written whole once per frame.
struct CameraRecord {
    Mat4 view_projection;
    Mat4 unprojection;
    Vec4 position;
    Vec4 sun;
    Vec4 settings;
    UVec4 viewport;  // w: packed scene record count (decals start there)
    Mat4 previous_view_projection;
    Vec4 previous_position;
    UVec4 temporal;
    Vec4 reconstruction;  // w: decal record count
    UVec4 offsets;        // x scene BVH root, y first previous transform
    UVec4 lights;
    UVec4 light_sampling;  // w: first light-tree node, 0 without a tree
    UVec4 walk;            // x: the first walk record's row in the geometry buffer
};
static_assert(sizeof(CameraRecord) == 368);
static_assert(offsetof(CameraRecord, unprojection) == 64 && offsetof(CameraRecord, position) == 128 &&
              offsetof(CameraRecord, sun) == 144 && offsetof(CameraRecord, settings) == 160 &&
              offsetof(CameraRecord, viewport) == 176 &&
              offsetof(CameraRecord, previous_view_projection) == 192 &&
              offsetof(CameraRecord, previous_position) == 256 && offsetof(CameraRecord, temporal) == 272 &&
              offsetof(CameraRecord, reconstruction) == 288 && offsetof(CameraRecord, offsets) == 304 &&
              offsetof(CameraRecord, lights) == 320 && offsetof(CameraRecord, light_sampling) == 336 &&
              offsetof(CameraRecord, walk) == 352);

// One drawn object or instance (group 0 binding 1); decal records reuse it.
struct ObjectRecord {
    Mat4 model;
    Mat4 inverse_model;
    Vec4 color;
    Vec4 material;  // roughness, metallic, emission, shape
    Vec4 texture_info;
    Vec4 bounds_min;
    Vec4 bounds_max;
    UVec4 geometry;  // mesh BVH root, first triangle, triangle count, UV offset
    Vec4 material_maps;
    Vec4 emissive;
    Vec4 surface_settings;
    Vec4 water_bed;
    Vec4 water_absorption;  // w: the flag word
    Vec4 optics;

    bool operator==(const ObjectRecord&) const = default;
};
static_assert(sizeof(ObjectRecord) == 320);
static_assert(offsetof(ObjectRecord, inverse_model) == 64 && offsetof(ObjectRecord, color) == 128 &&
              offsetof(ObjectRecord, material) == 144 && offsetof(ObjectRecord, texture_info) == 160 &&
              offsetof(ObjectRecord, bounds_min) == 176 && offsetof(ObjectRecord, bounds_max) == 192 &&
              offsetof(ObjectRecord, geometry) == 208 && offsetof(ObjectRecord, material_maps) == 224 &&
              offsetof(ObjectRecord, emissive) == 240 && offsetof(ObjectRecord, surface_settings) == 256 &&
              offsetof(ObjectRecord, water_bed) == 272 && offsetof(ObjectRecord, water_absorption) == 288 &&
              offsetof(ObjectRecord, optics) == 304);

// Bits of the flag word in `water_absorption.w`.
inline constexpr uint32_t kFlagPrimary = 1u << 0;
inline constexpr uint32_t kFlagSecondary = 1u << 1;
inline constexpr uint32_t kFlagShadows = 1u << 2;
inline constexpr uint32_t kFlagViewmodel = 1u << 3;
inline constexpr uint32_t kGeometryAlphaSplit = 0x80000000u;

// The flag word of a record, kept as a float: NaN and values up to 0 read as no flags, values past
// the word's range as every flag.
inline uint32_t record_flag_word(const ObjectRecord& record) {
    return saturating_cast<uint32_t>(record.water_absorption.w);
}

// The CPU copy of a packed record; only `record` goes to the GPU.
struct PackedObject {
    uint32_t id = 0;
    uint32_t instance = 0;
    ObjectRecord record;

    bool operator==(const PackedObject&) const = default;
};
static_assert(sizeof(PackedObject) == 328 && offsetof(PackedObject, record) == 8);

// One triangle of `geometry_data`: 12 rows; UVs ride in the w lanes of the
// first six rows, bitangent signs in the tangent rows, alphas in the colours.
struct TriangleRecord {
    Vec4 a, b, c;
    Vec4 na, nb, nc;
    Vec4 ta, tb, tc;
    Vec4 ca, cb, cc;

    Vec2 uv(int corner) const {
        if (corner == 0) return {a.w, b.w};
        if (corner == 1) return {c.w, na.w};
        return {nb.w, nc.w};
    }
    bool operator==(const TriangleRecord&) const = default;
};
static_assert(sizeof(TriangleRecord) == 192 && offsetof(TriangleRecord, na) == 48 &&
              offsetof(TriangleRecord, ta) == 96 && offsetof(TriangleRecord, ca) == 144);
inline constexpr size_t kTriangleRows = 12;

// What the portable walks read of an object at a leaf of the scene tree, as four rows of the geometry
// buffer beside the triangles, so that a leaf test of either kind fetches four rows of one buffer:
// the inverse model's first three rows, then the shape (0 box, 1 sphere, 2 mesh) with the back-face
// rule above it (0 camera rays cull, 1 none, 2 every ray), the flag word, the mesh tree's root and the
// triangle count.
struct WalkRecord {
    Vec4 inverse_rows[3];
    UVec4 fields;

    bool operator==(const WalkRecord&) const = default;
};
static_assert(sizeof(WalkRecord) == 64 && offsetof(WalkRecord, fields) == 48);

// What each instance slot takes of the geometry buffer: its previous model transform (four rows)
// and its walk record.
inline constexpr uint64_t kPreviousTransformBytes = 64;
inline constexpr uint64_t kInstanceGeometryBytes = kPreviousTransformBytes + sizeof(WalkRecord);

// One slot of the node buffer: a binary node, or a third of a wide node.
struct Node {
    Vec4 low;
    Vec4 high;
    UVec4 data;

    bool operator==(const Node&) const = default;
};
static_assert(sizeof(Node) == 48 && offsetof(Node, high) == 16 && offsetof(Node, data) == 32);

struct LightNode {
    Vec4 sphere;      // centre, radius
    Vec4 axis_power;  // cone axis, power
    UVec4 info;       // packed cone cosines, range bits, child word, parent

    bool operator==(const LightNode&) const = default;
};
static_assert(sizeof(LightNode) == 48 && offsetof(LightNode, axis_power) == 16 &&
              offsetof(LightNode, info) == 32);

// The "Material layers" table: 14 rows per layered material, at most 256.
inline constexpr size_t kMaterialLayerRows = 14;
inline constexpr size_t kMaxLayeredMaterials = 256;
inline constexpr size_t kMaterialLayerTableRows = kMaterialLayerRows * kMaxLayeredMaterials;
static_assert(kMaterialLayerTableRows == 3584);

}  // namespace zerel
