// Entity-set text (paste, prefabs): the editor reads objects and generator
// nodes with the scene file's text readers; the cases here pin the shapes that
// only the text road reports with syntax errors.
#include <gtest/gtest.h>

#include "core/records/record_json.h"
#include "core/records/value/generator_conversions.h"

namespace zerel {
namespace {

// Reads one generator node and returns "ok" or the error message, so a table can compare plain
// strings.
std::string node(std::string_view text) {
    JsonReader reader = JsonReader::text(text);
    Result<Generator> generator = generator_node_from_json_text(reader);
    return generator ? "ok" : generator.error().message();
}

// Columns count from 1. In the second case the overrides map opens at column 21 and the override
// of k at 27, so the brace at 28 stands where a variant name was due. An override object holds
// exactly one entry: with patch and deleted together, reading stops at column 37, the end of the
// first value, because a closing brace was due next.
TEST(EntityText, MalformedOverridesAreSyntaxErrors) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {R"(["g", 1, 2, {}, {}, {"k": {"patch": 1, "deleted": null}}])",
         "expected value at line 1 column 37"},
        {R"(["g", 1, 2, {}, {}, {"k": {}}])", "expected value at line 1 column 28"},
        {R"(["g", 1, 2, {}, {}, {"k": 5}])", "expected value at line 1 column 27"},
        {R"(["g", 1, 2, {}, {}, {"k": {5: null}}])", "key must be a string at line 1 column 28"},
        {R"(["g", 1, 2, {}, {"a": "12"}])", "invalid type: string \"12\", expected u32 at line 1 column 26"},
        {R"(["g", 1, 2, {}, {"a": 12.5}])",
         "invalid type: floating point `12.5`, expected u32 at line 1 column 26"},
        {R"(["g", 1, 2, {}, {}, null])", "invalid type: null, expected a map at line 1 column 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(node(c.input), c.expected) << c.input;

    // A repeated output key keeps the later entry; the map is in byte order.
    JsonReader reader =
        JsonReader::text(R"(["g", 1, 2, {}, {}, {"b": "deleted", "a": {"patch": 1}, "b": "detached"}])");
    Result<Generator> generator = generator_node_from_json_text(reader);
    ASSERT_TRUE(generator) << generator.error().message();
    // b occurs twice in the input but counts once, so the size is 2.
    ASSERT_EQ(generator->overrides.size(), 2u);
    EXPECT_EQ(generator->overrides.begin()->first, "a");
    EXPECT_EQ(generator->overrides.at("b").kind, Override::Kind::Detached);
}

TEST(EntityText, EnumerationsInText) {
    auto culling = [](std::string_view input) -> std::string {
        JsonReader reader = JsonReader::text(input);
        Result<BackFaceCulling> value = read_enum<BackFaceCulling>(reader);
        return value ? std::string(enum_name(*value)) : value.error().message();
    };
    EXPECT_EQ(culling(R"("\u0043amera")"), "Camera");
    // A variant may also be the single key of an object whose value is null. A second key is
    // refused even if it names a valid variant: the error falls at column 15, the end of the first
    // null.
    EXPECT_EQ(culling(R"({"AllRays": null})"), "AllRays");
    EXPECT_EQ(culling(R"({"Camera" null})"), "expected `:` at line 1 column 11");
    EXPECT_EQ(culling(R"({"Camera": null, "AllRays": null})"), "expected value at line 1 column 15");
    EXPECT_EQ(culling(R"("camera")"),
              "unknown variant `camera`, expected `Camera` or `AllRays` at line 1 column 8");
    // There is no lookup by index and no array form; both inputs fail on their first character.
    EXPECT_EQ(culling("2"), "expected value at line 1 column 1");
    EXPECT_EQ(culling(R"(["Camera"])"), "expected value at line 1 column 1");
}

TEST(EntityText, GeneratorTextIsTheSceneFileText) {
    // The values are op, op_version, seed, params, inputs, overrides, stamp and frozen. stamp 3
    // and frozen true differ from the defaults, so the round trip below notices if either is
    // dropped.
    Generator generator{"grid", 1, 7, {}, {{"b", 2}, {"a", 1}}, {}, 3, true};
    generator.overrides["x"] = Override{Override::Kind::Patch, JsonValue(JsonMap())};
    std::string out;
    // Both writers start two levels deep, which puts the node's own keys at six spaces and the
    // entries of inputs at eight.
    JsonWriter writer(out, JsonLayout::kPretty, 2);
    generator_node_to_json_text(writer, generator);
    std::string scene_form;
    JsonWriter scene_writer(scene_form, JsonLayout::kPretty, 2);
    write_generator_node_json(scene_writer, generator);
    EXPECT_EQ(out, scene_form);
    EXPECT_NE(out.find("\"inputs\": {\n        \"a\": 1,\n        \"b\": 2\n      },"), std::string::npos)
        << out;
    JsonReader reader = JsonReader::text(out);
    // Reading the text back has to give an equal generator, including the patch that holds an
    // empty map.
    EXPECT_EQ(*generator_node_from_json_text(reader), generator);
}

}  // namespace
}  // namespace zerel
