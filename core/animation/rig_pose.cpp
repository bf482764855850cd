// Track sampling, node poses and world matrices of a rig.
#include "core/animation/rig_pose.h"

#include <algorithm>
#include <cmath>

#include "core/math/affine.h"
#include "core/math/quat.h"

namespace zerel {

namespace {

using Value = std::array<float, 4>;

// Key k's value; a cubic-spline key stores in-tangent, value, out-tangent.
const Value& key_value(const AnimationTrack& track, size_t k) {
    // Cubic-spline tracks hold three entries per key, so key 2's value sits at index 7, between
    // its in-tangent at 6 and its out-tangent at 8. Other modes hold one entry per key.
    return track.interpolation == TrackInterpolation::CubicSpline ? track.values[k * 3 + 1] : track.values[k];
}

Quat to_quat(const Value& v) { return {v[0], v[1], v[2], v[3]}; }

// The absolute value lets mirrored matrices through, whose determinant is negative. A uniform
// scale of 0.001 gives about 1e-9 and passes; a zero scale on one axis gives 0 and fails.
bool finite_matrix_with_volume(const Mat4& m) { return is_finite(m) && std::fabs(determinant(m)) > 1e-12f; }

// Translation, rotation and scale stay apart until the matrices are built, so a track can replace
// one of them while the others keep their rest values.
struct NodePose {
    Vec3 translation;
    Quat rotation;
    Vec3 scale;
};

}  // namespace

// Needs at least one key, since the first time is read unchecked, and ascending times, since the
// search below is binary.
std::array<float, 4> sample_track(const AnimationTrack& track, float t) {
    const size_t n = track.times.size();
    // Besides clamping to the first key, this return ensures that g is at least 1 below, so g - 1
    // can't wrap around.
    if (t <= track.times[0]) return key_value(track, 0);
    // The number of keys at or before t.
    const size_t g = static_cast<size_t>(std::upper_bound(track.times.begin(), track.times.end(), t) -
                                         track.times.begin());
    if (g == n) return key_value(track, n - 1);
    // With times 0, 1, 2 and t = 1, g is 2, so a = 1 and b = 2: a time exactly on a key starts the
    // segment after it, with u = 0.
    const size_t a = g - 1;
    const size_t b = g;
    if (track.interpolation == TrackInterpolation::Step) return key_value(track, a);
    const float ta = track.times[a];
    const float tb = track.times[b];
    // The search leaves times[a] <= t < times[b], so the divisor is positive even if the track
    // repeats a key time.
    const float u = (t - ta) / (tb - ta);
    const Value& va = key_value(track, a);
    const Value& vb = key_value(track, b);
    Value out{};
    if (track.interpolation == TrackInterpolation::Linear) {
        if (track.property == TrackProperty::Rotation) {
            const Quat q = slerp(to_quat(va), to_quat(vb), u);
            return {q.x, q.y, q.z, q.w};
        }
        for (int i = 0; i < 4; ++i) out[i] = (1.0f - u) * va[i] + u * vb[i];
        return out;
    }
    // Cubic Hermite with the tangents scaled by the key interval.
    const float delta = tb - ta;
    // The segment leaves key a by its out-tangent and enters key b by its in-tangent; for a = 1
    // and b = 2 these are entries 5 and 6.
    const Value& out_a = track.values[a * 3 + 2];
    const Value& in_b = track.values[b * 3];
    const float u2 = u * u;
    const float u3 = u2 * u;
    // At u = 0 only h00 is 1 and the rest are 0, so the curve meets key a; at u = 0.5 the weights
    // are 0.5, 0.125, 0.5 and -0.125.
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h01 = -2.0f * u3 + 3.0f * u2;
    const float h11 = u3 - u2;
    for (int i = 0; i < 4; ++i)
        out[i] = h00 * va[i] + h10 * delta * out_a[i] + h01 * vb[i] + h11 * delta * in_b[i];
    // A rotation blended this way is generally not of unit length; pose_rig normalizes it before
    // use.
    return out;
}

Result<std::vector<Mat4>> pose_rig(std::span<const RigNode> nodes, const AnimationClip* clip, float time) {
    std::vector<NodePose> poses;
    poses.reserve(nodes.size());
    for (const RigNode& node : nodes)
        poses.push_back({{node.translation[0], node.translation[1], node.translation[2]},
                         {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]},
                         {node.scale[0], node.scale[1], node.scale[2]}});
    if (clip) {
        // Tracks apply in list order, so a later track for the same node and property replaces the
        // earlier one's value.
        for (const AnimationTrack& track : clip->tracks) {
            const Value v = sample_track(track, time);
            NodePose& pose = poses[track.node];
            switch (track.property) {
                case TrackProperty::Translation:
                    pose.translation = {v[0], v[1], v[2]};
                    break;
                case TrackProperty::Scale:
                    pose.scale = {v[0], v[1], v[2]};
                    break;
                case TrackProperty::Rotation: {
                    const Quat q = to_quat(v);
                    const bool finite =
                        std::all_of(v.begin(), v.end(), [](float c) { return std::isfinite(c); });
                    // Normalizing a quaternion of almost no length would give a meaningless
                    // direction, so the whole pose fails instead.
                    if (!finite || !(length_squared(q) > 1e-12f))
                        return Error("Animation produced an invalid rotation");
                    pose.rotation = normalize(q);
                    break;
                }
            }
        }
    }

    // Each node once, whatever the order of the list: a node whose ancestors
    // are not done yet computes them first, from the top down.
    std::vector<Mat4> world(nodes.size());
    std::vector<bool> done(nodes.size(), false);
    std::vector<size_t> chain;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The climb stops at a root or at an ancestor already done. It ends only if the parent
        // links form no cycle.
        for (size_t node = i; !done[node];) {
            chain.push_back(node);
            if (!nodes[node].parent) break;
            node = static_cast<size_t>(*nodes[node].parent);
        }
        // If node 0 has parent 2 and node 2 is a root, the chain is 0, 2; taking from the back
        // computes 2 first, so the parent's matrix is ready for node 0. The chain ends empty,
        // ready for the next i.
        for (; !chain.empty(); chain.pop_back()) {
            const size_t node = chain.back();
            const NodePose& pose = poses[node];
            const Mat4 local = trs_matrix(pose.translation, pose.rotation, pose.scale);
            world[node] = nodes[node].parent ? world[*nodes[node].parent] * local : local;
            done[node] = true;
        }
    }
    // A scale track passing through zero ends up here. An empty rig passes and yields an empty
    // list.
    if (!std::all_of(world.begin(), world.end(), finite_matrix_with_volume))
        return Error("Animation produced a singular pose");
    return world;
}

Result<std::vector<Mat4>> pose_at_state(const ModelRig& rig, const std::optional<AnimationState>& state) {
    if (!state) return pose_rig(rig.nodes, nullptr, 0.0f);
    if (!std::isfinite(state->time) || !std::isfinite(state->speed) || std::fabs(state->speed) > 100.0f)
        return Error("Invalid animation state");
    if (state->clip >= rig.clips.size()) return make_error("Animation clip {} does not exist", state->clip);
    const AnimationClip& clip = rig.clips[state->clip];
    const float d = clip.duration;
    float t;
    if (state->looping && d > 0.0f) {
        // fmod keeps the sign of the time, hence the shift below: with d = 2, a time of 5 gives 1,
        // and -0.5 stays -0.5 and becomes 1.5.
        t = std::fmod(state->time, d);
        if (t < 0.0f) t += d;
    } else {
        // A looping clip of zero duration also comes here, which avoids fmod by zero (NaN), and
        // gets time 0.
        t = std::clamp(state->time, 0.0f, d);
    }
    return pose_rig(rig.nodes, &clip, t);
}

}  // namespace zerel
