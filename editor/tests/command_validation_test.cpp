// Tool argument validation: the order of the checks and the exact messages
// agents receive, over the published schemas of real tools.
#include <gtest/gtest.h>

#include "editor/command/argument_validation.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

using command_testing::message_of;
using command_testing::parse;

// The unit may be longer than one byte. A two-byte character repeated 4096 times gives 8192 bytes
// but still 4096 characters, which is how the tests tell the two counts apart. It may also be a
// JSON fragment ending in a comma.
std::string repeat(std::string_view unit, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// Quotes are added but nothing is escaped, so the unit must not contain a quote, a backslash or a
// control character.
std::string string_literal(std::string_view unit, size_t count) { return "\"" + repeat(unit, count) + "\""; }

std::string id_array(size_t count) {
    std::string text = "[";
    // The comma goes in front of every element except the first, so a count of 3 gives [1,1,1] and
    // a count of 0 gives a valid empty array.
    for (size_t i = 0; i < count; ++i) text += i ? ",1" : "1";
    return text + "]";
}

// The strings are owned because several cases are put together at run time; a view of such a
// temporary would dangle.
struct Case {
    std::string tool;
    // The arguments stay as JSON text because the spelling of a number matters: 1, 1.0 and 1e0 are
    // equal in value, but only the first is accepted as an integer.
    std::string arguments;
    std::string expected;
};

// These cases use real tools, so a changed limit or field in a published schema can change the
// expected texts. The path in a message starts at "arguments" and grows by ".name" or "[index]".
// When several things are wrong, the checks run in a fixed order and the first failure is
// reported: {"extra":1} lacks the id and has an unknown field, and the missing id wins.
TEST(ToolArgumentValidationTest, MessagesAndTheirOrder) {
    // One material case uses this five times, 20480 characters in total, and passes: the length
    // limit applies to each string and not to the arguments as a whole.
    const std::string texture = string_literal("a", 4096);
    // Sizes are tried at the limit and one past it: 4096 and 4097 ids, 256 and one more effect,
    // and for batches 127 + 1 = 128 operations against 128 + 1 = 129. The lists built with
    // repeat() end in one element written by hand because the repeated unit carries a trailing
    // comma. The number 18446744073709551616 is 2 to the power 64, one more than an unsigned
    // 64-bit integer can hold, so it fails as a non-integer and not as out of range.
    const std::vector<Case> cases = {
        // Integers and numbers.
        {"zerel_object_get", R"({"id":1})", "ok"},
        {"zerel_object_get", R"({"id":1.0})", "arguments.id must be an integer"},
        {"zerel_object_get", R"({"id":1e0})", "arguments.id must be an integer"},
        {"zerel_object_get", R"({"id":18446744073709551616})", "arguments.id must be an integer"},
        {"zerel_object_get", R"({"id":"1"})", "arguments.id must be an integer"},
        {"zerel_object_get", R"({"id":0})", "arguments.id is outside its valid range"},
        {"zerel_camera_set", R"({"pitch":"up"})", "arguments.pitch must be a number"},
        {"zerel_camera_set", R"({"pitch":1.46})", "arguments.pitch is outside its valid range"},
        {"zerel_camera_set", R"({"pitch":-1.45,"yaw":-1e300})", "ok"},
        // Strings count characters, not bytes.
        {"zerel_project_read_file", "{\"path\":" + string_literal("é", 4096) + "}", "ok"},
        {"zerel_project_read_file", "{\"path\":" + string_literal("a", 4097) + "}",
         "arguments.path must be a string within the allowed length"},
        {"zerel_project_read_file", R"({"path":7})",
         "arguments.path must be a string within the allowed length"},
        // Arrays.
        {"zerel_object_copy", "{\"ids\":" + id_array(4096) + "}", "ok"},
        {"zerel_object_copy", "{\"ids\":" + id_array(4097) + "}", "arguments.ids has an invalid length"},
        {"zerel_object_copy", R"({"ids":[]})", "arguments.ids has an invalid length"},
        {"zerel_object_copy", R"({"ids":[1,0]})", "arguments.ids[1] is outside its valid range"},
        {"zerel_object_copy", R"({"ids":{}})", "arguments.ids must be an array"},
        // Objects: required before unknown, unknown keys in byte order.
        {"zerel_get_status", "[]", "arguments must be an object"},
        {"zerel_get_status", "null", "arguments must be an object"},
        {"zerel_get_status", R"({"zeta":1,"alpha":2})", "Unknown field arguments.alpha"},
        {"zerel_object_get", R"({"extra":1})", "arguments.id is required"},
        {"zerel_asset_move", R"({"to":"b"})", "arguments.from is required"},
        {"zerel_scene_open", R"({"path":"a","discard_unsaved":1})",
         "arguments.discard_unsaved must be boolean"},
        // Enums come before the type.
        {"zerel_history", R"({"action":"again"})", "arguments.action has an unsupported value"},
        {"zerel_history", R"({"action":1})", "arguments.action has an unsupported value"},
        // anyOf: the deepest alternative message, else the bare form.
        {"zerel_object_update", R"({"patch":{"parent":null}})", "ok"},
        {"zerel_object_update", R"({"patch":{"parent":0}})",
         "arguments.patch.parent does not match any allowed shape"},
        {"zerel_object_update", R"({"patch":{"audio":null}})", "ok"},
        {"zerel_object_update", R"({"patch":{"audio":{"volume":5}}})",
         "arguments.patch.audio does not match any allowed shape; closest: arguments.patch.audio.volume is "
         "outside its "
         "valid range"},
        {"zerel_object_batch", R"({"operations":[{"op":"update","id":1,"patch":{"audio":{"volume":5}}}]})",
         "arguments.operations[0] does not match any allowed shape; closest: "
         "arguments.operations[0].patch.audio does "
         "not match any allowed shape; closest: arguments.operations[0].patch.audio.volume is outside its "
         "valid range"},
        {"zerel_object_batch", R"({"operations":[{"op":"move","id":3}]})", "ok"},
        {"zerel_object_batch",
         "{\"operations\":[" + repeat(R"({"op":"delete","id":1},)", 127) + R"({"op":"delete","id":1}]})",
         "ok"},
        {"zerel_object_batch",
         "{\"operations\":[" + repeat(R"({"op":"delete","id":1},)", 128) + R"({"op":"delete","id":1}]})",
         "arguments.operations has an invalid length"},
        // Shared definitions.
        {"zerel_object_create", R"({"object":{"kind":"point_light"}})", "ok"},
        {"zerel_object_create", R"({"object":{"kind":"point_light","colour":[1,1,1]}})",
         "Unknown field arguments.object.colour"},
        {"zerel_object_create", R"({"object":{"primitive":"Mesh"}})",
         "arguments.object.primitive has an unsupported value"},
        {"zerel_object_update",
         "{\"patch\":{\"material\":{\"base_color_texture\":" + texture + ",\"normal_texture\":" + texture +
             ",\"emissive_texture\":" + texture + ",\"occlusion_texture\":" + texture +
             ",\"metallic_roughness_texture\":" + texture + "}}}",
         "ok"},
        {"zerel_object_update",
         "{\"patch\":{\"material\":{\"normal_texture\":" + string_literal("a", 4097) + "}}}",
         "arguments.patch.material.normal_texture does not match any allowed shape"},
        {"zerel_scene_update", R"({"patch":{"player_spawn":{"position":[0,0,0],"pitch":0}}})",
         "arguments.patch.player_spawn does not match any allowed shape; closest: "
         "arguments.patch.player_spawn.yaw is required"},
        {"zerel_scene_update", R"({"patch":{"player_spawn":null}})", "ok"},
        {"zerel_scene_update",
         "{\"patch\":{\"effects\":[" + repeat(R"({"id":1,"path":"a.zerelfx"},)", 256) +
             R"({"id":1,"path":"a.zerelfx"}]}})",
         "arguments.patch.effects has an invalid length"},
        {"zerel_scene_update", R"({"patch":{},"expected_revision":-1})",
         "arguments.expected_revision is outside its valid range"},
        // Tools that do not exist or are desktop-only.
        {"zerel_view_frame_all", "{}", "Unknown editor tool"},
        {"zerel_nothing", "{}", "Unknown editor tool"},
        {"object.get", R"({"id":1})", "Unknown editor tool"},
    };
    // For anyOf, a "closest" part is added when an alternative got further into the value than the
    // value itself. A volume of 5 fails inside the audio object, so that message is quoted, and
    // within a batch operation it is quoted twice, once for each anyOf on the way. A parent of 0
    // fails at the parent itself, so only the bare form is given.
    for (const Case& c : cases) {
        // The text shown on failure is cut at 200 characters, since some cases carry thousands.
        EXPECT_EQ(message_of(validate_tool_arguments(c.tool, parse(c.arguments))), c.expected)
            << c.tool << " " << c.arguments.substr(0, 200);
    }
}

// These cases call the validator directly with small handwritten schemas. That makes it possible
// to test schemas that no tool publishes, including ones with missing or mistyped keywords.
TEST(ArgumentValuesTest, DefaultLimitsAndSchemaDefects) {
    struct ValueCase {
        std::string schema;
        std::string value;
        std::string expected;
    };
    // A schema that states no limits gets 4096 characters and 1024 items. An array without "items"
    // is reported only when there is an element to check, so [1] fails and [] passes. An enum
    // match alone is not enough: "a" is in the list, yet the schema has no type. Keywords of the
    // wrong type are passed over, so the maximum "x" sets no bound and the 1 in "required" is
    // skipped while "a" is still demanded. Only a literal true in additionalProperties admits
    // unknown fields; "yes" does not.
    const std::vector<ValueCase> cases = {
        {R"({"type":"string"})", string_literal("a", 4096), "ok"},
        {R"({"type":"string"})", string_literal("a", 4097), "p must be a string within the allowed length"},
        {R"({"type":"array","items":{"type":"integer"}})", id_array(1024), "ok"},
        {R"({"type":"array","items":{"type":"integer"}})", id_array(1025), "p has an invalid length"},
        {R"({"type":"array"})", "[1]", "Invalid bundled MCP schema"},
        {R"({"type":"array"})", "[]", "ok"},
        {R"({"type":"object"})", "{}", "Invalid object schema"},
        {R"({"type":"object","additionalProperties":true})", R"({"x":1})", "ok"},
        {R"({"type":"object","properties":{},"additionalProperties":"yes"})", R"({"x":1})",
         "Unknown field p.x"},
        {R"({"type":"thing"})", "1", "Invalid bundled MCP schema"},
        {R"({"enum":["a"]})", R"("a")", "Invalid bundled MCP schema"},
        {R"({"anyOf":[]})", "1", "p does not match any allowed shape"},
        {R"({"anyOf":[{"type":"null"},{"type":"boolean"}]})", "1", "p does not match any allowed shape"},
        {R"({"type":"null"})", "0", "p must be null"},
        {R"({"type":"integer","minimum":-5,"maximum":"x"})", "-5", "ok"},
        {R"({"type":"integer","minimum":-5})", "-6", "p is outside its valid range"},
        {R"({"type":"object","properties":{"a":{"type":"null"}},"required":[1,"a"]})", "{}",
         "p.a is required"},
        // A tie between alternatives keeps the later one's message.
        {R"({"anyOf":[{"type":"object","properties":{"a":{"type":"null"}}},)"
         R"({"type":"object","properties":{"b":{"type":"null"}}}]})",
         R"({"a":1,"b":1})", "p does not match any allowed shape; closest: Unknown field p.a"},
    };
    // In the last case the second alternative knows only "b", so it complains about p.a. That is
    // the message kept, although the first alternative failed at the same depth.
    for (const ValueCase& c : cases) {
        // The start path is "p" here, and the value is cut at 80 characters because the boundary
        // cases run to more than 4096.
        EXPECT_EQ(message_of(validate_argument_values(parse(c.schema), parse(c.value), "p")), c.expected)
            << c.schema << " " << c.value.substr(0, 80);
    }
}

}  // namespace
}  // namespace zerel
