// Posing a rig: sampling animation tracks at a clip time and turning the
// nodes' poses into world matrices, one per node in node order. Rigs are
// assumed to have passed validate_model_rig, so no bounds are checked here.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/math/matrix.h"
#include "core/model/rig.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

// The track's value at time t: the first or last key outside the keys, else
// step, linear (spherical for rotations) or cubic Hermite between two keys.
std::array<float, 4> sample_track(const AnimationTrack& track, float t);

// World matrices of all nodes with the clip applied at `time`; the rest pose
// without a clip.
Result<std::vector<Mat4>> pose_rig(std::span<const RigNode> nodes, const AnimationClip* clip, float time);

// Checks the state, resolves its clip time (wrapped when looping, else
// clamped) and poses; the rest pose without a state.
Result<std::vector<Mat4>> pose_at_state(const ModelRig& rig, const std::optional<AnimationState>& state);

}  // namespace zerel
