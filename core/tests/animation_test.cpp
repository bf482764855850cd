// Rig posing and mesh part animation: track sampling (step, linear, the
// slerp threshold, cubic splines), clip times from animation states, pose
// failures, and skinned and rigid parts with mirrored normals and tangents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/animation/rig_pose.h"
#include "core/animation/skinning.h"
#include "core/math/quat.h"
#include "core/model/model_validation.h"
#include "core/model/rig_validation.h"
#include "core/tests/model_fixture_models.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;
using Value = std::array<float, 4>;

// Poses small hand-built rigs and compares node positions, sampled track values and animated
// vertices with numbers worked out by hand. The RigPose tests go from single tracks up to whole
// poses through sample_track and pose_at_state. The MeshPartAnimation tests run one triangle
// through animate_mesh_part, bound either rigidly to a node or to two joints. Failures are checked
// by their exact message, often next to a near miss that succeeds.
constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Sine and cosine of 45°. A quaternion stores the half angle, so this value on one axis and in w
// is a 90° turn about that axis.
const float kHalfSqrt2 = std::sqrt(0.5f);

// For a cubic spline, `values` holds three entries per key (in-tangent, value, out-tangent); for
// the other kinds it holds one per key.
AnimationTrack track(TrackProperty property, TrackInterpolation interpolation, std::vector<float> times,
                     std::vector<Value> values, uint64_t node = 0) {
    return AnimationTrack{node, property, interpolation, std::move(times), std::move(values)};
}

// A three-node arm listed child first (hand, root, elbow), with a looping
// translation clip on the root and a rotation clip on the elbow.
ModelRig arm_rig() {
    ModelRig rig;
    rig.nodes = {RigNode{.name = "hand", .parent = 2, .translation = {0, 1, 0}},
                 RigNode{.name = "root", .parent = std::nullopt},
                 RigNode{.name = "elbow", .parent = 1, .translation = {0, 1, 0}}};
    // Clip 0 moves the root from x = 0 to x = 1 in one second. Clip 1 turns the elbow from no
    // rotation to 90° about Z in two seconds.
    rig.clips = {
        AnimationClip{"slide",
                      1.0f,
                      {track(TrackProperty::Translation, TrackInterpolation::Linear, {0, 1},
                             {{0, 0, 0, 0}, {1, 0, 0, 0}}, 1)}},
        AnimationClip{"bend",
                      2.0f,
                      {track(TrackProperty::Rotation, TrackInterpolation::Linear, {0, 2},
                             {{0, 0, 0, 1}, {0, 0, kHalfSqrt2, kHalfSqrt2}}, 2)}},
    };
    return rig;
}

AnimationState state(uint64_t clip, float time, bool looping = true, float speed = 1.0f) {
    return AnimationState{clip, time, speed, looping, true};
}

// Matrices are stored by column, so the fourth column holds the translation.
Vec3 position_of(const Mat4& m) { return m.columns[3].xyz(); }

TEST(RigPose, TheHandMadeRigValidatesAndPosesInAnyNodeOrder) {
    ModelRig rig = arm_rig();
    rig.parts = {};
    ASSERT_TRUE(validate_model_rig(rig, {}).ok());
    Result<std::vector<Mat4>> rest = pose_at_state(rig, std::nullopt);
    ASSERT_TRUE(rest.ok()) << rest.error().one_line();
    // The hand's height adds up along its parents: root 0 + elbow 1 + hand 1 = 2. The hand is
    // listed before both, so a single pass in list order would not have its parent's matrix ready.
    EXPECT_EQ(position_of((*rest)[0]), (Vec3{0, 2, 0}));
    EXPECT_EQ(position_of((*rest)[2]), (Vec3{0, 1, 0}));

    // Without looping, a time at the clip's end samples the last key, the full 90° turn.
    Result<std::vector<Mat4>> bent = pose_at_state(rig, state(1, 2.0f, false));
    ASSERT_TRUE(bent.ok());
    // The elbow turns 90° about Z: the hand swings from above it to its left.
    EXPECT_NEAR(position_of((*bent)[0]).x, -1.0f, 1e-6f);
    // The hand's own offset now lies along -X, so only the elbow's height of 1 remains.
    EXPECT_NEAR(position_of((*bent)[0]).y, 1.0f, 1e-6f);
}

TEST(RigPose, ClipTimeFromTheState) {
    ModelRig rig = arm_rig();
    rig.clips[0].duration = 2.0f;
    rig.clips[0].tracks[0].times = {0, 2};
    rig.clips[0].tracks[0].values = {{0, 0, 0, 0}, {2, 0, 0, 0}};  // x equals the clip time
    // A clip of zero length gives looping nothing to wrap by, so time 5 has to yield its only key,
    // x = 7.
    ModelRig zero = arm_rig();
    zero.clips[0] = AnimationClip{
        "still", 0.0f, {track(TrackProperty::Translation, TrackInterpolation::Step, {0}, {{7, 0, 0, 0}}, 1)}};
    ModelRig one_second = arm_rig();
    // Looping wraps in both directions: -0.25 on 1 s gives 0.75, and 2.5 on 2 s gives 0.5. Without
    // looping the time is clamped, so 3 becomes 2 and -1 becomes 0. Speed is checked but does not
    // scale the time here: time 1 at speed 100 still samples x = 1, where a product of 100 would
    // wrap to 0. The rig has clips 0 and 1, so index 2 is the first one out of range.
    const struct {
        const char* name;
        const ModelRig& rig;
        AnimationState state;
        std::string expected;  // the root's x, or the message
    } cases[] = {
        {"looping -0.25 on 1 s", one_second, state(0, -0.25f), "0.75"},
        {"looping 2.5 on 2 s", rig, state(0, 2.5f), "0.5"},
        {"not looping 3 on 2 s", rig, state(0, 3.0f, false), "2"},
        {"not looping -1", rig, state(0, -1.0f, false), "0"},
        {"looping duration 0", zero, state(0, 5.0f), "7"},
        {"speed 100", rig, state(0, 1.0f, true, 100.0f), "1"},
        {"speed -100.5", rig, state(0, 1.0f, true, -100.5f), "Invalid animation state"},
        {"NaN time", rig, state(0, std::nanf("")), "Invalid animation state"},
        {"infinite speed", rig, state(0, 1.0f, true, INFINITY), "Invalid animation state"},
        {"clip index = count", rig, state(2, 0.0f), "Animation clip 2 does not exist"},
    };
    for (const auto& c : cases) {
        Result<std::vector<Mat4>> pose = pose_at_state(c.rig, c.state);
        // The root is node 1 and has no parent, so its world x is the sampled translation itself.
        // Comparing as text lets one column hold either a number or an error message.
        EXPECT_EQ(pose.ok() ? fmt::format("{}", position_of((*pose)[1]).x) : pose.error().one_line(),
                  c.expected)
            << c.name;
    }
}

TEST(RigPose, SamplingBetweenAndAtKeys) {
    // A key's value equals its time, so a linear sample between the keys reads back the time asked
    // for.
    const AnimationTrack step = track(TrackProperty::Translation, TrackInterpolation::Step, {1, 2, 3},
                                      {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
    AnimationTrack linear = step;
    linear.interpolation = TrackInterpolation::Linear;
    // Times before the first key or after the last take that key's value: 0 gives 1 and 9 gives 3.
    // A step track changes exactly at a key, so 1.9 still gives 1 and 2.0 gives 2. The numbers are
    // exact in binary, which allows plain equality.
    const struct {
        const AnimationTrack& track;
        float t;
        float x;
    } cases[] = {
        {step, 0.0f, 1},   {step, 1.0f, 1},      {step, 1.9f, 1},   {step, 2.0f, 2},        {step, 9.0f, 3},
        {linear, 0.5f, 1}, {linear, 1.5f, 1.5f}, {linear, 2.0f, 2}, {linear, 2.25f, 2.25f}, {linear, 3.0f, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample_track(c.track, c.t)[0], c.x)
            << (c.track.interpolation == TrackInterpolation::Step ? "step" : "linear") << " at " << c.t;
}

// The two 99s are the first key's in-tangent and the last key's out-tangent. No interval uses
// them, so they would show up in a result only if the entries were read in the wrong order. Time
// 1.5 lies at u = (1.5 - 1) / (3 - 1) = 0.25, and the tangents are multiplied by the interval
// length 2.
TEST(RigPose, CubicSplineUsesOutAndInTangentsScaledByTheInterval) {
    // Keys at 1 and 3: values 1 and 3, key a's out-tangent 4, key b's in-tangent -2.
    const AnimationTrack cubic =
        track(TrackProperty::Translation, TrackInterpolation::CubicSpline, {1, 3},
              {{99, 0, 0, 0}, {1, 10, 0, 0}, {4, 0, 0, 0}, {-2, 0, 0, 0}, {3, 10, 0, 0}, {99, 0, 0, 0}});
    // u = 0.25: 0.84375·1 + 0.140625·2·4 + 0.15625·3 + (−0.046875)·2·(−2).
    EXPECT_EQ(sample_track(cubic, 1.5f)[0], 2.625f);
    // The two value weights add up to one: (0.84375 + 0.15625) · 10 = 10.
    EXPECT_EQ(sample_track(cubic, 1.5f)[1], 10.0f);  // zero tangents keep a constant
    EXPECT_EQ(sample_track(cubic, 0.0f)[0], 1.0f);   // the value, not the in-tangent
    EXPECT_EQ(sample_track(cubic, 5.0f)[0], 3.0f);
}

TEST(RigPose, RotationsSlerpAlongTheShorterArcAndBlendWhenNearlyEqual) {
    // 90° about Z at a quarter of the way: 22.5°.
    AnimationTrack turn = track(TrackProperty::Rotation, TrackInterpolation::Linear, {0, 1},
                                {{0, 0, 0, 1}, {0, 0, kHalfSqrt2, kHalfSqrt2}});
    Value q = sample_track(turn, 0.25f);
    // 0.19634954 is half of 22.5° in radians, because the quaternion holds the half angle.
    EXPECT_NEAR(q[2], std::sin(0.19634954f), 1e-6f);
    EXPECT_NEAR(q[3], std::cos(0.19634954f), 1e-6f);
    // The same end given as its negation takes the same shorter arc.
    turn.values[1] = {0, 0, -kHalfSqrt2, -kHalfSqrt2};
    // q and -q are the same rotation, but the dot product with the first key is now about -0.707.
    // Without turning one end's sign round, the slerp would go the long way, through 270° instead
    // of 90°.
    Value negated = sample_track(turn, 0.25f);
    EXPECT_NEAR(negated[2], q[2], 1e-6f);
    EXPECT_NEAR(negated[3], q[3], 1e-6f);

    // |dot| above 1 - 2^-23: the normalised linear blend, bit for bit.
    const Quat a{0, 0, 0, 1};
    // The dot product of a and b is about 1 - 2e-8, closer to 1 than the threshold of 2^-23 (about
    // 1.2e-7).
    const Quat b = normalize(Quat{0, 0, 2e-4f, 1});
    // Guards the test itself: with keys further apart the sampler would slerp, and the exact
    // comparison below would check the wrong branch.
    ASSERT_GT(dot(a, b), 1.0f - 1.1920929e-7f);
    AnimationTrack close = track(TrackProperty::Rotation, TrackInterpolation::Linear, {0, 1},
                                 {{0, 0, 0, 1}, {b.x, b.y, b.z, b.w}});
    // The weights are 1 - t and t for t = 0.3. The result is compared bit for bit, so rearranging
    // this sum can change the rounding and fail the test.
    const Quat blend = normalize(Quat{0.7f * a.x + 0.3f * b.x, 0.7f * a.y + 0.3f * b.y,
                                      0.7f * a.z + 0.3f * b.z, 0.7f * a.w + 0.3f * b.w});
    EXPECT_EQ(sample_track(close, 0.3f), (Value{blend.x, blend.y, blend.z, blend.w}));
}

TEST(RigPose, PoseFailures) {
    ModelRig scaled = arm_rig();
    // The elbow's scale shrinks from 1 to 0 over the clip. At time 1 its matrix flattens
    // everything to a point and cannot be inverted; at 0.5 the scale is 0.5 and the pose is valid.
    // The state does not loop, so time 1 stays on the last key.
    scaled.clips[0].tracks.push_back(
        track(TrackProperty::Scale, TrackInterpolation::Linear, {0, 1}, {{1, 1, 1, 0}, {0, 0, 0, 0}}, 2));
    EXPECT_EQ(message_of(pose_at_state(scaled, state(0, 1.0f, false))), "Animation produced a singular pose");
    EXPECT_TRUE(pose_at_state(scaled, state(0, 0.5f, false)).ok());

    // A cubic spline between q and -q with flat tangents passes through zero.
    ModelRig through_zero = arm_rig();
    // Halfway, at time 1, both value weights are 0.5, so w = 0.5 · 1 + 0.5 · (-1) = 0 and there is
    // no length to normalise by. At time 0.5, u is 0.25 and w = 0.84375 - 0.15625 = 0.6875, which
    // normalises to a proper rotation.
    through_zero.clips[1].tracks[0] =
        track(TrackProperty::Rotation, TrackInterpolation::CubicSpline, {0, 2},
              {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, -1}, {0, 0, 0, 0}}, 2);
    EXPECT_EQ(message_of(pose_at_state(through_zero, state(1, 1.0f))),
              "Animation produced an invalid rotation");
    EXPECT_TRUE(pose_at_state(through_zero, state(1, 0.5f)).ok());
}

// One triangle part whose vertices sit at `origin` plus (1,0,0), (0,1,0), (0,0,1).
MeshPart triangle(Vec3 origin) {
    MeshPart part = test::fixture_part("tri", 0, 3, {0, 1, 2});
    part.transform = Transform{origin, {0, 0, 0}, {1, 1, 1}};
    part.vertices[0].position = {1, 0, 0};
    part.vertices[1].position = {0, 1, 0};
    part.vertices[2].position = {0, 0, 1};
    // Normal and tangent are perpendicular and of unit length, and the tangent's W is 1, so the
    // finished part meets the vertex rules unless a test changes them.
    for (MeshVertex& v : part.vertices) {
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0, 1};
    }
    return part;
}

// A model with one part bound rigidly to node 0, whose rest pose is given.
ModelAsset rigid_model(RigNode node, Vec3 origin = {}) {
    ModelAsset model;
    model.parts = {triangle(origin)};
    ModelRig rig;
    rig.nodes = {node};
    // With an identity bind transform, the node's own rest transform is the whole change applied
    // to the part.
    rig.parts = {PartRig{.node = 0, .skin = std::nullopt, .bind_world = kIdentity}};
    model.rig = rig;
    return model;
}

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

void expect_near(const std::array<float, 3>& got, Vec3 want, const char* what) {
    EXPECT_NEAR(got[0], want.x, 1e-6f) << what;
    EXPECT_NEAR(got[1], want.y, 1e-6f) << what;
    EXPECT_NEAR(got[2], want.z, 1e-6f) << what;
}

TEST(MeshPartAnimation, PartIndexAndModelsWithoutRig) {
    ModelAsset model = rigid_model(RigNode{});
    // The model has one part, so index 1 is the first past the end.
    EXPECT_EQ(message_of(animate_mesh_part(model, 1, std::nullopt)), "Mesh part does not exist");
    model.rig.reset();
    // Clip 5 does not exist, yet the call succeeds: without a rig the state is not checked and the
    // part comes back unchanged.
    Result<MeshPart> unchanged = animate_mesh_part(model, 0, state(5, 1.0f));
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(*unchanged, model.parts[0]);
}

TEST(MeshPartAnimation, RigidPartTurnsWithItsNode) {
    const RigNode turned{.rotation = {0, kHalfSqrt2, 0, kHalfSqrt2}};  // 90° about Y
    Result<MeshPart> part = animate_mesh_part(rigid_model(turned), 0, std::nullopt);
    ASSERT_TRUE(part.ok()) << part.error().one_line();
    // A quarter turn about Y takes +X to -Z and +Z to +X. Vertex 0 and the tangent start on +X,
    // vertex 2 and the normal on +Z.
    expect_near(part->vertices[0].position, {0, 0, -1}, "position");
    expect_near(part->vertices[2].position, {1, 0, 0}, "position");
    expect_near(part->vertices[0].normal, {1, 0, 0}, "normal");
    expect_near({part->vertices[0].tangent[0], part->vertices[0].tangent[1], part->vertices[0].tangent[2]},
                {0, 0, -1}, "tangent");
    // A pure rotation does not mirror, so the handedness keeps its sign.
    EXPECT_EQ(part->vertices[0].tangent[3], 1.0f);
    EXPECT_EQ(part->vertices[0].uv, test::fixture_vertex(0, 0).uv);  // carried over

    // Positions are stored relative to the part's origin; the node turns model space.
    Result<MeshPart> offset = animate_mesh_part(rigid_model(turned, {2, 0, 0}), 0, std::nullopt);
    ASSERT_TRUE(offset.ok());
    expect_near(offset->vertices[0].position, {-2, 0, -3},
                "offset position");  // (3,0,0) → (0,0,-3), minus origin
}

TEST(MeshPartAnimation, MirroringKeepsNormalsOutwardAndFlipsTangentHandedness) {
    ModelAsset model = rigid_model(RigNode{.scale = {-1, 1, 1}});
    // The normal is laid along the mirrored axis, where a wrong sign shows, and the tangent moves
    // to Y to stay perpendicular to it.
    for (MeshVertex& v : model.parts[0].vertices) v.normal = {1, 0, 0}, v.tangent = {0, 1, 0, 1};
    Result<MeshPart> part = animate_mesh_part(model, 0, std::nullopt);
    ASSERT_TRUE(part.ok()) << part.error().one_line();
    expect_near(part->vertices[0].position, {-1, 0, 0}, "position");
    // The inverse transpose of diag(-1, 1, 1) is the same matrix, which turns the normal to -X.
    // Cofactors without the determinant's sign would be diag(1, -1, -1) and leave it at +X,
    // pointing into the mirrored surface.
    expect_near(part->vertices[0].normal, {-1, 0, 0}, "normal");
    // The bitangent is cross(normal, tangent) · W. Before, X × Y · 1 = +Z; after, -X × Y · -1 =
    // +Z, and mirroring in X does leave Z alone. With W still at 1 it would point to -Z.
    EXPECT_EQ(part->vertices[0].tangent[3], -1.0f);
    expect_near({part->vertices[0].tangent[0], part->vertices[0].tangent[1], part->vertices[0].tangent[2]},
                {0, 1, 0}, "tangent");
}

// Two joints (nodes 1 and 2 under root 0) skinning the triangle.
ModelAsset skinned_model() {
    ModelAsset model;
    model.parts = {triangle({0, 0, 0})};
    ModelRig rig;
    rig.nodes = {RigNode{.name = "root"}, RigNode{.name = "a", .parent = 0, .translation = {0, 1, 0}},
                 RigNode{.name = "b", .parent = 0, .translation = {0, 0, 1}}};
    // Inverse binds undo each joint's rest transform, so the rest pose is the bind pose.
    Matrix4 inverse_a = kIdentity, inverse_b = kIdentity;
    // Elements 13 and 14 are the y and z translation of a column-major matrix: joint a rests at y
    // = 1 and joint b at z = 1.
    inverse_a[13] = -1;
    inverse_b[14] = -1;
    rig.skins = {Skin{.joints = {1, 2}, .inverse_bind = {inverse_a, inverse_b}}};
    // A vertex's joint numbers index the skin's joint list, not the rig's nodes: 0 is node 1 and 1
    // is node 2. Vertex 0 is shared half and half, while vertices 1 and 2 follow one joint each.
    rig.parts = {PartRig{.node = 0,
                         .skin = 0,
                         .bind_world = kIdentity,
                         .joints = {{0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
                         .weights = {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}}};
    model.rig = rig;
    return model;
}

TEST(MeshPartAnimation, SkinnedRestPoseReturnsTheBoundPart) {
    const ModelAsset model = skinned_model();
    // Shows that the fixture itself is valid, so the failures in the tests below come from what
    // they change.
    ASSERT_TRUE(validate_model_asset(model).ok()) << validate_model_asset(model).error().one_line();
    Result<MeshPart> part = animate_mesh_part(model, 0, std::nullopt);
    ASSERT_TRUE(part.ok()) << part.error().one_line();
    // At rest a joint's world matrix times its inverse bind is the identity, so any blend of the
    // two joints is the identity as well.
    for (size_t i = 0; i < 3; ++i) {
        const MeshVertex& before = model.parts[0].vertices[i];
        expect_near(part->vertices[i].position, vec(before.position), "position");
        expect_near(part->vertices[i].normal, vec(before.normal), "normal");
        EXPECT_EQ(part->vertices[i].tangent[3], before.tangent[3]);
    }
}

TEST(MeshPartAnimation, OpposedJointRotationsBlendToASingularTransform) {
    ModelAsset model = skinned_model();
    // Turns of +90° and -90° about Y send X to -Z and +Z, and Z to +X and -X. Averaged half and
    // half on vertex 0 both cancel, leaving only the Y axis, so the blended matrix has determinant
    // zero.
    model.rig->nodes[1].rotation = {0, kHalfSqrt2, 0, kHalfSqrt2};
    model.rig->nodes[2].rotation = {0, -kHalfSqrt2, 0, kHalfSqrt2};
    EXPECT_EQ(message_of(animate_mesh_part(model, 0, std::nullopt)),
              "Skin produced a singular vertex transform");
    // Weighted wholly on one joint, every vertex has a proper transform.
    model.rig->parts[0].weights[0] = {1, 0, 0, 0};
    EXPECT_TRUE(animate_mesh_part(model, 0, std::nullopt).ok());
}

TEST(MeshPartAnimation, ErrorsOfPosingAndOfTheFinishedPart) {
    ModelAsset model = skinned_model();
    // This rig has no clips, so even index 0 is out of range.
    EXPECT_EQ(message_of(animate_mesh_part(model, 0, state(0, 0.0f))), "Animation clip 0 does not exist");
    // A zero normal stays zero (not NaN); the finished part then breaks the vertex rules.
    model.parts[0].vertices[1].normal = {0, 0, 0};
    EXPECT_EQ(message_of(animate_mesh_part(model, 0, std::nullopt)),
              "Invalid normal [0.0, 0.0, 0.0] or tangent [1.0, 0.0, 0.0, 1.0] on vertex 1 (unit length "
              "expected, tangent W ±1)");
}

}  // namespace
}  // namespace zerel
