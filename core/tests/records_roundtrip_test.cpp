// Round trip over generated records: every writer's text, read back by the
// text and the bytes road, gives an equal record, and rewriting it gives the
// same bytes. Non-finite floats are left out: they are written as null.
#include <gtest/gtest.h>

#include <cmath>

#include "core/records/object_checks.h"
#include "core/records/record_json.h"
#include "core/tests/random_records.h"

namespace zerel {
namespace {

// Sends 300 generated objects through two writers and two readers, and stops at the first one that
// fails to read or comes back unequal. Two smaller tests then pin the helpers around that path:
// the checks that run over finished objects, and the matchers that turn a key into its index or a
// name into its enumerator. The tests share no state, and the record generator is local to the
// first.
TEST(RecordRoundTrip, EveryWriterThroughEveryReader) {
    RandomRecords random(20240611);
    for (int i = 0; i < 300; ++i) {
        const Object object = random.object();
        std::string compact = record_to_compact_text(object);
        std::string pretty;
        // The last argument cycles through 0, 1 and 2. The rewrite at the end of the loop must
        // pass the same i % 3, or its text could differ from `pretty` although the record is
        // equal.
        write_object_json(pretty, object, i % 3);
        for (const std::string* text : {&compact, &pretty}) {
            Result<Object> from_text = read_object_text(*text);
            Result<Object> from_bytes = read_object_bytes(*text);
            // ASSERT rather than EXPECT, because the comparisons below dereference both results.
            ASSERT_TRUE(from_text) << from_text.error().message() << "\n" << *text;
            ASSERT_TRUE(from_bytes) << from_bytes.error().message();
            ASSERT_EQ(*from_text, object) << *text;
            ASSERT_EQ(*from_bytes, object) << *text;
        }
        // Byte-stable: the record read back writes the same text.
        Result<Object> back = read_object_bytes(compact);
        ASSERT_TRUE(back);
        EXPECT_EQ(record_to_compact_text(*back), compact);
        std::string again;
        write_object_json(again, *back, i % 3);
        EXPECT_EQ(again, pretty);
    }
}

TEST(ObjectChecks, ModelReferenceTexturesAndGenerators) {
    EXPECT_EQ(require_model_reference(std::nullopt).error().message(), "Mesh entity has no model reference");
    EXPECT_EQ(require_model_reference(MeshRef{"m.zerelasset", 1, 2, {}, {}})->part, 1u);

    std::vector<Object> objects(3);
    objects[0].material.base_color_texture = "a.png";
    objects[0].material.normal_texture = "a.png";
    objects[1].material.base_color_texture = "a.png";
    objects[1].primitive = PrimitiveKind::Empty;
    objects[1].visible = false;
    objects[2].material.base_color_texture = "A.png";
    objects[2].material.layers = MaterialLayers{};
    objects[2].material.layers->splat_texture = "splat.png";
    objects[2].material.layers->layers.push_back(MaterialLayer{});
    objects[2].material.layers->layers[0].height_texture = "h.png";
    objects[2].material.layers->layers[0].base_color_texture = "layer.png";
    objects[2].material.occlusion_texture = "o.png";
    // The second argument selects the kind of map. Kind 0 gathers base colors from materials and
    // from their layers; "a.png" is used twice but listed once, while "A.png" stays apart because
    // names compare by case.
    EXPECT_EQ(collect_material_map_textures(objects, 0),
              (std::set<std::string>{"a.png", "A.png", "layer.png"}));
    EXPECT_EQ(collect_material_map_textures(objects, 1), (std::set<std::string>{"a.png"}));
    EXPECT_EQ(collect_material_map_textures(objects, 2), (std::set<std::string>{"splat.png"}));
    EXPECT_TRUE(collect_material_map_textures(objects, 3).empty());
    // Kind 4 mixes two sources: the material's occlusion texture and the layer's height texture.
    EXPECT_EQ(collect_material_map_textures(objects, 4), (std::set<std::string>{"o.png", "h.png"}));

    objects[1].id = 7;
    // Only this object has a generator, so the ids of the other two must not appear in the set.
    objects[1].generator = Generator{"grid", 1, 2, {}, {}, {}, 0, false};
    EXPECT_EQ(collect_generator_ids(objects), (std::set<uint32_t>{7}));
}

TEST(RecordMatchers, KeysAndNames) {
    // The index is the key's place in the record's field list, counted from 0: "baked" is 26, the
    // last of 27 object fields. Most records answer an unlisted key with kKeyNotListed, but the
    // effect matcher returns an error, since that record refuses unknown keys.
    EXPECT_EQ(match_object_key("id"), 0);
    EXPECT_EQ(match_object_key("baked"), 26);
    EXPECT_EQ(match_object_key("Id"), kKeyNotListed);
    EXPECT_EQ(match_material_key("layers"), 28);
    EXPECT_EQ(match_material_layer_key("texture_offset"), 9);
    EXPECT_EQ(match_light_source_key("cast_shadows"), 10);
    EXPECT_EQ(match_water_optics_key("shore_foam"), 5);
    EXPECT_EQ(match_generator_key("frozen"), 7);
    EXPECT_EQ(match_decal_key("dens"), kKeyNotListed);
    EXPECT_EQ(*match_object_effect_key("enabled"), 5);
    EXPECT_EQ(match_object_effect_key("name").error().message(),
              "unknown field `name`, expected one of `template`, `position`, `rotation`, `scale`, `seed`, "
              "`enabled`");
    EXPECT_EQ(*match_uv_mode_name("spherical"), UvMode::Spherical);
    EXPECT_EQ(match_tonemapper_name("ACES").error().message(),
              "unknown variant `ACES`, expected one of `aces`, `neutral`, `agx`, `reinhard`, `none`");
    EXPECT_EQ(*match_primitive_name("Empty"), PrimitiveKind::Empty);
    EXPECT_EQ(*match_light_kind_name("Disc"), LightKind::Disc);
}

}  // namespace
}  // namespace zerel
