// The optional rig of a model asset: a node hierarchy with its rest pose, skins,
// one skinning record per mesh part and animation clips.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/records/enums.h"
#include "core/result.h"

namespace zerel {

// 16 f32 in column order; the translation of an affine matrix is in 12..14.
using Matrix4 = std::array<float, 16>;

struct RigNode {
    std::string name;
    std::optional<uint64_t> parent;  // none: a root
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion x, y, z, w
    std::array<float, 3> scale{1, 1, 1};
    bool operator==(const RigNode&) const = default;
};

struct Skin {
    std::vector<uint64_t> joints;       // node indices
    std::vector<Matrix4> inverse_bind;  // one per joint
    bool operator==(const Skin&) const = default;
};

// Skinning of one mesh part; entry i of `ModelRig::parts` is mesh part i's.
struct PartRig {
    uint64_t node = 0;
    std::optional<uint64_t> skin;
    Matrix4 bind_world{};
    std::vector<std::array<uint16_t, 4>> joints;  // slots into the skin's joints, per vertex
    std::vector<std::array<float, 4>> weights;    // per vertex
    bool operator==(const PartRig&) const = default;
};

struct AnimationTrack {
    uint64_t node = 0;
    TrackProperty property = TrackProperty::Translation;
    TrackInterpolation interpolation = TrackInterpolation::Linear;
    std::vector<float> times;
    // One entry per key; three (in-tangent, value, out-tangent) for CubicSpline.
    std::vector<std::array<float, 4>> values;
    bool operator==(const AnimationTrack&) const = default;
};

struct AnimationClip {
    std::string name;
    float duration = 0;
    std::vector<AnimationTrack> tracks;
    bool operator==(const AnimationClip&) const = default;
};

struct ModelRig {
    std::vector<RigNode> nodes;
    std::vector<Skin> skins;
    std::vector<PartRig> parts;
    std::vector<AnimationClip> clips;
    bool operator==(const ModelRig&) const = default;
};

}  // namespace zerel
