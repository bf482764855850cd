// The streaming reader: syntax errors with their exact texts and positions,
// number kinds, typed reads and their messages, depth, skipping, UTF-8.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json/json_messages.h"
#include "core/json/json_reader.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace zerel {
namespace {

std::string parse_error(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    return value.ok() ? "(accepted)" : value.error().message();
}

TEST(JsonReader, SyntaxErrorsCarryTextAndPosition) {
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"\n\n  x", "expected value at line 3 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nul,", "expected ident at line 1 column 4"},
        {"trux", "expected ident at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\u12\"", "unexpected end of hex escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
        {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ea", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1e99999999999", "number out of range at line 1 column 12"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"{\"a\":\n  [1,\n   2,]}", "trailing comma at line 3 column 6"},
        {"NaN", "expected value at line 1 column 1"},
        {"Infinity", "expected value at line 1 column 1"},
        {"// c\n1", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        // Long enough for the sixteen-byte scans of strings and whitespace.
        {"{\"a_long_key_name\":1,\"another_key\" 2}", "expected `:` at line 1 column 36"},
        {"{\"key\\u0041\": 1, \"k\x01ey\": 2}                ",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
        {"{\"key\": 1,                    }", "trailing comma at line 1 column 31"},
        {"[1,                                ]", "trailing comma at line 1 column 36"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.input), c.error) << "input: " << c.input;
        // Whitespace after the document changes no earlier error, whichever scan reaches it.
        if (c.error.find("EOF") == std::string::npos &&
            c.error.find("trailing characters") == std::string::npos) {
            EXPECT_EQ(parse_error(c.input + std::string(40, ' ')), c.error) << "padded input: " << c.input;
        }
    }
}

TEST(JsonReader, NumbersKeepTheirKind) {
    using Kind = JsonValue::Kind;
    struct Case {
        std::string input;
        Kind kind;
        double value;  // compared by kind below
    };
    const Case cases[] = {
        {"1", Kind::kUnsigned, 1},
        {"0", Kind::kUnsigned, 0},
        {"-1", Kind::kNegative, -1},
        {"1.0", Kind::kFloat, 1.0},
        {"1e3", Kind::kFloat, 1000.0},
        {"1E+3", Kind::kFloat, 1000.0},
        {"-0", Kind::kFloat, -0.0},
        {"-0.0", Kind::kFloat, -0.0},
        {"18446744073709551615", Kind::kUnsigned, 18446744073709551615.0},
        {"18446744073709551616", Kind::kFloat, 18446744073709551616.0},
        {"-9223372036854775808", Kind::kNegative, -9223372036854775808.0},
        {"-9223372036854775809", Kind::kFloat, -9223372036854775809.0},
        {"1e-400", Kind::kFloat, 0.0},
        {"0.1", Kind::kFloat, 0.1},
        {"123456789012345678901234567890", Kind::kFloat, 1.2345678901234568e29},
    };
    for (const Case& c : cases) {
        Result<JsonValue> v = parse_json_text(c.input);
        ASSERT_TRUE(v.ok()) << c.input << ": " << v.error().message();
        ASSERT_EQ(v->kind(), c.kind) << c.input;
        if (c.kind == Kind::kUnsigned) {
            EXPECT_EQ(static_cast<double>(v->as_unsigned()), c.value) << c.input;
        } else if (c.kind == Kind::kNegative) {
            EXPECT_EQ(static_cast<double>(v->as_negative()), c.value) << c.input;
        } else {
            EXPECT_EQ(v->as_float(), c.value) << c.input;
            EXPECT_EQ(std::signbit(v->as_float()), std::signbit(c.value)) << c.input;
        }
    }
    EXPECT_EQ(parse_json_text("18446744073709551615")->as_unsigned(), 18446744073709551615ull);
    EXPECT_EQ(parse_json_text("-9223372036854775808")->as_negative(), std::numeric_limits<int64_t>::min());
}

TEST(JsonReader, FloatsTakeTwoRoundings) {
    // Digits 765579179485489 as one f64, divided by the f64 nearest 1e27: one
    // unit in the last place away from the f64 nearest the text.
    Result<JsonValue> v = parse_json_text("7.65579179485489e-13");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->as_float(), 7.655791794854889e-13);
    EXPECT_NE(v->as_float(), 7.65579179485489e-13);
    EXPECT_EQ(parse_json_text("1.5e+30")->as_float(), 15.0 * 1e29);
}

// Reads one value with `read` and gives the error text or "ok".
template <typename Read>
std::string read_error(std::string_view text, Read read) {
    JsonReader reader = JsonReader::text(text);
    auto result = read(reader);
    return result.ok() ? "ok" : result.error().message();
}

// Read to the nearest f64, every float the writer made of an f64 is that f64 again, and written again
// digit for digit, where the two-step rule is one unit in the last place off for some (0.91f widened).
// Out of range the nearest read refuses what overflows and takes what underflows as zero; integers
// keep their kinds.
TEST(JsonReader, NearestFloatsReadBackWhatTheWriterWrote) {
    const double widened = static_cast<double>(0.91f);
    EXPECT_EQ(json_to_compact_text(JsonValue(widened)), "0.9100000262260437");
    EXPECT_NE(parse_json_text("0.9100000262260437")->as_float(), widened);
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const double value = i % 2
                                 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(random())))
                                 : std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        const std::string text = json_to_compact_text(JsonValue(JsonArray{JsonValue(value), JsonValue(5)}));
        Result<JsonValue> read = parse_json_bytes_nearest(text);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(std::bit_cast<uint64_t>(read->as_array()[0].as_float()), std::bit_cast<uint64_t>(value))
            << text;
        EXPECT_EQ(json_to_compact_text(*read), text);
    }
    EXPECT_EQ(read_error("1e400",
                         [](JsonReader& r) {
                             r.read_nearest_floats();
                             return r.read_f64("f64");
                         }),
              "number out of range at line 1 column 5");
    EXPECT_EQ(parse_json_bytes_nearest("-1e-400")->as_float(), 0.0);
    EXPECT_TRUE(std::signbit(parse_json_bytes_nearest("-1e-400")->as_float()));
    EXPECT_EQ(parse_json_bytes_nearest("[7, -7]").value(), JsonValue(JsonArray{JsonValue(7), JsonValue(-7)}));
}

TEST(JsonReader, TypedReadsNameWhatWasFound) {
    auto u32 = [](JsonReader& r) { return r.read_unsigned(4294967295u, "u32"); };
    auto i32 = [](JsonReader& r) { return r.read_integer(-2147483648LL, 2147483647LL, "i32"); };
    auto f32 = [](JsonReader& r) { return r.read_f32(); };
    auto flag = [](JsonReader& r) { return r.read_bool(); };
    auto text = [](JsonReader& r) { return r.read_string(); };
    struct Case {
        std::string input;
        std::function<std::string(std::string_view)> read;
        std::string error;
    };
    auto with = [](auto read) { return [read](std::string_view t) { return read_error(t, read); }; };
    const Case cases[] = {
        {"7", with(u32), "ok"},
        {"4294967295", with(u32), "ok"},
        {"-1", with(u32), "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"4294967296", with(u32), "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"3.0", with(u32), "invalid type: floating point `3.0`, expected u32 at line 1 column 3"},
        {"1e3", with(u32), "invalid type: floating point `1000.0`, expected u32 at line 1 column 3"},
        {"1e-7", with(u32), "invalid type: floating point `1e-7`, expected u32 at line 1 column 4"},
        {"0.000001", with(u32), "invalid type: floating point `0.000001`, expected u32 at line 1 column 8"},
        {"1.5e13", with(u32), "invalid type: floating point `1.5e+13`, expected u32 at line 1 column 6"},
        {"-0", with(u32), "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
        {" \"x\\n\"", with(u32), "invalid type: string \"x\\n\", expected u32 at line 1 column 6"},
        {"null", with(u32), "invalid type: null, expected u32 at line 1 column 4"},
        {"true", with(u32), "invalid type: boolean `true`, expected u32 at line 1 column 4"},
        {"  [1]", with(u32), "invalid type: sequence, expected u32 at line 1 column 2"},
        {"{}", with(u32), "invalid type: map, expected u32 at line 1 column 0"},
        {"nul", with(u32), "EOF while parsing a value at line 1 column 3"},
        {"", with(u32), "EOF while parsing a value at line 1 column 0"},
        {"]", with(u32), "expected value at line 1 column 1"},
        {"-2147483648", with(i32), "ok"},
        {"-2147483649", with(i32), "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {"2147483648", with(i32), "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"1", with(flag), "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {"null", with(flag), "invalid type: null, expected a boolean at line 1 column 4"},
        {"false", with(flag), "ok"},
        {"null", with(text), "invalid type: null, expected a string at line 1 column 4"},
        {"\"a", with(text), "EOF while parsing a string at line 1 column 2"},
        {"\"x\"", with(f32), "invalid type: string \"x\", expected f32 at line 1 column 3"},
        {"null", with(f32), "invalid type: null, expected f32 at line 1 column 4"},
        {"3", with(f32), "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.error) << "input: " << c.input;
}

TEST(JsonReader, F32IsNearestToTheText) {
    struct Case {
        std::string input;
        float value;
    };
    const Case cases[] = {
        {"3", 3.0f},
        {"-2", -2.0f},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},
        {"1e39", std::numeric_limits<float>::infinity()},
        {"-1e39", -std::numeric_limits<float>::infinity()},
        {"3.4028235e38", 3.4028235e38f},
        {"1e-50", 0.0f},
        {"-1e-50", -0.0f},
        {"1e-40", 1e-40f},
        {"18446744073709551616", 18446744073709551616.0f},
        // Just above the midpoint of 1 and the next f32; through an f64 this
        // would land on the midpoint and round to 1.
        {"1.00000005960464477539062501", 1.00000011920928955078125f},
        // Whole numbers, and texts whose nearest f64 is whole, on both sides of 2^24.
        {"0", 0.0f},
        {"-0", -0.0f},
        {"0.0", 0.0f},
        {"-0.0", -0.0f},
        {"1.0", 1.0f},
        {"-7.0", -7.0f},
        {"16777215.0", 16777215.0f},
        {"16777217.0", 16777216.0f},
        {"-16777219.0", -16777220.0f},
        {"1.00000000000000000001", 1.0f},
        {"2.99999999999999999999", 3.0f},
        {"8388607.5", 8388607.5f},
        {"1e-400", 0.0f},
        {"-1e-400", -0.0f},
    };
    for (const Case& c : cases) {
        JsonReader reader = JsonReader::text(c.input);
        Result<float> v = reader.read_f32();
        ASSERT_TRUE(v.ok()) << c.input;
        EXPECT_EQ(*v, c.value) << c.input;
        EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.input;
    }
}

// The f32 read takes short texts without going back to the digits; every text, short or
// long, must still land on the float a correctly rounding parse gives.
TEST(JsonReader, F32AgreesWithACorrectlyRoundingParse) {
    std::mt19937_64 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        // Shortest texts of random floats, as the writers lay them out.
        const float f = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (!std::isfinite(f)) continue;
        char buffer[64];
        texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, f).ptr);
        // Decimal texts with up to ten digits and a power of ten around the quick range.
        const uint64_t digits = random() % 10000000000ull;
        const int exponent = static_cast<int>(random() % 31) - 15;
        texts.push_back((random() % 2 ? "-" : "") + std::to_string(digits) + "e" + std::to_string(exponent));
        const int fraction = static_cast<int>(random() % 9) + 1;
        std::string fixed = std::to_string(digits % 100000000ull);
        if (static_cast<int>(fixed.size()) <= fraction) fixed.insert(0, fraction - fixed.size() + 1, '0');
        fixed.insert(fixed.size() - static_cast<size_t>(fraction), ".");
        texts.push_back(fixed);
    }
    for (const std::string& text : texts) {
        float expected = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        JsonReader reader = JsonReader::text(text);
        Result<float> v = reader.read_f32();
        ASSERT_TRUE(v.ok()) << text;
        ASSERT_EQ(std::bit_cast<uint32_t>(*v), std::bit_cast<uint32_t>(expected)) << text;
    }
}

TEST(JsonReader, NestingStopsAtTheHundredTwentyEighthLevel) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_json_text(ok).ok());
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, SkippingTakesNoDepthAndChecksSyntax) {
    struct Case {
        std::string input;
        std::string error;
    };
    const std::string very_deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {very_deep, "ok"},
        {"{\"a\": [1, {\"b\": null}], \"c\": \"\\u00e9\"}", "ok"},
        {"[1, 2,]", "trailing comma at line 1 column 7"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[[[", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\": {", "EOF while parsing an object at line 1 column 7"},
        {"[nul]", "expected ident at line 1 column 5"},
        {"[\"\\q\"]", "invalid escape at line 1 column 4"},
        {"[01]", "invalid number at line 1 column 3"},
    };
    for (const Case& c : cases) {
        JsonReader reader = JsonReader::text(c.input);
        Status s = reader.skip_value();
        if (s.ok()) s = reader.finish();
        EXPECT_EQ(s.ok() ? "ok" : s.error().message(), c.error) << "input: " << c.input.substr(0, 40);
    }
}

TEST(JsonReader, BytesMustBeUtf8) {
    struct Case {
        std::string input;
        std::string error;  // on the bytes road; the text road accepts all of them
    };
    const Case cases[] = {
        {"\"\xc3\xa9\"", "ok"},
        {"\"\xf0\x9f\x98\x80\"", "ok"},
        {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc3(\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
        {"{\"k\xff\": 1}", "invalid unicode code point at line 1 column 4"},
        {"{\"caf\xc3\xa9\": \"cr\xc3\xa8me\"}                 ", "ok"},
        {"{\"cafe\": \"cr\xc3(me\"}                 ", "invalid unicode code point at line 1 column 14"},
    };
    for (const Case& c : cases) {
        Result<JsonValue> bytes = parse_json_bytes(c.input);
        EXPECT_EQ(bytes.ok() ? "ok" : bytes.error().message(), c.error) << "input: " << c.input;
        if (c.error.find("EOF") == std::string::npos) {
            Result<JsonValue> padded = parse_json_bytes(c.input + std::string(40, ' '));
            EXPECT_EQ(padded.ok() ? "ok" : padded.error().message(), c.error) << "padded input: " << c.input;
        }
        if (c.error.find("EOF") == std::string::npos) {
            EXPECT_TRUE(parse_json_text(c.input).ok()) << c.input;
        }
    }
    // A skipped value is scanned for its syntax only: record readers skip the
    // values of keys they do not list without looking at their bytes.
    JsonReader reader = JsonReader::bytes("[\"\xff\", {\"\xc3(\": 1}]");
    EXPECT_TRUE(reader.skip_value().ok());
    EXPECT_TRUE(reader.finish().ok());
}

TEST(JsonReader, EscapesResolve) {
    Result<JsonValue> v = parse_json_text(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

// A record reader written on the reader's calls, as the record engine walks
// them: `GeneratedTag` with node (u32), key (text), base (u64), all required.
Status read_tag(JsonReader& r, uint32_t& node, std::string& key, uint64_t& base) {
    static constexpr std::string_view kKeys[] = {"node", "key", "base"};
    bool seen[3] = {};
    auto read_field = [&](int index) -> Status {
        seen[index] = true;
        if (index == 0) node = static_cast<uint32_t>(ZEREL_TRY(r.read_unsigned(4294967295u, "u32")));
        if (index == 1) key = std::string(ZEREL_TRY(r.read_string()));
        if (index == 2) base = ZEREL_TRY(r.read_unsigned(UINT64_MAX, "u64"));
        return {};
    };
    if (r.peek() == JsonPeek::kArray) {
        ZEREL_TRY(r.begin_array("struct GeneratedTag"));
        for (int i = 0; i < 3; ++i) {
            if (!ZEREL_TRY(r.next_element())) {
                ZEREL_TRY(r.end_array());
                return r.error_here(invalid_length_message(i, "struct GeneratedTag with 3 elements"));
            }
            ZEREL_TRY(read_field(i));
        }
        return r.end_array();
    }
    ZEREL_TRY(r.begin_object("struct GeneratedTag"));
    std::string_view k;
    while (ZEREL_TRY(r.next_key(k))) {
        int index = -1;
        for (int i = 0; i < 3; ++i)
            if (k == kKeys[i]) index = i;
        if (index >= 0 && seen[index]) return r.error_here(duplicate_field_message(k));
        ZEREL_TRY(r.read_colon());
        if (index < 0) {
            ZEREL_TRY(r.skip_value());
        } else {
            ZEREL_TRY(read_field(index));
        }
    }
    ZEREL_TRY(r.end_object());
    for (int i = 0; i < 3; ++i)
        if (!seen[i]) return r.error_here(missing_field_message(kKeys[i]));
    return {};
}

TEST(JsonReader, CarriesARecordReader) {
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {R"({"node": 4, "key": "k", "base": 7})", "ok"},
        {R"([4, "k", 7])", "ok"},
        {R"({"base": 7, "key": "k", "node": 4, "name": [1, {"a": null}]})", "ok"},
        {R"({"key": "k", "base": 1})", "missing field `node` at line 1 column 23"},
        {R"({})", "missing field `node` at line 1 column 2"},
        {R"({"node": 1, "node": 2, "key": "k", "base": 0})", "duplicate field `node` at line 1 column 18"},
        {R"([4, "k"])", "invalid length 2, expected struct GeneratedTag with 3 elements at line 1 column 8"},
        {R"([])", "invalid length 0, expected struct GeneratedTag with 3 elements at line 1 column 2"},
        {R"([4, "k", 7, 8])", "trailing characters at line 1 column 13"},
        {R"([4, "k", 7, ])", "trailing comma at line 1 column 13"},
        {R"([4, "k", 7)", "EOF while parsing a list at line 1 column 10"},
        {R"({"node": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"node": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 12"},
        {R"({"base": 18446744073709551615, "node": 1, "key": ""})", "ok"},
        {R"("x")", "invalid type: string \"x\", expected struct GeneratedTag at line 1 column 3"},
        {"{\"node\": 1,\n \"key\": \"k\",\n \"base\": x}", "expected value at line 3 column 10"},
    };
    for (const Case& c : cases) {
        JsonReader reader = JsonReader::text(c.input);
        uint32_t node = 0;
        std::string key;
        uint64_t base = 0;
        Status s = read_tag(reader, node, key, base);
        EXPECT_EQ(s.ok() ? "ok" : s.error().message(), c.error) << "input: " << c.input;
    }
}

}  // namespace
}  // namespace zerel
