// The schema builders, the compiled-in shared definitions and the "$use"
// expansion, and a check of every published input schema against the JSON
// Schema meta-schema by Python's jsonschema.
#include <gtest/gtest.h>

#include "core/process/process.h"
#include "editor/command/argument_validation.h"
#include "editor/command/command_table.h"
#include "editor/command/schema_builders.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

using command_testing::compact;
using command_testing::message_of;
using command_testing::parse;

// What a Python script prints for the given input; a failed run fails the test.
std::string python_output(const char* script, std::string input) {
    // The script travels as the -c argument, which leaves stdin free for the data under test. Both
    // scripts in this file read that data with json.load(sys.stdin).
    ProcessRequest request;
    request.program = "python3";
    request.args = {"-c", script};
    request.stdin_bytes = std::move(input);
    Result<ProcessOutput> output = run_process(request);
    EXPECT_TRUE(output.ok()) << message_of(output);
    // EXPECT_TRUE records a failure but carries on, and ASSERT cannot be used in a function that
    // returns a value. This return keeps the lines below from reading an output that does not
    // exist. The empty string then fails the caller's comparison as well.
    if (!output.ok()) return {};
    // stderr is attached to the failure so that a Python traceback, for instance from a missing
    // jsonschema module, appears in the test log.
    EXPECT_TRUE(output->success()) << output->stderr_bytes;
    return output->stdout_bytes;
}

TEST(SharedSchemasTest, DocumentIsTheCompiledInPrettyText) {
    std::string_view text = shared_schemas_text();
    // The byte count pins the whole text, so even a change of wording or whitespace in the
    // definitions needs a new number here.
    EXPECT_EQ(text.size(), 42280u);
    JsonValue document = parse(text);
    std::vector<std::string> keys;
    for (const JsonMember& member : document.as_object()) keys.push_back(member.key);
    // Comparing vectors checks the order of the names as well as their presence, so a new
    // definition has to be added at its sorted place. The Python check at the end of this file
    // counts the same ten names.
    EXPECT_EQ(keys, (std::vector<std::string>{"batch_operation", "entity_fields", "entity_id", "generator_inputs",
                                              "nullable_text", "object", "patch", "scene_patch", "unit_interval",
                                              "vector3"}));
    // Two-space indentation, sorted keys, one final newline: the writer's
    // pretty layout gives the same bytes back.
    EXPECT_EQ(json_to_pretty_text(document) + "\n", text);
    // These 21 fields reappear in the expansion test below, where "patch" has 22 properties: the
    // 21 spliced in plus its own "generator". Adding an entity field changes both numbers.
    EXPECT_EQ(shared_schema_definitions().find("entity_fields")->as_object().size(), 21u);
    EXPECT_EQ(
        shared_schema_definitions().find("batch_operation")->as_object().find("anyOf")->as_array().size(),
        10u);
}

TEST(SchemaBuildersTest, BuildersAndTheirSerializedForm) {
    // The writer puts keys in sorted order without spaces, so the expected texts must list them
    // alphabetically. The upper bound is the largest 32-bit unsigned value. An entity id starts at
    // 1, while a plain uint also takes 0.
    EXPECT_EQ(compact(entity_id_schema()), R"({"maximum":4294967295,"minimum":1,"type":"integer"})");
    EXPECT_EQ(compact(uint_schema()), R"({"maximum":4294967295,"minimum":0,"type":"integer"})");
    EXPECT_EQ(compact(text_schema()), R"({"maxLength":4096,"type":"string"})");
    EXPECT_EQ(compact(vec3_schema()),
              R"({"items":{"type":"number"},"maxItems":3,"minItems":3,"type":"array"})");
    EXPECT_EQ(compact(empty_arguments_schema()),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
    // frame_limit appears under "properties" but not under "required", so a call without it is
    // valid. The bounds test below confirms this with an empty object.
    EXPECT_EQ(compact(get_profile_schema()),
              R"({"additionalProperties":false,"properties":{"frame_limit":{"maximum":120,"minimum":0,)"
              R"("type":"integer"}},"required":[],"type":"object"})");
    // Passing "b" before "a" shows that the required names keep the caller's order, unlike object
    // keys, which come out sorted. The empty property map is still written out.
    EXPECT_EQ(compact(object_schema(JsonMap(), {"b", "a"})),
              R"({"additionalProperties":false,"properties":{},"required":["b","a"],"type":"object"})");
}

TEST(SchemaBuildersTest, BoundsOfTheBuilders) {
    // The value is kept as JSON text and parsed when the case runs. The expected text is either
    // the exact error message or "ok" for a value that passes.
    struct Case {
        JsonValue schema;
        std::string_view value;
        std::string_view expected;
    };
    // Limits are probed from both sides: 0 and 1 at the lower end of an entity id, 4294967295 and
    // 4294967296 at the upper end. The last value needs more than 32 bits, so it must be compared
    // before any narrowing, or it would wrap to 0.
    const std::vector<Case> cases = {
        {entity_id_schema(), "0", "v is outside its valid range"},
        {entity_id_schema(), "1", "ok"},
        {entity_id_schema(), "4294967295", "ok"},
        {entity_id_schema(), "4294967296", "v is outside its valid range"},
        {uint_schema(), "0", "ok"},
        {empty_arguments_schema(), "{}", "ok"},
        {empty_arguments_schema(), R"({"a":1})", "Unknown field v.a"},
        {get_profile_schema(), R"({"frame_limit":121})", "v.frame_limit is outside its valid range"},
        {get_profile_schema(), "{}", "ok"},
    };
    for (const Case& c : cases) {
        // The "v" argument is the path the validator starts from, which is why a nested failure
        // reads "v.frame_limit".
        EXPECT_EQ(message_of(validate_argument_values(c.schema, parse(c.value), "v")), c.expected) << c.value;
    }
}

TEST(SchemaExpansionTest, UseIsReplacedByTheExpandedDefinition) {
    const JsonMap& definitions = shared_schema_definitions();
    // An object holding nothing but "$use" becomes the named definition itself, with no trace of
    // the reference left.
    JsonValue inputs = expand_shared_schemas(parse(R"({"$use":"generator_inputs"})"), definitions).value();
    // The definition's own uses are expanded too, each with its description laid over.
    const JsonValue expanded_inputs = expand_shared_schemas(*definitions.find("generator_inputs"), definitions).value();
    // This equality fails if expansion stops at the first level: the left side would then still
    // hold the nested uses that the right side has replaced.
    EXPECT_EQ(inputs, expanded_inputs);
    // One nested use in full: the integer type and the range 1 to 4294967295 come from the used
    // definition, the description from the key written beside "$use".
    EXPECT_EQ(compact(*inputs.as_object().find("properties")->as_object().find("source")),
              R"({"description":"Entity copied to every placement","maximum":4294967295,"minimum":1,)"
              R"("type":"integer"})");

    // A schema without any "$use" must come back equal to what went in, so callers can expand
    // every schema without checking first.
    JsonValue plain = object_schema(JsonMap(), {"x"});
    EXPECT_EQ(expand_shared_schemas(plain, definitions).value(), plain);

    // Keys beside "$use" are laid over the definition, whole.
    JsonValue patch =
        expand_shared_schemas(parse(R"({"$use":"patch","description":"d","required":["name"]})"), definitions)
            .value();
    // Laid over whole means replaced, not merged: the result requires "name" alone, whatever the
    // definition itself listed.
    EXPECT_EQ(compact(*patch.as_object().find("required")), R"(["name"])");
    EXPECT_EQ(patch.as_object().find("description")->as_string(), "d");
    // "entity_fields" spliced into "properties" beside "generator".
    const JsonMap& properties = patch.as_object().find("properties")->as_object();
    // 21 entity fields plus "generator" make 22. A lower count would mean that one side of the
    // splice had overwritten part of the other.
    EXPECT_EQ(properties.size(), 22u);
    EXPECT_TRUE(properties.contains("generator"));
    EXPECT_TRUE(properties.contains("visible"));
    // The use of generator_inputs sits several levels down, inside "generator", and must expand to
    // the same schema as when it is named directly at the top.
    EXPECT_EQ(
        compact(*properties.find("generator")->as_object().find("properties")->as_object().find("inputs")),
        compact(expanded_inputs));
}

TEST(SchemaExpansionTest, DefectsInTheProgramsOwnSchemaData) {
    // A local map stands in for the shared definitions so that entries of the wrong shape can be
    // tried. "text" is a string, and "loop_free" reaches it through a use of its own.
    JsonMap definitions;
    definitions.insert_or_assign("text", "not an object");
    definitions.insert_or_assign("loop_free", parse(R"({"$use":"text"})"));
    // The message prints the value of "$use" as JSON, so a string keeps its quotes while the
    // number 5 in the next case has none.
    EXPECT_EQ(message_of(expand_shared_schemas(parse(R"({"$use":"nope"})"), definitions)),
              R"(Unknown shared schema "nope")");
    EXPECT_EQ(message_of(expand_shared_schemas(parse(R"({"$use":5})"), definitions)),
              "Unknown shared schema 5");
    // Here the lookup succeeds and the shape check fails, which gives a different message from an
    // unknown name.
    EXPECT_EQ(message_of(expand_shared_schemas(parse(R"({"$use":"text"})"), definitions)),
              "Shared schemas are objects");
    // The walk goes through an array element and a member before it meets the use, then follows
    // "loop_free" to "text". An error from that second step must still reach the caller.
    EXPECT_EQ(message_of(expand_shared_schemas(parse(R"([{"a":{"$use":"loop_free"}}])"), definitions)),
              "Shared schemas are objects");
}

// Every published input schema is valid JSON Schema (Draft 2020-12's
// meta-schema, through python3-jsonschema).
TEST(SchemaExpansionTest, EveryToolInputSchemaPassesTheMetaSchema) {
    // The Python lines start at column zero because -c runs them as a top-level script. The
    // meta-schema accepts schemas of any type, so the script tests separately that each input
    // schema is an object schema.
    const char* script = R"(
import json, sys
from jsonschema import Draft202012Validator
tools = json.load(sys.stdin)["tools"]
bad = []
for tool in tools:
    errors = list(Draft202012Validator(Draft202012Validator.META_SCHEMA).iter_errors(tool["inputSchema"]))
    if errors: bad.append(tool["name"] + ": " + errors[0].message)
    if tool["inputSchema"].get("type") != "object": bad.append(tool["name"] + ": not an object schema")
print(len(tools))
print("\n".join(bad))
)";
    // The first print gives the tool count and a newline; joining an empty list of complaints then
    // prints a bare newline. A failing tool would put its name and message between the two, so the
    // comparison also shows what went wrong.
    EXPECT_EQ(python_output(script, compact(mcp_tool_list())), "66\n\n");
}

// The definitions as written are valid JSON Schema too (each "$use" left out), and each "$use" names one
// of them; entity_fields, which a "$use" splices into "properties", is checked as an object's.
TEST(SharedSchemasTest, EveryDefinitionPassesTheMetaSchema) {
    // uses() walks dicts and lists and yields each "$use" value, which is looked up by name.
    // unexpanded() drops only the "$use" key and keeps its neighbours, so those are still checked.
    // entity_fields maps field names to schemas; unwrapped, its field names would be read as
    // schema keywords.
    const char* script = R"(
import json, sys
from jsonschema import Draft202012Validator
definitions = json.load(sys.stdin)
bad = []
def uses(value):
    if isinstance(value, dict):
        if "$use" in value: yield value["$use"]
        for member in value.values(): yield from uses(member)
    elif isinstance(value, list):
        for element in value: yield from uses(element)
def unexpanded(value):
    if isinstance(value, dict):
        return {key: unexpanded(member) for key, member in value.items() if key != "$use"}
    return [unexpanded(element) for element in value] if isinstance(value, list) else value
for name, definition in definitions.items():
    bad += [name + ": uses unknown " + str(use) for use in uses(definition) if use not in definitions]
    if name == "entity_fields": definition = {"type": "object", "properties": definition}
    errors = list(Draft202012Validator(Draft202012Validator.META_SCHEMA).iter_errors(unexpanded(definition)))
    if errors: bad.append(name + ": " + errors[0].message)
print(len(definitions))
print("\n".join(bad))
)";
    // The input is the compiled-in text itself, before any expansion, so a complaint refers to a
    // definition as it was written.
    EXPECT_EQ(python_output(script, std::string(shared_schemas_text())), "10\n\n");
}

}  // namespace
}  // namespace zerel
