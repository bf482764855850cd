// Joint matrices, per-vertex blends and the transform of positions, normals
// and tangents of an animated mesh part.
#include "core/animation/skinning.h"

#include <cmath>
#include <vector>

#include "core/animation/rig_pose.h"
#include "core/model/model_validation.h"
#include "core/model/rig_validation.h"

namespace zerel {

namespace {

// All four joint indices are read even where the weight is 0, so each must be valid. The weights
// are used as given, without being rescaled to sum to 1.
Mat4 weighted_sum(const std::array<float, 4>& weights, const std::array<uint16_t, 4>& joints,
                  const std::vector<Mat4>& joint_matrices) {
    Mat4 sum;
    for (int c = 0; c < 4; ++c) sum.columns[c] = joint_matrices[joints[0]].columns[c] * weights[0];
    for (int k = 1; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            sum.columns[c] = sum.columns[c] + joint_matrices[joints[k]].columns[c] * weights[k];
    return sum;
}

// Unit length, or zero for a zero or non-finite vector.
Vec3 normalized_or_zero(Vec3 v) {
    // A zero vector gives 0 times infinity, which is NaN, so the finite check below turns it into
    // zero.
    const Vec3 n = v * (1.0f / length(v));
    return is_finite(n) ? n : Vec3{};
}

// M with what moving normals needs: the sign of its determinant and the
// columns of the cofactor matrix of its 3×3 part (the inverse transpose up to
// the positive factor |det|).
struct VertexTransform {
    Mat4 m;
    float s;
    Vec3 cofactor[3];
};

// `det_bind` is the determinant of the part's bind matrix.
Result<VertexTransform> vertex_transform(const Mat4& m, float det_bind) {
    const float det = determinant(m);
    // The product undoes the bind matrix's share of the determinant: for a rigid part it equals
    // the determinant of the node's world matrix. A large or small bind scale therefore doesn't
    // distort the test. The negated comparison also rejects NaN.
    if (!is_finite(m) || !(std::fabs(det_bind * det) > 1e-12f))
        return Error("Skin produced a singular vertex transform");
    const Vec3 c0 = m.columns[0].xyz();
    const Vec3 c1 = m.columns[1].xyz();
    const Vec3 c2 = m.columns[2].xyz();
    // The order of each cross product sets its sign. For a scale of (2, 1, 1) the columns are (1,
    // 0, 0), (0, 2, 0) and (0, 0, 2), so a normal along (1, 1, 0) turns to (1, 2, 0) and stays
    // perpendicular to the stretched surface.
    return VertexTransform{m, det < 0.0f ? -1.0f : 1.0f, {cross(c1, c2), cross(c2, c0), cross(c0, c1)}};
}

void move_vertex(MeshVertex& vertex, const VertexTransform& x, Vec3 origin) {
    const Vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
    // The matrix works on positions with the part's origin added; taking it off again keeps the
    // vertices relative to the part's unchanged transform.
    const Vec3 moved = transform_point(x.m, p + origin) - origin;
    vertex.position = {moved.x, moved.y, moved.z};

    const Vec3 n{vertex.normal[0], vertex.normal[1], vertex.normal[2]};
    // Cofactors equal the inverse transpose times the determinant, so under a mirror they point
    // the normal backwards; the sign turns it round.
    const Vec3 normal =
        normalized_or_zero((x.cofactor[0] * n.x + x.cofactor[1] * n.y + x.cofactor[2] * n.z) * x.s);
    vertex.normal = {normal.x, normal.y, normal.z};

    const Vec3 t{vertex.tangent[0], vertex.tangent[1], vertex.tangent[2]};
    Vec3 tangent = x.m.columns[0].xyz() * t.x + x.m.columns[1].xyz() * t.y + x.m.columns[2].xyz() * t.z;
    // The tangent is made perpendicular to the normal just moved, so the normal must be computed
    // first.
    tangent = normalized_or_zero(tangent - normal * dot(tangent, normal));
    vertex.tangent = {tangent.x, tangent.y, tangent.z, vertex.tangent[3] * x.s};  // a mirror flips handedness
}

}  // namespace

Result<MeshPart> animate_mesh_part(const ModelAsset& model, size_t part_index,
                                   const std::optional<AnimationState>& state) {
    if (part_index >= model.parts.size()) return Error("Mesh part does not exist");
    MeshPart part = model.parts[part_index];
    // Without a rig the state is not looked at, so even an invalid one causes no error.
    if (!model.rig) return part;
    const ModelRig& rig = *model.rig;
    const std::vector<Mat4> world = ZEREL_TRY(pose_at_state(rig, state));

    const PartRig& part_rig = rig.parts[part_index];
    const Mat4 bind = to_mat4(part_rig.bind_world);
    const Mat4 bind_inverse = inverse(bind);
    const float det_bind = determinant(bind);
    const Vec3 origin = part.transform.position;

    if (part_rig.skin) {
        const Skin& skin = rig.skins[*part_rig.skin];
        std::vector<Mat4> joints;
        joints.reserve(skin.joints.size());
        // Read from the right, each product undoes the part's bind matrix, applies the joint's
        // inverse bind, then the joint's posed world matrix. Building them once here spares the
        // vertex loop that work.
        for (size_t i = 0; i < skin.joints.size(); ++i)
            joints.push_back(world[skin.joints[i]] * to_mat4(skin.inverse_bind[i]) * bind_inverse);
        for (size_t v = 0; v < part.vertices.size(); ++v) {
            const Mat4 m = weighted_sum(part_rig.weights[v], part_rig.joints[v], joints);
            // Blending can collapse a vertex even when each joint is sound: equal weights on two
            // joints half a turn apart cancel two axes. One such vertex fails the whole part.
            const VertexTransform blended = ZEREL_TRY(vertex_transform(m, det_bind));
            move_vertex(part.vertices[v], blended, origin);
        }
    } else {
        // One transform serves all vertices here, so its check runs once, before any vertex moves.
        const VertexTransform rigid =
            ZEREL_TRY(vertex_transform(world[part_rig.node] * bind_inverse, det_bind));
        for (MeshVertex& vertex : part.vertices) move_vertex(vertex, rigid, origin);
    }
    ZEREL_TRY(validate_mesh_part(part));
    return part;
}

}  // namespace zerel
