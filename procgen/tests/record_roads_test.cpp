// Records to JSON values on the direct road (floats widened exactly) and the
// text road (compact text parsed back): the forms and omission rules of the
// material and entity records, the compact writers' texts, the reply check,
// and the round trip of both roads through the generator side's readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/model/model_asset_json.h"
#include "core/records/value/record_value.h"
#include "core/records/value/text_value.h"
#include "core/tests/model_fixture_models.h"
#include "core/tests/random_records.h"
#include "procgen/records/gen_readers.h"
#include "procgen/records/gen_writers.h"
#include "procgen/records/generator_output.h"
#include "procgen/records/model_asset_value.h"
#include "procgen/tests/gen_test_support.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

// The members of an object value, in the value's (byte) order.
std::vector<std::string> keys_of(const JsonValue& value) {
    std::vector<std::string> keys;
    for (const JsonMember& member : value.as_object()) keys.push_back(member.key);
    return keys;
}

// Looks up a member and fails the test if it is absent, then returns a shared null so that the
// caller still has a valid reference. The result otherwise points into value, which must outlive
// it. Because of the failure, a check for null cannot pass quietly on a member that was left out.
const JsonValue& member(const JsonValue& value, std::string_view key) {
    static const JsonValue missing;
    const JsonValue* found = value.as_object().find(key);
    EXPECT_TRUE(found) << key;
    return found ? *found : missing;
}

// Runs one of the compact writers and returns its text. The writer keeps appending to the local
// string, so the text is complete only once write has returned.
template <typename Record>
std::string compact(void (*write)(JsonWriter&, const Record&), const Record& record) {
    std::string out;
    JsonWriter writer(out, JsonLayout::kCompact);
    write(writer, record);
    return out;
}

Material plain_material() {
    Material m;
    m.color = {1.0f, 1.0f, 1.0f};
    return m;
}

// Sets only the id, the name and the material. The key lists and counts in the tests below
// therefore describe a record at its defaults.
Object plain_object() {
    Object o;
    o.id = 3;
    o.name = "Box";
    o.material = plain_material();
    return o;
}

// Both roads give the same keys; `check` sees each road's value.
template <typename Record, typename Check>
void on_both_roads(const Record& record, Check check) {
    {
        // The inner block ends this trace before the second road starts, so a failure names only
        // the road it came from.
        SCOPED_TRACE("direct road");
        check(record_to_value(record));
    }
    SCOPED_TRACE("text road");
    check(record_to_text_value(record));
}

TEST(RecordRoads, MaterialKeys) {
    on_both_roads(plain_material(), [](const JsonValue& v) {
        // There are two treatments of a default: the four members below are left out, while the
        // five unset textures stay as null. Adding a member to the material changes this count and
        // those derived from it.
        EXPECT_EQ(v.as_object().size(), 25u);
        for (const char* left_out : {"uv_mode", "shadow_proxy", "thin_glass", "layers"})
            EXPECT_FALSE(v.as_object().find(left_out)) << left_out;
        for (const char* path : {"base_color_texture", "normal_texture", "metallic_roughness_texture",
                                 "emissive_texture", "occlusion_texture"})
            EXPECT_TRUE(member(v, path).is_null()) << path;
        // Of the water settings only these three are written at their defaults; the others show up
        // once they differ.
        EXPECT_EQ(keys_of(member(v, "water_optics")),
                  (std::vector<std::string>{"absorption", "bed_color", "depth"}));
        EXPECT_TRUE(member(member(v, "water_optics"), "depth").is_null());
    });
    Material box = plain_material();
    box.uv_mode = UvMode::Box;
    box.shadow_proxy = true;
    on_both_roads(box, [](const JsonValue& v) {
        // 25 members plus the two that now differ from their defaults.
        EXPECT_EQ(v.as_object().size(), 27u);
        EXPECT_EQ(member(v, "uv_mode"), JsonValue("box"));
        EXPECT_EQ(member(v, "shadow_proxy"), JsonValue(true));
    });
    on_both_roads(MaterialLayer{}, [](const JsonValue& v) {
        EXPECT_EQ(keys_of(v), (std::vector<std::string>{"color", "metallic", "normal_strength", "roughness",
                                                        "texture_offset", "texture_scale"}));
    });
    on_both_roads(MaterialLayers{}, [](const JsonValue& v) {
        EXPECT_FALSE(v.as_object().find("splat_texture"));
        // An empty list of layers is still written as [], whereas the unset splat_texture is left
        // out.
        EXPECT_EQ(member(v, "layers"), JsonValue(JsonArray()));
        EXPECT_EQ(member(v, "weights"), JsonValue("vertex_color"));
    });
}

TEST(RecordRoads, ExactDefaultTests) {
    WaterOptics optics;
    // NaN is unequal to everything, its own default included, so a member that is omitted when
    // equal to its default is written here. JSON has no number for NaN or infinity, hence null.
    optics.trace_range = kNaN;
    optics.shore_foam.width = kNaN;
    optics.depth = std::numeric_limits<float>::infinity();
    on_both_roads(optics, [](const JsonValue& v) {
        EXPECT_TRUE(member(v, "trace_range").is_null());
        EXPECT_TRUE(member(v, "depth").is_null());
        EXPECT_TRUE(member(member(v, "shore_foam"), "width").is_null());
        // One differing field brings in the whole shore_foam object, so intensity is written too
        // although it was not touched.
        EXPECT_EQ(member(member(v, "shore_foam"), "intensity").kind(), JsonValue::Kind::kFloat);
    });
    WaterOptics negative_zero;
    // -0.0f equals 0.0f, so the width still counts as default and shore_foam is left out; the
    // three usual members remain. A comparison by bits would break this.
    negative_zero.shore_foam.width = -0.0f;
    on_both_roads(negative_zero, [](const JsonValue& v) { EXPECT_EQ(v.as_object().size(), 3u); });

    Material m = plain_material();
    m.color = {1.0f, kNaN, 0.5f};
    on_both_roads(m, [](const JsonValue& v) {
        const JsonArray& color = member(v, "color").as_array();
        ASSERT_EQ(color.size(), 3u);
        EXPECT_EQ(color[0], JsonValue(1.0));
        // Only the NaN component turns into null; its neighbours keep their values.
        EXPECT_TRUE(color[1].is_null());
        EXPECT_EQ(color[2], JsonValue(0.5));
    });
}

TEST(RecordRoads, FloatsByRoad) {
    Material m = plain_material();
    m.metallic = 0.1f;
    m.roughness = 0.5f;
    m.emission = 1.0f;
    const JsonValue direct = record_to_value(m);
    const JsonValue text = record_to_text_value(m);
    // The direct road widens the float 0.1f to the double 0.10000000149011612. The text road
    // writes the short form 0.1 and parses it as the double 0.1. Values from the two roads must
    // therefore not be compared with each other in general.
    EXPECT_EQ(member(direct, "metallic"), JsonValue(0.10000000149011612));
    EXPECT_EQ(member(text, "metallic"), JsonValue(0.1));
    // 0.5 is exact in binary, so here both roads agree.
    EXPECT_EQ(member(direct, "roughness"), member(text, "roughness"));
    // An integral float stays a float, never the integer 1.
    EXPECT_EQ(member(direct, "emission"), JsonValue(1.0));
    EXPECT_EQ(member(text, "emission"), JsonValue(1.0));
    EXPECT_EQ(member(text, "emission").kind(), JsonValue::Kind::kFloat);
}

TEST(RecordRoads, ObjectKeys) {
    on_both_roads(plain_object(), [](const JsonValue& v) {
        // Light, decal, instances, draw_base and decal_layers are left out at their defaults,
        // while an absent script is written as null.
        EXPECT_EQ(keys_of(v), (std::vector<std::string>{"collidable", "dynamic", "id", "material", "name",
                                                        "primitive", "ray_visibility", "script", "transform",
                                                        "velocity", "viewmodel", "visible"}));
        EXPECT_TRUE(member(v, "script").is_null());
    });
    Object o = plain_object();
    // Both this flag and the zero decal_layers differ from their defaults, so they must be written
    // although they look like empty values.
    o.draw_base = false;
    o.decal_layers = 0;
    o.primitive = PrimitiveKind::Empty;
    o.light = LightSource{};
    o.light->kind = LightKind::Disc;
    o.decal = Decal{};
    o.decal->priority = -3;
    o.instances = {Instance{}, Instance{}, Instance{}};
    // A tint just off white is enough to be written: the comparison is exact, without a tolerance.
    o.instances[1].tint = {1.0f, 1.0f, 0.999f};
    // NaN differs from the default and is written as null, while the -0 of instance 0 equals it
    // and is left out.
    o.instances[2].roughness_offset = kNaN;
    o.instances[0].roughness_offset = -0.0f;
    on_both_roads(o, [](const JsonValue& v) {
        EXPECT_EQ(member(v, "draw_base"), JsonValue(false));
        EXPECT_EQ(member(v, "decal_layers"), JsonValue(uint64_t{0}));
        EXPECT_EQ(member(v, "primitive"), JsonValue("Empty"));
        EXPECT_EQ(member(member(v, "light"), "kind"), JsonValue("Disc"));
        // The sign decides the kind of the number: -3 is kept as negative, and a priority of 3
        // becomes an unsigned value below.
        EXPECT_EQ(member(member(v, "decal"), "priority").kind(), JsonValue::Kind::kNegative);
        const JsonArray& instances = member(v, "instances").as_array();
        ASSERT_EQ(instances.size(), 3u);
        EXPECT_EQ(keys_of(instances[0]), (std::vector<std::string>{"position", "rotation", "scale"}));
        EXPECT_TRUE(instances[1].as_object().find("tint"));
        EXPECT_TRUE(member(instances[2], "roughness_offset").is_null());
    });
    o.decal->priority = 3;
    // member returns a reference into a temporary here, which lives until the end of this
    // statement, so the result must not be kept for later.
    EXPECT_EQ(member(member(record_to_text_value(o), "decal"), "priority"), JsonValue(uint64_t{3}));
}

TEST(RecordRoads, GeneratorRecords) {
    // The seed is the largest 64-bit value. A detour through a double would round it, and the
    // checks below would fail.
    Generator g{"grid", 1, std::numeric_limits<uint64_t>::max(), {}, {}, {}, 5, false};
    on_both_roads(g, [](const JsonValue& v) {
        // Empty overrides are left out, yet empty inputs and params are written as {}. The value
        // lists its keys in byte order; the text further down has them in the writer's order.
        EXPECT_EQ(keys_of(v), (std::vector<std::string>{"frozen", "inputs", "op", "op_version", "params",
                                                        "seed", "stamp"}));
        EXPECT_EQ(member(v, "inputs"), JsonValue(JsonMap()));
        EXPECT_EQ(member(v, "seed"), JsonValue(std::numeric_limits<uint64_t>::max()));
    });
    EXPECT_EQ(gen_write_generator_value(g), record_to_value(g));
    EXPECT_EQ(compact(gen_write_generator_text, g),
              R"({"op":"grid","op_version":1,"seed":18446744073709551615,"params":{},"inputs":{},"stamp":5,)"
              R"("frozen":false})");
    EXPECT_EQ(gen_read_generator_value(gen_test::parse(compact(gen_write_generator_text, g))).value(), g);

    // A patch is an object around its value, even when that value is null, while a detached
    // override is the bare string and its value is not written.
    g.overrides["a"] = Override{Override::Kind::Patch, JsonValue()};
    g.overrides["b"] = Override{Override::Kind::Detached, JsonValue()};
    on_both_roads(g, [](const JsonValue& v) {
        EXPECT_EQ(json_to_compact_text(member(v, "overrides")), R"({"a":{"patch":null},"b":"detached"})");
    });

    Baked baked{g, {{7, "p1"}, {12, "p0"}}};
    on_both_roads(baked, [](const JsonValue& v) {
        // The numeric ids become string keys and sort by bytes, so "12" comes before "7".
        EXPECT_EQ(keys_of(member(v, "keys")), (std::vector<std::string>{"12", "7"}));
    });
    // 2^53 + 1 = 9007199254740993 is the first whole number a double cannot hold, so any
    // conversion to floating point would change it.
    const GeneratedTag tag{4, "p", (uint64_t{1} << 53) + 1};
    on_both_roads(tag, [&](const JsonValue& v) { EXPECT_EQ(member(v, "base"), JsonValue(tag.base)); });
}

TEST(RecordRoads, CompactWriters) {
    Instance instance;
    instance.roughness_offset = -0.0f;
    // The offset of -0 equals the default and leaves no trace in the text.
    EXPECT_EQ(compact(gen_write_instance_text, instance),
              R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0]})");
    instance.tint = {1.0f, 1.0f, 0.5f};
    EXPECT_EQ(
        compact(gen_write_instance_text, instance),
        R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0],"tint":[1.0,1.0,0.5]})");

    const Transform transform{{0.0f, 0.1f, 1e20f}, {0, 0, 0}, {1, 1, 1}};
    const std::string text = compact(gen_write_transform_text, transform);
    // Whole floats keep their ".0", 0.1f is written in its short form and 1e20 with an exponent
    // and a plus sign. Reading the text back must give the same floats exactly.
    EXPECT_EQ(text, R"({"position":[0.0,0.1,1e+20],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0]})");
    EXPECT_EQ(gen_read_transform_value(gen_test::parse(text)).value(), transform);

    Material m = plain_material();
    m.uv_mode = UvMode::Box;
    // The 25 members of the plain material plus uv_mode; going back to Auto, the default, drops it
    // again.
    EXPECT_EQ(gen_test::parse(compact(gen_write_material_text, m)).as_object().size(), 26u);
    m.uv_mode = UvMode::Auto;
    EXPECT_EQ(gen_test::parse(compact(gen_write_material_text, m)).as_object().size(), 25u);
    // The text road's value is the parse of exactly this text.
    EXPECT_EQ(gen_test::parse(compact(gen_write_material_text, m)), record_to_text_value(m));
    // NaN can be written but not read back: it becomes null, and the reader wants a number and
    // refuses it. So the round trip of random records depends on finite floats.
    m.opacity = kNaN;
    const std::string nan_text = compact(gen_write_material_text, m);
    EXPECT_NE(nan_text.find(R"("opacity":null)"), std::string::npos) << nan_text;
    const Result<Material> back = gen_read_material_value(gen_test::parse(nan_text));
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message(), "invalid type: null, expected f32");
}

TEST(RecordRoads, ReplyCheck) {
    const Result<JsonValue> broken = check_generator_json(parse_json_text("{"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "Generator returned invalid JSON");
    // The parser's own message is kept as the single cause under the general one. The ASSERT
    // protects the index on the next lines.
    ASSERT_EQ(broken.error().causes().size(), 1u);
    EXPECT_EQ(broken.error().causes()[0], parse_json_text("{").error().message());
    // Any valid JSON passes through unchanged, a bare number or null included. The check judges
    // only the syntax; the shape of a reply is left to its readers.
    for (const char* text : {"5", "null", R"({"ok": {"items": []}})", "[1, 2]"}) {
        const Result<JsonValue> checked = check_generator_json(parse_json_text(text));
        ASSERT_TRUE(checked) << text;
        EXPECT_EQ(*checked, gen_test::parse(text)) << text;
    }
}

// Random objects hold every component with finite floats (special values such
// as -0, 1e-45 and the largest float included).
TEST(RecordRoads, BothRoadsReadBackEqual) {
    // The seed is fixed, so a failure can be repeated, and the traced index tells which object of
    // the sequence caused it.
    RandomRecords random(1913);
    for (int i = 0; i < 300; ++i) {
        const Object object = random.object();
        SCOPED_TRACE(i);
        EXPECT_EQ(gen_read_object_value(record_to_value(object)).value(), object);
        // The text road holds other doubles than the direct one, but both must narrow to the same
        // float: 0.1 and 0.10000000149011612 both read as 0.1f.
        EXPECT_EQ(gen_read_object_value(record_to_text_value(object)).value(), object);

        EXPECT_EQ(gen_read_material_value(gen_test::parse(compact(gen_write_material_text, object.material)))
                      .value(),
                  object.material);
        EXPECT_EQ(
            gen_read_transform_value(gen_test::parse(compact(gen_write_transform_text, object.transform)))
                .value(),
            object.transform);
        EXPECT_EQ(gen_read_instance_list_value(value_with<List<Nested<Instance>>>(object.instances)).value(),
                  object.instances);
        for (const Instance& instance : object.instances) {
            EXPECT_EQ(
                gen_read_instance_value(gen_test::parse(compact(gen_write_instance_text, instance))).value(),
                instance);
        }
        // The generator is optional, so its two forms, value and text, are checked only for
        // objects that have one.
        if (object.generator) {
            EXPECT_EQ(gen_read_generator_value(gen_write_generator_value(*object.generator)).value(),
                      *object.generator);
            EXPECT_EQ(gen_read_generator_value(
                          gen_test::parse(compact(gen_write_generator_text, *object.generator)))
                          .value(),
                      *object.generator);
        }

        std::vector<Item> items{{"k" + std::to_string(i), object, {}}};
        // Every instance gets the same key "i", so the reader has to keep repeated keys and their
        // order instead of merging them.
        for (const Instance& instance : object.instances) items[0].instances.emplace_back("i", instance);
        EXPECT_EQ(gen_read_generator_output_value(value_with<List<Nested<Item>>>(items)).value(), items);
    }
}

TEST(RecordRoads, ModelAssetFilesReadAsReplies) {
    for (int version : {1, 2}) {
        const ModelAsset asset = test::fixture_model(version);
        // The brackets turn the text of one model file into a list of one, the form in which a
        // reply carries its meshes. The reader for replies must thus accept model files of both
        // versions unchanged.
        const std::string text = "[" + write_model_asset_json(asset) + "]";
        EXPECT_EQ(gen_read_model_asset_value(gen_test::parse(text)).value(), std::vector<ModelAsset>{asset});
    }
}

}  // namespace
}  // namespace zerel
