// World matrices of effect instances: the attachment matrix of the entity an
// instance follows, and the instance's own local transform.
#pragma once

#include "core/effects/effect_asset.h"
#include "core/math/matrix.h"

namespace zerel {

struct Object;
struct EffectInstance;

// The entity's transform as T·R·S; under AttachmentScale::Ignore each scale
// component becomes its sign (+1 for +0, -1 for -0, NaN kept), so mirroring
// survives but size does not.
Mat4 attachment_matrix(const Object& entity, AttachmentScale rule);

// T·R·S of the instance's position, Euler rotation and scale.
Mat4 instance_local_matrix(const EffectInstance& instance);

}  // namespace zerel
