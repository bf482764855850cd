// Output entries of a project generator's reply: both forms of an entry, the
// instance pairs and the messages of their edge cases.
#include <gtest/gtest.h>

#include <string>

#include "procgen/records/generator_output.h"
#include "procgen/tests/gen_test_support.h"

namespace zerel {
namespace {

using gen_test::Case;
using gen_test::outcome;
using gen_test::run;
using gen_test::value_of;

// Feeds literal reply texts to the reader, through value_of where the parsed entries matter and
// through outcome where the message does. The texts are put together from kObject, a complete
// object, and items, which puts an entry into an array. The first test compares the keyed form of
// an entry with the positional one and looks at instances left out and given; the second runs a
// table of texts and expected messages, in which ok stands for a read that succeeds.
const std::string kObject =
    R"({"id": 0, "name": "Box", "primitive": "Cube",
        "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1]},
        "material": {"color": [1, 1, 1], "metallic": 0, "roughness": 0.5, "emission": 0}, "visible": true})";

// The reader wants an array at the top level, so a single entry has to be wrapped: items("{}")
// gives [{}], while a bare map fails with "expected a sequence".
std::string items(std::string_view entry) { return "[" + std::string(entry) + "]"; }

TEST(GeneratorOutput, EntriesInBothForms) {
    // A reply without entries is a valid, empty result, not an error.
    EXPECT_TRUE(value_of<gen_read_generator_output_value>("[]").empty());
    // The entry has a stray name beside its object. It is skipped without an error, and the name
    // that counts is the one inside the object, Box.
    const auto by_key = value_of<gen_read_generator_output_value>(
        items(R"({"key": "a", "object": )" + kObject + R"(, "name": "ignored"})"));
    ASSERT_EQ(by_key.size(), 1u);
    EXPECT_EQ(by_key[0].key, "a");
    EXPECT_EQ(by_key[0].object.name, "Box");
    EXPECT_TRUE(by_key[0].instances.empty());
    // Two elements are enough in the positional form: instances, the third, may be absent.
    // Comparing whole vectors shows that both forms fill the same fields.
    EXPECT_EQ(value_of<gen_read_generator_output_value>(items(R"(["a", )" + kObject + "]")), by_key);

    // The instance gives a position and nothing else; the expected value below shows what the
    // other four members then hold: zeros, ones, ones and 0.
    const auto with_instances = value_of<gen_read_generator_output_value>(items(
        R"({"key": "a", "object": )" + kObject + R"(, "instances": [["i0", {"position": [0, 0, 0]}]]})"));
    ASSERT_EQ(with_instances[0].instances.size(), 1u);
    EXPECT_EQ(with_instances[0].instances[0].first, "i0");
    EXPECT_EQ(with_instances[0].instances[0].second,
              (Instance{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0.0f}));
}

TEST(GeneratorOutput, Messages) {
    // The closing brace is left off on purpose: cases append further members, such as instances,
    // and then close the entry themselves.
    const std::string entry = R"({"key": "a", "object": )" + kObject;
    // Leaving instances out is accepted, but an explicit null is an error. Positional entries with
    // 0 or 1 elements are reported against the full 3, although 2 are enough, and a surplus
    // element has a message of its own.
    const Case cases[] = {
        {outcome<gen_read_generator_output_value>, items("{}"), "missing field `key`"},
        {outcome<gen_read_generator_output_value>, items(R"({"key": "a"})"), "missing field `object`"},
        {outcome<gen_read_generator_output_value>, items("[]"),
         "invalid length 0, expected struct Item with 3 elements"},
        {outcome<gen_read_generator_output_value>, items(R"(["a"])"),
         "invalid length 1, expected struct Item with 3 elements"},
        {outcome<gen_read_generator_output_value>, items(R"(["a", )" + kObject + ", [], 1]"),
         "invalid length 4, expected fewer elements in array"},
        {outcome<gen_read_generator_output_value>, R"({"a": 1})", "invalid type: map, expected a sequence"},
        {outcome<gen_read_generator_output_value>, items(R"("a")"),
         R"(invalid type: string "a", expected struct Item)"},
        {outcome<gen_read_generator_output_value>, items(R"({"key": 7, "object": )" + kObject + "}"),
         "invalid type: integer `7`, expected a string"},
        {outcome<gen_read_generator_output_value>, items(R"({"key": "a", "object": null})"),
         "invalid type: null, expected struct Object"},
        {outcome<gen_read_generator_output_value>, items(entry + R"(, "instances": [["a"]]})"),
         "invalid length 1, expected a tuple of size 2"},
        {outcome<gen_read_generator_output_value>, items(entry + R"(, "instances": [[]]})"),
         "invalid length 0, expected a tuple of size 2"},
        {outcome<gen_read_generator_output_value>, items(entry + R"(, "instances": [{"a": {}}]})"),
         "invalid type: map, expected a tuple of size 2"},
        {outcome<gen_read_generator_output_value>,
         items(entry + R"(, "instances": [["a", {"position": [0, 0, 0]}, 1]]})"),
         "invalid length 3, expected fewer elements in array"},
        {outcome<gen_read_generator_output_value>,
         items(entry + R"(, "instances": [[1, {"position": [0, 0, 0]}]]})"),
         "invalid type: integer `1`, expected a string"},
        {outcome<gen_read_generator_output_value>, items(entry + R"(, "instances": [["a", {}]]})"),
         "missing field `position`"},
        {outcome<gen_read_generator_output_value>, items(entry + R"(, "instances": null})"),
         "invalid type: null, expected a sequence"},
        // Keys may repeat or be empty: the caller deals with them.
        {outcome<gen_read_generator_output_value>, "[" + entry + "}, " + entry + R"(, "key": ""}])", "ok"},
        // The third entry's error is the whole read's.
        {outcome<gen_read_generator_output_value>, "[" + entry + "}, " + entry + "}, {}]",
         "missing field `key`"},
    };
    run(cases);
}

}  // namespace
}  // namespace zerel
