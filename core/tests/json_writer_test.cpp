// Writers: the float layouts (golden strings), escapes, the compact and
// pretty layouts, canonical text and the stable value hash.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/json/canonical_json.h"
#include "core/json/json_messages.h"
#include "core/json/json_text.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

// Record layout writes the shortest digits that give the same float back, plain while the decimal
// exponent is within -6 to 12 and with an exponent outside it. So 1e12f is still spelled out,
// 1e13f turns into 1e+13, and on the small side 0.000001f stays plain while 1e-7f does not. Whole
// numbers keep a ".0" and minus zero its sign; infinities and NaN become null, since JSON has no
// number for them.
TEST(JsonText, RecordFloatLayout) {
    struct Case {
        float value;
        std::string text;
    };
    const Case cases[] = {
        {1e-7f, "1e-7"},
        {1.5e13f, "1.5e+13"},
        {1e13f, "1e+13"},
        {1e12f, "1000000000000.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {250.0f, "250.0"},
        {0.5f, "0.5"},
        {12.25f, "12.25"},
        {-1.5f, "-1.5"},
        {0.000001f, "0.000001"},
        {1.2345e-5f, "0.000012345"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {kInf, "null"},
        {-kInf, "null"},
        {kNaN, "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_record_float(out, c.value);
        EXPECT_EQ(out, c.text) << "value " << c.value;
    }
}

// Value layout differs from record layout in its plain range, -5 to 15: 1e-6 already takes an
// exponent here, and 1e15 is still written out. The digits come from the double, so 0.1f cast to
// double shows 0.10000000149011612 where the record layout of the float shows 0.1.
TEST(JsonText, ValueFloatLayout) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {1e-6, "1e-6"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {0.00001, "0.00001"},
        {1.5e300, "1.5e+300"},
        {0.1, "0.1"},
        {2.0, "2.0"},
        {12.25, "12.25"},
        {-0.0, "-0.0"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_value_float(out, c.value);
        EXPECT_EQ(out, c.text) << "value " << c.value;
    }
    // A float written through the widening call must give the same text as the cast to double in
    // the table above, or one number would have two spellings.
    std::string widened;
    append_widened_float(widened, 0.1f);
    EXPECT_EQ(widened, "0.10000000149011612");
}

// Floats inside messages follow a third layout: whole numbers lose their ".0", tiny and huge ones
// are spelled out without an exponent, and NaN and the infinities are named instead of becoming
// null.
TEST(JsonText, MessageFloatsAndFoundFloats) {
    struct Case {
        float value;
        std::string text;
    };
    const Case cases[] = {
        {16.0f, "16"}, {0.02f, "0.02"}, {1e-7f, "0.0000001"}, {1.5e13f, "15000000000000"},
        {kNaN, "NaN"}, {kInf, "inf"},   {-kInf, "-inf"},      {-2.5f, "-2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(message_float_text(c.value), c.text) << "value " << c.value;

    // Text roads lay found floats out like record text, the value road like value text.
    EXPECT_EQ(describe_text_float(1e-7), "floating point `1e-7`");
    EXPECT_EQ(describe_text_float(1.5e13), "floating point `1.5e+13`");
    // The same number tells the two roads apart: 0.000001 stays plain here because -6 is inside
    // the text road's range, while the value road below starts its exponents at -6.
    EXPECT_EQ(describe_text_float(0.000001), "floating point `0.000001`");
    EXPECT_EQ(describe_value_float(1e-6), "floating point `1e-6`");
    EXPECT_EQ(describe_value_float(1e16), "floating point `1e+16`");
    EXPECT_EQ(describe_value_float(3.0), "floating point `3.0`");
}

TEST(JsonText, StringsTakeMinimalEscapes) {
    std::string out;
    append_json_string(out, "q\"b\\\b\f\n\r\t\x01\x1f/\x7f\xc3\xa9");
    EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/\x7f\xc3\xa9\"");
    out.clear();
    // The length is passed because a view built from the bare literal would end at the zero byte
    // and test an empty string.
    append_json_string(out, std::string_view("\0", 1));
    EXPECT_EQ(out, "\"\\u0000\"");
}

// Text that is not UTF-8 (from a peer, a file name) is written so that the bytes reader takes it
// back: each ill-formed part becomes U+FFFD, well-formed text (non-characters included) stays.
TEST(JsonText, StringsAreAlwaysUtf8) {
    constexpr std::string_view kFffd = "\xef\xbf\xbd";
    struct Case {
        std::string_view text;
        std::string written;
    };
    // The number of U+FFFD follows the ill-formed parts, not the characters meant. In the
    // surrogate case 0xa0 may not follow 0xed, so the three bytes are three parts; e2 82 is a
    // valid start that merely ends early, so it is one part. f4 90 would lie above U+10FFFF and
    // gives four.
    const Case cases[] = {
        {"\xff\xfeping", std::string(kFffd) + std::string(kFffd) + "ping"},
        {"a\xc0\xaf", "a" + std::string(kFffd) + std::string(kFffd)},  // overlong '/'
        {"\xed\xa0\x80z", std::string(kFffd) + std::string(kFffd) + std::string(kFffd) + "z"},  // surrogate
        {"\xe2\x82", std::string(kFffd)},                                                       // cut short
        {"\xf4\x90\x80\x80",
         std::string(kFffd) + std::string(kFffd) + std::string(kFffd) + std::string(kFffd)},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbe", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbe"},
    };
    for (const Case& c : cases) {
        // Short strings take the scratch road, long ones the appending road: both are checked.
        for (const std::string& text : {std::string(c.text), std::string(100, 'x') + std::string(c.text)}) {
            // A text longer than the case's own is the one with the 100 x's in front; that prefix
            // is plain ASCII and must come out unchanged.
            const std::string expected =
                (text.size() > c.text.size() ? std::string(100, 'x') : std::string()) + c.written;
            // The bad bytes serve as key and as value, since both have to be mended. The tree
            // writer is checked here, and the event calls below must mend the same way.
            JsonMap map;
            map.insert_or_assign(text, JsonValue(text));
            const std::string written = json_to_compact_text(JsonValue(std::move(map)));
            EXPECT_EQ(written, "{\"" + expected + "\":\"" + expected + "\"}") << c.text;
            std::string record;
            JsonWriter writer(record, JsonLayout::kPretty);
            writer.begin_object();
            writer.key(text);
            writer.string_value(text);
            writer.end_object();
            // Reading back proves that the output is accepted as UTF-8, and the lookup uses the
            // mended key because the original bytes no longer exist in the text.
            for (const std::string& out : {written, record}) {
                Result<JsonValue> read = parse_json_bytes(out);
                ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().one_line();
                EXPECT_EQ(read->as_object().find(expected)->as_string(), expected) << c.text;
            }
        }
    }
}

// The wording depends on the count: one name stands alone, two are joined by "or", and three are
// listed after "one of". The unknown field message builds its ending in the same form.
TEST(JsonMessages, NameLists) {
    EXPECT_EQ(name_list({"id"}), "`id`");
    EXPECT_EQ(name_list({"id", "path"}), "`id` or `path`");
    EXPECT_EQ(name_list({"aces", "neutral", "agx"}), "one of `aces`, `neutral`, `agx`");
    const std::string_view keys[] = {"id", "path"};
    EXPECT_EQ(unknown_field_message("x", keys), "unknown field `x`, expected `id` or `path`");
    EXPECT_EQ(invalid_length_message(2, struct_with_elements("Transform", 3)),
              "invalid length 2, expected struct Transform with 3 elements");
}

// Keys go in from d to a, so output in the order a to d shows that the map sorts them. The tree
// holds an empty map, an empty array and a nested null, which the layout tests and the canonical
// text test both rely on.
JsonValue sample() {
    JsonMap inner;
    inner.insert_or_assign("x", JsonValue());
    JsonMap map;
    map.insert_or_assign("d", JsonValue(std::move(inner)));
    map.insert_or_assign("c", JsonValue(JsonArray{}));
    map.insert_or_assign("b", JsonValue(JsonArray{JsonValue(1), JsonValue(2.5)}));
    map.insert_or_assign("a", JsonValue(JsonMap{}));
    return JsonValue(std::move(map));
}

// Pretty text indents by two spaces a level and ends without a newline. Empty containers stay on
// one line in both layouts.
TEST(JsonWriter, PrettyAndCompactLayouts) {
    EXPECT_EQ(json_to_pretty_text(sample()),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2.5\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": {\n"
              "    \"x\": null\n"
              "  }\n"
              "}");
    EXPECT_EQ(json_to_compact_text(sample()), R"({"a":{},"b":[1,2.5],"c":[],"d":{"x":null}})");
}

TEST(JsonWriter, RecordsAtADepthAndInRecordOrder) {
    // A Transform written in record order with f32 text.
    std::string out;
    JsonWriter w(out, JsonLayout::kCompact);
    w.begin_object();
    // Whole numbers in this table must still come out as floats, so 90 is written as 90.0 and -2
    // as -2.0.
    const float fields[3][3] = {{0, 1.5f, -2}, {0, 90, 0}, {1, 1, 1}};
    const char* keys[3] = {"position", "rotation", "scale"};
    for (int i = 0; i < 3; ++i) {
        w.key(keys[i]);
        w.begin_array();
        for (float f : fields[i]) w.record_float(f);
        w.end_array();
    }
    w.end_object();
    EXPECT_EQ(out, R"({"position":[0.0,1.5,-2.0],"rotation":[0.0,90.0,0.0],"scale":[1.0,1.0,1.0]})");

    // Nested at the depth of its key's line: the closing brace lines up with it.
    out = "  \"t\": ";
    // The writer appends to what the string already holds, so its opening brace follows the key
    // directly. Starting at depth 1 puts the inner key at four spaces, the elements at six and the
    // last brace at two.
    JsonWriter nested(out, JsonLayout::kPretty, 1);
    nested.begin_object();
    nested.key("p");
    nested.begin_array();
    // A NaN still takes its place as an element: it is written as null and the comma before -3
    // follows it.
    nested.record_float(kNaN);
    nested.signed_value(-3);
    nested.end_array();
    nested.end_object();
    EXPECT_EQ(out, "  \"t\": {\n    \"p\": [\n      null,\n      -3\n    ]\n  }");
}

TEST(JsonWriter, TreesInsideARecordAndBeyondTheBuffer) {
    // A tree as an array element and as a member's value takes the writer's depth.
    std::string out;
    JsonWriter w(out, JsonLayout::kPretty);
    w.begin_object();
    w.key("list");
    w.begin_array();
    // A whole tree counts as one element, so the writer must put a comma after it, and its own
    // lines are indented from the depth of the open array.
    w.json_value(JsonValue(JsonArray{JsonValue(1)}));
    w.json_value(JsonValue(nullptr));
    w.end_array();
    w.key("tree");
    w.json_value(JsonValue(JsonMap::from_members({{"k", JsonValue("v")}})));
    w.end_object();
    EXPECT_EQ(out,
              "{\n  \"list\": [\n    [\n      1\n    ],\n    null\n  ],\n"
              "  \"tree\": {\n    \"k\": \"v\"\n  }\n}");

    // Long strings, many values and deep nesting cross the writer's buffer.
    JsonArray many;
    // The quote in each string forces an escape, so the many short values can't be copied through
    // unchanged.
    for (int i = 0; i < 5000; ++i) many.push_back(JsonValue("item\"" + std::to_string(i)));
    many.push_back(JsonValue(std::string(40000, 'x')));
    many.push_back(JsonValue(std::string(3000, '\x01')));
    JsonValue deep(std::move(many));
    // Each round puts the tree between two scalars, so commas are needed on both sides of a nested
    // container. With the first array this makes 101 levels, fewer than the 127 that
    // DeepMixedTreesReadBackWhole reads back.
    for (int i = 0; i < 100; ++i)
        deep = JsonValue(JsonArray{JsonValue(-i), std::move(deep), JsonValue(0.25)});
    const std::string pretty = json_to_pretty_text(deep);
    const std::string compact = json_to_compact_text(deep);
    EXPECT_EQ(parse_json_text(pretty).value(), deep);
    EXPECT_EQ(parse_json_text(compact).value(), deep);
    // Dropping spaces and line breaks from the pretty text gives the compact text only because no
    // string in this tree contains a space and control bytes are escaped. A value with a space in
    // it would break the comparison.
    std::string squeezed;
    for (char c : pretty)
        if (c != ' ' && c != '\n') squeezed.push_back(c);
    EXPECT_EQ(squeezed, compact);
    // The items sit inside 101 arrays at two spaces each, hence the 202.
    EXPECT_NE(pretty.find("\n" + std::string(202, ' ') + "\"item"), std::string::npos);
}

// Walks a tree through the writer's calls, one event at a time.
void write_events(JsonWriter& w, const JsonValue& value) {
    // Recursion follows the tree, and each container is closed only after its children are
    // written. Whole numbers take two calls because the tree keeps zero and above apart from the
    // negatives.
    switch (value.kind()) {
        case JsonValue::Kind::kNull:
            return w.null_value();
        case JsonValue::Kind::kBool:
            return w.bool_value(value.as_bool());
        case JsonValue::Kind::kUnsigned:
            return w.unsigned_value(value.as_unsigned());
        case JsonValue::Kind::kNegative:
            return w.signed_value(value.as_negative());
        case JsonValue::Kind::kFloat:
            // Floats must take the value layout here, as the tree writer does; the record layout
            // would spell 1e-6 as 0.000001 and the texts would part.
            return w.value_float(value.as_float());
        case JsonValue::Kind::kString:
            return w.string_value(value.as_string());
        case JsonValue::Kind::kArray:
            w.begin_array();
            for (const JsonValue& element : value.as_array()) write_events(w, element);
            return w.end_array();
        case JsonValue::Kind::kObject:
            w.begin_object();
            for (const JsonMember& member : value.as_object()) {
                w.key(member.key);
                write_events(w, member.value);
            }
            return w.end_object();
    }
}

TEST(JsonWriter, EventsWriteWhatTheTreeWriterWrites) {
    // Short and long keys and strings, escapes, every scalar, and nesting deep enough that the
    // indent outgrows the writer's one-append scratch.
    JsonValue deep(JsonArray{JsonValue(1.5), JsonValue(-0.0), JsonValue(16777216.0)});
    // After 120 rounds the innermost array's elements are 121 levels deep, an indent of 242
    // spaces.
    for (int i = 0; i < 120; ++i) {
        // Every third key is a run of k's, from the empty key at round 0 to 117 characters; the
        // others carry a quote and a newline that must be escaped.
        const std::string key = i % 3 == 0 ? std::string(i, 'k') : "key\"\n" + std::to_string(i);
        // Members are given out of order on purpose of no kind the output shows: both writers walk
        // the finished map, so they meet the same sorted keys. At round 0 the negated number is
        // plain 0 and takes the unsigned kind.
        deep =
            JsonValue(JsonMap::from_members({{key, std::move(deep)},
                                             {"a", JsonValue(JsonArray{JsonValue(-i), JsonValue(uint64_t(i)),
                                                                       JsonValue(true), JsonValue(nullptr)})},
                                             {"s", JsonValue(std::string(i, i % 2 ? 'x' : '\x01'))},
                                             {"f", JsonValue(0.1 * i)}}));
    }
    for (const JsonLayout layout : {JsonLayout::kPretty, JsonLayout::kCompact}) {
        std::string events;
        JsonWriter w(events, layout);
        write_events(w, deep);
        EXPECT_EQ(events,
                  layout == JsonLayout::kPretty ? json_to_pretty_text(deep) : json_to_compact_text(deep));
    }
}

// The float layouts written from to_chars' scientific digits, one step at a time: the oracle
// for the writers' shortcuts.
template <typename Float>
std::string laid_out(Float value, int min_p, int max_p) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    // to_chars gives the shortest digits for the argument's own type, so a float and its widened
    // double may differ in digits. It adds no terminating zero, which is why the string is built
    // from the start and end pointers.
    const std::string scientific(
        buffer, std::to_chars(buffer, buffer + 64, value, std::chars_format::scientific).ptr);
    const size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (scientific[i] != '.') digits.push_back(scientific[i]);
    // The exponent is read as a number to drop its plus sign and padding: "e+06" gives 6.
    const int p = std::stoi(scientific.substr(e + 1));
    std::string text = negative ? "-" : "";
    // Outside the plain range, one digit goes before the point and the point is left out if no
    // digits follow: 1.5e13 gives 1.5e+13, and 1e13 gives 1e+13.
    if (p < min_p || p > max_p) {
        text += digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        return text + (p < 0 ? "e-" : "e+") + std::to_string(std::abs(p));
    }
    // With p = -5 and the digit 1, four zeros follow the point: 0.00001.
    if (p < 0) return text + "0." + std::string(size_t(-p - 1), '0') + digits;
    // The digits end at or before the units place, so zeros fill the gap: 250 has digits 25 and p
    // = 2, needs three places and gets one zero, then ".0".
    if (digits.size() <= size_t(p) + 1)
        return text + digits + std::string(size_t(p) + 1 - digits.size(), '0') + ".0";
    // The point falls inside the digits: 12.25 has digits 1225 and p = 1, so two go before it.
    return text + digits.substr(0, size_t(p) + 1) + "." + digits.substr(size_t(p) + 1);
}

TEST(JsonText, FloatLayoutsMatchTheirDigits) {
    // The fixed values sit at the edges: both zeros, the powers of ten where the layout changes,
    // and whole numbers around 2^24, above which a float can't hold every integer.
    std::vector<float> floats = {0.0f,         -0.0f,       1.0f,       -1.0f,      16777215.0f, 16777216.0f,
                                 -16777215.0f, 16777217.0f, 1e-6f,      1e12f,      1e13f,       0.1f,
                                 7.3f,         1234567.0f,  8388607.5f, -8388608.0f};
    // A fixed seed yields the same floats on every run, so a failure can be repeated. The unsigned
    // product wraps, which is well defined.
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = uint32_t(seed >> 32);
        // Any bit pattern can turn up, including NaN, infinities and subnormal numbers; laid_out
        // answers null for the ones that are not finite.
        floats.push_back(std::bit_cast<float>(bits));
        floats.push_back(float(int32_t(bits) >> (bits & 31)));  // whole numbers of every size
        // Eighths from -1250.0 to 1249.875 cover short fractions, which random bit patterns rarely
        // hit.
        floats.push_back(float(int32_t(bits % 20000) - 10000) / 8.0f);
    }
    for (const float f : floats) {
        std::string record;
        append_record_float(record, f);
        // The limits passed are the record layout's, -6 and 12; the value check below passes -5
        // and 15. The bit pattern is printed on failure because it identifies the float exactly,
        // NaN included.
        ASSERT_EQ(record, laid_out(f, -6, 12)) << std::bit_cast<uint32_t>(f);
        std::string value;
        append_value_float(value, double(f));
        ASSERT_EQ(value, laid_out(double(f), -5, 15)) << std::bit_cast<uint32_t>(f);
        std::string found;
        // Found floats are doubles laid out within the record limits. Multiplying by three gives
        // many doubles that no float can hold, so a road that narrowed them would show wrong
        // digits.
        append_found_text_float(found, double(f) * 3.0);
        ASSERT_EQ(found, laid_out(double(f) * 3.0, -6, 12)) << std::bit_cast<uint32_t>(f);
    }
}

// The same members inserted in opposite orders must give one text and one hash. Order is by bytes:
// "Zed" comes first because capitals precede small letters, and "decal" precedes "decal_layers" as
// its prefix.
TEST(CanonicalJson, TextAndHash) {
    JsonMap forward, backward;
    for (const char* key : {"draw_base", "decal_layers", "decal", "Zed", "dynamic"}) {
        forward.insert_or_assign(key, JsonValue(true));
    }
    for (const char* key : {"dynamic", "Zed", "decal", "decal_layers", "draw_base"}) {
        backward.insert_or_assign(key, JsonValue(true));
    }
    std::string a, b;
    write_canonical_json(JsonValue(forward), a);
    write_canonical_json(JsonValue(backward), b);
    EXPECT_EQ(a, R"({"Zed":true,"decal":true,"decal_layers":true,"draw_base":true,"dynamic":true})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(stable_value_hash(JsonValue(forward)), stable_value_hash(JsonValue(backward)));

    struct Case {
        JsonValue value;
        std::string text;
    };
    // Canonical floats use the value layout, so 0.000001 becomes 1e-6, and a float that isn't
    // finite is written as null.
    const Case cases[] = {
        {JsonValue(2.0), "2.0"},
        {JsonValue(2), "2"},
        {JsonValue(-2), "-2"},
        {JsonValue(0.000001), "1e-6"},
        {JsonValue(1e16), "1e+16"},
        {JsonValue(0.5), "0.5"},
        {JsonValue(JsonMap{}), "{}"},
        {JsonValue(JsonArray{}), "[]"},
        {JsonValue("line\nfeed"), "\"line\\nfeed\""},
        {JsonValue("\xc3\xa9"), "\"\xc3\xa9\""},
        {JsonValue(std::numeric_limits<double>::infinity()), "null"},
        {sample(), R"({"a":{},"b":[1,2.5],"c":[],"d":{"x":null}})"},
    };
    for (const Case& c : cases) {
        std::string text;
        write_canonical_json(c.value, text);
        EXPECT_EQ(text, c.text);
        // The hash is FNV-1a over the canonical text itself, so any change to that text, even a
        // layout limit, changes the hashes of the values it touches.
        EXPECT_EQ(stable_value_hash(c.value), fnv1a64(c.text)) << c.text;
        EXPECT_NE(stable_value_hash(c.value), fnv1a64(c.text + " ")) << c.text;
    }
    // The kinds stay apart in the hash because their texts do: "2.0" against "2".
    EXPECT_NE(stable_value_hash(JsonValue(2.0)), stable_value_hash(JsonValue(2)));
}

}  // namespace
}  // namespace zerel
