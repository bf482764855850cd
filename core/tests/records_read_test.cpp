// Reading records from JSON text and bytes: the record rules, each record's
// keys, defaults and required fields, with exact messages and positions.
#include <gtest/gtest.h>

#include <string>

#include "core/records/record_json.h"

namespace zerel {
namespace {

// "ok", or the error message; text and bytes must agree.
template <typename Record>
std::string outcome(std::string_view input) {
    Result<Record> text = read_record_text<Record>(input);
    Result<Record> bytes = read_record_bytes<Record>(input);
    const std::string text_outcome = text ? "ok" : text.error().message();
    const std::string bytes_outcome = bytes ? "ok" : bytes.error().message();
    // EXPECT records a mismatch and lets the rest of the table run. ASSERT would not compile here,
    // because it returns without a value and this function returns a string.
    EXPECT_EQ(text_outcome, bytes_outcome) << input;
    // A failed Result has no record to compare, so both reads must have succeeded. The check is
    // needed because two reads that both say "ok" could still have built different records.
    if (text && bytes) {
        EXPECT_TRUE(*text == *bytes) << input;
    }
    // If the two outcomes differ, the caller goes on to compare the text one.
    return text_outcome;
}

// One table row. The reader is a function pointer, so rows for different record types, such as
// outcome<Generator> and outcome<Baked>, can share a table.
struct ReadCase {
    std::string (*read)(std::string_view);
    std::string input;
    std::string expected;
};

// The values equal the defaults of Material. ObjectArrayFormAndDefaults and MaterialRules rely on
// this when they compare the result with Material{}.
const std::string kMaterial = R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0.5, "emission": 0})";
// Equals the transform of a new Object, so expected objects below need not set one.
const std::string kTransform = R"({"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1]})";

// extra goes between the visible entry and the closing brace, so it must be empty or begin with a
// comma. The text before it has 222 characters, which puts the first character of extra in column
// 223. With , "parent": -1 the minus sign is at 235 and the 1 at 236, the column named in the
// error.
std::string object_with(std::string_view extra) {
    return R"({"id": 1, "name": "a", "primitive": "Cube", "transform": )" + kTransform + R"(, "material": )" +
           kMaterial + R"(, "visible": true)" + std::string(extra) + "}";
}

TEST(RecordRead, GeneratedTagRules) {
    const ReadCase cases[] = {
        {outcome<GeneratedTag>, R"({"node": 4, "key": "k", "base": 7})", "ok"},
        {outcome<GeneratedTag>, R"([4, "k", 7])", "ok"},
        {outcome<GeneratedTag>, R"({"base": 7, "key": "k", "node": 4, "name": [1, {"a": null}]})", "ok"},
        {outcome<GeneratedTag>, R"({"key": "k", "base": 1})", "missing field `node` at line 1 column 23"},
        {outcome<GeneratedTag>, "{}", "missing field `node` at line 1 column 2"},
        {outcome<GeneratedTag>, R"({"node": 1, "base": 2})", "missing field `key` at line 1 column 22"},
        {outcome<GeneratedTag>, R"({"node": 1, "node": 2, "key": "k", "base": 0})",
         "duplicate field `node` at line 1 column 18"},
        {outcome<GeneratedTag>, R"([4, "k"])",
         "invalid length 2, expected struct GeneratedTag with 3 elements at line 1 column 8"},
        {outcome<GeneratedTag>, "[]",
         "invalid length 0, expected struct GeneratedTag with 3 elements at line 1 column 2"},
        {outcome<GeneratedTag>, R"([4, "k", 7, 8])", "trailing characters at line 1 column 13"},
        {outcome<GeneratedTag>, R"([4, "k", 7, ])", "trailing comma at line 1 column 13"},
        {outcome<GeneratedTag>, R"([-1, "k", 7])",
         "invalid value: integer `-1`, expected u32 at line 1 column 3"},
        {outcome<GeneratedTag>, R"([4294967296, "k", 7])",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
        {outcome<GeneratedTag>, R"([1.0, "k", 7])",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 4"},
        {outcome<GeneratedTag>, R"([1, "k", 18446744073709551615])", "ok"},
        {outcome<GeneratedTag>, R"("x")",
         "invalid type: string \"x\", expected struct GeneratedTag at line 1 column 3"},
        {outcome<GeneratedTag>, "null",
         "invalid type: null, expected struct GeneratedTag at line 1 column 4"},
        {outcome<GeneratedTag>, "{\n\"node\": 1,\n\"key\": 2}",
         "invalid type: integer `2`, expected a string at line 3 column 8"},
    };
    // The rows have no names, so a failure prints the input to show which one it was.
    for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(RecordRead, OptionalRecordsTakeNull) {
    // Keeps three results apart: an error, a null that gives an empty optional, and a record. Two
    // checks are needed because a Result can succeed and still hold no tag.
    auto optional_tag = [](std::string_view input) -> std::string {
        JsonReader reader = JsonReader::text(input);
        Result<std::optional<GeneratedTag>> tag = read_optional_record<GeneratedTag>(reader);
        if (!tag) return tag.error().message();
        return tag->has_value() ? "tag" : "none";
    };
    EXPECT_EQ(optional_tag(" null"), "none");
    EXPECT_EQ(optional_tag("[1, \"k\", 2]"), "tag");
    // Once a value begins like null it has to be null in full. In "nul," the comma at column 4 is
    // a wrong letter; "nul" simply runs out of input after column 3.
    EXPECT_EQ(optional_tag("nul,"), "expected ident at line 1 column 4");
    EXPECT_EQ(optional_tag("nul"), "EOF while parsing a value at line 1 column 3");
    EXPECT_EQ(optional_tag("\"x\""),
              "invalid type: string \"x\", expected struct GeneratedTag at line 1 column 3");
}

TEST(RecordRead, ObjectRules) {
    const std::string only_required = object_with("");
    const ReadCase cases[] = {
        {outcome<Object>, only_required, "ok"},
        {outcome<Object>, "{}", "missing field `id` at line 1 column 2"},
        {outcome<Object>,
         R"({"id": 1, "name": "a", "primitive": "Cube", "transform": )" + kTransform + R"(, "material": )" +
             kMaterial + "}",
         "missing field `visible` at line 1 column 206"},
        {outcome<Object>, object_with(R"(, "parent": null)"), "ok"},
        {outcome<Object>, object_with(R"(, "parent": 4294967295)"), "ok"},
        {outcome<Object>, object_with(R"(, "parent": -1)"),
         "invalid value: integer `-1`, expected u32 at line 1 column 236"},
        {outcome<Object>, object_with(R"(, "parent": null, "parent": 3)"),
         "duplicate field `parent` at line 1 column 248"},
        {outcome<Object>, R"({"id": 1, "primitive": "cube"})",
         "unknown variant `cube`, expected one of `Cube`, `Sphere`, `Mesh`, `Empty` at line 1 column 29"},
        {outcome<Object>, R"({"id": 1, "primitive": {"Cube": 1}})",
         "invalid type: integer `1`, expected unit at line 1 column 33"},
        {outcome<Object>, R"({"id": 1, "primitive": 0})", "expected value at line 1 column 24"},
        {outcome<Object>, R"({"id": 1, "primitive": null})", "expected value at line 1 column 24"},
        {outcome<Object>, R"({"id": 1, "primitive": {}})", "expected value at line 1 column 25"},
        {outcome<Object>, R"({"id": 1, "primitive": {"Cube": null, "Mesh": null}})",
         "expected value at line 1 column 36"},
        {outcome<Object>, object_with(R"(, "decal_layers": 0)"), "ok"},
        {outcome<Object>, R"({"decal_layers": 256})",
         "invalid value: integer `256`, expected u8 at line 1 column 20"},
        {outcome<Object>, R"({"decal_layers": -1})",
         "invalid value: integer `-1`, expected u8 at line 1 column 19"},
        {outcome<Object>, R"({"decal_layers": null})", "invalid type: null, expected u8 at line 1 column 21"},
        {outcome<Object>, R"({"visible": null})",
         "invalid type: null, expected a boolean at line 1 column 16"},
        {outcome<Object>, R"({"instances": null})",
         "invalid type: null, expected a sequence at line 1 column 18"},
        {outcome<Object>, object_with(R"(, "instances": [])"), "ok"},
        {outcome<Object>, R"({"velocity": [1, 2]})",
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 19"},
        {outcome<Object>, R"({"audio": null, "audio": {}})", "duplicate field `audio` at line 1 column 23"},
        {outcome<Object>, object_with(R"(, "comment": {"deep": [1, [2]]}, "comment": 0)"), "ok"},
        {outcome<Object>, R"({"id": 1, "id": 1})", "duplicate field `id` at line 1 column 14"},
        {outcome<Object>, "[]",
         "invalid length 0, expected struct Object with 27 elements at line 1 column 2"},
        {outcome<Object>, R"([1, "a", null, "Cube", )" + kTransform + ", " + kMaterial + ", true]",
         "invalid length 12, expected struct Object with 27 elements at line 1 column 166"},
        {outcome<Object>, R"(["x"])", "invalid type: string \"x\", expected u32 at line 1 column 4"},
        {outcome<Object>, R"({"\u0069d": 1, "id": 2})", "duplicate field `id` at line 1 column 19"},
        {outcome<Object>, R"({"effect": {"template": 3, "name": 1}})",
         "unknown field `name`, expected one of `template`, `position`, `rotation`, `scale`, `seed`, "
         "`enabled` at "
         "line 1 column 33"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(RecordRead, ObjectArrayFormAndDefaults) {
    // Thirteen elements make the shortest array accepted for an object. The last null has to be
    // written out, because a missing thirteenth element is an error and not a default.
    const std::string thirteen = R"([1, "a", null, "Cube", )" + kTransform + ", " + kMaterial +
                                 ", true, [], false, false, null, true, null]";
    // The dereferences below need a value, so a failed read ends the test here and prints its
    // message.
    Result<Object> from_array = read_object_text(thirteen);
    ASSERT_TRUE(from_array) << from_array.error().message();
    Result<Object> from_object = read_object_text(object_with(""));
    ASSERT_TRUE(from_object);
    EXPECT_EQ(*from_array, *from_object);

    // Only id, name and material are set. The rest of the input, a visible Cube with the plain
    // transform, equals what a new Object already has.
    Object expected;
    expected.id = 1;
    expected.name = "a";
    expected.material = Material{};
    EXPECT_EQ(*from_object, expected);
    // An absent decal_layers means 255, with all eight bits set, and not 0.
    EXPECT_EQ(from_object->decal_layers, 255);
    // These keys are absent from the input and read as true, so a gap must not be filled with
    // false.
    EXPECT_TRUE(from_object->collidable && from_object->draw_base && from_object->ray_visibility.shadows);

    // Swaps the closing bracket for 14 more elements: 13 + 14 = 27, the full length named in the
    // errors above. The added values equal the defaults, so the result must equal that of the
    // shorter forms.
    const std::string all =
        thirteen.substr(0, thirteen.size() - 1) +
        ", null, false, [0, 0, 0], null, null, null, 255, [], true, false, null, null, null, null]";
    Result<Object> full = read_object_text(all);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(*full, *from_object);
    // Adds a 28th element in the same way. The text then ends in 1], so the extra element stands
    // one column before the last, at size() - 1. It is reported as trailing text, not as a wrong
    // length.
    const std::string one_more = all.substr(0, all.size() - 1) + ", 1]";
    EXPECT_EQ(outcome<Object>(one_more),
              fmt::format("trailing characters at line 1 column {}", one_more.size() - 1));
}

TEST(RecordRead, MaterialRules) {
    // extra follows the last entry directly, so it has to bring its own leading comma.
    auto with = [](std::string_view extra) {
        return R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0.5, "emission": 0)" + std::string(extra) +
               "}";
    };
    // Fixed arrays fail in two ways: too few elements give a length error, while too many stop at
    // the first extra one, here the fourth 1 at column 21. An empty material array reports length
    // 1, not 0, because its first element has a default and the second is the first one missed.
    // Case matters: Color is skipped as an unlisted key, and Box is refused where box is accepted.
    // water_optics refuses null, though the depth inside it takes null. A texture path may be null
    // or empty.
    const ReadCase cases[] = {
        {outcome<Material>, kMaterial, "ok"},
        {outcome<Material>, "{}", "missing field `color` at line 1 column 2"},
        {outcome<Material>, R"({"color": [1, 1, 1], "metallic": 0})",
         "missing field `roughness` at line 1 column 35"},
        {outcome<Material>, R"({"metallic": "1"})",
         "invalid type: string \"1\", expected f32 at line 1 column 16"},
        {outcome<Material>, R"({"color": [1, 1]})",
         "invalid length 2, expected an array of length 3 at line 1 column 16"},
        {outcome<Material>, R"({"color": [1, 1, 1, 1]})", "trailing characters at line 1 column 21"},
        {outcome<Material>, R"({"texture_offset": [0.5]})",
         "invalid length 1, expected an array of length 2 at line 1 column 24"},
        {outcome<Material>, R"({"uv_mode": "Box"})",
         "unknown variant `Box`, expected one of `auto`, `box`, `world`, `spherical` at line 1 column 17"},
        {outcome<Material>, R"({"back_face_culling": "camera"})",
         "unknown variant `camera`, expected `Camera` or `AllRays` at line 1 column 30"},
        {outcome<Material>, with(R"(, "back_face_culling": "AllRays", "uv_mode": "box")"), "ok"},
        {outcome<Material>, R"({"base_color_texture": 3})",
         "invalid type: integer `3`, expected a string at line 1 column 24"},
        {outcome<Material>, with(R"(, "base_color_texture": "", "normal_texture": null)"), "ok"},
        {outcome<Material>, R"({"water_optics": null})",
         "invalid type: null, expected struct WaterOptics at line 1 column 21"},
        {outcome<Material>, R"({"layers": null, "layers": {}})",
         "duplicate field `layers` at line 1 column 25"},
        {outcome<Material>, "[]",
         "invalid length 1, expected struct Material with 29 elements at line 1 column 2"},
        {outcome<Material>, "[false]",
         "invalid length 1, expected struct Material with 29 elements at line 1 column 7"},
        {outcome<Material>, "[false, [1, 1, 1], 0, 0.5, 0]", "ok"},
        {outcome<Material>, R"({"hero_texture": "x"})",
         "invalid type: string \"x\", expected a boolean at line 1 column 20"},
        {outcome<Material>, R"({"water_optics": {"shore_foam": null}})",
         "invalid type: null, expected struct ShoreFoam at line 1 column 36"},
        {outcome<Material>, R"({"water_optics": {"depth": null, "depth": 1}})",
         "duplicate field `depth` at line 1 column 40"},
        {outcome<Material>, with(R"(, "Color": 1, "comment": [1, {"deep": null}], "comment": 2)"), "ok"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

    // Five good elements and 25 nulls make 30, one more than the 29 of Material. Reading goes from
    // left to right and stops at a null it cannot take, so the type error comes before the surplus
    // element is reached.
    std::string thirty = "[false, [1, 1, 1], 0, 0.5, 0";
    for (int i = 5; i < 30; ++i) thirty += ", null";
    thirty += "]";
    // The first 20 characters end after "null, ", which leaves the expected type and the column
    // out of the comparison.
    EXPECT_EQ(outcome<Material>(thirty).substr(0, 20), "invalid type: null, ");  // element 7 is a f32

    Result<Material> minimal = read_material_text(kMaterial);
    Result<Material> array = read_material_text("[false, [1, 1, 1], 0, 0.5, 0]");
    ASSERT_TRUE(minimal && array);
    // The values given are the defaults, so both short forms must equal an untouched Material.
    EXPECT_EQ(*minimal, Material{});
    EXPECT_EQ(*array, Material{});
}

TEST(RecordRead, MaterialSideComponents) {
    // A short array leaves the remaining fields at their defaults, so ["splat", "t.png"] reads.
    // MaterialLayers has six elements, and a seventh is reported as trailing text. weights may be
    // left out but refuses null. position is the one field an instance must have, so {} fails with
    // a missing field and [] with length 0. In [[[1, 2, 3]]] the brackets are, from the outside
    // in, the list, one instance and its position.
    const ReadCase cases[] = {
        {outcome<MaterialLayers>, R"(["splat", "t.png"])", "ok"},
        {outcome<MaterialLayers>, R"(["splat", null, 1, [0, 0], 0, [], 7])",
         "trailing characters at line 1 column 35"},
        {outcome<MaterialLayers>, R"({"weights": "Splat"})",
         "unknown variant `Splat`, expected `vertex_color` or `splat` at line 1 column 19"},
        {outcome<MaterialLayers>, R"({"weights": {"splat": null}})", "ok"},
        {outcome<MaterialLayers>, R"({"weights": null})", "expected value at line 1 column 13"},
        {outcome<MaterialLayers>, R"({"splat_texture": 3})",
         "invalid type: integer `3`, expected a string at line 1 column 19"},
        {outcome<MaterialLayers>, R"({"splat_offset": [1]})",
         "invalid length 1, expected an array of length 2 at line 1 column 20"},
        {outcome<MaterialLayers>, R"({"splat_offset": [1, 2, 3]})",
         "trailing characters at line 1 column 25"},
        {outcome<MaterialLayers>, R"({"layers": null})",
         "invalid type: null, expected a sequence at line 1 column 15"},
        {outcome<MaterialLayers>, R"({"layers": [null]})",
         "invalid type: null, expected struct MaterialLayer at line 1 column 16"},
        {outcome<MaterialLayers>, R"({"x": {"y": [1]}, "x": 2, "layers": [{"roughness": 1}, []]})", "ok"},
        {outcome<ThinGlass>, "{}", "ok"},
        {outcome<Object>, object_with(R"(, "instances": [{}])"),
         "missing field `position` at line 1 column 240"},
        {outcome<Object>, object_with(R"(, "instances": [[]])"),
         "invalid length 0, expected struct Instance with 5 elements at line 1 column 240"},
        {outcome<Object>, object_with(R"(, "instances": [[[1, 2, 3]]])"), "ok"},
        {outcome<Instance>, R"({"position": [1, 2]})",
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 19"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

    // The table shows that this input reads; here the values are compared. weights and
    // splat_texture are the first two elements, in that order.
    Result<MaterialLayers> splat = read_record_text<MaterialLayers>(R"(["splat", "t.png"])");
    ASSERT_TRUE(splat);
    MaterialLayers expected_splat;
    expected_splat.weights = LayerWeights::Splat;
    expected_splat.splat_texture = "t.png";
    EXPECT_EQ(*splat, expected_splat);
    // These records require nothing, so an empty array or object gives the same as a new one.
    EXPECT_EQ(*read_record_text<MaterialLayers>("[]"), MaterialLayers{});
    EXPECT_EQ(*read_record_text<MaterialLayer>("{}"), MaterialLayer{});
    // A float field accepts an integer literal: 1 reads as 1.0f.
    EXPECT_EQ(read_record_text<MaterialLayer>(R"({"roughness": 1})")->roughness, 1.0f);
    Result<Instance> instance = read_record_text<Instance>("[[1, 2, 3]]");
    ASSERT_TRUE(instance);
    Instance expected_instance;
    // position is the only value in the input, so the other fields of the instance keep their
    // defaults.
    expected_instance.position = {1, 2, 3};
    EXPECT_EQ(*instance, expected_instance);
}

TEST(RecordRead, ObjectSideComponents) {
    // MeshRef needs its five fields in both forms: {} names path as missing and [] reports length
    // 0. AudioSource has nine elements, so the tenth, at column 46, is trailing text; ObjectEffect
    // has six and stops at the seventh. clip is a string that may be null in AudioSource, but an
    // unsigned integer in AnimationState. The path of a mesh refuses null. In a decal, layers has
    // to fit in u8, while priority may be negative.
    const ReadCase cases[] = {
        {outcome<AudioSource>, R"(["clip.wav", false])", "ok"},
        {outcome<AudioSource>, "[null, true, true, true, false, 1, 1, 1, 50, 0]",
         "trailing characters at line 1 column 46"},
        {outcome<AudioSource>, R"({"clip": 3})",
         "invalid type: integer `3`, expected a string at line 1 column 10"},
        {outcome<AudioSource>, R"({"clip": null, "clip": "a"})",
         "duplicate field `clip` at line 1 column 21"},
        {outcome<Decal>, R"({"layers": 256})",
         "invalid value: integer `256`, expected u8 at line 1 column 14"},
        {outcome<Decal>, R"({"priority": -5})", "ok"},
        {outcome<Decal>, R"({"uv_rect": [0, 0, 1]})",
         "invalid length 3, expected an array of length 4 at line 1 column 21"},
        {outcome<Decal>, R"({"albedo": 1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {outcome<Decal>, R"({"name": {"a": [1]}, "name": 1})", "ok"},
        {outcome<MeshRef>, "{}", "missing field `path` at line 1 column 2"},
        {outcome<MeshRef>, R"({"path": "a"})", "missing field `part` at line 1 column 13"},
        {outcome<MeshRef>, R"({"path": "a", "part": 0, "triangles": 1, "min": [0, 0, 0]})",
         "missing field `max` at line 1 column 58"},
        {outcome<MeshRef>, "[]",
         "invalid length 0, expected struct MeshRef with 5 elements at line 1 column 2"},
        {outcome<MeshRef>, R"(["a", 0, 12])",
         "invalid length 3, expected struct MeshRef with 5 elements at line 1 column 12"},
        {outcome<MeshRef>, R"({"part": -1})",
         "invalid value: integer `-1`, expected usize at line 1 column 11"},
        {outcome<MeshRef>, R"({"triangles": 1.5})",
         "invalid type: floating point `1.5`, expected usize at line 1 column 17"},
        {outcome<MeshRef>, R"({"min": [0, 0]})",
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 14"},
        {outcome<MeshRef>, R"({"path": null})", "invalid type: null, expected a string at line 1 column 13"},
        {outcome<LightSource>, R"(["Spot"])", "ok"},
        {outcome<LightSource>, R"({"kind": "spot"})",
         "unknown variant `spot`, expected one of `Point`, `Spot`, `Rect`, `Disc` at line 1 column 15"},
        {outcome<LightSource>, R"({"kind": {"Disc": null}})", "ok"},
        {outcome<LightSource>, R"({"kind": null})", "expected value at line 1 column 10"},
        {outcome<ObjectEffect>, R"({"template": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {outcome<ObjectEffect>, "[3, [1, 2, 3]]", "ok"},
        {outcome<ObjectEffect>, "[3, [1, 2, 3], [0, 0, 0], [1, 1, 1], 0, true, 1]",
         "trailing characters at line 1 column 47"},
        {outcome<AnimationState>, R"({"clip": "x"})",
         "invalid type: string \"x\", expected usize at line 1 column 12"},
        {outcome<AnimationState>, "[]", "ok"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

    EXPECT_EQ(*read_record_text<AudioSource>("{}"), AudioSource{});
    // clip and enabled are the first two elements, so the false lands in enabled and the seven
    // later fields keep their defaults.
    AudioSource clip_off;
    clip_off.clip = "clip.wav";
    clip_off.enabled = false;
    EXPECT_EQ(*read_record_text<AudioSource>(R"(["clip.wav", false])"), clip_off);
    EXPECT_EQ(*read_record_text<Decal>("[]"), Decal{});
    EXPECT_EQ(*read_record_text<LightSource>("{}"), LightSource{});
    EXPECT_EQ(read_record_text<LightSource>(R"(["Spot"])")->kind, LightKind::Spot);
    // An absent radius reads as 0.05 and not as zero.
    EXPECT_EQ(read_record_text<LightSource>("{}")->radius, 0.05f);
    ObjectEffect effect;
    // The JSON key is template. That word is a C++ keyword and cannot name a member, hence
    // template_id.
    effect.template_id = 3;
    effect.position = {1, 2, 3};
    EXPECT_EQ(*read_record_text<ObjectEffect>("[3, [1, 2, 3]]"), effect);
    EXPECT_EQ(read_record_text<AnimationState>(R"({"speed": 2})")->speed, 2.0f);
}

// op, op_version and seed are the first three elements and the least a generator array can hold.
// The other five, up to the full eight, fall back to defaults. Inside a baked record the same rule
// applies, and a missing seed is reported at the brace that closes the generator, column 42, not
// at the outer one.
TEST(RecordRead, GeneratorAndBaked) {
    // The patch variant must carry a value, so the plain string "patch" fails; deleted carries
    // none, so a 1 beside it fails. The keys of a baked record are numbers in quotes. The number
    // is read first and the closing quote is expected after it: in "12a" the number ends at 12, so
    // the error falls on the a at column 19. "1e3" is the float 1000.0 and not the integer 1000. A
    // seed may be as large as 18446744073709551615, while the values in inputs have to fit in u32.
    const ReadCase cases[] = {
        {outcome<Generator>, R"({"op": "grid", "op_version": 1, "seed": 7})", "ok"},
        {outcome<Generator>, R"(["grid", 1])",
         "invalid length 2, expected struct Generator with 8 elements at line 1 column 11"},
        {outcome<Generator>, R"({"op": "grid", "op_version": 1})",
         "missing field `seed` at line 1 column 31"},
        {outcome<Generator>, R"({"op_version": 1})", "missing field `op` at line 1 column 17"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {}, {"k": {"deleted": 1}}])",
         "invalid type: integer `1`, expected unit at line 1 column 39"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {}, {"k": "patch"}])",
         "invalid type: unit variant, expected newtype variant at line 1 column 34"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {}, {"k": "Deleted"}])",
         "unknown variant `Deleted`, expected one of `patch`, `deleted`, `detached` at line 1 column 35"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {"a": 4294967296}])",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {"a": -1}])",
         "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {outcome<Generator>, R"(["g", 1, 18446744073709551615])", "ok"},
        {outcome<Generator>, R"({"op": "g", "seed": 1, "seed": 2})",
         "duplicate field `seed` at line 1 column 29"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {}, {}, null])",
         "invalid type: null, expected u64 at line 1 column 28"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {}, {}, 0, null])",
         "invalid type: null, expected a boolean at line 1 column 31"},
        {outcome<Generator>, R"(["g", 1, 2, []])",
         "invalid type: sequence, expected a map at line 1 column 12"},
        {outcome<Generator>, R"(["g", 1, 2, {}, {}, {}, 0, false, 1])",
         "trailing characters at line 1 column 35"},
        {outcome<Generator>, R"({"op": "g", "op_version": 1, "seed": 2, "name": {"x": 1}})", "ok"},
        {outcome<Baked>, R"({"keys": {}})", "missing field `generator` at line 1 column 12"},
        {outcome<Baked>, R"({"generator": ["g", 1, 2]})", "missing field `keys` at line 1 column 26"},
        {outcome<Baked>, R"({"generator": ["g", 1, 2], "keys": {}})", "ok"},
        {outcome<Baked>, R"({"generator": {"op": "g", "op_version": 1}, "keys": {}})",
         "missing field `seed` at line 1 column 42"},
        {outcome<Baked>, R"([["g", 1, 2]])",
         "invalid length 1, expected struct Baked with 2 elements at line 1 column 13"},
        {outcome<Baked>, R"([["g", 1, 2], {"abc": "x"}])",
         "invalid value: expected key to be a number in quotes at line 1 column 16"},
        {outcome<Baked>, R"([["g", 1, 2], {"-1": "x"}])",
         "invalid value: integer `-1`, expected u32 at line 1 column 18"},
        {outcome<Baked>, R"([["g", 1, 2], {"12a": "x"}])", "expected `\"` at line 1 column 19"},
        // A fraction or an exponent makes the number a float.
        {outcome<Baked>, R"([["g", 1, 2], {"1.5": "x"}])",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 19"},
        {outcome<Baked>, R"([["g", 1, 2], {"1e3": "x"}])",
         "invalid type: floating point `1000.0`, expected u32 at line 1 column 19"},
        {outcome<Baked>, R"([["g", 1, 2], {"1.5a": "x"}])", "expected `\"` at line 1 column 20"},
        {outcome<Baked>, R"([["g", 1, 2], {"3": 3}])",
         "invalid type: integer `3`, expected a string at line 1 column 21"},
        {outcome<Baked>, R"([["g", 1, 2], []])",
         "invalid type: sequence, expected a map at line 1 column 14"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

    Result<Generator> node = read_generator_node_text(R"({"op": "grid", "op_version": 1, "seed": 7})");
    ASSERT_TRUE(node);
    Generator expected;
    expected.op = "grid";
    expected.op_version = 1;
    expected.seed = 7;
    EXPECT_EQ(*node, expected);
    // The array form must give the same generator, which fixes the element order op, op_version,
    // seed.
    EXPECT_EQ(*read_generator_node_text(R"(["grid", 1, 7])"), expected);

    Result<Generator> overrides = read_generator_node_text(
        R"(["g", 1, 2, {"p": 1, "p": 2.5}, {}, {"a": {"patch": null}, "b": {"deleted": null}, "c": "detached"}])");
    ASSERT_TRUE(overrides) << overrides.error().message();
    // A repeated key inside params is not an error, unlike a repeated field such as seed. The
    // later value, 2.5, replaces 1.
    EXPECT_EQ(*overrides->params.find("p"), JsonValue(2.5));
    // A patch of null is still a patch. It holds a null JsonValue and must not be taken for
    // deleted or for a missing value.
    EXPECT_EQ(overrides->overrides.at("a"), (Override{Override::Kind::Patch, JsonValue()}));
    EXPECT_EQ(overrides->overrides.at("b").kind, Override::Kind::Deleted);
    EXPECT_EQ(overrides->overrides.at("c").kind, Override::Kind::Detached);

    // 10 occurs twice, and the later "c" replaces "a". The map is keyed by number, so 9 comes
    // before 10 here, while the text keys made by object_to_value put "10" first.
    Result<Baked> baked = read_record_text<Baked>(R"([["g", 1, 2], {"10": "a", "9": "b", "10": "c"}])");
    ASSERT_TRUE(baked);
    EXPECT_EQ(baked->keys, (std::map<uint32_t, std::string>{{9, "b"}, {10, "c"}}));
}

TEST(RecordRead, TrackEnumerations) {
    // Returns the variant's name or the error message, so both can be compared as strings. The
    // input goes through the bytes reader, whereas the culling cases of the entity text tests use
    // the text reader.
    auto property = [](std::string_view input) -> std::string {
        JsonReader reader = JsonReader::bytes(input);
        Result<TrackProperty> value = read_enum<TrackProperty>(reader);
        return value ? std::string(enum_name(*value)) : value.error().message();
    };
    auto interpolation = [](std::string_view input) -> std::string {
        JsonReader reader = JsonReader::bytes(input);
        Result<TrackInterpolation> value = read_enum<TrackInterpolation>(reader);
        return value ? std::string(enum_name(*value)) : value.error().message();
    };
    // Variant names match by exact case: Step reads and step does not.
    EXPECT_EQ(interpolation(R"("Step")"), "Step");
    EXPECT_EQ(interpolation(R"("step")"),
              "unknown variant `step`, expected one of `Step`, `Linear`, `CubicSpline` at line 1 column 6");
    EXPECT_EQ(interpolation(R"({"CubicSpline": null})"), "CubicSpline");
    // The value beside a variant name must be null. true is read in full and then refused at
    // column 20, its last letter.
    EXPECT_EQ(interpolation(R"({"CubicSpline": true})"),
              "invalid type: boolean `true`, expected unit at line 1 column 20");
    // Broken JSON is reported as such. A key without quotes fails at the 1, and an object left
    // open fails at the end of the input, although its variant has been read by then.
    EXPECT_EQ(interpolation(R"({1: null})"), "key must be a string at line 1 column 2");
    EXPECT_EQ(interpolation(R"({"Step": null)"), "EOF while parsing an object at line 1 column 13");
    EXPECT_EQ(property(R"("Rotation")"), "Rotation");
    EXPECT_EQ(property("[]"), "expected value at line 1 column 1");
}

TEST(RecordRead, NestingLimitAndSkipping) {
    // Generator (level 1) > params (2) > arrays from level 3.
    auto nested = [](int arrays) {
        // Puts the given number of opening brackets and then as many closing ones under p, so each
        // array holds just the next one and the count is the depth.
        return R"({"op": "g", "op_version": 1, "seed": 1, "params": {"p": )" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}}";
    };
    // With levels 1 and 2 taken, 125 arrays reach level 127, which still reads. One more array
    // reaches level 128 and fails.
    EXPECT_EQ(outcome<Generator>(nested(125)), "ok");
    // The first 24 characters are the words of the message; the position after them is not pinned.
    EXPECT_EQ(outcome<Generator>(nested(126)).substr(0, 24), "recursion limit exceeded");
    // Inside an unlisted key nesting is bounded only by memory.
    const std::string deep = R"({"op": "g", "op_version": 1, "seed": 1, "x": )" + std::string(10000, '[') +
                             std::string(10000, ']') + "}";
    // outcome reads the input as text and as bytes, so skipping has to cope with 10000 levels in
    // both readers.
    EXPECT_EQ(outcome<Generator>(deep), "ok");
}

TEST(RecordRead, BytesCheckUtf8OnlyWhereRead) {
    // The byte 0xff cannot occur in UTF-8. A hex escape in a C++ literal takes in the hex digits
    // that follow it, so the next character must not be one; here the escaped quote ends it.
    const std::string bad_path =
        "{\"path\": \"a\xff\", \"part\": 0, \"triangles\": 0, \"min\": [0, 0, 0], \"max\": [0, 0, 0]}";
    // outcome cannot be used for this input: it demands that text and bytes agree, and here the
    // text reader accepts the stray byte while the bytes reader refuses it.
    EXPECT_TRUE(read_record_text<MeshRef>(bad_path));
    Result<MeshRef> bytes = read_record_bytes<MeshRef>(bad_path);
    // error() is read next and needs a failed Result, so the test stops here if the read
    // succeeded.
    ASSERT_FALSE(bytes);
    // The first 26 characters are the words of the message, without the position.
    EXPECT_EQ(bytes.error().message().substr(0, 26), "invalid unicode code point");
    // The same bytes inside the value of an unlisted key are skipped without error.
    EXPECT_TRUE(read_record_bytes<Decal>("{\"comment\": \"a\xff\", \"priority\": 2}"));
}

}  // namespace
}  // namespace zerel
