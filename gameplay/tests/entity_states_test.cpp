// Entity states and collision boxes built from a scene, checked states
// written back all or nothing, and animation commands applied to rigged
// entities.
#include "gameplay/entity_states.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/fs/temp_file.h"
#include "core/scene/scene.h"
#include "gameplay/animation_commands.h"
#include "gameplay/tests/model_files.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Everything else keeps its default, and the tests lean on that: an untouched object is visible,
// collidable, not dynamic, has scale 1 and yields a box.
Object object(uint32_t id, std::string name, Vec3 position = {}) {
    Object o;
    o.id = id;
    o.name = std::move(name);
    o.transform.position = position;
    return o;
}

Scene scene_of(std::vector<Object> objects) {
    Scene scene;
    scene.objects = std::move(objects);
    return scene;
}

// BodyState lists id, dynamic flag, position, rotation, scale and velocity. The ids 7 and 3 are
// deliberately not ascending, so sorting by id would fail the order checks.
TEST(FillBodyStates, EveryEntityInSceneOrder) {
    Object mover = object(7, "Mover", {1, 2, 3});
    mover.transform.rotation = {0, 90, 0};
    mover.transform.scale = {2, 2, 2};
    mover.dynamic = true;
    mover.velocity = {0, -1, 0};
    mover.script = "Move";
    Scene scene = scene_of({mover, object(3, "Still")});
    std::vector<BodyState> states(5);  // a reused array is rebuilt
    fill_body_states(scene, states);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], (BodyState{7, 1, {1, 2, 3}, {0, 90, 0}, {2, 2, 2}, {0, -1, 0}}));
    EXPECT_EQ(states[1], (BodyState{3, 0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}}));

    // "Still" has no script, so it gets a body state but no binding.
    std::vector<ScriptBinding> bindings = script_bindings(scene);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].entity, 7u);
    EXPECT_EQ(bindings[0].script, "Move");
}

TEST(CollisionBounds, ShapesOfCollidableEntities) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*edit)(Object&);
        std::vector<Aabb> boxes;  // in order, all with the entity's id
    };
    // A cube at (1, 2, 3) scaled by 2: the unit box becomes 0..2, 1..3, 2..4.
    const Aabb placed{{0, 1, 2}, {2, 3, 4}};
    const Case cases[] = {
        {"cube", [](Object&) {}, {placed}},
        {"invisible", [](Object& o) { o.visible = false; }, {}},
        {"not collidable", [](Object& o) { o.collidable = false; }, {}},
        {"viewmodel", [](Object& o) { o.viewmodel = true; }, {}},
        {"decal", [](Object& o) { o.decal = Decal{}; }, {}},
        {"empty", [](Object& o) { o.primitive = PrimitiveKind::Empty; }, {}},
        {"mesh bounds",
         [](Object& o) {
             // The mesh's own bounds replace the unit box: 0..1, 0..0.5, 0..1 doubles to 0..2,
             // 0..1, 0..2, and the position (1, 2, 3) moves it to 1..3, 2..3, 3..5.
             o.primitive = PrimitiveKind::Mesh;
             o.mesh = MeshRef{"Models/a.json", 0, 0, {0, 0, 0}, {1, 0.5f, 1}};
         },
         {{{1, 2, 3}, {3, 3, 5}}}},
        {"three instances without the base",
         [](Object& o) {
             // Instance positions are scaled with the entity: x offsets 0, 1 and 2 become 0, 2 and
             // 4. The first box therefore equals the base's, and a base that was still counted
             // would show up as a fourth box.
             o.draw_base = false;
             for (float x : {0.0f, 1.0f, 2.0f}) o.instances.push_back(Instance{.position = {x, 0, 0}});
         },
         {placed, {{2, 1, 2}, {4, 3, 4}}, {{4, 1, 2}, {6, 3, 4}}}},
        {"base and an instance",
         [](Object& o) {
             // The base comes first, then the instance, whose offset of -1 in z is doubled to -2
             // and moves 2..4 to 0..2.
             o.instances.push_back(Instance{.position = {0, 0, -1}});
         },
         {placed, {{0, 1, 0}, {2, 3, 2}}}},
        {"quarter turn swaps the extents",
         [](Object& o) {
             // Before the turn the box is 4 wide in x and 2 deep in z. Turning 90 degrees about y
             // swaps them, so around the centre (1, 2, 3) x spans 0..2 and z spans 1..5.
             o.transform.scale = {4, 2, 2};
             o.transform.rotation = {0, 90, 0};
         },
         {{{0, 1, 1}, {2, 3, 5}}}},
    };
    for (const Case& c : cases) {
        Object o = object(9, c.name, {1, 2, 3});
        // Set before the edit, so a case can replace the scale, as the quarter turn does.
        o.transform.scale = {2, 2, 2};
        c.edit(o);
        // An entity that yields no box comes first, so the id check below fails if ids are taken
        // from the wrong object.
        Object hidden = object(4, "Hidden");
        hidden.visible = false;
        // Starts with three stale entries; the cases that expect no boxes pass only if the old
        // contents are dropped.
        std::vector<CollisionBounds> bounds(3);
        collision_bounds(scene_of({hidden, o}), bounds);
        ASSERT_EQ(bounds.size(), c.boxes.size()) << c.name;
        for (size_t i = 0; i < bounds.size(); ++i) {
            EXPECT_EQ(bounds[i].id, 9u) << c.name;
            for (int k = 0; k < 3; ++k) {
                // A tolerance is needed because the sine and cosine of a quarter turn are not
                // exact in float.
                EXPECT_NEAR(bounds[i].min[k], c.boxes[i].min[k], 1e-5f) << c.name << " box " << i;
                EXPECT_NEAR(bounds[i].max[k], c.boxes[i].max[k], 1e-5f) << c.name << " box " << i;
            }
        }
    }
}

TEST(CheckBodyStates, WriteBackIsAllOrNothing) {
    Object first = object(1, "First", {1, 2, 3});
    // The "same value written again" case writes -0.0f here. It compares equal to 0.0f though its
    // bits differ, so it must not count as a change; with y left at 2 it would be one.
    first.transform.position.y = 0.0f;
    const Scene original = scene_of({first, object(2, "Second")});
    std::vector<BodyState> start;
    fill_body_states(original, start);

    struct Case {
        const char* name;
        void (*edit)(std::vector<BodyState>&);
        std::string message;  // empty: accepted
        // Read only for accepted cases; the loop moves on before it for refused ones.
        bool changed;
    };
    const Case cases[] = {
        {"untouched", [](std::vector<BodyState>&) {}, "", false},
        {"same value written again", [](std::vector<BodyState>& s) { s[0].position[1] = -0.0f; }, "", false},
        {"moved",
         [](std::vector<BodyState>& s) {
             s[1].position = {4, 5, 6};
         },
         "", true},
        {"made dynamic", [](std::vector<BodyState>& s) { s[0].dynamic = 1; }, "", true},
        {"count", [](std::vector<BodyState>& s) { s.pop_back(); }, "Script state count changed", false},
        {"scale below 0.001",
         [](std::vector<BodyState>& s) {
             // A valid move of the first entity ahead of the bad scale in the second. Writing back
             // entity by entity would leave x at 9, which the comparison with the original scene
             // catches.
             s[0].position[0] = 9;
             s[1].scale[2] = 0.0009f;
         },
         "Script produced invalid state for entity 2", false},
        {"scale 0.001",
         [](std::vector<BodyState>& s) {
             // The limit itself is accepted, while 0.0009 in the case above is refused.
             s[1].scale = {0.001f, 1, 1};
         },
         "", true},
        {"id changed", [](std::vector<BodyState>& s) { s[0].id = 2; },
         "Script produced invalid state for entity 1", false},
        {"dynamic 2", [](std::vector<BodyState>& s) { s[1].dynamic = 2; },
         "Script produced invalid state for entity 2", false},
        {"NaN velocity", [](std::vector<BodyState>& s) { s[0].velocity[1] = kNaN; },
         "Script produced invalid state for entity 1", false},
        {"infinite rotation",
         [](std::vector<BodyState>& s) { s[1].rotation[0] = std::numeric_limits<float>::infinity(); },
         "Script produced invalid state for entity 2", false},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh copies, so an accepted edit cannot leak into the next one.
        Scene scene = original;
        std::vector<BodyState> returned = start;
        c.edit(returned);
        Result<bool> result = check_body_states(returned, scene);
        if (!c.message.empty()) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().one_line(), c.message) << c.name;
            EXPECT_EQ(scene, original) << c.name;
            // A refused result holds no value, so the checks below must not run.
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().one_line();
        EXPECT_EQ(*result, c.changed) << c.name;
        std::vector<BodyState> after;
        fill_body_states(scene, after);
        // Reading the states back out of the scene shows that the accepted values were really
        // stored, not merely reported as changed.
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], returned[i]) << c.name << " " << i;
        if (!c.changed) {
            EXPECT_EQ(scene, original) << c.name;
        }
    }
}

class AnimationCommandsTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends the setup and gtest then skips the test body, so the directories
    // are not used when creation failed.
    void SetUp() override {
        auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-animation-test-"});
        ASSERT_TRUE(dir.ok()) << dir.error().one_line();
        project_ = std::make_unique<TempDir>(std::move(*dir));
        auto far = TempDir::create(fs::temp_directory_path(), {"zerel-animation-outside-"});
        ASSERT_TRUE(far.ok());
        outside_ = std::make_unique<TempDir>(std::move(*far));
        // The number is the count of clips: with 2, clips 0 and 1 can be played and clip 2 is
        // refused. With 0, as for the crate, the model has no rig.
        test::write_model(root() / "Models/hero.json", 2);
        test::write_model(root() / "Models/crate.json", 0);
        // A valid model with the same clips as the hero's, so only its location can be the reason
        // for refusal.
        test::write_model(outside_->path() / "far.json", 2);
        // The link's own path lies inside the project; only following it reveals the target
        // outside.
        fs::create_symlink(outside_->path() / "far.json", root() / "Models/link.json");
    }

    const fs::path& root() const { return project_->path(); }

    static Object mesh(uint32_t id, std::string name, std::string path) {
        Object o = object(id, std::move(name));
        o.primitive = PrimitiveKind::Mesh;
        o.mesh = MeshRef{std::move(path), 0, 0, {0, 0, 0}, {1, 1, 1}};
        return o;
    }

    // Ids run from 1 in list order, so entity n is objects[n - 1]; the indices in the test's
    // expected states depend on this order. Hero and Sidekick share one model file but must keep
    // separate animation states.
    Scene scene() const {
        return scene_of({mesh(1, "Hero", "Models/hero.json"), mesh(2, "Crate", "Models/crate.json"),
                         object(3, "Box"), mesh(4, "Ghost", "Models/missing.json"),
                         mesh(5, "Link", "Models/link.json"), mesh(6, "Sidekick", "Models/hero.json")});
    }

    // Both are null until SetUp has run, so root() must not be called earlier.
    std::unique_ptr<TempDir> project_;
    std::unique_ptr<TempDir> outside_;
};

TEST_F(AnimationCommandsTest, BatchIsCheckedWholeThenApplied) {
    // Taken from the loader itself, as the path lies in a temporary directory that differs between
    // runs.
    const std::string missing =
        load_model_asset(root() / "Models/missing.json").error().one_line();  // returned unchanged
    struct Case {
        const char* name;
        // Fields in order: entity, clip, time, speed, flags. Flag bit 0 loops and bit 1 plays, so
        // 3 does both and 4 is invalid.
        std::vector<AnimationCommand> commands;
        std::string message;  // empty: applied
        // Pairs of an object index, not an id, and its final state: clip, time, speed, looping,
        // playing.
        std::vector<std::pair<size_t, AnimationState>> applied;
    };
    // Cases with a good command before a bad one show that nothing is applied until the whole
    // batch has passed. Where entity 1 is named twice, its state comes entirely from the later
    // command: clip 1, time 3, speed 0.5, playing without looping. Speed -100 is still accepted,
    // 100.5 is not.
    const Case cases[] = {
        {"empty batch", {}, "", {}},
        {"play and loop", {{1, 1, 0.5f, 2, 3}}, "", {{0, {1, 0.5f, 2, true, true}}}},
        {"flags 2 plays without looping", {{1, 0, 0, 1, 2}}, "", {{0, {0, 0, 1, false, true}}}},
        {"two entities, last command wins",
         {{1, 0, 0, 1, 1}, {6, 1, 0.25f, -100, 0}, {1, 1, 3, 0.5f, 2}},
         "",
         {{0, {1, 3, 0.5f, false, true}}, {5, {1, 0.25f, -100, false, false}}}},
        {"second targets an entity without a mesh",
         {{1, 0, 0, 1, 3}, {3, 0, 0, 1, 3}},
         "Animation requires a mesh entity",
         {}},
        {"unknown entity", {{9, 0, 0, 1, 3}}, "Animation targets an unknown entity", {}},
        {"model without rig", {{2, 0, 0, 1, 3}}, "Model has no animation rig", {}},
        {"clip past the rig's clips", {{1, 2, 0, 1, 3}}, "Unknown animation clip", {}},
        {"entity 0", {{0, 0, 0, 1, 3}}, "Invalid animation command", {}},
        {"flags 4", {{1, 0, 0, 1, 4}}, "Invalid animation command", {}},
        {"NaN time", {{1, 0, kNaN, 1, 3}}, "Invalid animation state", {}},
        {"speed above 100", {{1, 0, 0, 100.5f, 3}}, "Invalid animation state", {}},
        {"missing model file", {{1, 0, 0, 1, 3}, {4, 0, 0, 1, 3}}, missing, {}},
        {"model linked from outside", {{5, 0, 0, 1, 3}}, "Model path resolves outside the project", {}},
    };
    for (const Case& c : cases) {
        const Scene before = scene();
        Scene after = before;
        Status status = apply_animation_commands(c.commands, after, root());
        EXPECT_EQ(status.ok() ? "" : status.error().one_line(), c.message) << c.name;
        // Refused cases list no states, so the scene must equal the one before. Comparing whole
        // scenes also catches changes to entities or fields that no command named.
        Scene expected = before;
        for (const auto& [index, state] : c.applied) expected.objects[index].animation = state;
        EXPECT_EQ(after, expected) << c.name;
    }
}

}  // namespace
}  // namespace zerel
