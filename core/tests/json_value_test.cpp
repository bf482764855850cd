// JsonValue: kinds in equality, key byte order, repeated keys, round trips.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace zerel {
namespace {

TEST(JsonValue, EqualityComparesKinds) {
    EXPECT_NE(JsonValue(1), JsonValue(1.0));
    EXPECT_NE(JsonValue(-1), JsonValue(-1.0));
    EXPECT_EQ(JsonValue(-1).kind(), JsonValue::Kind::kNegative);
    EXPECT_EQ(JsonValue(1u).kind(), JsonValue::Kind::kUnsigned);
    EXPECT_EQ(JsonValue(0).kind(), JsonValue::Kind::kUnsigned);
    EXPECT_NE(JsonValue(), JsonValue(false));
    EXPECT_NE(JsonValue("1"), JsonValue(1));
    EXPECT_EQ(parse_json_text("[1, 1.0, -1, \"a\", {\"k\": null}]").value(),
              JsonValue(JsonArray{JsonValue(1), JsonValue(1.0), JsonValue(-1), JsonValue("a"),
                                  JsonValue(JsonMap::from_members({{"k", JsonValue()}}))}));
}

TEST(JsonValue, MapsKeepKeyByteOrderAndTheLastRepeat) {
    Result<JsonValue> v = parse_json_text(R"({"draw_base": 1, "dynamic": 2, "decal_layers": 3, "decal": 4,
                                               "B": 5, "a": 6, "a": 7})");
    ASSERT_TRUE(v.ok());
    std::string keys;
    for (const JsonMember& m : v->as_object()) keys += m.key + " ";
    EXPECT_EQ(keys, "B a decal decal_layers draw_base dynamic ");
    EXPECT_EQ(*v->as_object().find("a"), JsonValue(7));

    JsonMap map;
    map.insert_or_assign("b", JsonValue(1));
    map.insert_or_assign("a", JsonValue(2));
    map.insert_or_assign("b", JsonValue(3));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find("b"), JsonValue(3));
    EXPECT_TRUE(map.erase("a"));
    EXPECT_FALSE(map.erase("a"));
    EXPECT_EQ(map.find("a"), nullptr);
    // Byte order, not char order: UTF-8 lead bytes sort after ASCII.
    map.insert_or_assign("\xc3\xa9", JsonValue(4));
    map.insert_or_assign("z", JsonValue(5));
    EXPECT_EQ(map.begin()->key, "b");
    EXPECT_EQ((map.end() - 1)->key, "\xc3\xa9");
}

TEST(JsonValue, DescribesWhatItIs) {
    struct Case {
        JsonValue value;
        std::string text;
    };
    const Case cases[] = {
        {JsonValue(), "null"},
        {JsonValue(true), "boolean `true`"},
        {JsonValue(5), "integer `5`"},
        {JsonValue(-1), "integer `-1`"},
        {JsonValue(3.0), "floating point `3.0`"},
        {JsonValue(1e-6), "floating point `1e-6`"},
        {JsonValue(1e300), "floating point `1e+300`"},
        {JsonValue("a\"b"), "string \"a\\\"b\""},
        {JsonValue(JsonArray{}), "sequence"},
        {JsonValue(JsonMap{}), "map"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_found(c.value), c.text);
}

TEST(JsonValue, TextRoundTripsKeepValues) {
    const char* texts[] = {
        R"({"a":[1,-2,0.1,1e-6,1e+16,-0.0,18446744073709551615,-9223372036854775808],"b":"\u0001é","c":{}})",
        R"([null,true,false,[],{},"",0.10000000149011612])",
    };
    for (const char* text : texts) {
        Result<JsonValue> v = parse_json_text(text);
        ASSERT_TRUE(v.ok()) << text;
        EXPECT_EQ(json_to_compact_text(*v), text);
        EXPECT_EQ(parse_json_text(json_to_pretty_text(*v)).value(), *v);
    }
}

}  // namespace
}  // namespace zerel
