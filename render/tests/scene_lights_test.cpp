// Scene lights: alias tables, authored light powers, the packed list and the
// light tree (shape, probabilities, refit against rebuild).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "render/scene/alias_table.h"
#include "render/scene/scene_lights.h"

namespace zerel {
namespace {

// Checks how lights are gathered, weighted by power and laid out for sampling. Objects and
// authored lights become entries, an alias table turns their powers into selection chances, and a
// light tree offers the same choice as a walk from the root. Most expected powers are worked out
// by hand as area times π times brightness, from unit-sized shapes. The tree tests pass an earlier
// tree back into build_scene_lights to tell a refit from a rebuild, and the last test covers what
// happens when the tree does not fit.
constexpr float kPi = 3.14159265358979f;

// The light list is made of integer rows, so floats in it are stored by their bits and must be
// read back the same way.
float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }

// Powers are scaled so that their mean is 1, then slots below 1 are filled up from larger ones.
// For {1, 1, 2} the scaled values are 0.75, 0.75 and 1.5; entry 2 gives 0.25 to both others and
// keeps 1.0. A negative power counts as zero, and with a zero sum each slot keeps itself.
TEST(AliasTable, Examples) {
    struct Case {
        std::vector<float> powers;
        std::vector<AliasSlot> slots;
    };
    const Case cases[] = {
        {{1, 1, 2}, {{0.75f, 2}, {0.75f, 2}, {1.0f, 2}}},
        {{1, 3}, {{0.5f, 1}, {1.0f, 1}}},
        {{0, 0}, {{1.0f, 0}, {1.0f, 1}}},
        {{-1, 2}, {{0.0f, 1}, {1.0f, 1}}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_alias_table(c.powers), c.slots) << ::testing::PrintToString(c.powers);
}

TEST(AliasTable, SelectsInProportionToPower) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 10);
    std::vector<float> powers(57);
    for (float& p : powers) p = u(rng);
    // A zero among positive powers must end up with no chance at all, either through its own slot
    // or as an alias.
    powers[7] = 0;
    double sum = 0;
    for (float p : powers) sum += p;
    const auto slots = build_alias_table(powers);
    std::vector<double> chance(powers.size(), 0.0);
    for (size_t i = 0; i < slots.size(); ++i) {
        // Adds up the real chance of each entry: a slot is drawn uniformly, keeps its own index
        // with the threshold's probability and otherwise yields its alias. For {1, 1, 2} entry 2
        // gets (1 + 0.25 + 0.25) / 3 = 0.5, which is its share 2 / 4.
        chance[i] += double(slots[i].threshold) / double(slots.size());
        chance[slots[i].alias] += (1.0 - double(slots[i].threshold)) / double(slots.size());
    }
    for (size_t i = 0; i < powers.size(); ++i) EXPECT_NEAR(chance[i], powers[i] / sum, 1e-6) << i;
}

// White at intensity 1 has luminance 1, so an expected power shows only the factors that come from
// the shape.
Object light_object(LightKind kind) {
    Object o;
    o.light = LightSource{};
    o.light->kind = kind;
    o.light->color = {1, 1, 1};
    o.light->intensity = 1;
    return o;
}

TEST(AuthoredLights, PowersAndSelection) {
    Object rect = light_object(LightKind::Rect);
    rect.light->size = {2, 1};
    rect.light->two_sided = true;
    Object rect_one_side = rect;
    rect_one_side.light->two_sided = false;
    Object spot = light_object(LightKind::Spot);
    // An outer angle of 0 gives a cosine of 1, so 1 − cos would leave no power. The expected value
    // has 0.0001 in that place, which keeps the narrowest spot selectable.
    spot.light->outer_angle = 0;
    spot.light->intensity = 3;
    spot.light->color = {1, 0, 0};
    Object hidden = light_object(LightKind::Point);
    hidden.visible = false;
    Object off = light_object(LightKind::Point);
    off.light->enabled = false;
    Object dark = light_object(LightKind::Point);
    dark.light->intensity = 0;
    Object disc = light_object(LightKind::Disc);
    disc.light->radius = 2;
    disc.transform.rotation = {90, 0, 0};

    const std::vector<Object> objects{rect, rect_one_side, hidden, spot, off, dark, disc};
    const auto lights = gather_authored_lights(objects, 0);
    // The hidden, disabled and zero-intensity lights are skipped and the rest keep their object
    // order: rect, one-sided rect, spot, disc.
    ASSERT_EQ(lights.size(), 4u);
    // Area 2 × 1, times π, times two sides gives 4π; the one-sided copy below has half of it.
    EXPECT_FLOAT_EQ(lights[0].power, 4 * kPi);
    EXPECT_EQ(lights[0].flags, kLightTwoSided | kLightCastsShadows);
    EXPECT_FLOAT_EQ(lights[1].power, 2 * kPi);
    EXPECT_EQ(lights[2].kind, LIGHT_SPOT);
    // The red light counts only with its luminance weight 0.2126, so colour affects power and not
    // just intensity.
    EXPECT_FLOAT_EQ(lights[2].power, 2 * kPi * 0.0001f * 3 * 0.2126f);
    EXPECT_EQ(lights[2].cos_outer, 1.0f);
    EXPECT_EQ(lights[2].direction, (Vec3{0, -1, 0}));
    // A disc of radius 2 has area 4π, and another π for the emission makes 4π². Its radius shows
    // up in the length of v, while source_radius stays 0.
    EXPECT_FLOAT_EQ(lights[3].power, 9.869605f * 4);
    EXPECT_EQ(lights[3].source_radius, 0.0f);
    // Rotated 90° about x: u stays on x, v (local z) turns to −y, the emission (local −y) to −z.
    EXPECT_NEAR(lights[3].v.y, -2.0f, 1e-5f);
    EXPECT_NEAR(lights[3].direction.z, -1.0f, 1e-5f);
    // u and v are half extents: a size of {2, 1} gives lengths 1 and 0.5.
    EXPECT_EQ(lights[0].u, (Vec3{1, 0, 0}));
    EXPECT_EQ(lights[0].v, (Vec3{0, 0, 0.5f}));

    EXPECT_TRUE(gather_authored_lights(objects, 4).empty());
    EXPECT_EQ(gather_authored_lights(objects, 3).size(), 4u);
}

// Makes a white record at a position. The shape number goes into material.w: 0 is a box, 1 a
// sphere and 2 a mesh, which also needs its geometry set by the caller.
ObjectRecord emitter(uint32_t shape, Vec3 at, float emission = 1) {
    ObjectRecord r;
    r.model.columns[3] = {at.x, at.y, at.z, 1};
    r.color = {1, 1, 1, 0};
    r.material = {0.5f, 0, emission, float(shape)};
    r.water_absorption.w = 7;
    return r;
}

TriangleRecord triangle(Vec3 a, Vec3 b, Vec3 c) {
    TriangleRecord t;
    t.a = {a.x, a.y, a.z, 0};
    t.b = {b.x, b.y, b.z, 0};
    t.c = {c.x, c.y, c.z, 0};
    return t;
}

TEST(SceneLights, NoLightsIsTheObjectTableAlone) {
    const std::vector<ObjectRecord> objects(5);
    const SceneLightList list = build_scene_lights(objects, {}, {}, true, true, nullptr);
    // The table holds one word per object in rows of four, so five objects need two rows. The last
    // three words are padding and carry the same ~0u as an object without lights.
    ASSERT_EQ(list.data.size(), 2u);
    EXPECT_EQ(list.data[1], (UVec4{~0u, ~0u, ~0u, ~0u}));
    EXPECT_EQ(list.sample_count, 0u);
    EXPECT_FALSE(list.tree.has_value());
    // With no entries and no authored lights both sections are empty and start right behind the
    // table.
    EXPECT_EQ(list.entries_offset, 2u);
    EXPECT_EQ(list.authored_offset, 2u);
}

TEST(SceneLights, EmittersAndCaps) {
    std::vector<ObjectRecord> objects;
    objects.push_back(emitter(0, {0, 0, 0}));  // unit box: area 6
    ObjectRecord water = emitter(0, {1, 0, 0});
    water.emissive.w = 1;  // water never emits
    objects.push_back(water);
    ObjectRecord hidden = emitter(0, {2, 0, 0});
    hidden.water_absorption.w = 1;  // not seen by secondary rays
    objects.push_back(hidden);
    ObjectRecord huge = emitter(2, {0, 0, 0});
    huge.geometry = {0, 0, 300000, 0};  // more triangles than the list holds
    objects.push_back(huge);
    ObjectRecord mesh = emitter(2, {0, 0, 5});
    // y is the first triangle and z the count, so this mesh uses triangles 1 and 2 of the shared
    // list and must not pick up triangle 0.
    mesh.geometry = {0, 1, 2, 0};
    mesh.surface_settings.z = 1;  // double-sided
    objects.push_back(mesh);
    objects.push_back(emitter(1, {3, 0, 0}));  // unit sphere
    ObjectRecord split = emitter(2, {0, 0, 0});
    // The count word carries a flag besides the number. A mesh marked this way yields no entries,
    // although its count is 1.
    split.geometry = {0, 0, kGeometryAlphaSplit | 1, 0};
    objects.push_back(split);

    const std::vector<TriangleRecord> triangles{triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                                triangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}),
                                                triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0})};
    std::vector<uint32_t> table;
    const auto entries = gather_light_entries(objects, triangles, {}, true, table);
    ASSERT_EQ(entries.size(), 4u);
    // The table maps an object to its first entry. The mesh owns entries 1 and 2, so the sphere
    // after it starts at 3; the eighth word pads the row.
    EXPECT_EQ(table, (std::vector<uint32_t>{0, ~0u, ~0u, ~0u, 1, 3, ~0u, ~0u}));
    EXPECT_EQ(entries[0].kind, LIGHT_CUBE);
    EXPECT_FLOAT_EQ(entries[0].power, kPi * 2 * 3);
    EXPECT_EQ(entries[1].kind, LIGHT_TRIANGLE);
    EXPECT_EQ(entries[1].triangle, 1u);
    EXPECT_FLOAT_EQ(entries[1].power, kPi * 2.0f * 2.0f);  // area 2, doubled for two sides
    EXPECT_EQ(entries[1].flags, 1u);
    EXPECT_EQ(entries[3].kind, LIGHT_SPHERE);
    EXPECT_NEAR(entries[3].power, kPi * kPi, 1e-4f);  // a sphere of radius 0.5 has area π

    std::vector<uint32_t> no_emissive;
    EXPECT_TRUE(gather_light_entries(objects, triangles, {}, false, no_emissive).empty());
}

// Walks from the root choosing a child in proportion to its power: the
// probabilities of reaching the leaves.
void leaf_probabilities(const LightTree& tree, uint32_t node, double p, std::vector<double>& out) {
    // info.z is either the index of the left child or LIGHT_LEAF combined with an entry index. The
    // right child always directly follows the left one.
    const uint32_t child = tree.nodes[node].info.z;
    if (child & LIGHT_LEAF) {
        out[child & ~LIGHT_LEAF] += p;
        return;
    }
    // Node 0 is the root and children are stored in pairs after it, so a left child has an odd
    // index.
    EXPECT_EQ(child % 2, 1u);
    const double left = tree.nodes[child].axis_power.w, right = tree.nodes[child + 1].axis_power.w;
    // A parent's power is the sum of its children's. The tolerance is relative because the powers
    // are floats that can differ widely in size.
    EXPECT_NEAR(tree.nodes[node].axis_power.w, left + right, 1e-3 * (left + right));
    EXPECT_EQ(tree.nodes[child].info.w, node);
    EXPECT_EQ(tree.nodes[child + 1].info.w, node);
    // The two shares add up to 1, so no probability is lost on the way down. For powers 1 and 3
    // the left child gets a quarter of p.
    leaf_probabilities(tree, child, p * left / (left + right), out);
    leaf_probabilities(tree, child + 1, p * right / (left + right), out);
}

std::vector<ObjectRecord> random_emitters(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-20, 20), power(0, 3);
    std::vector<ObjectRecord> objects;
    for (int i = 0; i < count; ++i) {
        // Boxes and spheres alternate, and objects 3, 10, 17 and so on emit nothing, so the
        // gathering also meets dark objects between bright ones.
        objects.push_back(emitter(i % 2, {pos(rng), pos(rng), pos(rng)}, i % 7 == 3 ? 0.0f : power(rng)));
    }
    return objects;
}

TEST(LightTree, ProbabilitiesSumToOneAndFollowPower) {
    auto objects = random_emitters(300, 11);
    Object spot = light_object(LightKind::Spot);
    spot.transform.position = {1, 2, 3};
    Object rect = light_object(LightKind::Rect);
    rect.transform.rotation = {0, 0, 30};
    const auto authored = gather_authored_lights(std::vector<Object>{spot, rect}, 0);
    const SceneLightList list = build_scene_lights(objects, {}, authored, true, true, nullptr);
    ASSERT_TRUE(list.tree.has_value());
    const LightTree& tree = *list.tree;
    const size_t entries = list.sample_count;
    ASSERT_EQ(tree.leaf_of_entry.size(), entries);
    std::vector<double> reach(entries, 0.0);
    leaf_probabilities(tree, 0, 1.0, reach);
    double total = 0, selection = 0, power_sum = 0;
    for (size_t i = 0; i < entries; ++i) {
        total += reach[i];
        // An entry takes two rows; z of the first holds its selection probability and w of the
        // second its leaf. The tree and the alias table must agree on that probability, or
        // sampling weights would depend on which of them chose the light.
        selection += as_float(list.data[list.entries_offset + 2 * i].z);
        const int32_t leaf = tree.leaf_of_entry[i];
        // An entry has a leaf exactly when it can be reached. A missing leaf is negative in
        // leaf_of_entry and ~0u in the packed rows.
        EXPECT_EQ(leaf >= 0, reach[i] > 0) << i;
        EXPECT_EQ(list.data[list.entries_offset + 2 * i + 1].w, leaf >= 0 ? uint32_t(leaf) : ~0u);
        if (leaf >= 0) {
            power_sum += tree.nodes[leaf].axis_power.w;
            EXPECT_EQ(tree.nodes[leaf].info.z, LIGHT_LEAF | i);
        }
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
    EXPECT_NEAR(selection, 1.0, 1e-5);
    for (size_t i = 0; i < entries; ++i) {
        const float power = as_float(list.data[list.entries_offset + 2 * i].z);
        EXPECT_NEAR(reach[i], power, 1e-4) << i;
    }
    // n leaves make 2n − 1 nodes, so the count stays below twice the entries even if all of them
    // have a leaf.
    EXPECT_LT(tree.nodes.size(), 2 * entries);
    // The sections follow one another: four rows for each of the two authored lights, then three
    // rows per tree node.
    EXPECT_EQ(list.tree_offset, list.authored_offset + 4 * 2);
    EXPECT_EQ(list.data.size(), list.tree_offset + 3 * tree.nodes.size());
}

// The dark second box adds neither a sample nor a node, so the only leaf is the root itself and
// the tree never has an inner node.
TEST(LightTree, OneLightIsOneLeaf) {
    const std::vector<ObjectRecord> objects{emitter(0, {0, 0, 0}), emitter(0, {1, 0, 0}, 0.0f)};
    const SceneLightList list = build_scene_lights(objects, {}, {}, true, true, nullptr);
    ASSERT_TRUE(list.tree.has_value());
    ASSERT_EQ(list.tree->nodes.size(), 1u);
    EXPECT_EQ(list.tree->nodes[0].info.z, LIGHT_LEAF | 0);
    // Two signed 16-bit values share the word: −1 in the low half gives 0x8001 and 0 fills the
    // high half.
    EXPECT_EQ(list.tree->nodes[0].info.x, (snorm16(-1.0f) | snorm16(0.0f) << 16));
    EXPECT_EQ(list.sample_count, 1u);
}

// Boxes at the same place offer no plane that separates them, so the build must still divide them
// by count. Nine leaves make 2 × 9 − 1 = 17 nodes, and equal powers give a chance of 1/9 each.
TEST(LightTree, IdenticalBoxesSplitAtTheMedian) {
    const std::vector<ObjectRecord> objects(9, emitter(0, {2, 2, 2}));
    const SceneLightList list = build_scene_lights(objects, {}, {}, true, true, nullptr);
    ASSERT_TRUE(list.tree.has_value());
    EXPECT_EQ(list.tree->nodes.size(), 17u);
    std::vector<double> reach(9, 0.0);
    leaf_probabilities(*list.tree, 0, 1.0, reach);
    for (double p : reach) EXPECT_NEAR(p, 1.0 / 9, 1e-9);
}

TEST(LightTree, MovedLightsRefitAndChangedSetsRebuild) {
    auto objects = random_emitters(40, 3);
    const SceneLightList first = build_scene_lights(objects, {}, {}, true, true, nullptr);
    ASSERT_TRUE(first.tree.has_value());

    objects[0].model.columns[3].x += 100;  // moved: same positive set
    const SceneLightList refit = build_scene_lights(objects, {}, {}, true, true, &*first.tree);
    const SceneLightList fresh = build_scene_lights(objects, {}, {}, true, true, nullptr);
    ASSERT_EQ(refit.tree->nodes.size(), first.tree->nodes.size());
    for (size_t n = 0; n < first.tree->nodes.size(); ++n) {
        // A refit keeps the links between nodes and updates only what they hold, so child and
        // parent indexes must match the old tree.
        EXPECT_EQ(refit.tree->nodes[n].info.z, first.tree->nodes[n].info.z);
        EXPECT_EQ(refit.tree->nodes[n].info.w, first.tree->nodes[n].info.w);
    }
    // The root has to cover the box that now sits 100 units further along x.
    EXPECT_NE(refit.tree->nodes[0].sphere, first.tree->nodes[0].sphere);
    EXPECT_NE(*refit.tree, *fresh.tree);  // the refit keeps the old shape

    objects[1].material.z = 0;  // emission removed: the positive set changed
    const SceneLightList rebuilt = build_scene_lights(objects, {}, {}, true, true, &*refit.tree);
    const SceneLightList direct = build_scene_lights(objects, {}, {}, true, true, nullptr);
    // With a different set of emitting lights the old tree must have no influence: passing it
    // gives the same result as passing none.
    EXPECT_EQ(*rebuilt.tree, *direct.tree);
}

TEST(LightTree, ConeUnion) {
    LightBounds a;
    a.power = 1;
    a.axis = {0, 1, 0};
    a.cos_theta_o = 1;  // a single direction
    LightBounds b = a;
    b.axis = {1, 0, 0};
    const LightBounds both = LightBounds::unite(a, b);
    EXPECT_NEAR(both.cos_theta_o, std::cos(kPi / 4), 2e-4f);  // half of 90°
    EXPECT_NEAR(both.axis.x, std::sqrt(0.5f), 2e-4f);
    EXPECT_NEAR(both.axis.y, std::sqrt(0.5f), 2e-4f);

    LightBounds everywhere = a;
    everywhere.cos_theta_o = -1;
    EXPECT_EQ(LightBounds::unite(b, everywhere).cos_theta_o, -1.0f);
    LightBounds opposite = a;
    opposite.axis = {0, -1, 0};
    opposite.cos_theta_o = 0;  // hemisphere: θo would reach π
    EXPECT_EQ(LightBounds::unite(a, opposite).cos_theta_o, -1.0f);
    // A light without power must not widen the cone of the other one, whichever side it is passed
    // on.
    LightBounds zero = b;
    zero.power = 0;
    EXPECT_EQ(LightBounds::unite(a, zero).axis, a.axis);
    EXPECT_EQ(LightBounds::unite(zero, a).axis, a.axis);
    LightBounds nan_range = a;
    nan_range.range = NAN;
    nan_range.cos_theta_e = NAN;
    a.range = 5;
    // With NaN in the first operand the result must still be a number, here the range 5 of the
    // second. Otherwise one bad light would spoil the bounds of its ancestors.
    EXPECT_EQ(LightBounds::unite(nan_range, a).range, 5.0f);
    EXPECT_EQ(LightBounds::unite(nan_range, a).cos_theta_e, 0.0f);
}

// Values scale by 32767 and round towards minus infinity: 0.5 gives 16383.5 and then 16383, while
// −0.5 gives −16384, where truncation would give −16383. Input beyond 1 is clamped.
TEST(LightTree, Snorm16RoundsDown) {
    struct Case {
        float c;
        uint32_t expected;
    };
    const Case cases[] = {{1.0f, 32767}, {-1.0f, 0x8001}, {0.5f, 16383}, {-0.5f, uint32_t(-16384) & 0xFFFF},
                          {2.0f, 32767}, {0.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(snorm16(c.c), c.expected) << c.c;
}

TEST(SceneLights, StorageFitAndCapacity) {
    // 1 MiB binding, 1000 triangles, 100 instances: (1048576 − 192000 − 6400) / 16 rows.
    EXPECT_EQ(light_free_space(1 << 20, 1 << 30, 1000, 100), (1048576u - 192000 - 12800) / 16);
    // The triangles alone exceed a binding of 1000 bytes, and the answer must be 0 rather than a
    // wrapped unsigned difference.
    EXPECT_EQ(light_free_space(1000, 1 << 30, 1000, 100), 0u);

    struct Case {
        uint64_t capacity, size, free_space, expected;
    };
    // Capacity stays while the size fits and doubles otherwise: 1500 rows turn 1024 into 2048.
    // Free space caps the doubling at 1800, but never below the size, so 3000 rows give 3000.
    const Case cases[] = {{1024, 10, 5000, 1024},
                          {1024, 1500, 5000, 2048},
                          {1024, 1500, 1800, 1800},
                          {1024, 3000, 1800, 3000},
                          {1024, 1024, 0, 1024}};
    for (const Case& c : cases)
        EXPECT_EQ(grown_light_capacity(c.capacity, c.size, c.free_space), c.expected)
            << c.size << " " << c.free_space;

    std::vector<ObjectRecord> objects;
    for (int i = 0; i < 8; ++i) objects.push_back(emitter(0, {float(i) * 3, 0, 0}));
    std::optional<std::string> notice;
    const SceneLightList roomy =
        build_fitting_scene_lights(objects, {}, {}, true, true, nullptr, 1 << 20, notice);
    EXPECT_TRUE(roomy.tree.has_value());
    EXPECT_FALSE(notice);
    // Eight boxes need 2 table rows and 16 entry rows, which fit into 30. A tree of 15 nodes would
    // add 45 more, so it is left out and the list stays usable through its selection
    // probabilities.
    const SceneLightList tight = build_fitting_scene_lights(objects, {}, {}, true, true, nullptr, 30, notice);
    EXPECT_FALSE(tight.tree.has_value());
    EXPECT_EQ(tight.data.size(), 2u + 16);
    // The shortfall is 63 − 30 = 33 rows of 16 bytes, 528 bytes in total, which shows as 0 in
    // whole MiB.
    EXPECT_EQ(
        notice,
        "ZEREL: the light tree needs 0 MiB more than the storage binding holds; selecting lights by power");
}

}  // namespace
}  // namespace zerel
