// Packed object records, read back as the GPU sees them: little-endian words
// at their byte offsets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "render/scene/packed_records.h"

namespace zerel {
namespace {

// Packs objects into records and reads them back by byte offset, so a moved or reordered field is
// noticed even if its name stays the same. This helper copies a record to bytes and joins four of
// them, lowest first, and the offset must leave room for all four. The large case table edits one
// default object per row, and later tests cover the reduced walk records, instances, layered
// materials, hashes and the packed texture offset. Records from pack_object_record depend on a
// PackContext, whose tables are set up before the call.
uint32_t word_at(const ObjectRecord& record, size_t offset) {
    unsigned char bytes[sizeof(ObjectRecord)];
    std::memcpy(bytes, &record, sizeof(record));
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}
// Expected floats are compared by their bits, so a float word and an integer word can share one
// table and the match is exact.
uint32_t f(float value) { return std::bit_cast<uint32_t>(value); }

TEST(PackedRecords, FieldsLandAtTheirOffsets) {
    struct Word {
        size_t offset;
        uint32_t bits;
    };
    struct Case {
        const char* name;
        std::function<void(Object&)> edit;
        std::vector<Word> words;
    };
    const MeshTable meshes{{{"rock.zerelasset", 1}, {{-1, -2, -3}, {1, 2, 3}, 30, 400, 12}}};
    TextureLayerMaps layers;
    layers.albedo["a.png"] = 5;
    layers.normal["n.png"] = 6;
    layers.material["mr.png"] = 7;
    layers.emissive["e.png"] = 8;
    layers.occlusion["o.png"] = 9;
    // Split geometry is looked up by object id, not by mesh, so it applies only to the object that
    // gets id 77.
    const std::map<uint32_t, SplitGeometry> splits{{77, {50, 600, 9}}};

    const Case cases[] = {
        {"defaults",
         [](Object&) {},
         {{128, f(1)},
          {140, f(0)},
          {144, f(0.5f)},
          {156, f(0)},
          {176, f(-0.5f)},
          {192, f(0.5f)},
          {208, 0},
          {216, 0},
          {220, 0},
          {256, f(1)},
          {264, f(0)},
          {300, f(float(7 | 0 << 8))},
          {284, f(-1)},
          {304, f(0)}}},
        {"rough floor", [](Object& o) { o.material.roughness = 0.02f; }, {{144, f(0.04f)}}},
        {"stochastic coverage",
         [](Object& o) {
             // The stochastic mode is coded into the cutoff word as −1 − 0.5 = −1.5. The sign
             // separates it from the plain cutoff 0.5 in the next case.
             o.material.alpha_cutoff = 0.5f;
             o.material.stochastic_opacity = true;
         },
         {{260, f(-1.5f)}}},
        {"plain coverage", [](Object& o) { o.material.alpha_cutoff = 0.5f; }, {{260, f(0.5f)}}},
        {"double-sided wins",
         [](Object& o) {
             // The two settings contradict each other. The word is 0 when camera rays cull, 1 when
             // none do and 2 when all do, and double-sided forces the 1.
             o.material.double_sided = true;
             o.material.back_face_culling = BackFaceCulling::AllRays;
         },
         {{264, f(1)}}},
        {"all rays culled",
         [](Object& o) { o.material.back_face_culling = BackFaceCulling::AllRays; },
         {{264, f(2)}}},
        {"water beats glass",
         [](Object& o) {
             // Both materials are set, and the glass has to vanish: word 304 is 0 instead of 0.8,
             // and word 284 holds the water depth 4 instead of the glass value 1.5.
             o.material.water = true;
             o.material.thin_glass = ThinGlass{0.8f, {0.1f, 0.2f, 0.3f}, 1.5f};
             o.material.water_optics.depth = 4.0f;
         },
         {{304, f(0)}, {272, f(0.32f)}, {284, f(4)}, {252, f(1)}}},
        {"thin glass",
         [](Object& o) {
             // Word 308 is the reflectance at normal incidence for an index of 1.5: (0.5 / 2.5)² =
             // 0.04.
             o.material.thin_glass = ThinGlass{0.8f, {0.1f, 0.2f, 0.3f}, 1.5f};
         },
         {{304, f(0.8f)}, {308, f((0.5f / 2.5f) * (0.5f / 2.5f))}, {272, f(0.1f)}, {284, f(1.5f)}}},
        {"traced water",
         [](Object& o) {
             o.material.water = true;
             o.material.water_optics.traced_depth = true;
             o.material.water_optics.shore_foam.width = 2;
         },
         {{304, f(0)}, {308, f(12)}, {312, f(2)}, {316, f(0.8f)}}},
        {"uv offset",
         [](Object& o) {
             // y goes into the high half as 0.5 × 65536 = 32768. The x of 1.25 packs as 0, not as
             // its fraction 0.25.
             o.material.texture_offset = {1.25f, 0.5f};
         },
         {{220, 32768u << 16}}},
        {"viewmodel",
         [](Object& o) {
             // A viewmodel replaces the usual low bits 7 with 8. Its layer byte stays 0, although
             // an empty decal_layers would otherwise be stored inverted as 0xFF.
             o.viewmodel = true;
             o.decal_layers = 0;
         },
         {{300, f(8)}}},
        {"decal layers", [](Object& o) { o.decal_layers = 0b101; }, {{300, f(float(7 | 0b11111010 << 8))}}},
        {"uv mode and visibility",
         [](Object& o) {
             // Hiding the object from shadow rays clears the bit of value 4, so 7 becomes 3. The
             // mapping mode sits above it, from bit 4 on.
             o.material.uv_mode = UvMode::Spherical;
             o.ray_visibility.shadows = false;
         },
         {{300, f(float(3 | 3 << 4))}}},
        {"cube with mesh",
         [](Object& o) {
             // The primitive remains a box, so the shape word is still 0, but bounds and geometry
             // come from the mesh table.
             o.mesh = MeshRef{"rock.zerelasset", 1};
         },
         {{156, f(0)}, {176, f(-1)}, {184, f(-3)}, {200, f(3)}, {208, 30}, {212, 400}, {216, 12}}},
        {"alpha-split mesh",
         [](Object& o) {
             // The split entry replaces the geometry of the mesh table, and the flag is added to
             // the count word. Readers must mask it off to get the 9.
             o.primitive = PrimitiveKind::Mesh;
             o.id = 77;
             o.mesh = MeshRef{"rock.zerelasset", 1};
         },
         {{156, f(2)}, {208, 50}, {212, 600}, {216, 9 | kGeometryAlphaSplit}}},
        {"unknown mesh",
         [](Object& o) {
             // The asset is known but not with index 2. The record falls back to the unit box and
             // a count of 0, so nothing reads geometry that was not found.
             o.mesh = MeshRef{"rock.zerelasset", 2};
         },
         {{176, f(-0.5f)}, {216, 0}}},
        {"sphere", [](Object& o) { o.primitive = PrimitiveKind::Sphere; }, {{156, f(1)}}},
        {"textures",
         [](Object& o) {
             o.material.base_color_texture = "a.png";
             o.material.normal_texture = "n.png";
             o.material.metallic_roughness_texture = "mr.png";
             o.material.emissive_texture = "e.png";
             // A texture that has no layer in the map packs as 0 instead of failing.
             o.material.occlusion_texture = "missing.png";
         },
         {{160, f(5)}, {168, f(6)}, {224, f(7)}, {228, f(8)}, {232, f(0)}}},
        {"highlight", [](Object& o) { o.id = 3; }, {{140, f(1)}}},
        {"tile blending", [](Object& o) { o.material.texture_blend = true; }, {{204, f(1)}}},
        {"no tile blending when alpha-tested",
         [](Object& o) {
             o.material.texture_blend = true;
             o.material.stochastic_opacity = true;
         },
         {{204, f(0)}}},
    };
    for (const Case& c : cases) {
        Object o;
        o.material.color = {1, 1, 1};
        // The id differs from the selected 3, so only the case that sets id 3 gets the highlight.
        // The edit runs afterwards and can override these values.
        o.id = 4;
        c.edit(o);
        PackContext context;
        context.meshes = &meshes;
        context.splits = &splits;
        context.layers = &layers;
        context.selection = 3;
        const PackedObject packed = pack_object_record(o, 0, context);
        EXPECT_EQ(packed.id, o.id);
        // Only the listed words are compared, so a case stays valid when unrelated fields change.
        for (const Word& w : c.words)
            EXPECT_EQ(word_at(packed.record, w.offset), w.bits) << c.name << " @" << w.offset;
    }
}

// The walk record holds what the walks decide by: the shape and the culling by the ranges the
// shaders read the record's numbers in, the flag word as the shaders convert it, the mesh tree and
// count, and the inverse's rows.
TEST(PackedRecords, WalkRecordsKeepTheWalksFields) {
    // fields_x keeps the shape in the two lowest bits and the culling above them. The float inputs
    // are sorted by ranges, not truncated: 1.51 counts as culling 2 and 0.49 as 0.
    struct Case {
        float shape, culling, flags;
        uint32_t fields_x, flag_word;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 7.0f, 0u | 0u << 2, 7u},           // a box; camera rays cull
        {1.0f, 1.0f, 3.0f, 1u | 1u << 2, 3u},           // a sphere; no ray culls
        {2.0f, 2.0f, 65535.0f, 2u | 2u << 2, 65535u},   // a mesh; every ray culls
        {1.49f, 0.49f, 0.0f, 1u | 0u << 2, 0u},         // edges of the ranges
        {2.51f, 1.51f, -3.0f, 0u | 2u << 2, 0u},        // beyond a mesh: a box; no flags below zero
        {0.5f, 0.5f, 5e9f, 0u | 1u << 2, 0xffffffffu},  // the open ends; flags saturate
        {std::nanf(""), std::nanf(""), std::nanf(""), 0u | 1u << 2, 0u},  // no number: a box, no culling
    };
    for (const Case& c : cases) {
        ObjectRecord record;
        record.material.w = c.shape;
        record.surface_settings.z = c.culling;
        record.water_absorption.w = c.flags;
        // Four different numbers reveal which ones are copied: only the first and third, 120 and
        // 4096, reach the walk record.
        record.geometry = {120, 7, 4096, 9};
        const WalkRecord walk = walk_record(record);
        EXPECT_EQ(walk.fields, (UVec4{c.fields_x, c.flag_word, 120, 4096}))
            << c.shape << " " << c.culling << " " << c.flags;
    }
    ObjectRecord moved;
    moved.inverse_model = inverse(Mat4::translation({1, 2, 3}));
    // The extra value makes the upper part of the matrix asymmetric; without it, swapping rows and
    // columns there would go unnoticed.
    moved.inverse_model.columns[0].y = 0.5f;
    const WalkRecord walk = walk_record(moved);
    // Three rows are enough, because the fourth row of an affine matrix is always 0, 0, 0, 1.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(walk.inverse_rows[row][column], moved.inverse_model.columns[column][row])
                << row << column;
}

TEST(PackedRecords, InstancesCombineWithTheObject) {
    Object o;
    o.material.roughness = 0.9f;
    o.material.color = {1, 0.5f, 1};
    // The instance turns by 90° about y, doubles the size, halves the colour and raises the
    // roughness.
    o.instances.push_back({{1, 0, 0}, {0, 90, 0}, {2, 2, 2}, {0.5f, 0.5f, 0.5f}, 0.5f});
    PackContext context;
    context.selection = 0;
    context.path_trace = true;
    const PackedObject packed = pack_object_record(o, 1, context);
    const Mat4& m = packed.record.model;
    EXPECT_EQ(m.columns[3], (Vec4{1, 0, 0, 1}));
    EXPECT_NEAR(m.columns[0].z, -2.0f, 1e-6f);  // x turns to −z under 90° about y
    EXPECT_NEAR(m.columns[2].x, 2.0f, 1e-6f);
    EXPECT_NEAR(m.columns[1].y, 2.0f, 1e-6f);
    // The roughness values add up to 0.9 + 0.5 = 1.4 and are clamped to 1. Colours multiply
    // instead, so the green 0.5 becomes 0.25 below.
    EXPECT_EQ(packed.record.material.x, 1.0f);
    EXPECT_EQ(packed.record.color, (Vec4{0.5f, 0.25f, 0.5f, 0.0f}));  // no highlight while tracing
    EXPECT_EQ(packed.instance, 1u);

    o.transform.scale = {3, 3, 3};
    // The object's transform is applied after the instance's, so its scale also stretches the
    // instance offset from 1 to 3.
    EXPECT_EQ(pack_object_record(o, 1, context).record.model.columns[3], (Vec4{3, 0, 0, 1}));
    // The stored inverse must undo both transforms together; one built from the object alone would
    // not give the identity here.
    const Mat4 product = packed.record.model * packed.record.inverse_model;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(product.at(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST(PackedRecords, LayeredMaterials) {
    MaterialLayers grass;
    grass.weights = LayerWeights::Splat;
    grass.splat_texture = "splat.png";
    grass.layers.push_back({});
    grass.layers.back().texture_offset = {0.5f, 0};
    MaterialLayers rock = grass;
    rock.blend_depth = 0.2f;

    std::vector<Object> objects(5);
    objects[0].material.layers = grass;
    objects[1].material.layers = rock;
    // Materials are compared by value, so this copy shares the list entry of object 0.
    objects[2].material.layers = grass;  // equal to the first
    objects[3].material.layers = rock;
    objects[3].material.layers->blend_depth = 0.7f;
    objects[3].visible = false;  // hidden: not listed
    const auto list = unique_layered_materials(objects);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[1], rock);

    PackContext context;
    context.layered_materials = list;
    // The slot is stored as −(index + 1). Zero can then mean no layers, and the negative range
    // stays clear of the 1 that marks water in the same field.
    EXPECT_EQ(pack_object_record(objects[2], 0, context).record.emissive.w, -1.0f);
    EXPECT_EQ(pack_object_record(objects[1], 0, context).record.emissive.w, -2.0f);
    EXPECT_EQ(pack_object_record(objects[4], 0, context).record.emissive.w, 0.0f);

    TextureLayerMaps layers;
    layers.material["splat.png"] = 3;
    const auto rows = material_layer_rows(list, layers);
    // A material takes 14 rows, so the second one starts at row 14, where w is its blend depth
    // 0.2.
    ASSERT_EQ(rows.size(), 28u);
    EXPECT_EQ(rows[0], (Vec4{1, 1, 3, 0}));
    EXPECT_EQ(rows[3], (Vec4{1, 1, 1, 0.8f}));
    // The packed offset is an integer kept in a float slot and must be read by its bits: 0.5 ×
    // 65536 = 32768.
    EXPECT_EQ(std::bit_cast<uint32_t>(rows[4].w), 32768u);
    EXPECT_EQ(rows[5], (Vec4{}));  // layer 1 absent
    EXPECT_EQ(rows[14].w, 0.2f);
    EXPECT_NE(material_layers_hash(rows), 0u);
    // Zero is the hash of an empty list, so a list with rows must not produce it.
    EXPECT_EQ(material_layers_hash({}), 0u);
}

// The record hash reacts to a new colour or position in the list. The second hash leaves out
// colour and the decal bits but follows the model matrix and the optics, so recolouring alone does
// not count as a change there.
TEST(PackedRecords, HashesSeeWhatTheyShould) {
    ObjectRecord r;
    r.water_absorption.w = float(7 | 0xFA << 8);
    const uint64_t record = instance_record_hash(3, r);
    const uint64_t rt = instance_rt_key_hash(3, r);
    EXPECT_NE(instance_record_hash(4, r), record);

    ObjectRecord recoloured = r;
    recoloured.color.x = 0.25f;
    // The low bits stay 7, while the layer byte and the start node above it change, as they do
    // when decals near an object change.
    recoloured.water_absorption.w = float(7 | 0x05 << 8 | 3 << 16);  // decal bits only
    EXPECT_NE(instance_record_hash(3, recoloured), record);
    EXPECT_EQ(instance_rt_key_hash(3, recoloured), rt);

    ObjectRecord moved = r;
    moved.model.columns[3].y = 1;
    EXPECT_NE(instance_rt_key_hash(3, moved), rt);
    ObjectRecord glass = r;
    glass.optics.x = 0.5f;
    EXPECT_NE(instance_rt_key_hash(3, glass), rt);
}

// Each half holds 16 bits, rounded down: 0.999999 × 65536 is about 65535.9 and gives 65535.
// Rounding up would reach 65536, which does not fit the half. A negative x of −3 and a full 1 both
// pack as 0.
TEST(PackedRecords, UvOffsetPacking) {
    struct Case {
        Float2 offset;
        uint32_t packed;
    };
    const Case cases[] = {{{0, 0}, 0},
                          {{1, 1}, 0},
                          {{0.5f, 0}, 32768},
                          {{-3, 0.25f}, 16384u << 16},
                          {{1.25f, 0.5f}, 32768u << 16},
                          {{0.999999f, 0}, 65535}};
    for (const Case& c : cases)
        EXPECT_EQ(pack_uv_offset(c.offset), c.packed) << c.offset[0] << "," << c.offset[1];
}

}  // namespace
}  // namespace zerel
