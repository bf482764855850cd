// Local matrices of position/rotation/scale triples and their decomposition
// back into such a triple: the geometry behind object transforms, instance
// placements and rig nodes.
#pragma once

#include "core/math/matrix.h"
#include "core/math/quat.h"
#include "core/math/vec.h"

namespace zerel {

// The plain values of a transform: position, Euler rotation in degrees
// (about X, Y and Z, composed as quat_from_euler does), scale.
struct Trs {
    Vec3 position;
    Vec3 rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};

    bool operator==(const Trs&) const = default;
};

// T(position)·R(rotation)·S(scale): columns 0..2 are the columns of R times
// scale x, y and z; column 3 is (position, 1).
Mat4 trs_matrix(Vec3 position, Quat rotation, Vec3 scale);
// The same with the rotation given as Euler degrees.
Mat4 trs_matrix(const Trs& trs);

// Splits an affine matrix into position, Euler degrees and scale. Only the x
// scale carries a mirror (negative when the sign bit of the determinant is set);
// a zero-length column gives non-finite angles.
Trs decompose_trs(const Mat4& m);

// The world values of `local` under `parent`: `local` itself, bit for bit,
// when `parent` equals the identity, else the decomposition of parent·local.
Trs trs_to_world(const Trs& local, const Mat4& parent);

}  // namespace zerel
