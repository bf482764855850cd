// The model asset records (`.zerelasset`): named mesh parts with vertices,
// triangle indices, placement, material, level-of-detail chains and stand-ins,
// and an optional rig; plus the header records of the binary container, which
// mirror them with counts in place of the vertex and index lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/rig.h"
#include "core/records/material.h"
#include "core/records/object.h"

namespace zerel {

// 16 f32, 64 bytes; the binary payload stores exactly these values in order.
struct MeshVertex {
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 3> normal{0, 1, 0};
    std::array<float, 2> uv{0, 0};
    std::array<float, 4> tangent{1, 0, 0, 1};  // w: handedness, +1 or -1
    std::array<float, 4> color{1, 1, 1, 1};
    bool operator==(const MeshVertex&) const = default;
};
static_assert(sizeof(MeshVertex) == 64);
static_assert(offsetof(MeshVertex, normal) == 12 && offsetof(MeshVertex, uv) == 24 &&
              offsetof(MeshVertex, tangent) == 32 && offsetof(MeshVertex, color) == 48);

struct MeshStandIn {
    std::vector<MeshVertex> vertices;
    std::string albedo;
    std::optional<std::string> normal;
    std::string source;
    float depth = 0;  // span of the normal map's alpha, in part units
    bool operator==(const MeshStandIn&) const = default;
};

struct MeshLod {
    std::vector<uint32_t> indices;  // into the stand-in's vertices when it has one
    float error = 0;
    std::optional<MeshStandIn> standin;
    bool operator==(const MeshLod&) const = default;
};

struct MeshPart {
    std::string name;
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    Transform transform;
    Material material;
    std::vector<MeshLod> lods;  // finest first
    bool operator==(const MeshPart&) const = default;
};

struct ModelAsset {
    uint32_t version = 1;
    std::string name;
    std::vector<MeshPart> parts;
    std::optional<ModelRig> rig;
    bool operator==(const ModelAsset&) const = default;
};

struct BinaryStandIn {
    uint64_t vertices = 0;
    std::string albedo;
    std::optional<std::string> normal;
    std::string source;
    float depth = 0;
    bool operator==(const BinaryStandIn&) const = default;
};

struct BinaryLod {
    uint64_t indices = 0;
    float error = 0;
    std::optional<BinaryStandIn> standin;
    bool operator==(const BinaryLod&) const = default;
};

struct BinaryPart {
    std::string name;
    uint64_t vertices = 0;
    uint64_t indices = 0;
    Transform transform;
    Material material;
    std::vector<BinaryLod> lods;
    bool operator==(const BinaryPart&) const = default;
};

// The JSON header of the binary container; the format version lives in the
// fixed header instead of a `version` field.
struct BinaryHeader {
    std::string name;
    std::vector<BinaryPart> parts;
    std::optional<ModelRig> rig;
    bool operator==(const BinaryHeader&) const = default;
};

}  // namespace zerel
