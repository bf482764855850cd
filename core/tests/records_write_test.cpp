// Writing records: leave-out rules, the pretty layout at scene depth and the
// compact layout, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "core/records/record_json.h"

namespace zerel {
namespace {

// Reads the input as one record type and writes it straight back, so a row using it checks the
// reader's defaults together with the writer's rules. A failed read comes back as "read failed:
// ..." instead of stopping the test, so the reason shows up in the mismatch of the comparison that
// called it.
template <typename Record>
std::string compact_of(std::string_view input) {
    Result<Record> record = read_record_text<Record>(input);
    if (!record) return "read failed: " + record.error().message();
    return record_to_compact_text(*record);
}

// One row of the rewrite table. Instantiations of compact_of share a single signature whatever the
// record type, so a plain function pointer lets rows for Object, Instance, Material and the others
// sit in one array.
struct WriteCase {
    std::string (*rewrite)(std::string_view);
    // May be looser than the output: a record can be given as an object in any key order or as an
    // array filled in field order. The material [false, [1, 1, 1], 0, 0.5, 0] sets hero_texture,
    // color, metallic, roughness and emission, and the remaining fields take their defaults.
    std::string input;
    // Compared byte for byte, so field order, the ".0" on whole floats and the absence of spaces
    // are all part of the expectation.
    std::string written;
};

// Being null or default is not enough for a field to be dropped; the rule belongs to the field. An
// Object drops a null parent but writes a null script, and drops decal_layers at 255 while a Decal
// writes layers at 255. A Generator drops empty overrides but writes empty params and inputs. An
// unknown key such as "colour" is accepted by the reader and is gone from the output.
TEST(RecordWrite, LeaveOutRules) {
    const WriteCase cases[] = {
        {compact_of<Object>,
         R"({"id": 1, "name": "a", "parent": null, "primitive": "Cube", "locked": false, "collision_only": false,
             "draw_base": true, "decal_layers": 255, "instances": [], "mesh": null, "audio": null, "baked": null,
             "transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "colour": 1,
             "material": [false, [1, 1, 1], 0, 0.5, 0], "visible": true})",
         R"({"id":1,"name":"a","primitive":"Cube","transform":{"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],)"
         R"("scale":[1.0,1.0,1.0]},"material":{"hero_texture":false,"color":[1.0,1.0,1.0],"metallic":0.0,)"
         R"("roughness":0.5,"emission":0.0,"base_color_texture":null,"normal_texture":null,"normal_strength":1.0,)"
         R"("texture_scale":0.5,"texture_offset":[0.0,0.0],"texture_blend":false,"texture_variation":0.0,)"
         R"("metallic_roughness_texture":null,"emissive_texture":null,"occlusion_texture":null,)"
         R"("emissive_color":[0.0,0.0,0.0],"occlusion_strength":1.0,"opacity":1.0,"alpha_cutoff":0.0,)"
         R"("stochastic_opacity":false,"double_sided":false,"back_face_culling":"Camera","unlit":false,)"
         R"("water":false,"water_optics":{"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],)"
         R"("depth":null}},"visible":true,"ray_visibility":{"primary":true,"secondary":true,"shadows":true},)"
         R"("viewmodel":false,"collidable":true,"script":null,"dynamic":false,"velocity":[0.0,0.0,0.0]})"},
        {compact_of<Instance>, R"({"position": [1, 2, 3]})",
         R"({"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0]})"},
        {compact_of<Instance>, R"({"position": [0, 0, 0], "tint": [1, 1, 0.5], "roughness_offset": 0.25})",
         R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0],"tint":[1.0,1.0,0.5],)"
         R"("roughness_offset":0.25})"},
        {compact_of<Instance>, R"({"position": [0, 0, 0], "roughness_offset": -0.0})",
         R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0]})"},
        {compact_of<Decal>, "[]",
         R"({"priority":0,"layers":255,"angle_fade":[60.0,85.0],"depth_fade":0.1,"uv_rect":[0.0,0.0,1.0,1.0],)"
         R"("albedo":true,"normal":true,"roughness":true})"},
        {compact_of<AudioSource>, "{}",
         R"({"clip":null,"enabled":true,"play_on_start":true,"pause_with_world":true,"looping":false,)"
         R"("volume":1.0,"pitch":1.0,"min_distance":1.0,"max_distance":50.0})"},
        {compact_of<LightSource>, "{}",
         R"({"kind":"Point","enabled":true,"color":[1.0,0.92,0.82],"intensity":8.0,"range":20.0,"radius":0.05,)"
         R"("size":[1.0,1.0],"inner_angle":25.0,"outer_angle":35.0,"two_sided":false,"cast_shadows":true})"},
        {compact_of<WaterOptics>, R"({"trace_range": 12, "traced_depth": false, "x": 1})",
         R"({"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":null})"},
        {compact_of<WaterOptics>, R"({"trace_range": 12.5, "traced_depth": true, "depth": 2.5})",
         R"({"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":2.5,"traced_depth":true,)"
         R"("trace_range":12.5})"},
        {compact_of<WaterOptics>, R"({"shore_foam": {"width": 0, "intensity": 0.8}})",
         R"({"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":null})"},
        {compact_of<WaterOptics>, R"({"shore_foam": [0, 0.5]})",
         R"({"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":null,)"
         R"("shore_foam":{"width":0.0,"intensity":0.5}})"},
        {compact_of<WaterOptics>, R"({"shore_foam": {"width": 0.1}})",
         R"({"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":null,)"
         R"("shore_foam":{"width":0.1,"intensity":0.8}})"},
        {compact_of<ThinGlass>, "{}", R"({"transmission":1.0,"tint":[1.0,1.0,1.0],"ior":1.5})"},
        {compact_of<MaterialLayers>, "{}",
         R"({"weights":"vertex_color","splat_scale":1.0,"splat_offset":[0.0,0.0],"blend_depth":0.0,"layers":[]})"},
        {compact_of<MaterialLayers>, R"({"splat_texture": "s.png", "layers": [{}]})",
         R"({"weights":"vertex_color","splat_texture":"s.png","splat_scale":1.0,"splat_offset":[0.0,0.0],)"
         R"("blend_depth":0.0,"layers":[{"color":[1.0,1.0,1.0],"roughness":0.8,"metallic":0.0,)"
         R"("normal_strength":1.0,"texture_scale":0.5,"texture_offset":[0.0,0.0]}]})"},
        {compact_of<Material>,
         R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0.5, "emission": 0, "uv_mode": "auto",
             "shadow_proxy": true, "thin_glass": null, "layers": null, "base_color_texture": "a\u00e9\n"})",
         R"({"hero_texture":false,"color":[1.0,1.0,1.0],"metallic":0.0,"roughness":0.5,"emission":0.0,)"
         "\"base_color_texture\":\"a\xC3\xA9\\n\","
         R"("normal_texture":null,"normal_strength":1.0,"texture_scale":0.5,"texture_offset":[0.0,0.0],)"
         R"("texture_blend":false,"texture_variation":0.0,"metallic_roughness_texture":null,)"
         R"("emissive_texture":null,"occlusion_texture":null,"emissive_color":[0.0,0.0,0.0],)"
         R"("occlusion_strength":1.0,"opacity":1.0,"alpha_cutoff":0.0,"stochastic_opacity":false,)"
         R"("shadow_proxy":true,"double_sided":false,"back_face_culling":"Camera","unlit":false,"water":false,)"
         R"("water_optics":{"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":null}})"},
        {compact_of<Generator>, R"({"op": "grid", "op_version": 1, "seed": 7, "overrides": {}, "name": 1})",
         R"({"op":"grid","op_version":1,"seed":7,"params":{},"inputs":{},"stamp":0,"frozen":false})"},
        {compact_of<Generator>,
         R"(["g", 1, 18446744073709551615, {"radius": 0.000001, "count": 0.1, "n": -3, "v": [1, 2.0]},
             {"b": 2, "a": 1}, {"k": {"patch": null}, "j": {"deleted": null}}])",
         R"({"op":"g","op_version":1,"seed":18446744073709551615,)"
         R"("params":{"count":0.1,"n":-3,"radius":1e-6,"v":[1,2.0]},"inputs":{"a":1,"b":2},)"
         R"("overrides":{"j":"deleted","k":{"patch":null}},"stamp":0,"frozen":false})"},
        {compact_of<Baked>, R"([["g", 1, 2], {"10": "a", "9": "b"}])",
         R"({"generator":{"op":"g","op_version":1,"seed":2,"params":{},"inputs":{},"stamp":0,"frozen":false},)"
         R"("keys":{"9":"b","10":"a"}})"},
        {compact_of<GeneratedTag>, R"({"base": 12, "node": 5, "key": "k", "x": 0})",
         R"({"node":5,"key":"k","base":12})"},
        {compact_of<Transform>,
         R"({"scale": [1, 1, 1], "position": [0.0000001, 1e13, 1e12], "rotation": [0, 450, 0]})",
         R"({"position":[1e-7,1e+13,1000000000000.0],"rotation":[0.0,450.0,0.0],"scale":[1.0,1.0,1.0]})"},
    };
    // Rows have no name, so the input is printed to tell which one failed.
    for (const WriteCase& c : cases) EXPECT_EQ(c.rewrite(c.input), c.written) << c.input;
}

// JSON has no spelling for NaN or infinity, so the writer puts null in their place and the text
// stays valid JSON.
TEST(RecordWrite, NonFiniteFloatsAreNull) {
    Instance instance;
    // Only the middle channel is NaN, and only that element turns into null. The tint is still
    // written because it differs from the value that would be left out.
    instance.tint = {1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
    instance.roughness_offset = std::numeric_limits<float>::infinity();
    EXPECT_EQ(
        record_to_compact_text(instance),
        R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0],"tint":[1.0,null,1.0],)"
        R"("roughness_offset":null})");
    WaterOptics optics;
    // A NaN depth gives the same text as an unset one, so the two can't be told apart after
    // writing.
    optics.depth = std::numeric_limits<float>::quiet_NaN();
    // The value 12 would be left out, but NaN differs from it and the key is written. This is also
    // the null that makes the read below fail: trace_range needs a number, whereas a null depth
    // stands for an unset one.
    optics.trace_range = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(
        record_to_compact_text(optics),
        R"({"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],"depth":null,"trace_range":null})");
    // Written null does not read back into a float.
    EXPECT_FALSE(read_record_text<WaterOptics>(record_to_compact_text(optics)));
}

TEST(RecordWrite, GoldenDefaultMaterialCompact) {
    std::string out;
    JsonWriter writer(out, JsonLayout::kCompact);
    // write_material_json emits the "material" key along with its value, so it needs an object
    // that is already open. The outermost braces in the expected text come from this pair of
    // calls.
    writer.begin_object();
    write_material_json(writer, Material{});
    writer.end_object();
    EXPECT_EQ(
        out,
        R"({"material":{"hero_texture":false,"color":[1.0,1.0,1.0],"metallic":0.0,"roughness":0.5,)"
        R"("emission":0.0,"base_color_texture":null,"normal_texture":null,"normal_strength":1.0,)"
        R"("texture_scale":0.5,"texture_offset":[0.0,0.0],"texture_blend":false,"texture_variation":0.0,)"
        R"("metallic_roughness_texture":null,"emissive_texture":null,"occlusion_texture":null,)"
        R"("emissive_color":[0.0,0.0,0.0],"occlusion_strength":1.0,"opacity":1.0,"alpha_cutoff":0.0,)"
        R"("stochastic_opacity":false,"double_sided":false,"back_face_culling":"Camera","unlit":false,)"
        R"("water":false,"water_optics":{"bed_color":[0.32,0.26,0.15],"absorption":[0.9,0.32,0.19],)"
        R"("depth":null}}})");
}

// Sets fields that the writer would otherwise leave out, such as parent, locked, light, instances,
// draw_base and generated, so that they appear in the golden text. The same function feeds the
// write and the comparison after reading back; a change to a value here also needs a matching
// change in the data file.
Object golden_object() {
    Object object;
    object.id = 7;
    // The quotes in the name make the golden text cover string escaping.
    object.name = "Lamp \"one\"";
    object.parent = 3;
    object.primitive = PrimitiveKind::Empty;
    object.transform.position = {0.0f, 1.5f, -2.0f};
    object.transform.rotation = {0.0f, 90.0f, 0.0f};
    object.ray_visibility.shadows = false;
    object.locked = true;
    object.light = LightSource{};
    object.light->kind = LightKind::Spot;
    // Zero rather than 255, because 255 is the value an Object leaves out.
    object.decal_layers = 0;
    Instance instance;
    instance.position = {1.0f, 2.0f, 3.0f};
    instance.tint = {1.0f, 1.0f, 0.5f};
    object.instances.push_back(instance);
    object.draw_base = false;
    // The largest uint64_t has more digits than a double can hold exactly, so a detour through
    // floating point on the way out or back in would break the round trip.
    object.generated = GeneratedTag{3, "lamp", std::numeric_limits<uint64_t>::max()};
    return object;
}

TEST(RecordWrite, GoldenObjectAtSceneDepth) {
    // Binary mode keeps the platform from translating line endings, which would upset the byte
    // comparison.
    std::ifstream file(std::string(ZEREL_TEST_DATA) + "/records_object_depth2.json", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream golden;
    golden << file.rdbuf();
    std::string out;
    write_object_json(out, golden_object(), 2);
    // The data file ends with a newline that write_object_json does not produce, hence the one
    // added here.
    EXPECT_EQ(out + "\n", golden.str());
    // Reads the text just written rather than the file, so the pretty layout is shown to lose none
    // of the object's compared fields.
    Result<Object> back = read_object_bytes(out);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, golden_object());
}

TEST(RecordWrite, ObjectListPretty) {
    std::string out;
    // An empty list stays on one line as "[]", with no break or indentation even at depth 1.
    write_object_list_pretty(out, {}, 1);
    EXPECT_EQ(out, "[]");
    out.clear();
    Object a;
    a.name = "a";
    Object b = a;
    b.id = 1;
    const Object objects[] = {a, b};
    write_object_list_pretty(out, objects, 1);
    std::string first;
    // Depth 2, because the items of a list at depth 1 sit one level deeper. The text starts
    // directly with the object, since the list writer supplies the indentation of its first line.
    write_object_json(first, a, 2);
    // The 6 counts the characters before the first object: the bracket, the line break and four
    // spaces, which is two spaces for each of two levels.
    EXPECT_EQ(out.substr(0, 6 + first.size()), "[\n    " + first);
    // The last five characters are the brace of the last object, a line break, two spaces for
    // depth 1 and the closing bracket.
    EXPECT_EQ(out.substr(out.size() - 5), "}\n  ]");
}

}  // namespace
}  // namespace zerel
