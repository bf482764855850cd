// Rig validation: sizes, nodes and their parent chains, skins, part rigs, then
// clips and tracks, each group with its own message.
#include "core/model/rig_validation.h"

#include "core/math/matrix.h"
#include "core/math/range_checks.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace zerel {

namespace {

// Also bounds the hierarchy check, which walks up from every node: a single chain of 4096 nodes
// takes about 8.4 million parent steps in total.
constexpr std::size_t kMaxNodes = 4096;
constexpr std::size_t kMaxSkinJoints = 1024;
// Counts keys, not values, so a CubicSpline track may hold three times as many values.
constexpr std::size_t kMaxTrackKeys = 1000000;

// Compares the squared length, which saves a root and roughly halves the tolerance on the length
// itself: about 0.995 to 1.005 passes. A NaN component makes the comparison false and is refused.
bool unit_quaternion(const std::array<float, 4>& q) {
    float length_squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::fabs(length_squared - 1.0f) < 0.01f;
}

bool invertible(const Matrix4& m) { return all_finite(m) && std::fabs(determinant(to_mat4(m))) > 1e-12f; }

bool valid_node(const RigNode& node) {
    // Has to come before the minimum below, since std::min can pass over a NaN depending on its
    // position.
    if (!all_finite(node.translation) || !all_finite(node.rotation) || !all_finite(node.scale)) return false;
    if (!unit_quaternion(node.rotation)) return false;
    // Magnitudes, so a mirrored node with negative scale passes, while one flat axis such as (1,
    // -2, 0) fails.
    float smallest = std::min({std::fabs(node.scale[0]), std::fabs(node.scale[1]), std::fabs(node.scale[2])});
    return smallest > 1e-6f;
}

// Follows the parents of node `start`; fails on a missing parent, a return to
// `start`, or a chain longer than the node count (a cycle further up).
bool acyclic_chain(std::span<const RigNode> nodes, std::size_t start) {
    std::optional<uint64_t> parent = nodes[start].parent;
    std::size_t steps = 0;
    while (parent) {
        // The range test comes first because the next line indexes with the parent. With three
        // nodes and the parents 0 to 1, 1 to 2 and 2 to 1, starting at 0 never returns to 0, but
        // the fourth step exceeds the node count and ends the walk.
        if (*parent >= nodes.size() || *parent == start || ++steps > nodes.size()) return false;
        parent = nodes[*parent].parent;
    }
    return true;
}

// A skin needs at least one joint; the same node may be listed more than once.
bool valid_skin(const Skin& skin, std::size_t node_count) {
    if (skin.joints.empty() || skin.joints.size() > kMaxSkinJoints) return false;
    if (skin.inverse_bind.size() != skin.joints.size()) return false;
    for (uint64_t joint : skin.joints)
        if (joint >= node_count) return false;
    return std::all_of(skin.inverse_bind.begin(), skin.inverse_bind.end(), invertible);
}

// Slots are checked even where their weight is zero, so unused ones must still name a joint; 0
// will do, as valid_skin refuses an empty joint list.
bool valid_vertex_skinning(const std::array<uint16_t, 4>& slots, const std::array<float, 4>& weights,
                           std::size_t joint_count) {
    for (uint16_t slot : slots)
        if (slot >= joint_count) return false;
    for (float w : weights)
        if (!std::isfinite(w) || w < 0.0f) return false;  // -0 passes
    // Weights of 0.5, 0.25, 0.25 and 0 pass; with 0.2 as the third the sum is 0.95 and fails.
    // Nothing is renormalized here.
    float sum = weights[0] + weights[1] + weights[2] + weights[3];
    return std::fabs(sum - 1.0f) < 0.01f;
}

Status validate_part_rig(const PartRig& part_rig, const MeshPart& part, const ModelRig& rig) {
    if (part_rig.node >= rig.nodes.size() || !invertible(part_rig.bind_world))
        return Error("Invalid part rig");
    // Returning here for every unskinned part is what lets the code below dereference `skin`.
    if (!part_rig.skin) {
        if (!part_rig.joints.empty() || !part_rig.weights.empty())
            return Error("Unskinned part has joint data");
        return {};
    }
    // Both lists must match the vertex count, so the single index `v` below is valid in each.
    if (*part_rig.skin >= rig.skins.size() || part_rig.joints.size() != part.vertices.size() ||
        part_rig.weights.size() != part.vertices.size())
        return Error("Invalid skin vertex count");
    std::size_t joint_count = rig.skins[*part_rig.skin].joints.size();
    for (std::size_t v = 0; v < part_rig.joints.size(); ++v)
        if (!valid_vertex_skinning(part_rig.joints[v], part_rig.weights[v], joint_count))
            return Error("Invalid skin weights/joints");
    return {};
}

bool valid_track(const AnimationTrack& track, float duration, std::size_t node_count) {
    if (track.node >= node_count) return false;
    if (track.times.empty() || track.times.size() > kMaxTrackKeys) return false;
    // Five CubicSpline keys need 15 values, five keys of another interpolation need 5.
    std::size_t per_key = track.interpolation == TrackInterpolation::CubicSpline ? 3 : 1;
    if (track.values.size() != track.times.size() * per_key) return false;
    for (std::size_t k = 0; k < track.times.size(); ++k) {
        float t = track.times[k];
        if (!std::isfinite(t) || t < 0.0f || t > duration) return false;
        // Times must rise strictly, so neighbouring keys never share a time. In a clip of duration
        // 0 this leaves room for just one key, at 0.
        if (k > 0 && !(t > track.times[k - 1])) return false;
    }
    return std::all_of(track.values.begin(), track.values.end(), [](const auto& v) { return all_finite(v); });
}

// Tangents are not rotations and need not have unit length, so a cubic track is tested at 1, 4, 7
// and so on. Relies on valid_track having matched the value count to the keys.
bool unit_rotation_keys(const AnimationTrack& track) {
    bool cubic = track.interpolation == TrackInterpolation::CubicSpline;
    std::size_t stride = cubic ? 3 : 1;
    for (std::size_t k = cubic ? 1 : 0; k < track.values.size(); k += stride)
        if (!unit_quaternion(track.values[k])) return false;
    return true;
}

Status validate_clip(const AnimationClip& clip, std::size_t node_count) {
    if (!std::isfinite(clip.duration) || clip.duration < 0.0f) return Error("Invalid animation duration");
    std::set<std::pair<uint64_t, TrackProperty>> targets;
    for (const auto& track : clip.tracks) {
        // One track per node and property: translation and rotation of node 3 may coexist, two
        // translations of it may not.
        if (!targets.insert({track.node, track.property}).second) return Error("Duplicate animation target");
        if (!valid_track(track, clip.duration, node_count)) return Error("Invalid animation track");
        if (track.property == TrackProperty::Rotation && !unit_rotation_keys(track))
            return Error("Invalid rotation key");
    }
    return {};
}

}  // namespace

Mat4 to_mat4(const Matrix4& m) {
    Mat4 out;
    // Column 3, row 0 comes from m[12], the x of the translation.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) out.at(row, column) = m[column * 4 + row];
    return out;
}

Status validate_model_rig(const ModelRig& rig, std::span<const MeshPart> parts) {
    // The part counts must agree before the loop below indexes `rig.parts` by mesh part.
    if (rig.nodes.empty() || rig.nodes.size() > kMaxNodes || rig.parts.size() != parts.size())
        return Error("Invalid rig size");
    for (std::size_t i = 0; i < rig.nodes.size(); ++i) {
        if (!valid_node(rig.nodes[i])) return Error("Invalid rig node");
        // A parent may stand later in the list than its child; the walk tests each index itself
        // and does not need the later nodes validated.
        if (!acyclic_chain(rig.nodes, i)) return Error("Invalid or cyclic rig hierarchy");
    }
    for (const auto& skin : rig.skins)
        if (!valid_skin(skin, rig.nodes.size())) return Error("Invalid skin");
    for (std::size_t i = 0; i < parts.size(); ++i) ZEREL_TRY(validate_part_rig(rig.parts[i], parts[i], rig));
    for (const auto& clip : rig.clips) ZEREL_TRY(validate_clip(clip, rig.nodes.size()));
    return {};
}

}  // namespace zerel
