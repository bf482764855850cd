// Parameter declarations: value checks and their messages, JSON and schema
// forms (checked by Python's jsonschema), resolution, the input check,
// typed getters and item seeds (checked against Python's own FNV-1a).
#include <gtest/gtest.h>

#include <limits>

#include "core/json/json_writer.h"
#include "core/process/process.h"
#include "procgen/params/param_resolution.h"
#include "procgen/tests/test_ops.h"

namespace zerel {
namespace {

using testing::message_of;

// Runs parameter specs through value checks, JSON and schema output, resolution, the input check
// and the typed getters, mostly as tables that pair an input with the exact text expected. Values
// start as JSON text and pass through parse_params, which takes the parse result without checking
// it, so a row must hold valid JSON even when it is meant to be refused. spec_of turns a bare kind
// into a full spec. Two tests send their rows as JSON to a Python process and parse its reply, so
// they need python3, and the schema test also needs the jsonschema package.
JsonValue parse_params(std::string_view text) { return parse_json_text(text).value(); }

// The label and doc are fixed because expected texts below quote them, for example "Label. Doc" in
// a schema. The default is stored unchecked, which lets a test declare one outside its own bounds.
ParamSpec spec_of(ParamKind kind, std::string name = "p", JsonValue default_value = JsonValue()) {
    return ParamSpec{std::move(kind), std::move(default_value), std::move(name), "Label", "Doc"};
}

// The script travels as an argument, which leaves standard input free for the data. Checks here
// are EXPECT because gtest's ASSERT needs a function returning void. If the process can't be run
// the result is empty; if it exits with an error its output is still returned, so callers must
// parse the reply and check that before using it.
std::string run_python(const std::string& script, const std::string& input) {
    ProcessRequest request;
    request.program = "python3";
    request.args = {"-c", script};
    request.stdin_bytes = input;
    Result<ProcessOutput> output = run_process(request);
    EXPECT_TRUE(output.ok()) << message_of(output);
    if (!output) return {};
    EXPECT_TRUE(output->success()) << output->stderr_bytes;
    return output->stdout_bytes;
}

TEST(ParamSpecTest, ValueChecksGiveTheNormalFormOrTheMessage) {
    // One point more than the limit of 4096, to hit the count check and not a coordinate check.
    // The comma goes before each point but the first.
    const std::string points_4097 = [] {
        std::string text = "[";
        for (int i = 0; i < 4097; ++i) text += i ? ",[0,0,0]" : "[0,0,0]";
        return text + "]";
    }();
    struct Case {
        ParamKind kind;
        std::string value;
        std::string expected;  // the normal form as compact text, or the message
    };
    // Integers and reals stay apart in one direction: 2.0 is refused for an integer, while 1 is
    // accepted for a real and becomes 1.0. 18446744073709551615 is above the signed 64-bit range,
    // so an integer parameter reports the type and not the bounds, yet a seed accepts it. Vectors
    // are checked one component at a time: with bounds 0 to 1, [2, "a", 3] fails on the 2 before
    // "a" is looked at, and with 0 to 10, [1, "a", 3] gets as far as "a". A NaN bound refuses 0.5.
    // Entity lists keep order and duplicates.
    const std::vector<Case> cases = {
        {ParamKind::integer(1, 64), "5", "5"},
        {ParamKind::integer(1, 64), "2.0", "must be an integer"},
        {ParamKind::integer(1, 64), "65", "must be within 1..=64"},
        {ParamKind::integer(-5, 5), "-6", "must be within -5..=5"},
        {ParamKind::integer(-5, 5), "18446744073709551615", "must be an integer"},
        {ParamKind::integer(-5, 5), "\"3\"", "must be an integer"},
        {ParamKind::real(0, 1, 0.1), "1", "1.0"},
        {ParamKind::real(0, 1, 0.1), "1.5", "must be within 0..=1"},
        {ParamKind::real(-1000000, 0.5, 0.1), "0.75", "must be within -1000000..=0.5"},
        {ParamKind::real(0, 1, 0.1), "null", "must be a finite number"},
        {ParamKind::real(0, std::nan(""), 0.1), "0.5", "must be within 0..=NaN"},
        {ParamKind::boolean(), "true", "true"},
        {ParamKind::boolean(), "1", "must be a boolean"},
        {ParamKind::vec3(0, 10), "[1, 2, 3]", "[1.0,2.0,3.0]"},
        {ParamKind::vec3(0, 10), "[1, 2]", "must be [x, y, z]"},
        {ParamKind::vec3(0, 10), "{}", "must be [x, y, z]"},
        {ParamKind::vec3(0, 10), "[1, \"a\", 3]", "must be a finite number"},
        {ParamKind::vec3(0, 1), "[2, \"a\", 3]", "must be within 0..=1"},
        {ParamKind::choice({"a", "b", "c"}), "\"b\"", "\"b\""},
        {ParamKind::choice({"a", "b", "c"}), "\"d\"", "must be one of a, b, c"},
        {ParamKind::choice({"a", "b", "c"}), "\"A\"", "must be one of a, b, c"},
        {ParamKind::choice({"a", "b", "c"}), "1", "must be one of a, b, c"},
        {ParamKind::entity(), "3", "is an entity input; set it in inputs"},
        {ParamKind::points(), "[]", "[]"},
        {ParamKind::points(), "[[1, 2, 3]]", "[[1.0,2.0,3.0]]"},
        {ParamKind::points(), "{}", "must be at most 4096 [x, y, z] points"},
        {ParamKind::points(), points_4097, "must be at most 4096 [x, y, z] points"},
        {ParamKind::points(), "[[0, 2000000, 0]]", "must be within -1000000..=1000000"},
        {ParamKind::points(), "[[0, 0]]", "must be [x, y, z]"},
        {ParamKind::seed(), "18446744073709551615", "18446744073709551615"},
        {ParamKind::seed(), "-1", "must be a non-negative integer"},
        {ParamKind::seed(), "1.0", "must be a non-negative integer"},
        {ParamKind::entities(), "[]", "[]"},
        {ParamKind::entities(), "[4, 4, 1]", "[4,4,1]"},
        {ParamKind::entities(), "[0]", "must hold entity ids"},
        {ParamKind::entities(), "[4294967296]", "must hold entity ids"},
        {ParamKind::entities(), "7", "must be at most 256 entity ids"},
    };
    for (const Case& c : cases) {
        const ParamSpec spec = spec_of(c.kind);
        Result<JsonValue> result = spec.validate_value(parse_params(c.value));
        const std::string got = result ? json_to_compact_text(*result) : result.error().one_line();
        // The value is cut to 40 characters because the list of 4097 points runs to more than
        // 32,000.
        EXPECT_EQ(got, c.expected) << param_type_name(c.kind.type) << " given " << c.value.substr(0, 40);
    }
}

TEST(ParamSpecTest, JsonFormsListTheKindsMembers) {
    struct Case {
        ParamSpec spec;
        std::string expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Keys are expected in alphabetical order, since the comparison is on text. "input" is true
    // for a single entity but false for an entity list, which is stored as an ordinary parameter.
    // An infinite bound appears as null because JSON has no way to write infinity.
    const std::vector<Case> cases = {
        {spec_of(ParamKind::entity(), "source"),
         R"({"default":null,"doc":"Doc","input":true,"kind":"entity","label":"Label","name":"source"})"},
        {spec_of(ParamKind::entities(), "list", JsonValue(JsonArray{})),
         R"({"default":[],"doc":"Doc","input":false,"kind":"entities","label":"Label","name":"list"})"},
        {spec_of(ParamKind::integer(1, 64), "n", JsonValue(4)),
         R"({"default":4,"doc":"Doc","input":false,"kind":"int","label":"Label","max":64,"min":1,"name":"n"})"},
        {spec_of(ParamKind::real(0, inf, 0.5), "f", JsonValue(1.0)),
         R"({"default":1.0,"doc":"Doc","input":false,"kind":"float","label":"Label","max":null,"min":0.0,"name":"f","step":0.5})"},
        {spec_of(ParamKind::choice({"x", "y"}), "e", JsonValue("x")),
         R"({"default":"x","doc":"Doc","input":false,"kind":"enum","label":"Label","name":"e","options":["x","y"]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_to_compact_text(c.spec.to_json()), c.expected) << c.spec.name;

    const ParamSpec count{ParamKind::integer(1, 10), JsonValue(2), "count", "Count", "Number of copies"};
    EXPECT_EQ(*count.json_schema().as_object().find("description"), JsonValue("Count. Number of copies"));
    // A parameter without a default has no "default" in its schema; one with a default keeps it.
    EXPECT_EQ(json_to_compact_text(spec_of(ParamKind::boolean(), "flag").json_schema()),
              R"({"description":"Label. Doc","type":"boolean"})");
    EXPECT_EQ(*count.json_schema().as_object().find("default"), JsonValue(2));
    // The builder takes the points as they are: the infinite coordinate isn't refused and comes
    // out as null in the text.
    const std::array<double, 3> points[] = {{1, 2, 3}, {0, inf, 0}};
    EXPECT_EQ(json_to_compact_text(ParamSpec::points("path", "Path", "Points", points).default_value),
              "[[1.0,2.0,3.0],[0.0,null,0.0]]");
}

// Every value the check accepts must satisfy the parameter's schema, and the
// values it refuses for type or bounds must not (the coordinate bounds of
// points are not in their schema).
TEST(ParamSpecTest, SchemasAgreeWithJsonschema) {
    // Names must differ, as the list schema at the end is keyed by them and its size is compared
    // with the number of specs.
    const std::vector<ParamSpec> specs = {
        spec_of(ParamKind::integer(1, 64), "count", JsonValue(4)),
        spec_of(ParamKind::real(0, 1, 0.01), "rough", JsonValue(0.5)),
        spec_of(ParamKind::boolean(), "flag", JsonValue(true)),
        spec_of(ParamKind::vec3(-10, 10), "offset", parse_params("[1.0, 0.0, 0.0]")),
        spec_of(ParamKind::choice({"instances", "entities"}), "mode", JsonValue("instances")),
        spec_of(ParamKind::entity(), "source"),
        ParamSpec::points("path", "Path", "Points", {}),
        spec_of(ParamKind::seed(), "seed", JsonValue(0)),
        spec_of(ParamKind::entities(), "targets", JsonValue(JsonArray{})),
    };
    // All 24 values are tried on all 9 specs, 216 cases, so a value meant for one kind also tests
    // the refusals of the others. A point beyond the coordinate bounds can't be added: the check
    // would refuse it and the schema would let it through.
    const std::vector<std::string> values = {
        "0",
        "1",
        "64",
        "65",
        "-1",
        "2.0",
        "0.5",
        "1.5",
        "true",
        "null",
        "\"instances\"",
        "\"Instances\"",
        "[1, 2, 3]",
        "[1, 2]",
        "[11, 0, 0]",
        "[]",
        "[[1, 2, 3]]",
        "[[1, 2]]",
        "[3, 4]",
        "[0]",
        "4294967295",
        "4294967296",
        "18446744073709551615",
        "{}",
    };
    JsonArray cases;
    std::vector<std::string> labels;
    for (const ParamSpec& spec : specs) {
        for (const std::string& text : values) {
            const JsonValue value = parse_params(text);
            // validate_value refuses any value for a single entity, since those are set through
            // the inputs. What the schema should accept is therefore worked out here: an unsigned
            // id from 1 to 4294967295.
            bool accepted = spec.kind.type == ParamType::Entity
                                ? value.kind() == JsonValue::Kind::kUnsigned && value.as_unsigned() >= 1 &&
                                      value.as_unsigned() <= 4294967295u
                                : spec.validate_value(value).ok();
            // JSON Schema counts a whole real such as 2.0 as an integer; the
            // value check keeps integers and reals apart.
            const JsonValue schema = spec.json_schema();
            // Holds because 2 lies inside the range of the integer parameters listed. The test is
            // on the text "2.0", so another whole real added to the values, such as 3.0, would
            // need the same treatment.
            if (*schema.as_object().find("type") == JsonValue("integer") && text == "2.0") accepted = true;
            // The third slot is the verdict expected of Python. The script unpacks it but doesn't
            // use it; the loop at the end reads it back from here.
            cases.emplace_back(JsonArray{schema, value, JsonValue(accepted)});
            // Grows in step with cases, so that one index finds both the verdict and the name to
            // print.
            labels.push_back(spec.name + " " + text);
        }
    }
    // These two are checked for being well-formed schemas, without values. The second covers an
    // empty parameter list.
    JsonArray list_schemas{param_list_schema(specs), param_list_schema({})};
    // check_schema raises on a malformed schema, and the reply is written at the very end, so one
    // bad schema leaves the output empty and the parse below fails.
    const std::string script = R"(
import json, sys, jsonschema
data = json.load(sys.stdin)
out = []
for schema in data["lists"]:
    jsonschema.Draft7Validator.check_schema(schema)
for schema, value, accepted in data["cases"]:
    jsonschema.Draft7Validator.check_schema(schema)
    out.append(jsonschema.Draft7Validator(schema).is_valid(value))
json.dump(out, sys.stdout)
)";
    JsonMap input;
    // Copied and not moved, because the comparison loop still needs the cases; the list schemas
    // aren't used again and can be moved.
    input.insert_or_assign("cases", JsonValue(cases));
    input.insert_or_assign("lists", JsonValue(std::move(list_schemas)));
    const std::string reply = run_python(script, json_to_compact_text(JsonValue(std::move(input))));
    Result<JsonValue> verdicts = parse_json_text(reply);
    ASSERT_TRUE(verdicts.ok()) << reply;
    // Stops the test on a mismatch, since the loop indexes both arrays by the same number.
    ASSERT_EQ(verdicts->as_array().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(verdicts->as_array()[i].as_bool(), cases[i].as_array()[2].as_bool()) << labels[i];
    }

    EXPECT_EQ(json_to_compact_text(param_list_schema({})),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
    // Needs a name of its own: properties is a reference into it.
    const JsonValue schema = param_list_schema(specs);
    const JsonMap& properties = schema.as_object().find("properties")->as_object();
    // An entity is supplied as an input, so it has no place in the parameter schema. It is the one
    // spec left out, giving 8 properties for 9 specs; the entity list "targets" stays in.
    EXPECT_FALSE(properties.contains("source"));
    EXPECT_EQ(properties.size(), specs.size() - 1);
}

TEST(ParamSpecTest, ResolutionTakesDefaultsAndNamesTheFailingParameter) {
    const std::vector<ParamSpec> specs = {
        spec_of(ParamKind::entity(), "source"),
        spec_of(ParamKind::integer(1, 10), "count", JsonValue(3)),
        spec_of(ParamKind::real(0, 5, 0.1), "gap", JsonValue(1)),
        spec_of(ParamKind::vec3(0, 1), "bad_default", parse_params("[2, 0, 0]")),
    };
    struct Case {
        // A view and not a copy: the vector of specs has to outlive the rows.
        std::span<const ParamSpec> specs;
        std::string stored;
        std::string expected;
    };
    // The first three specs, without bad_default, whose default [2, 0, 0] breaks its own bounds
    // and would fail any resolution that falls back on it.
    const std::span<const ParamSpec> good(specs.data(), 3);
    // Defaults pass through the same check as stored values: gap is declared as 1 and comes out as
    // 1.0, and a bad default is reported like a bad value. Of several unknown names the first in
    // alphabetical order is reported, alpha here, although zeta is written first. An entity is
    // left out of the result, and naming it among the parameters counts as unknown.
    const std::vector<Case> cases = {
        {good, "{}", R"({"count":3,"gap":1.0})"},
        {good, R"({"count":7})", R"({"count":7,"gap":1.0})"},
        {good, R"({"zeta":1,"alpha":2})", "Unknown parameter alpha"},
        {good, R"({"source":1})", "Unknown parameter source"},
        {good, R"({"count":11})", "Parameter count: must be within 1..=10"},
        {specs, "{}", "Parameter bad_default: must be within 0..=1"},
        {{}, "{}", "{}"},
    };
    for (const Case& c : cases) {
        Result<Params> resolved = resolve_generator_params(c.specs, parse_params(c.stored).as_object());
        const std::string got =
            resolved ? json_to_compact_text(JsonValue(resolved->values())) : message_of(resolved);
        EXPECT_EQ(got, c.expected) << c.stored;
    }
}

TEST(ParamSpecTest, InputCheckRefusesUnknownThenMissingInputs) {
    // The third spec is an entity list, which isn't an input: it is never reported missing, and
    // supplying it is refused as unknown.
    const std::vector<ParamSpec> specs = {spec_of(ParamKind::entity(), "source"),
                                          spec_of(ParamKind::entity(), "surface"),
                                          spec_of(ParamKind::entities(), "targets")};
    struct Case {
        std::map<std::string, uint32_t> inputs;
        std::string expected;
    };
    // The last row shows the precedence: source and surface are both missing, yet the unknown aa
    // is reported, and it comes before zz by name. The row before it has both required inputs and
    // still fails, on targets.
    const std::vector<Case> cases = {
        {{{"source", 1}, {"surface", 2}}, "ok"},
        {{}, "Missing input source"},
        {{{"source", 1}}, "Missing input surface"},
        {{{"targets", 1}, {"source", 1}, {"surface", 2}}, "Unknown input targets"},
        {{{"zz", 1}, {"aa", 1}}, "Unknown input aa"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(check_generator_inputs(specs, c.inputs)), c.expected) << c.expected;
    }
    EXPECT_EQ(message_of(check_generator_inputs({}, {})), "ok");
}

TEST(ParamsTest, GettersReadOddShapesAsZeroOrEmpty) {
    // These values are built directly, without resolution, so the getters meet shapes that the
    // value checks would have refused.
    const Params params(
        parse_params(R"({"real": 3.0, "big": 18446744073709551615, "neg": -7, "wide": 16777217,
        "flag": true, "short": [1, 2], "five": 5, "points": [[1, 2, 3], 7, [4]],
        "ids": [3, -1, 4.0, 5], "wrap": [4294967298]})")
            .as_object());
    // A real isn't converted even when it is whole, so 3.0 reads as 0, the same answer as for an
    // absent name.
    EXPECT_EQ(params.get_int("real"), 0);
    // Above the signed 64-bit maximum, so it reads as 0 and not as a wrapped negative number.
    EXPECT_EQ(params.get_int("big"), 0);
    EXPECT_EQ(params.get_int("neg"), -7);
    EXPECT_EQ(params.get_int("absent"), 0);
    // 16777217 is 2^24 + 1, the first whole number a float can't hold; it rounds to 16777216.
    EXPECT_EQ(params.get_float("wide"), 16777216.0f);
    EXPECT_EQ(params.get_float("flag"), 0.0f);
    // Missing components are filled with 0, so two numbers still give a usable vector.
    EXPECT_EQ(params.vec3("short"), (Vec3{1, 2, 0}));
    EXPECT_EQ(params.vec3("five"), (Vec3{0, 0, 0}));
    // Entries that aren't points keep their place: 7 becomes the origin and [4] becomes (4, 0, 0),
    // so the list stays three long and positions still match.
    EXPECT_EQ(params.points("points"), (std::vector<Vec3>{{1, 2, 3}, {0, 0, 0}, {4, 0, 0}}));
    // Unlike points, entries that aren't unsigned integers are dropped: -1 and 4.0 vanish and 5
    // moves up to second place.
    EXPECT_EQ(params.entities("ids"), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(params.entities("wrap"), (std::vector<uint32_t>{2}));
    EXPECT_EQ(point_from_value(parse_params("[1, 2, 3, 4]")), (Vec3{1, 2, 3}));
}

TEST(ParamsTest, ItemSeedsMatchAnIndependentFnv1a) {
    struct Case {
        uint64_t seed;
        std::string op;
        std::string key;
    };
    // The rows cover an empty key, seeds wider than 32 bits up to the 64-bit maximum, and a key
    // outside ASCII. The last, é, is two bytes in UTF-8, both above 127, so a hash that mixed in
    // signed characters would give a different result.
    const std::vector<Case> cases = {
        {0, "grid", ""},
        {0, "grid", "x0.z0"},
        {1, "scatter_area", "17"},
        {0xDEADBEEFCAFEull, "scatter_surface", "x3.y1.z2"},
        {18446744073709551615ull, "grid", "é"},
    };
    JsonArray input;
    for (const Case& c : cases)
        input.emplace_back(JsonArray{JsonValue(c.seed), JsonValue(c.op), JsonValue(c.key)});
    // Fixes the byte order of the hash: eight seed bytes, lowest first, then the op, a zero byte
    // and the key. The zero byte keeps op "ab" with key "c" apart from op "a" with key "bc".
    // Python integers don't overflow, so the remainder by 2^64 stands in for the wrap of uint64_t.
    const std::string script = R"(
import json, sys
out = []
for seed, op, key in json.load(sys.stdin):
    h = 0xcbf29ce484222325
    for b in seed.to_bytes(8, "little") + op.encode() + b"\0" + key.encode():
        h = ((h ^ b) * 0x100000001b3) % (1 << 64)
    out.append(h)
json.dump(out, sys.stdout)
)";
    const std::string reply = run_python(script, json_to_compact_text(JsonValue(std::move(input))));
    Result<JsonValue> expected = parse_json_text(reply);
    ASSERT_TRUE(expected.ok()) << reply;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Read as unsigned because a hash may use the top bit and then exceed the signed range.
        EXPECT_EQ(item_seed(cases[i].seed, cases[i].op, cases[i].key), expected->as_array()[i].as_unsigned())
            << cases[i].op << " " << cases[i].key;
    }
}

}  // namespace
}  // namespace zerel
