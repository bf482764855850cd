// The effect runtime: template registration, slot and particle-range
// allocation, placed effects, advancing with attachment and expiry rules,
// command buffers that apply whole or not at all, and snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/effects/effect_runtime.h"
#include "core/tests/scene_test_support.h"

namespace zerel {

// Reaches the counters that take billions of steps to exhaust.
struct EffectRuntimeTestAccess {
    // Moves this one counter and leaves instances, clock and generations as they are, so a test
    // can jump to the edge of overflow in the middle of a running effect world.
    static void set_sequence(EffectRuntime& r, uint64_t v) { r.sequence_ = v; }
    // The value is the generation the next spawn would take, so setting it to the maximum makes
    // that very spawn fail.
    static void set_next_generation(EffectRuntime& r, uint64_t v) { r.next_instance_generation_ = v; }
};

namespace {

using testing::message_of;
using testing::object_by_id;
using testing::scene_with_cubes;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// One emitter of `capacity`; `duration` none emits until stopped.
std::shared_ptr<const EffectAsset> effect(uint32_t capacity, std::optional<float> duration = 0.0f,
                                          float lifetime = 0.5f, size_t emitters = 1) {
    // Starts from the default asset so that fields not set here hold values registration accepts.
    // Nothing is validated at this point: effect(0) builds a broken asset without complaint, and
    // the refusal comes from register_template.
    EffectAsset asset = EffectAsset::make_default();
    asset.emitters[0].capacity = capacity;
    asset.emitters[0].duration = duration;
    // The second number is the longest lifetime, which the expiry checks add to the stop time.
    // With lifetime 0.5 the range is 0.25 to 0.5 seconds.
    asset.emitters[0].lifetime = {lifetime / 2, lifetime};
    // Runs last, so that extra emitters are copies of the finished first one. With the default of
    // 1 the list stays as it is.
    asset.emitters.resize(emitters, asset.emitters[0]);
    return std::make_shared<const EffectAsset>(asset);
}

// The kind is stored as a plain integer, so a record can also carry a number outside the enum; the
// validity test relies on that. Position, rotation, scale and seed keep the defaults of
// EffectCommand.
EffectCommand command(EffectCommandKind kind, uint32_t key, uint32_t template_id = 1, uint32_t entity = 0) {
    EffectCommand c;
    c.kind = static_cast<uint32_t>(kind);
    c.key = key;
    c.template_id = template_id;
    c.entity = entity;
    return c;
}

EffectCommand spawn(uint32_t key, uint32_t template_id = 1, uint32_t entity = 0) {
    return command(EffectCommandKind::Spawn, key, template_id, entity);
}

// Takes the vector by value so that tests can write a buffer as a braced list. The order of the
// list matters, since later commands see what earlier ones did.
Status apply(EffectRuntime& runtime, std::vector<EffectCommand> commands, const Scene& scene) {
    return runtime.apply_commands(commands, scene);
}

// Lists keys in the order of the instance list. Removal closes the gap and a new spawn goes to the
// end, so the order tells nothing about slots.
std::vector<uint32_t> keys(const EffectRuntime& runtime) {
    std::vector<uint32_t> out;
    for (const EffectInstance& i : runtime.instances()) out.push_back(i.key);
    return out;
}

// One emitter's share of the runtime: its slot index and a half-open particle range. Start 0 and
// end 64 cover particles 0 to 63, and the next range may begin at 64.
struct Allocation {
    size_t slot;
    uint32_t start;
    uint32_t end;
    bool operator==(const Allocation&) const = default;
};

// Flattens instances and their emitters into one list, so a spawn with three emitters adds three
// entries in a row.
std::vector<Allocation> allocations(const EffectRuntime& runtime) {
    std::vector<Allocation> out;
    for (const EffectInstance& i : runtime.instances())
        for (const EmitterSlot& s : i.emitters) out.push_back({s.slot, s.start, s.end});
    return out;
}

// Each test gets a new scene with three cubes, ids 1 to 3, and a runtime without templates at time
// 0. EffectRuntime can be copied, and tests use that to try two outcomes from one state or to keep
// a state for comparison.
class EffectRuntimeTest : public ::testing::Test {
protected:
    Scene scene = scene_with_cubes(3);
    EffectRuntime runtime;
};

TEST_F(EffectRuntimeTest, TemplateRegistration) {
    // Id 0 is refused because commands treat template 0 as invalid in a spawn. The same message
    // covers a zero id and an id already taken.
    EXPECT_EQ(message_of(runtime.register_template(0, effect(8))), "Duplicate/invalid effect template 0");
    EXPECT_EQ(message_of(runtime.register_template(1, effect(8))), "ok");
    EXPECT_EQ(message_of(runtime.register_template(1, effect(16))), "Duplicate/invalid effect template 1");
    EXPECT_EQ(runtime.templates().at(1)->emitters[0].capacity, 8u);  // refused, not replaced
    // The asset is checked at registration, so a spawn never meets one with capacity 0. The
    // refusal must also leave id 2 free, because the loop below registers it.
    EXPECT_EQ(message_of(runtime.register_template(2, effect(0))),
              "Emitter 0: Capacity must be 1..=4096 and burst <= capacity");
    // Ids 2 to 256 add 255 templates to the one already held, which makes exactly 256. The next
    // one is then over the budget, although its id is new and its asset valid.
    for (uint32_t id = 2; id <= 256; ++id) ASSERT_TRUE(runtime.register_template(id, effect(8)).ok());
    EXPECT_EQ(message_of(runtime.register_template(257, effect(8))), "Effect template budget exceeded (256)");
}

TEST_F(EffectRuntimeTest, LowestFreeSlotAndDroppedSpawnsAtCapacity) {
    ASSERT_TRUE(runtime.register_template(1, effect(64)).ok());
    std::vector<EffectCommand> batch;
    // The spawns go out in full buffers, as a longer one would be refused. Nothing is sent after
    // the loop, so 256 has to be a multiple of the buffer limit, or the size check below fails.
    for (uint32_t key = 1; key <= 256; ++key) {
        batch.push_back(spawn(key));
        if (batch.size() == kMaxEffectCommands) {
            ASSERT_TRUE(apply(runtime, batch, scene).ok());
            batch.clear();
        }
    }
    ASSERT_EQ(runtime.instances().size(), 256u);
    // The last spawn shows that slots and ranges were handed out without gaps: slot 255 has
    // particles 16320 to 16383.
    EXPECT_EQ(allocations(runtime).back(), (Allocation{255, 255 * 64, 256 * 64}));

    // A full runtime is not an error for the caller. The command succeeds, the spawn is discarded,
    // and the drop counter is the sole sign of it.
    EXPECT_EQ(message_of(apply(runtime, {spawn(1000)}, scene)), "ok");
    EXPECT_EQ(runtime.instances().size(), 256u);
    EXPECT_EQ(runtime.dropped_spawns(), 1u);

    // Frees slots 9 and 19, so the next spawn has a choice and must take the lower one.
    ASSERT_TRUE(
        apply(runtime, {command(EffectCommandKind::Kill, 10), command(EffectCommandKind::Kill, 20)}, scene)
            .ok());
    // Key 1000 can be used again because the dropped spawn never created an instance. The new
    // instance stands last in the list although its slot is 9 and its range starts at 576.
    ASSERT_TRUE(apply(runtime, {spawn(1000)}, scene).ok());
    EXPECT_EQ(runtime.instances().back().emitters[0].slot, 9u);  // key 10 held slot 9
    EXPECT_EQ(runtime.instances().back().emitters[0].start, 9u * 64);
    EXPECT_EQ(runtime.dropped_spawns(), 1u);
}

TEST_F(EffectRuntimeTest, ParticleRangesFirstFit) {
    ASSERT_TRUE(runtime.register_template(1, effect(64)).ok());
    ASSERT_TRUE(runtime.register_template(2, effect(65)).ok());
    ASSERT_TRUE(runtime.register_template(3, effect(64, 0.0f, 0.5f, 3)).ok());
    // Three spawns of 64 take slots 0 to 2 and particles 0 to 191. Killing key 2 then leaves a
    // free slot 1 and a hole from 64 to 128, the starting point for both branches below.
    ASSERT_TRUE(
        apply(runtime, {spawn(1), spawn(2), spawn(3), command(EffectCommandKind::Kill, 2)}, scene).ok());
    ASSERT_EQ(allocations(runtime), (std::vector<Allocation>{{0, 0, 64}, {2, 128, 192}}));

    // Works on a copy so that the hole is still there for the second attempt on the original.
    EffectRuntime wide = runtime;
    ASSERT_TRUE(apply(wide, {spawn(4, 2)}, scene).ok());
    // 65 particles do not fit the hole of 64, so the range goes behind the last one, 192 to 257.
    // The slot is still 1: slots and ranges are searched independently.
    EXPECT_EQ(allocations(wide).back(), (Allocation{1, 192, 257}));
    ASSERT_TRUE(apply(runtime, {spawn(4, 1)}, scene).ok());
    // A request of exactly 64 fills the hole from end to end.
    EXPECT_EQ(allocations(runtime).back(), (Allocation{1, 64, 128}));

    // Emitters of one spawn take successive free slots and ranges.
    ASSERT_TRUE(apply(runtime, {spawn(5, 3)}, scene).ok());
    // The order is that of the spawns, keys 1, 3, 4 and 5, which is why slot 1 follows slot 2.
    EXPECT_EQ(allocations(runtime),
              (std::vector<Allocation>{
                  {0, 0, 64}, {2, 128, 192}, {1, 64, 128}, {3, 192, 256}, {4, 256, 320}, {5, 320, 384}}));
}

TEST_F(EffectRuntimeTest, StorageExhaustionDropsTheWholeSpawn) {
    // A budget of 100 particles is small enough to run out of room while slots are still free.
    EffectRuntime small(EffectBudget{100, 8});
    ASSERT_TRUE(small.register_template(1, effect(64)).ok());
    ASSERT_TRUE(small.register_template(2, effect(30, 0.0f, 0.5f, 2)).ok());
    // Spawn 1 takes 64 of 100, so spawn 2 with another 64 is dropped. Spawn 3 needs 30 twice: the
    // first half would reach 94, the second 124, so the whole spawn goes and counts as one drop,
    // not two.
    ASSERT_TRUE(apply(small, {spawn(1), spawn(2), spawn(3, 2)}, scene).ok());
    EXPECT_EQ(keys(small), (std::vector<uint32_t>{1}));  // the second half of spawn 3 did not fit
    EXPECT_EQ(small.dropped_spawns(), 2u);
    // The kill frees its storage at once, for use by the next command in the same buffer.
    ASSERT_TRUE(apply(small, {command(EffectCommandKind::Kill, 1), spawn(3, 2)}, scene).ok());
    // The second emitter gets slot 1, which shows that the half-placed spawn above gave its slot
    // back.
    EXPECT_EQ(allocations(small), (std::vector<Allocation>{{0, 0, 30}, {1, 30, 60}}));
}

TEST_F(EffectRuntimeTest, AdvanceTimeRules) {
    // Advancing twice to the same time is allowed, since time may stand still but not go back.
    // Each successful call still adds one to the sequence.
    EXPECT_TRUE(runtime.advance(1.0, scene).ok());
    EXPECT_TRUE(runtime.advance(1.0, scene).ok());
    EXPECT_EQ(runtime.sequence(), 2u);
    const std::string message = "Effect time must be finite, monotonic simulation seconds";
    // One value for each way to fail: backwards from 1.0, not a number, infinite, and just above
    // the upper limit. A refused call leaves both clock and sequence alone, so each value is tried
    // from the same state.
    for (double bad : {0.5, std::nan(""), double(INFINITY), 1e9 + 1}) {
        EXPECT_EQ(message_of(runtime.advance(bad, scene)), message) << bad;
        EXPECT_EQ(runtime.sequence(), 2u);
        EXPECT_EQ(runtime.time(), 1.0);
    }
    // The limit of 1e9 seconds itself is accepted.
    EXPECT_TRUE(runtime.advance(1e9, scene).ok());
    // Without the clear, time 0.0 would be a step back from 1e9 and be refused; clear() resets the
    // clock.
    runtime.clear();
    EXPECT_TRUE(runtime.advance(0.0, scene).ok());
}

TEST_F(EffectRuntimeTest, ExpiryAndStopRules) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, std::nullopt, 2.0f)).ok());  // endless
    ASSERT_TRUE(runtime.register_template(2, effect(8, 1.0f, 0.5f)).ok());
    // Both start at time 0, as the runtime has not been advanced yet.
    ASSERT_TRUE(apply(runtime, {spawn(1), spawn(2, 2)}, scene).ok());
    ASSERT_TRUE(runtime.advance(1.75, scene).ok());  // 1 + 0.5 + 0.25: still shown
    EXPECT_EQ(keys(runtime), (std::vector<uint32_t>{1, 2}));
    // Expiry needs the time to be strictly past the limit. 1.75 is exact in binary, so the pair
    // 1.75 and 1.76 really tests the border and not rounding.
    ASSERT_TRUE(runtime.advance(1.76, scene).ok());
    EXPECT_EQ(keys(runtime), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(runtime.advance(500.0, scene).ok());
    EXPECT_EQ(keys(runtime), (std::vector<uint32_t>{1}));  // endless until stopped

    // Stopping an instance that is already finishing is accepted and does no harm.
    ASSERT_TRUE(
        apply(runtime, {command(EffectCommandKind::Stop, 1), command(EffectCommandKind::Stop, 1)}, scene)
            .ok());
    // The finish time is the clock of the runtime, 500, as commands carry no time of their own.
    EXPECT_EQ(runtime.instances()[0].finishing_since, 500.0);
    // A stopped instance holds its key until it has finished.
    EXPECT_EQ(message_of(apply(runtime, {spawn(1)}, scene)), "Effect instance 1 already exists");
    // After a stop the emitter's duration no longer counts: 500 + 2.0 longest lifetime + 0.25 =
    // 502.25 is the last time at which it is kept.
    ASSERT_TRUE(runtime.advance(502.25, scene).ok());
    EXPECT_EQ(keys(runtime), (std::vector<uint32_t>{1}));
    ASSERT_TRUE(runtime.advance(502.26, scene).ok());
    EXPECT_TRUE(keys(runtime).empty());
}

TEST_F(EffectRuntimeTest, LightOutlivesTheStop) {
    EffectAsset asset = *effect(8, std::nullopt, 0.5f);
    // The fourth value is the lifetime of the light, 3.0 seconds, longer than the 0.5 of the
    // particles.
    asset.light = PointLight{{1, 1, 1}, 40, 5, 3.0f, 0, 0.05f, 1, {0, 0, 0}, false};
    ASSERT_TRUE(runtime.register_template(1, std::make_shared<const EffectAsset>(asset)).ok());
    ASSERT_TRUE(apply(runtime, {spawn(1), command(EffectCommandKind::Stop, 1)}, scene).ok());
    // The longer of the two lifetimes decides: stopped at 0, the instance stays until 3.0 + 0.25 =
    // 3.25. Counting particles alone would remove it after 0.75.
    ASSERT_TRUE(runtime.advance(3.25, scene).ok());
    EXPECT_EQ(keys(runtime).size(), 1u);
    ASSERT_TRUE(runtime.advance(3.26, scene).ok());
    EXPECT_TRUE(keys(runtime).empty());
}

TEST_F(EffectRuntimeTest, AttachmentLossKillAndFinish) {
    EffectAsset kill = *effect(8, std::nullopt);
    // Set by hand because the default, which template 2 keeps, is to finish.
    kill.attachment_loss = AttachmentLoss::Kill;
    ASSERT_TRUE(runtime.register_template(1, std::make_shared<const EffectAsset>(kill)).ok());
    ASSERT_TRUE(runtime.register_template(2, effect(8, std::nullopt, 1.0f)).ok());  // finish
    object_by_id(scene, 2).transform.position = {5, 0, 0};
    // Keys 1 and 2 hang on the same entity with different loss rules; key 3 hangs on an entity
    // that remains and serves as the control.
    ASSERT_TRUE(apply(runtime, {spawn(1, 1, 2), spawn(2, 2, 2), spawn(3, 2, 3)}, scene).ok());
    ASSERT_TRUE(runtime.advance(1.0, scene).ok());

    // Removing the entity does not touch the runtime. The loss is noticed in the next advance, so
    // that advance's time, 2.0, becomes the stop time.
    scene.remove_entities(std::vector<uint32_t>{2});
    ASSERT_TRUE(runtime.advance(2.0, scene).ok());
    ASSERT_EQ(keys(runtime), (std::vector<uint32_t>{2, 3}));
    // This reference points into the instance list, so it is read before the next advance removes
    // the entry.
    const EffectInstance& finishing = runtime.instances()[0];
    // Entity 0 means not attached; from here on the instance keeps its last world matrix.
    EXPECT_EQ(finishing.attached_to, 0u);
    EXPECT_EQ(finishing.finishing_since, 2.0);
    EXPECT_EQ(finishing.world.columns[3].x, 5.0f);  // stays where it was
    EXPECT_EQ(runtime.unseen_expired(), 0u);        // the killed one is not counted
    ASSERT_TRUE(runtime.advance(3.26, scene).ok());  // stop + longest lifetime + 0.25 has passed
    EXPECT_EQ(keys(runtime), (std::vector<uint32_t>{3}));
}

TEST_F(EffectRuntimeTest, AttachmentFollowsTheEntityAndIgnoresItsSize) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, std::nullopt)).ok());
    EffectAsset inherit = *effect(8, std::nullopt);
    inherit.attachment_scale = AttachmentScale::Inherit;
    ASSERT_TRUE(runtime.register_template(2, std::make_shared<const EffectAsset>(inherit)).ok());
    Object& entity = object_by_id(scene, 1);
    // Three different factors, one negative, so that a lost sign or a mixed-up axis shows in the
    // matrix.
    entity.transform.scale = {-2, 3, 0.5f};
    EffectCommand offset = spawn(1, 1, 1);
    offset.position = {1, 0, 0};
    ASSERT_TRUE(apply(runtime, {offset, spawn(2, 2, 1)}, scene).ok());
    // Ignoring the scale drops the size but keeps the sign: (-2, 3, 0.5) becomes (-1, 1, 1). The
    // offset (1, 0, 0) therefore lands at -1, not at -2.
    const Mat4& ignore = runtime.instances()[0].world;
    EXPECT_EQ(ignore.columns[0].x, -1.0f);
    EXPECT_EQ(ignore.columns[1].y, 1.0f);
    EXPECT_EQ(ignore.columns[2].z, 1.0f);
    EXPECT_EQ(ignore.columns[3].x, -1.0f);  // the offset is mirrored, not scaled
    EXPECT_EQ(runtime.instances()[1].world.columns[0].x, -2.0f);

    // The matrix is computed at spawn and again in advance, so a moved entity shows once the
    // runtime has been advanced.
    entity.transform.position = {0, 7, 0};
    ASSERT_TRUE(runtime.advance(0.5, scene).ok());
    EXPECT_EQ(runtime.instances()[0].world.columns[3].y, 7.0f);
}

TEST_F(EffectRuntimeTest, PlacedEffects) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, std::nullopt)).ok());
    // Three cases: seed 0 asks for a derived seed, 77 is taken as given, and the disabled one is
    // skipped, which leaves two spawns.
    object_by_id(scene, 1).effect = ObjectEffect{1, {}, {}, {1, 1, 1}, 0, true};
    object_by_id(scene, 2).effect = ObjectEffect{1, {}, {}, {1, 1, 1}, 77, true};
    object_by_id(scene, 3).effect = ObjectEffect{1, {}, {}, {1, 1, 1}, 0, false};
    Result<size_t> first = runtime.spawn_placed_effects(scene);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 2u);
    EXPECT_EQ(runtime.instances()[0].seed, 0x9E3779B9u);
    EXPECT_EQ(runtime.instances()[1].seed, 77u);
    EXPECT_EQ(runtime.instances()[0].source, EffectSource::Placed);
    EXPECT_EQ(runtime.sequence(), 2u);
    // Commands look up gameplay instances, so a Stop for key 1 does not reach the placed ones. It
    // still counts in the sequence, which goes from 2 to 3.
    ASSERT_TRUE(apply(runtime, {command(EffectCommandKind::Stop, 1)}, scene).ok());  // a gameplay key only
    EXPECT_FALSE(runtime.instances()[0].finishing_since);

    object_by_id(scene, 3).effect->enabled = true;
    object_by_id(scene, 3).visible = false;
    // Zero covers two rules at once: an invisible object is skipped even when its effect is
    // enabled, and the effects already running on cubes 1 and 2 are not spawned again.
    EXPECT_EQ(*runtime.spawn_placed_effects(scene), 0u);

    object_by_id(scene, 3).visible = true;
    object_by_id(scene, 3).effect->template_id = 9;
    EXPECT_EQ(message_of(runtime.spawn_placed_effects(scene)),
              "Placed effect on Cube 3: Unknown effect template 9");
    // The template is still the unknown 9, but the message is now about the placement, so its
    // values are checked before the template is looked up.
    object_by_id(scene, 3).effect->scale = {0, 1, 1};
    EXPECT_EQ(message_of(runtime.spawn_placed_effects(scene)), "Invalid placed effect on Cube 3");
    EXPECT_EQ(runtime.instances().size(), 2u);
    EXPECT_EQ(runtime.sequence(), 3u);  // the two spawns and the command; failures leave no trace
}

TEST_F(EffectRuntimeTest, PlacedSeedsAreOddAndRepeatable) {
    // Takes an even and an odd id, a larger one and the highest 32-bit value, to cover wraparound
    // in the derivation. An odd result can never be 0, the value that asks for a derived seed.
    for (uint32_t id : {2u, 3u, 0x10000u, 0xFFFFFFFFu}) {
        Scene one = scene_with_cubes(0);
        Object object;
        object.id = id;
        object.effect = ObjectEffect{1, {}, {}, {1, 1, 1}, 0, true};
        one.objects.push_back(object);
        // Two separate runtimes must agree, so the derived seed may not depend on the state of a
        // runtime or on chance.
        EffectRuntime a, b;
        ASSERT_TRUE(a.register_template(1, effect(8)).ok());
        ASSERT_TRUE(b.register_template(1, effect(8)).ok());
        ASSERT_TRUE(a.spawn_placed_effects(one).ok());
        ASSERT_TRUE(b.spawn_placed_effects(one).ok());
        EXPECT_EQ(a.instances()[0].seed % 2, 1u) << id;
        EXPECT_EQ(a.instances()[0].seed, b.instances()[0].seed) << id;
    }
}

TEST_F(EffectRuntimeTest, CommandValidityMakesTheWholeBufferInvalid) {
    ASSERT_TRUE(runtime.register_template(1, effect(8)).ok());
    // Begins with a valid spawn of key 7 and lets each case change what it is about, so a refusal
    // can have no other cause.
    auto with = [](auto change) {
        EffectCommand c = spawn(7);
        change(c);
        return c;
    };
    // Which fields are checked depends on the kind: a relocate may have template 0, a stop needs a
    // key, and a clear accepts garbage in the fields it does not use. The limits hold for the
    // absolute value, as -1.1e7 shows.
    const struct {
        const char* name;
        EffectCommand record;
        bool valid;
    } cases[] = {
        {"key 0", with([](EffectCommand& c) { c.key = 0; }), false},
        {"template 0", with([](EffectCommand& c) { c.template_id = 0; }), false},
        {"position 1e7", with([](EffectCommand& c) { c.position[1] = 1e7f; }), true},
        {"position above 1e7", with([](EffectCommand& c) { c.position[1] = -1.1e7f; }), false},
        {"NaN rotation", with([](EffectCommand& c) { c.rotation[2] = std::nanf(""); }), false},
        {"scale 0.0009", with([](EffectCommand& c) { c.scale[0] = 0.0009f; }), false},
        {"scale 1001", with([](EffectCommand& c) { c.scale[2] = 1001; }), false},
        {"relocate template 0", with([](EffectCommand& c) {
             c.kind = 1;
             c.template_id = 0;
         }),
         true},
        {"stop key 0", with([](EffectCommand& c) {
             c.kind = 2;
             c.key = 0;
         }),
         false},
        {"clear with garbage", with([](EffectCommand& c) {
             c.kind = 4;
             c.key = 0;
             c.scale = {0, -1, std::nanf("")};
         }),
         true},
        {"kind 5", with([](EffectCommand& c) { c.kind = 5; }), false},
    };
    for (const auto& c : cases) {
        // A copy for each case keeps spawn(1) from colliding with the instance of the case before.
        EffectRuntime copy = runtime;
        EXPECT_EQ(c.record.is_valid(), c.valid) << c.name;
        // The good spawn comes first on purpose. If records were checked one by one while being
        // applied, key 1 would exist when the bad record is found.
        const Status status = apply(copy, {spawn(1), c.record}, scene);
        EXPECT_EQ(message_of(status), c.valid ? "ok" : "Invalid effect command buffer") << c.name;
        if (!c.valid) EXPECT_TRUE(copy.instances().empty()) << c.name;
    }
}

TEST_F(EffectRuntimeTest, BufferSizeLimit) {
    ASSERT_TRUE(runtime.register_template(1, effect(8)).ok());
    // Key 3 does not exist, so these commands have no effect other than being counted. The
    // sequence counts accepted commands, not changes.
    std::vector<EffectCommand> buffer(129, command(EffectCommandKind::Stop, 3));
    EXPECT_EQ(message_of(apply(runtime, buffer, scene)), "Invalid effect command buffer");
    EXPECT_EQ(runtime.sequence(), 0u);
    buffer.resize(128);
    EXPECT_EQ(message_of(apply(runtime, buffer, scene)), "ok");
    EXPECT_EQ(runtime.sequence(), 128u);
    EXPECT_TRUE(apply(runtime, {}, scene).ok());
    EXPECT_EQ(runtime.sequence(), 128u);  // an empty buffer changes nothing
}

TEST_F(EffectRuntimeTest, AFailingBufferLeavesNoTrace) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, std::nullopt)).ok());
    ASSERT_TRUE(apply(runtime, {spawn(1), spawn(2)}, scene).ok());
    // A full copy to compare with. It must be taken after the two spawns, so that a failing buffer
    // has instances it could damage.
    const EffectRuntime before = runtime;
    const uint64_t generation = runtime.runtime_generation();
    // In each case the failure comes after commands that worked. In the last two, a kill or even a
    // clear has to be undone, and the relocate reaches its entity check because key 5 was spawned
    // earlier in the same buffer.
    const struct {
        std::vector<EffectCommand> buffer;
        std::string expected;
    } cases[] = {
        {{spawn(5), spawn(5)}, "Effect instance 5 already exists"},
        {{spawn(5), spawn(6, 9)}, "Unknown effect template 9"},
        {{spawn(5), command(EffectCommandKind::Kill, 1), spawn(6, 1, 42)},
         "Effect attachment entity missing"},
        {{command(EffectCommandKind::Clear, 0), spawn(5), command(EffectCommandKind::Relocate, 5, 0, 42)},
         "Effect attachment entity missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of(apply(runtime, c.buffer, scene)), c.expected);
        EXPECT_EQ(keys(runtime), keys(before));
        EXPECT_EQ(runtime.sequence(), before.sequence());
        EXPECT_EQ(runtime.runtime_generation(), generation);
        EXPECT_EQ(runtime.presented_sequence(), before.presented_sequence());
    }
    // The maximum is never given out as a generation: the spawn is refused, so the counter cannot
    // wrap to 0.
    EffectRuntimeTestAccess::set_next_generation(runtime, kMax);
    EXPECT_EQ(message_of(apply(runtime, {spawn(5)}, scene)), "Effect generation exhausted");
    // One step is left but two commands need two, so the buffer fails as a whole and the first
    // stop is not kept either.
    EffectRuntimeTestAccess::set_sequence(runtime, kMax - 1);
    EXPECT_EQ(
        message_of(apply(runtime, {command(EffectCommandKind::Stop, 1), command(EffectCommandKind::Stop, 2)},
                         scene)),
        "Effect sequence exhausted");
    EXPECT_FALSE(runtime.instances()[0].finishing_since);
    // The single remaining step is still usable. The advance after it fails although its time is
    // valid.
    EXPECT_EQ(message_of(runtime.advance(1.0, scene)), "ok");
    EXPECT_EQ(message_of(runtime.advance(2.0, scene)), "Effect sequence exhausted");
}

TEST_F(EffectRuntimeTest, KillThenSpawnAndRelocation) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, std::nullopt)).ok());
    // Commands run in order, so the kill frees key 5 for the spawn behind it. Generation 2 tells
    // the new instance from the killed one with the same key.
    ASSERT_TRUE(apply(runtime, {spawn(5), command(EffectCommandKind::Kill, 5), spawn(5)}, scene).ok());
    EXPECT_EQ(keys(runtime), (std::vector<uint32_t>{5}));
    EXPECT_EQ(runtime.instances()[0].generation, 2u);

    EXPECT_TRUE(apply(runtime,
                      {command(EffectCommandKind::Relocate, 99, 0, 42), command(EffectCommandKind::Stop, 99)},
                      scene)
                    .ok());  // no such instance: nothing happens, not even the entity check
    object_by_id(scene, 3).transform.position = {0, 0, 4};
    EffectCommand move = command(EffectCommandKind::Relocate, 5, 0, 3);
    move.position = {1, 0, 0};
    ASSERT_TRUE(apply(runtime, {move}, scene).ok());
    const EffectInstance& moved = runtime.instances()[0];
    EXPECT_EQ(moved.attached_to, 3u);
    EXPECT_EQ(moved.world.columns[3].x, 1.0f);
    EXPECT_EQ(moved.world.columns[3].z, 4.0f);
    // A relocation moves the same instance, so the generation stays; a new one would mean a new
    // effect.
    EXPECT_EQ(moved.generation, 2u);
}

TEST_F(EffectRuntimeTest, ClearCommandHasTwoMeanings) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, std::nullopt)).ok());
    ASSERT_TRUE(runtime.advance(4.0, scene).ok());
    object_by_id(scene, 1).effect = ObjectEffect{1, {}, {}, {1, 1, 1}, 0, true};
    ASSERT_TRUE(runtime.spawn_placed_effects(scene).ok());
    ASSERT_TRUE(apply(runtime, {spawn(1), spawn(2)}, scene).ok());
    const uint64_t generation = runtime.runtime_generation();

    // With a placed effect running, only gameplay instances go.
    ASSERT_TRUE(apply(runtime, {command(EffectCommandKind::Clear, 0)}, scene).ok());
    ASSERT_EQ(runtime.instances().size(), 1u);
    EXPECT_EQ(runtime.instances()[0].source, EffectSource::Placed);
    EXPECT_EQ(runtime.runtime_generation(), generation);
    // One advance, one placed spawn, two gameplay spawns and the clear itself make 5, as the
    // sequence is not reset here.
    EXPECT_EQ(runtime.sequence(), 5u);

    // Without one, the runtime starts a new effect world but keeps its clock.
    EffectRuntime gameplay_only;
    ASSERT_TRUE(gameplay_only.register_template(1, effect(8, std::nullopt)).ok());
    ASSERT_TRUE(gameplay_only.advance(4.0, scene).ok());
    ASSERT_TRUE(apply(gameplay_only, {spawn(1), spawn(2)}, scene).ok());
    const PresentedSequence old_counter = gameplay_only.presented_sequence();
    const uint64_t old_generation = gameplay_only.runtime_generation();
    // The clear stands between two spawns to show that position matters: key 3 goes with the rest,
    // key 4 belongs to the new world.
    ASSERT_TRUE(apply(gameplay_only, {spawn(3), command(EffectCommandKind::Clear, 0), spawn(4)}, scene).ok());
    EXPECT_EQ(keys(gameplay_only), (std::vector<uint32_t>{4}));
    EXPECT_GT(gameplay_only.runtime_generation(), old_generation);
    // The new world has a presented counter of its own, whereas a failed buffer keeps the old one.
    EXPECT_NE(gameplay_only.presented_sequence(), old_counter);
    EXPECT_EQ(gameplay_only.sequence(), 1u);  // back to 0, then the spawn after the clear
    EXPECT_EQ(gameplay_only.time(), 4.0);
    // The kept clock matters here: with time back at 0 the new effect would not start at 4.0.
    EXPECT_EQ(gameplay_only.instances()[0].start_time, 4.0);
}

TEST_F(EffectRuntimeTest, ClearKeepsTemplatesAndCounters) {
    ASSERT_TRUE(runtime.register_template(1, effect(8)).ok());
    ASSERT_TRUE(apply(runtime, {spawn(1)}, scene).ok());
    const uint64_t generation = runtime.runtime_generation();
    runtime.clear();
    EXPECT_TRUE(runtime.instances().empty());
    EXPECT_EQ(runtime.sequence(), 0u);
    EXPECT_GT(runtime.runtime_generation(), generation);
    // Works without registering again, so clear() has kept the template.
    ASSERT_TRUE(apply(runtime, {spawn(1)}, scene).ok());
    EXPECT_EQ(runtime.instances()[0].generation, 2u);  // instance generations never reset
}

TEST_F(EffectRuntimeTest, UnseenExpiredCountsInstancesNoFrameShowed) {
    ASSERT_TRUE(runtime.register_template(1, effect(8, 0.0f, 0.5f)).ok());
    ASSERT_TRUE(apply(runtime, {spawn(1)}, scene).ok());
    // The snapshot is a temporary, yet the mark must reach the runtime, which means that both
    // share the presented counter.
    runtime.snapshot().mark_presented();
    ASSERT_TRUE(apply(runtime, {spawn(2)}, scene).ok());
    // Both instances are past 0.5 + 0.25 = 0.75 and expire in the same step. Key 1 was in the
    // presented snapshot, so key 2 alone is counted.
    ASSERT_TRUE(runtime.advance(1.0, scene).ok());
    EXPECT_TRUE(runtime.instances().empty());
    EXPECT_EQ(runtime.unseen_expired(), 1u);  // key 2 was never in a presented snapshot
}

TEST_F(EffectRuntimeTest, Snapshot) {
    // The lists of an empty runtime are empty, but the pointers to them are valid.
    const EffectSnapshot empty = runtime.snapshot();
    EXPECT_TRUE(empty.emitters->empty());
    EXPECT_TRUE(empty.lights->empty());

    EffectAsset lit = *effect(8, std::nullopt, 0.5f, 3);
    lit.light = PointLight{{1, 0.5f, 0.25f}, 40, 5, 1, 0, 0.05f, 1, {0, 2, 0}, true};
    ASSERT_TRUE(runtime.register_template(1, std::make_shared<const EffectAsset>(lit)).ok());
    ASSERT_TRUE(runtime.register_template(2, effect(8, std::nullopt)).ok());
    EffectCommand placed = spawn(1);
    placed.position = {10, 0, 0};
    placed.rotation = {0, 0, 90};
    placed.seed = 1234;
    // Moves the clock first, so that start and finish times of 2.0 cannot be mistaken for a
    // default of 0.
    ASSERT_TRUE(runtime.advance(2.0, scene).ok());
    ASSERT_TRUE(apply(runtime, {placed, spawn(2, 2), command(EffectCommandKind::Stop, 2)}, scene).ok());

    // Two snapshots without a change in between have the same sequence, so taking one does not
    // count as a step.
    const EffectSnapshot a = runtime.snapshot();
    const EffectSnapshot b = runtime.snapshot();
    EXPECT_EQ(a.sequence, b.sequence);
    // Three emitters of key 1 and one of key 2; a light belongs to the instance and appears once,
    // however many emitters there are.
    ASSERT_EQ(a.emitters->size(), 4u);
    ASSERT_EQ(a.lights->size(), 1u);
    for (size_t i = 0; i < 3; ++i) {
        const EffectEmitterRecord& record = (*a.emitters)[i];
        EXPECT_EQ(record.slot, i);
        EXPECT_EQ(record.seed, 1234u);
        EXPECT_EQ(record.start_time, 2.0);
        EXPECT_FALSE(record.finishing_since);
        EXPECT_EQ(record.emitter, runtime.instances()[0].emitters[i].emitter);  // shared, not copied
    }
    EXPECT_EQ((*a.emitters)[3].finishing_since, 2.0);
    const EffectLightRecord& light = (*a.lights)[0];
    EXPECT_NEAR(light.position.x, 8.0f, 1e-5f);  // (0, 2, 0) turned 90° about Z, then moved by 10
    EXPECT_NEAR(light.position.y, 0.0f, 1e-5f);
    EXPECT_TRUE(light.light.indirect);
    EXPECT_EQ(light.light.color, (Float3{1, 0.5f, 0.25f}));

    // The time does not change, so it is the sequence that makes the later snapshot win.
    ASSERT_TRUE(runtime.advance(2.0, scene).ok());
    const EffectSnapshot later = runtime.snapshot();
    EXPECT_TRUE(later.supersedes(a));
    EXPECT_FALSE(a.supersedes(later));
    // The sequence and clock start again from 0, so the order of snapshots has to look at the
    // runtime generation first.
    runtime.clear();
    EXPECT_TRUE(runtime.snapshot().supersedes(later));  // a new effect world wins over a later time
}

}  // namespace
}  // namespace zerel
