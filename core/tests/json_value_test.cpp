// JsonValue: kinds in equality, key byte order, repeated keys, round trips.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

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

// Members are sorted by their first eight bytes, then whole keys; many keys
// take a second sorting road. Each case lists keys as read and as kept.
TEST(JsonValue, ReadMapsSortAndKeepTheLastRepeatOnEveryRoad) {
    struct Case {
        std::vector<std::string> keys;  // in text order; values count up from 0
        std::string kept;               // key=value in map order
    };
    std::vector<Case> cases = {
        {{"position_b", "position_a", "position", "position_a"}, "position=2 position_a=3 position_b=0 "},
        {{"ab\\u0000", "ab", "a"}, "a=2 ab=1 ab\\u0000=0 "},
        {{"z", "\xc3\xa9", "Z", "z", "z"}, "Z=2 z=4 \xc3\xa9=1 "},
        {{"", "a", ""}, "=2 a=1 "},
    };
    // 40 keys, every one twice, the second time in reverse order.
    Case many;
    for (int i = 0; i < 40; ++i) many.keys.push_back(fmt::format("key_with_long_prefix_{:02}", i));
    for (int i = 39; i >= 0; --i) many.keys.push_back(fmt::format("key_with_long_prefix_{:02}", i));
    for (int i = 0; i < 40; ++i) many.kept += fmt::format("key_with_long_prefix_{:02}={} ", i, 79 - i);
    cases.push_back(many);

    for (const Case& c : cases) {
        std::string text = "{";
        for (size_t i = 0; i < c.keys.size(); ++i)
            text += fmt::format("{}\"{}\": {}", i ? ", " : "", c.keys[i], i);
        text += "}";
        Result<JsonValue> v = parse_json_bytes(text);
        ASSERT_TRUE(v.ok()) << text;
        std::string kept;
        for (const JsonMember& m : v->as_object()) {
            kept += (m.key == std::string("ab\0", 3) ? "ab\\u0000" : m.key) + "=" +
                    std::to_string(m.value.as_unsigned()) + " ";
        }
        EXPECT_EQ(kept, c.kept) << text;
    }

    // Members already in order are kept; a repeat among them still keeps the last.
    JsonMap ordered = JsonMap::from_members({{"a", JsonValue(1)}, {"b", JsonValue(2)}, {"b", JsonValue(3)}});
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(*ordered.find("b"), JsonValue(3));
}

// Objects in one document whose keys agree in their first eight bytes but not
// after, repeat, or carry escapes each get their own keys in byte order.
// Where a peer's keys matter, a key given twice in any one object is refused at its second place; the
// same key in sibling or nested objects is no repeat.
TEST(JsonValue, UniqueKeysAreCheckedInEveryObject) {
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += fmt::format("\"k{}\":{},", i, i);
    struct Case {
        std::string text;
        std::string result;
    };
    const Case cases[] = {
        {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", "ok"},
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
        {R"([{"x":[{"y":1,"y":2}]}])", "duplicate field `y` at line 1 column 17"},
        {R"({"\u0061":1,"a":2})", "duplicate field `a` at line 1 column 15"},
        {many + R"("k39":0})", "duplicate field `k39` at line 1 column " + std::to_string(many.size() + 5)},
        {many + R"("k40":0})", "ok"},
        {R"({"a":1} {"a":1})", "trailing characters at line 1 column 9"},
    };
    for (const Case& c : cases) {
        Status checked = check_unique_keys(c.text);
        EXPECT_EQ(checked.ok() ? "ok" : checked.error().one_line(), c.result) << c.text;
    }
}

TEST(JsonValue, RecordsWithLookAlikeKeysReadTheirOwnKeys) {
    struct Key {
        std::string text;   // as written
        std::string value;  // unescaped
    };
    // The first three share their key prefixes (distinct within each object).
    const std::vector<std::vector<Key>> shapes = {
        {{"texture_offset", "texture_offset"}, {"id", "id"}, {"name_abcdefgh", "name_abcdefgh"}},
        {{"texture_zzzzzz", "texture_zzzzzz"}, {"id", "id"}, {"name_abcdefgz", "name_abcdefgz"}},
        {{"texture_\\u0041", "texture_A"}, {"id", "id"}, {"name_abc\\u0041", "name_abcA"}},
        {{"id", "id"}, {"texture_b", "texture_b"}, {"id", "id"}},
        {{"\\u0041lpha_beta_gamma", "Alpha_beta_gamma"}, {"alpha", "alpha"}},
    };
    std::string text = "[";
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round) {
        for (const std::vector<Key>& shape : shapes) {
            text += text.size() > 1 ? ",{" : "{";
            std::map<std::string, size_t> kept;
            for (size_t i = 0; i < shape.size(); ++i) {
                text += fmt::format("{}\"{}\": {}", i ? ", " : "", shape[i].text, i);
                kept[shape[i].value] = i;
            }
            text += "}";
            std::string line;
            for (const auto& [key, value] : kept) line += fmt::format("{}={} ", key, value);
            expected.push_back(line);
        }
    }
    text += "]";
    Result<JsonValue> v = parse_json_bytes(text);
    ASSERT_TRUE(v.ok()) << text;
    ASSERT_EQ(v->as_array().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string line;
        for (const JsonMember& m : v->as_array()[i].as_object())
            line += fmt::format("{}={} ", m.key, m.value.as_unsigned());
        EXPECT_EQ(line, expected[i]) << "object " << i;
    }
}

// Values own their payloads: copies are independent, and assigning a value
// from inside itself works.
TEST(JsonValue, CopiesAreIndependentAndSelfAssignmentIsSafe) {
    const JsonValue original =
        parse_json_text(R"({"a": [1, "long enough to leave the string buffer", {"b": -2.5}]})").value();
    JsonValue copy = original;
    copy.as_object().find("a")->as_array()[1].as_string() += "!";
    copy.as_object().find("a")->as_array().push_back(JsonValue(true));
    EXPECT_NE(copy, original);
    EXPECT_EQ(json_to_compact_text(original),
              R"({"a":[1,"long enough to leave the string buffer",{"b":-2.5}]})");

    JsonValue assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    assigned = static_cast<const JsonValue&>(assigned);
    EXPECT_EQ(assigned, original);

    JsonValue parent = original;
    parent = parent.as_object().find("a")->as_array()[2];  // a copy of its own grandchild
    EXPECT_EQ(json_to_compact_text(parent), R"({"b":-2.5})");
    parent = std::move(*parent.as_object().find("b"));  // a move of its own child
    EXPECT_EQ(parent, JsonValue(-2.5));

    JsonValue moved_from = JsonValue(JsonArray{JsonValue(1)});
    JsonValue taken = std::move(moved_from);
    EXPECT_EQ(moved_from.kind(), JsonValue::Kind::kArray);
    EXPECT_EQ(taken, JsonValue(JsonArray{JsonValue(1)}));

    EXPECT_THROW((void)JsonValue(1).as_string(), std::bad_variant_access);
    EXPECT_THROW((void)JsonValue().as_object(), std::bad_variant_access);
}

// Every nesting level below the reader's limit, with entries before and
// after each nested container, lands in the right place.
TEST(JsonValue, DeepMixedTreesReadBackWhole) {
    std::string text = "0";
    JsonValue expected(0);
    for (int depth = 0; depth < 127; ++depth) {
        if (depth % 2 == 0) {
            text = fmt::format("[{}, {}, \"s{}\"]", depth, text, depth);
            expected = JsonValue(JsonArray{JsonValue(depth), expected, JsonValue(fmt::format("s{}", depth))});
        } else {
            text = fmt::format("{{\"z\": {}, \"m\": {}, \"a\": {{}}}}", depth, text);
            JsonMap map;
            map.insert_or_assign("z", JsonValue(depth));
            map.insert_or_assign("m", expected);
            map.insert_or_assign("a", JsonValue(JsonMap{}));
            expected = JsonValue(std::move(map));
        }
    }
    Result<JsonValue> v = parse_json_text(text);
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(*v, expected);
    EXPECT_EQ(parse_json_text(json_to_pretty_text(*v)).value(), expected);
}

TEST(JsonValue, TreesOutliveAndCrossTheThreadsThatMadeThem) {
    // Enough containers of many sizes to fill more than one block chunk.
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i != 0) text += ",";
        text += "{\"id\": " + std::to_string(i) + ", \"list\": [";
        for (int k = 0; k < i % 7; ++k) text += k == 0 ? "1" : ",1";
        text += "]}";
    }
    text += "]";
    const JsonValue expected = parse_json_text(text).value();

    // Made on one thread, which ends while the tree lives on.
    JsonValue tree;
    std::thread([&] { tree = parse_json_text(text).value(); }).join();
    EXPECT_EQ(tree, expected);

    // Grown here, dropped on a third thread while this one reads and drops more.
    for (JsonValue& entry : tree.as_array())
        entry.as_object().find("list")->as_array().push_back(JsonValue(2));
    EXPECT_EQ(tree.as_array()[5].as_object().find("list")->as_array().size(), 6u);
    std::thread dropper([moved = std::move(tree)]() mutable { moved = JsonValue(); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(parse_json_text(text).value(), expected);
    dropper.join();
}

// A request thread reads one line and ends: the chunk it cut its blocks from
// serves the next such thread, whose read then touches no fresh page.
TEST(JsonValue, AnEndedThreadsChunkServesTheNextThread) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the address checker every block comes from the heap";
#endif
    auto faults_of_a_request = [] {
        long faults = -1;
        std::thread([&] {
            { std::string warm(8192, 'x'); }  // the thread's heap is set up outside the count
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            JsonValue request =
                parse_json_text(R"({"tool": "get_status", "arguments": {"a": [1, 2]}})").value();
            getrusage(RUSAGE_THREAD, &after);
            faults = after.ru_minflt - before.ru_minflt;
        }).join();
        return faults;
    };
    faults_of_a_request();
    EXPECT_EQ(faults_of_a_request(), 0);
    EXPECT_EQ(faults_of_a_request(), 0);
}

// Freed blocks wait on stacks and trees give them back last first: a small
// document read again takes the blocks it just gave back, not the coldest of
// those a large document left, and a large tree read after one was dropped
// takes its blocks in the order the dropped one made them.
TEST(JsonValue, DroppedTreesBlocksServeTheNextReadInOrder) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the address checker every block comes from the heap";
#endif
    std::string large = "[";
    for (int i = 0; i < 5000; ++i) large += std::string(i == 0 ? "" : ",") + R"({"a": 1, "b": [1, 2]})";
    large += "]";
    auto member_blocks = [](const JsonValue& tree) {
        std::vector<const JsonMember*> blocks;
        for (const JsonValue& entry : tree.as_array()) blocks.push_back(&*entry.as_object().begin());
        return blocks;
    };
    std::vector<const JsonMember*> made = member_blocks(parse_json_text(large).value());
    EXPECT_EQ(member_blocks(parse_json_text(large).value()), made);

    // The inner map's two members take the class of the large tree's maps.
    const std::string small = R"({"x": {"y": 1, "z": 2}})";
    auto inner_block = [](const JsonValue& tree) {
        return &*tree.as_object().find("x")->as_object().begin();
    };
    const JsonMember* first = inner_block(parse_json_text(small).value());
    for (int round = 0; round < 3; ++round) EXPECT_EQ(inner_block(parse_json_text(small).value()), first);
}

// Long arrays take large blocks, which wait per thread for the next array of
// their class: grown one value at a time past the largest class kept, then
// dropped and read again, an array holds its own values.
TEST(JsonValue, LongArraysGrowAndComeBackWhole) {
    for (int round = 0; round < 2; ++round) {
        JsonArray array;
        for (uint64_t i = 0; i < 600000; ++i) array.push_back(JsonValue(i * 3));
        for (uint64_t i = 0; i < array.size(); i += 997) ASSERT_EQ(array[i].as_unsigned(), i * 3) << i;
        JsonArray copy = array;
        array.clear();
        array.shrink_to_fit();
        EXPECT_EQ(copy.back().as_unsigned(), 599999u * 3);
    }
    std::string text = "[";
    for (int i = 0; i < 5000; ++i) text += (i == 0 ? "" : ",") + std::to_string(i);
    text += "]";
    for (int round = 0; round < 3; ++round) {
        const JsonValue tree = parse_json_text(text).value();
        ASSERT_EQ(tree.as_array().size(), 5000u);
        for (uint64_t i = 0; i < 5000; ++i) ASSERT_EQ(tree.as_array()[i].as_unsigned(), i);
    }
}

// A container of thousands of entries heads a tree that dies fetching ahead:
// every kind it holds at every level (long strings, maps, arrays, empty ones)
// is given back, and the same text read again makes the same tree.
TEST(JsonValue, TreesHeadedByThousandsOfEntriesDieWhole) {
    std::string text = "{\"list\": [";
    for (int i = 0; i < 5000; ++i)
        text += fmt::format(
            "{}{{\"name\": \"a name longer than fifteen bytes {}\", \"v\": [{}, [], {{}}], "
            "\"m\": {{\"s\": \"short\"}}}}",
            i == 0 ? "" : ",", i, i);
    text += "]}";
    std::optional<JsonValue> first(parse_json_text(text).value());
    const JsonValue copy = *first;
    first.reset();
    for (int round = 0; round < 2; ++round) {
        const JsonValue again = parse_json_text(text).value();
        ASSERT_EQ(again, copy);
        EXPECT_EQ(again.as_object().find("list")->as_array()[4999].as_object().find("name")->as_string(),
                  "a name longer than fifteen bytes 4999");
    }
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

// Keys up to 15 bytes lie in the key, longer ones in a block: at and around
// that edge, with zero bytes inside, copied, moved and assigned over each
// other, a key keeps its bytes and a map its byte order.
TEST(JsonValue, KeysOfEveryLengthKeepTheirBytes) {
    using namespace std::string_literals;
    const std::vector<std::string> keys = {
        ""s,
        "a"s,
        "fourteen_bytes"s,
        "fifteen_bytes_!"s,
        "sixteen_bytes_!!"s,
        "a\0b"s,
        "fifteen_\0bytes!"s,
        "a key of forty bytes, well past the edge"s,
        "\0 a long key led by a zero byte"s,
        "\xc3\xa9t\xc3\xa9"s,
    };
    for (const std::string& text : keys) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const JsonKey key(text);
        EXPECT_EQ(key.view(), text);
        EXPECT_EQ(key.c_str()[text.size()], '\0');
        JsonKey copy = key;
        JsonKey moved = std::move(copy);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());
        for (const std::string& other : keys) {
            JsonKey assigned(other);
            assigned = key;
            EXPECT_EQ(assigned, text);
            JsonKey taken(other);
            taken = JsonKey(text);
            EXPECT_EQ(taken, text);
            EXPECT_EQ(key < JsonKey(other), text < other) << ::testing::PrintToString(other);
        }
    }

    std::string text = "{";
    for (size_t i = 0; i < keys.size(); ++i)
        text += fmt::format("{}{}: {}", i ? ", " : "", json_to_compact_text(JsonValue(keys[i])), i);
    text += "}";
    const JsonValue tree = parse_json_text(text).value();
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> read;
    for (const JsonMember& member : tree.as_object()) read.push_back(member.key);
    EXPECT_EQ(read, sorted);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(*tree.as_object().find(keys[i]), JsonValue(i));
    EXPECT_EQ(parse_json_text(json_to_pretty_text(tree)).value(), tree);
}

// An array edited as a std::vector<std::string> is, step by step: growing
// (by moving its block), inserting and erasing anywhere, resizing, appending
// one of its own values when full or a run of its own values anywhere, and
// assigning.
TEST(JsonValue, ArraysEditAsVectorsDo) {
    JsonArray array;
    std::vector<std::string> expected;
    uint32_t state = 12345;
    auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::string text = fmt::format("value {} long enough to leave the string buffer", step);
        const size_t at = expected.empty() ? 0 : next(static_cast<uint32_t>(expected.size()));
        switch (next(expected.size() < 8 ? 3 : 8)) {
            case 0:
                array.push_back(JsonValue(text));
                expected.push_back(text);
                break;
            case 1:
                array.insert(array.begin() + at, JsonValue(text));
                expected.insert(expected.begin() + at, text);
                break;
            case 2:
                if (expected.empty()) break;
                array.push_back(array[at]);  // the array grows while `array[at]` is read
                expected.push_back(expected[at]);
                break;
            case 3: {
                const size_t count = std::min<size_t>(next(4), expected.size() - at);
                array.erase(array.begin() + at, array.begin() + at + count);
                expected.erase(expected.begin() + at, expected.begin() + at + count);
                break;
            }
            case 4:
                array.erase(array.begin() + at);
                expected.erase(expected.begin() + at);
                break;
            case 5:
                array.resize(at);
                expected.resize(at);
                break;
            case 6: {
                const size_t count = std::min<size_t>(next(5), expected.size() - at);
                const size_t to = next(static_cast<uint32_t>(expected.size() + 1));
                array.insert(array.begin() + to, array.begin() + at, array.begin() + at + count);
                // The model's own range would be undefined: a copy of it.
                const std::vector<std::string> run(expected.begin() + at, expected.begin() + at + count);
                expected.insert(expected.begin() + to, run.begin(), run.end());
                break;
            }
            default: {
                JsonArray copy(array);
                array = JsonArray{};
                array = std::move(copy);
            }
        }
        ASSERT_EQ(array.size(), expected.size()) << "step " << step;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(array[i].as_string(), expected[i]) << "step " << step << ", index " << i;
    }
    array.resize(array.size() + 2);
    EXPECT_TRUE(array.back().is_null());
}

}  // namespace
}  // namespace zerel
