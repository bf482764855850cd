// Rig validation: one table of broken rigs and their messages.
#include "core/model/rig_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/special_floats.h"

namespace zerel {
namespace {

// Runs validate_model_rig over a table of rigs that differ from one valid fixture by a small
// change, and compares the message with the expected text. The loop builds a fresh fixture for
// each row, lets the row's function alter it, then validates; so rows are independent and a row
// must state the whole of its change. Where a row holds two faults, the expected message records
// which check runs first. Pairs of rows on either side of a limit pin down tolerances.
constexpr Matrix4 kRigIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A root and a child, one skin over both, one skinned part of three vertices,
// and one clip with a rotation track.
struct Fixture {
    ModelRig rig;
    // The rig's part entries must match this list in number, and a skinned part needs one joint
    // row and one weight row per vertex.
    std::vector<MeshPart> parts;

    Fixture() {
        rig.nodes = {RigNode{.name = "root", .parent = std::nullopt}, RigNode{.name = "child", .parent = 0}};
        rig.skins = {Skin{.joints = {0, 1}, .inverse_bind = {kRigIdentity, kRigIdentity}}};
        MeshPart part;
        part.name = "body";
        part.vertices.resize(3);
        parts.push_back(part);
        // With two joints in the skin, slots 0 and 1 are legal in the joint rows. Each weight row
        // sums to 1, and slots of weight 0 still have to be in range.
        rig.parts = {PartRig{.node = 0,
                             .skin = 0,
                             .bind_world = kRigIdentity,
                             .joints = {{0, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}},
                             .weights = {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}}}};
        rig.clips = {AnimationClip{.name = "turn",
                                   .duration = 1,
                                   .tracks = {AnimationTrack{.node = 1,
                                                             .property = TrackProperty::Rotation,
                                                             .interpolation = TrackInterpolation::Linear,
                                                             .times = {0, 1},
                                                             .values = {{0, 0, 0, 1}, {0, 1, 0, 0}}}}}};
    }
};

AnimationTrack& first_track(Fixture& f) { return f.rig.clips[0].tracks[0]; }

TEST(RigValidation, Table) {
    struct Case {
        std::string name;
        std::function<void(Fixture&)> change;
        std::string message;  // empty: valid
    };
    const std::vector<Case> cases = {
        {"fixture", [](Fixture&) {}, ""},
        {"no nodes", [](Fixture& f) { f.rig.nodes.clear(); }, "Invalid rig size"},
        {"4096 nodes", [](Fixture& f) { f.rig.nodes.resize(4096, RigNode{}); }, ""},
        {"4097 nodes", [](Fixture& f) { f.rig.nodes.resize(4097, RigNode{}); }, "Invalid rig size"},
        {"part rig missing", [](Fixture& f) { f.parts.push_back(f.parts[0]); }, "Invalid rig size"},
        {"quaternion length 1.004",
         [](Fixture& f) {
             // Unit length has a tolerance: 1.004 passes and 1.006 in the next row fails.
             f.rig.nodes[0].rotation = {0, 0, 0, 1.004f};
         },
         ""},
        {"quaternion length 1.006",
         [](Fixture& f) {
             f.rig.nodes[0].rotation = {0, 0, 0, 1.006f};
         },
         "Invalid rig node"},
        {"nan translation", [](Fixture& f) { f.rig.nodes[1].translation[2] = kNaN; }, "Invalid rig node"},
        {"tiny scale",
         [](Fixture& f) {
             f.rig.nodes[1].scale = {1, -1e-6f, 1};
         },
         "Invalid rig node"},
        {"negative scale",
         [](Fixture& f) {
             // The sign of a scale is free; its size is what counts, with 1e-6 refused above and
             // 2e-6 accepted here.
             f.rig.nodes[1].scale = {1, -2e-6f, 1};
         },
         ""},
        {"own parent", [](Fixture& f) { f.rig.nodes[0].parent = 0; }, "Invalid or cyclic rig hierarchy"},
        {"mutual parents", [](Fixture& f) { f.rig.nodes[0].parent = 1; }, "Invalid or cyclic rig hierarchy"},
        {"parent out of range", [](Fixture& f) { f.rig.nodes[1].parent = 2; },
         "Invalid or cyclic rig hierarchy"},
        {"cycle above the node",
         [](Fixture& f) {
             // Nodes 1 and 2 form the loop and node 0 hangs below it. A walk from node 0 goes 2,
             // 1, 2, 1 and never comes back to 0, so looking just for the starting node would not
             // end.
             f.rig.nodes.push_back(RigNode{.name = "c", .parent = 1});
             f.rig.nodes[0].parent = 2;
             f.rig.nodes[1].parent = 2;
             f.rig.nodes[2].parent = 1;
         },
         "Invalid or cyclic rig hierarchy"},
        {"parent after child",
         [](Fixture& f) {
             // Parents may stand after their children in the list; code that reads the nodes must
             // not count on parents coming first.
             f.rig.nodes[0].parent = 1;
             f.rig.nodes[1].parent.reset();
         },
         ""},
        // The node check of a later node comes after the chain walk of an earlier one.
        {"node check order",
         [](Fixture& f) {
             // Node 0 is its own parent and node 1 has a zero scale; checking all nodes before any
             // chain would give "Invalid rig node" instead.
             f.rig.nodes[0].parent = 0;
             f.rig.nodes[1].scale = {0, 0, 0};
         },
         "Invalid or cyclic rig hierarchy"},
        {"skin without joints", [](Fixture& f) { f.rig.skins[0] = Skin{}; }, "Invalid skin"},
        {"skin bind count", [](Fixture& f) { f.rig.skins[0].inverse_bind.pop_back(); }, "Invalid skin"},
        {"skin joint out of range", [](Fixture& f) { f.rig.skins[0].joints[1] = 2; }, "Invalid skin"},
        {"singular inverse bind", [](Fixture& f) { f.rig.skins[0].inverse_bind[0][0] = 0; }, "Invalid skin"},
        {"1025 joints",
         [](Fixture& f) {
             // The matrices grow with the joints, so the count of 1025 is the fault and not a
             // mismatch between the lists.
             f.rig.skins[0].joints.assign(1025, 0);
             f.rig.skins[0].inverse_bind.assign(1025, kRigIdentity);
         },
         "Invalid skin"},
        {"part node out of range", [](Fixture& f) { f.rig.parts[0].node = 2; }, "Invalid part rig"},
        {"singular bind world", [](Fixture& f) { f.rig.parts[0].bind_world = Matrix4{}; },
         "Invalid part rig"},
        {"skin index out of range", [](Fixture& f) { f.rig.parts[0].skin = 1; }, "Invalid skin vertex count"},
        {"weights per vertex", [](Fixture& f) { f.rig.parts[0].weights.pop_back(); },
         "Invalid skin vertex count"},
        {"joint slot past skin", [](Fixture& f) { f.rig.parts[0].joints[2][3] = 2; },
         "Invalid skin weights/joints"},
        {"weights sum 1.02",
         [](Fixture& f) {
             f.rig.parts[0].weights[0] = {0.5f, 0.5f, 0.02f, 0};
         },
         "Invalid skin weights/joints"},
        {"negative weight",
         [](Fixture& f) {
             // The sum is still 1, so the sign of each weight has to be checked apart from the
             // sum.
             f.rig.parts[0].weights[1] = {1.1f, -0.1f, 0, 0};
         },
         "Invalid skin weights/joints"},
        {"negative zero weight",
         [](Fixture& f) {
             // Negative zero compares equal to zero, so a test for less than zero lets it through.
             f.rig.parts[0].weights[1] = {1, -0.0f, 0, 0};
         },
         ""},
        {"unskinned with weights",
         [](Fixture& f) {
             f.rig.parts[0].skin.reset();
             f.rig.parts[0].joints.clear();
         },
         "Unskinned part has joint data"},
        {"unskinned empty",
         [](Fixture& f) {
             f.rig.parts[0].skin.reset();
             f.rig.parts[0].joints.clear();
             f.rig.parts[0].weights.clear();
         },
         ""},
        {"negative duration", [](Fixture& f) { f.rig.clips[0].duration = -1; }, "Invalid animation duration"},
        {"negative zero duration with key at zero",
         [](Fixture& f) {
             // With a duration of zero the key at 1 would lie past the end, so the track is cut to
             // one key and one value.
             f.rig.clips[0].duration = -0.0f;
             first_track(f).times = {0};
             first_track(f).values = {{0, 0, 0, 1}};
         },
         ""},
        {"duplicate target",
         [](Fixture& f) {
             // The copy is broken too: the duplicate check comes first.
             AnimationTrack copy = first_track(f);
             copy.times.clear();
             f.rig.clips[0].tracks.push_back(copy);
         },
         "Duplicate animation target"},
        {"same node, other property",
         [](Fixture& f) {
             // A target is the pair of node and property, so one node can have tracks for
             // different properties. The copied quaternions pass as scale values, zeros included.
             AnimationTrack copy = first_track(f);
             copy.property = TrackProperty::Scale;
             f.rig.clips[0].tracks.push_back(copy);
         },
         ""},
        {"repeated key time",
         [](Fixture& f) {
             // Times must strictly rise. A third value is added to match the three times, so the
             // repeat at 0.5 is the one fault.
             first_track(f).times = {0, 0.5f, 0.5f};
             first_track(f).values.push_back({0, 0, 0, 1});
         },
         "Invalid animation track"},
        {"key after duration", [](Fixture& f) { first_track(f).times[1] = 1.5f; }, "Invalid animation track"},
        {"negative key time", [](Fixture& f) { first_track(f).times[0] = -0.5f; }, "Invalid animation track"},
        {"track node out of range", [](Fixture& f) { first_track(f).node = 2; }, "Invalid animation track"},
        {"value count", [](Fixture& f) { first_track(f).values.pop_back(); }, "Invalid animation track"},
        {"nan value", [](Fixture& f) { first_track(f).values[1][3] = kNaN; }, "Invalid animation track"},
        {"non-unit rotation key",
         [](Fixture& f) {
             first_track(f).values[1] = {0, 2, 0, 0};
         },
         "Invalid rotation key"},
        {"non-unit translation key",
         [](Fixture& f) {
             // The same value of length 2 fails on a rotation track; the unit rule does not apply
             // to translations.
             first_track(f).property = TrackProperty::Translation;
             first_track(f).values[1] = {0, 2, 0, 0};
         },
         ""},
        // Only the middle entry of each cubic triple is a rotation.
        {"cubic rotation checks middles only",
         [](Fixture& f) {
             // Two keys of three values each make six entries. The rotations sit at indices 1 and
             // 4; the entries around them have lengths 10 and 18 and still pass.
             first_track(f).interpolation = TrackInterpolation::CubicSpline;
             first_track(f).values = {{5, 5, 5, 5}, {0, 0, 0, 1}, {5, 5, 5, 5},
                                      {9, 9, 9, 9}, {0, 1, 0, 0}, {9, 9, 9, 9}};
         },
         ""},
        {"cubic rotation second middle",
         [](Fixture& f) {
             // Index 4, the second key's middle, has length 3, so checking the first key alone
             // would miss it.
             first_track(f).interpolation = TrackInterpolation::CubicSpline;
             first_track(f).values = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                      {0, 0, 0, 1}, {0, 3, 0, 0}, {0, 0, 0, 1}};
         },
         "Invalid rotation key"},
        {"cubic needs three values per key",
         [](Fixture& f) { first_track(f).interpolation = TrackInterpolation::CubicSpline; },
         "Invalid animation track"},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.change(f);
        Status status = validate_model_rig(f.rig, f.parts);
        if (c.message.empty()) {
            // The text after << is evaluated on failure only, so error() is not called on a good
            // status.
            EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().message();
        } else {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_EQ(status.error().message(), c.message) << c.name;
            // Rig failures carry one flat message with no nested causes.
            EXPECT_TRUE(status.error().causes().empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace zerel
