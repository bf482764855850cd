// Decals: selection and priority order, the packed fields, receiver queries
// and the placement of the tree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "render/scene/bvh.h"
#include "render/scene/decals.h"

namespace zerel {
namespace {

// Builds small lists of decal objects, packs them with pack_decals and checks the resulting
// DecalSet. Its snapshots, records and tree describe the same packed decals, so the tests compare
// their sizes and follow tree leaves back to decal indexes. The receiver tests then feed boxes at
// chosen x positions to the set and read back one flag word that carries a tree start node in its
// upper bits. The last test moves an object after packing, to show when a set is stale and how its
// node indexes shift once placed.
Object decal_at(float x, int32_t priority, uint8_t layers = 0xFF) {
    Object o;
    o.transform.position = {x, 0, 0};
    o.decal = Decal{};
    o.decal->priority = priority;
    o.decal->layers = layers;
    return o;
}

// Higher priority survives when room is short, yet the packed order is ascending. With {5, 1, 5}
// and room 2 the 1 is dropped, leaving objects {0, 2}; with room 10 the 1 comes first, giving {1,
// 0, 2}. Equal priorities keep their object order in both.
TEST(Decals, PriorityOrderAndRoom) {
    struct Case {
        const char* name;
        std::vector<int32_t> priorities;  // one object each; 100 = hidden
        size_t room;
        std::vector<size_t> packed_objects;
    };
    const Case cases[] = {
        {"drops the lowest", {5, 1, 5}, 2, {0, 2}},
        {"all fit, ascending", {5, 1, 5}, 10, {1, 0, 2}},
        {"no room", {5, 1}, 0, {}},
        {"hidden is not packed", {3, 100, 2}, 10, {2, 0}},
        {"none", {}, 10, {}},
    };
    for (const Case& c : cases) {
        std::vector<Object> objects;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            objects.push_back(decal_at(float(i), c.priorities[i]));
            if (c.priorities[i] == 100) objects.back().visible = false;
        }
        objects.push_back(Object{});  // a plain object is never a decal
        DecalSet set;
        pack_decals(set, objects, {}, c.room);
        std::vector<size_t> packed;
        for (const DecalSnapshot& s : set.snapshots) packed.push_back(s.object);
        EXPECT_EQ(packed, c.packed_objects) << c.name;
        EXPECT_EQ(set.records.size(), packed.size()) << c.name;
        // A binary tree with one decal per leaf has 2n − 1 nodes, so three decals give five. The
        // empty case is separate because 2 * 0 − 1 would wrap around in size_t.
        EXPECT_EQ(set.tree.size(), packed.empty() ? 0 : 2 * packed.size() - 1) << c.name;
    }
}

TEST(Decals, RecordFields) {
    Object o = decal_at(2, 0, 0b110);
    o.material.color = {0.2f, 0.4f, 0.6f};
    o.material.opacity = 0.5f;
    o.material.roughness = 0.3f;
    o.material.metallic = 0.7f;
    o.material.normal_strength = 2;
    o.material.base_color_texture = "dirt.png";
    o.material.metallic_roughness_texture = "dirt_mr.png";
    o.decal->angle_fade = {60, 90};
    o.decal->uv_rect = {0.25f, 0.5f, 0.5f, 0.25f};
    o.decal->depth_fade = 0.2f;
    o.decal->normal = false;
    TextureLayerMaps layers;
    layers.albedo["dirt.png"] = 4;
    layers.material["dirt_mr.png"] = 2;
    DecalSet set;
    pack_decals(set, std::vector<Object>{o}, layers, 4);
    ASSERT_EQ(set.records.size(), 1u);
    const ObjectRecord& r = set.records[0];
    EXPECT_EQ(r.model.columns[3], (Vec4{2, 0, 0, 1}));
    EXPECT_EQ(r.color, (Vec4{0.2f, 0.4f, 0.6f, 0.5f}));
    EXPECT_EQ(r.material, (Vec4{0.3f, 0.7f, 0, 3}));
    EXPECT_EQ(r.texture_info, (Vec4{4, 0, 0, 2}));
    EXPECT_EQ(r.bounds_min.x, 0.25f);
    // The fade angles are stored as cosines: cos 60° is 0.5 and cos 90° is 0. The tolerance is
    // needed because neither comes out exact in float.
    EXPECT_NEAR(r.bounds_min.z, 0.5f, 1e-6f);
    EXPECT_NEAR(r.bounds_min.w, 0.0f, 1e-6f);
    // x and y repeat the size half of uv_rect and z is depth_fade. Turning the normal channel off
    // keeps it out of the sum in w.
    EXPECT_EQ(r.bounds_max, (Vec4{0.5f, 0.25f, 0.2f, 5}));  // albedo + roughness
    EXPECT_EQ(r.geometry, (UVec4{0b110, 0, 0, 0}));
    EXPECT_EQ(r.material_maps, (Vec4{2, 0, 0, 0}));
    EXPECT_EQ(r.optics, (Vec4{}));
    // A single decal makes node 0 both root and leaf. Its unit box around x = 2 starts at 1.5 and
    // is widened by 0.001.
    EXPECT_EQ(set.tree[0].low.x, 1.5f - 0.001f);
}

PackedObject receiver_at(float x, uint32_t low_bits = 7 | 0x05 << 8) {
    PackedObject p;
    p.record.model.columns[3] = {x, 0, 0, 1};
    p.record.bounds_min = {-0.5f, -0.5f, -0.5f, 0};
    p.record.bounds_max = {0.5f, 0.5f, 0.5f, 0};
    // The flag word is stored as a number, not as a bit pattern. A float holds integers below 2^24
    // exactly, so 0xAB0507 survives. The 0xAB stands for an old start node that the query must
    // replace rather than merge with.
    p.record.water_absorption.w = float(low_bits | 0xAB << 16);
    return p;
}

// Bits 8 to 15 hold the layers a receiver refuses, so 0xFF there means that no decal applies. That
// is the answer when the tree has no match, while a receiver without accepted layers, or a
// viewmodel, keeps its byte and gets start node 0.
TEST(Decals, ReceiverBits) {
    std::vector<Object> objects{decal_at(0, 0, 0b01), decal_at(10, 0, 0b10), decal_at(11, 0, 0b10)};
    DecalSet set;
    pack_decals(set, objects, {}, 8);
    const uint32_t low = 7 | 0x05 << 8;
    struct Case {
        const char* name;
        float x;
        uint8_t accepted;
        bool viewmodel;
        uint32_t expected;
    };
    const Case cases[] = {
        {"layers do not meet", 0.5f, 0b10, false, low | 0xFF00},
        {"far from every decal", 50, 0xFF, false, low | 0xFF00},
        {"no accepted layer", 0.5f, 0, false, low},
        {"viewmodel", 0.5f, 0xFF, true, low},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decal_receiver_bits(receiver_at(c.x), c.accepted, c.viewmodel, set), c.expected) << c.name;
    }
    // Near decal 0 with its layer: the walk starts at decal 0's leaf.
    const uint32_t near_first = decal_receiver_bits(receiver_at(0.5f), 0b01, false, set);
    EXPECT_EQ(near_first & 0xFFFF, low);
    const Node& start = set.tree[near_first >> 16];
    EXPECT_TRUE(is_leaf(start));
    EXPECT_EQ(start.data.x, 0u);
    // Between decals 1 and 2, touching both: their common parent.
    const uint32_t both = decal_receiver_bits(receiver_at(10.5f), 0b10, false, set) >> 16;
    // The receiver spans 10 to 11, while the decals span 9.5 to 10.5 and 10.5 to 11.5. No single
    // leaf covers both, so the walk has to start at an inner node.
    EXPECT_FALSE(is_leaf(set.tree[both]));

    DecalSet empty;
    EXPECT_EQ(decal_receiver_bits(receiver_at(0), 0xFF, false, empty), low);
}

// 200 decals need 399 nodes, more than eight bits can index. The query must then settle for an
// ancestor below node 256, which costs a longer walk but still reaches the decal.
TEST(Decals, StartNodeFitsEightBits) {
    std::vector<Object> objects;
    for (int i = 0; i < 200; ++i) objects.push_back(decal_at(float(i) * 3, 0));
    DecalSet set;
    pack_decals(set, objects, {}, 1000);
    ASSERT_EQ(set.tree.size(), 399u);
    // The leaf of the last decal sits beyond node 255.
    uint32_t leaf = 0;
    for (uint32_t n = 0; n < set.tree.size(); ++n)
        if (is_leaf(set.tree[n]) && set.tree[n].data.x == 199) leaf = n;
    // Without a leaf past 255 the checks below would pass without exercising the limit.
    ASSERT_GT(leaf, 255u);
    const Aabb near_last{{596.6f, -0.1f, -0.1f}, {597.4f, 0.1f, 0.1f}};
    const DecalQuery query = decal_subtree(set, 0, near_last, 0xFF);
    EXPECT_TRUE(query.touched);
    EXPECT_LT(query.node, 256u);
    // The start node is an ancestor of the leaf: the leaf lies in its pre-order span.
    EXPECT_LT(query.node, leaf);
    EXPECT_LE(set.tree[query.node].low.x, 597.0f);
    EXPECT_GE(set.tree[query.node].high.x, 597.0f);
}

TEST(Decals, MovesAndPlacement) {
    // The plain object in front makes object indexes differ from decal indexes: object 2 is decal
    // 1.
    std::vector<Object> objects{Object{}, decal_at(1, 0), decal_at(4, 0)};
    DecalSet set;
    pack_decals(set, objects, {}, 8);
    const uint64_t hash = set.hash;
    EXPECT_FALSE(decals_moved(set, objects));
    objects[2].transform.position.y = 1;
    EXPECT_TRUE(decals_moved(set, objects));
    pack_decals(set, objects, {}, 8);
    EXPECT_NE(set.hash, hash);

    EXPECT_EQ(decal_root(40, 1), 43u);
    EXPECT_EQ(decal_root(40, 0), 40u);
    const auto placed = placed_decal_tree(set, 43);
    // Two decals make three nodes. With the root placed at 43, its children 1 and 2 become 44 and
    // 45.
    EXPECT_EQ(placed[0].data, (UVec4{44, 45, 0, 0}));
    EXPECT_EQ(placed[1].data, set.tree[1].data);  // leaves keep the decal index
}

}  // namespace
}  // namespace zerel
