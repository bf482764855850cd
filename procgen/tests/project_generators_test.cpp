// Project generators without a child: parameter declarations of the list,
// the "generate" request, and replies read into items and stored meshes.
#include <gtest/gtest.h>

#include "core/json/json_writer.h"
#include "core/model/model_files.h"
#include "procgen/project/project_generators.h"
#include "procgen/tests/op_fixture.h"

namespace zerel {
namespace {

JsonValue parsed(std::string_view text) { return parse_json_text(text).value(); }

TEST(ReadParamSpec, KindsBoundsAndRefusals) {
    // One string holds either outcome, so accepted and refused declarations share a table.
    struct Case {
        std::string json;
        std::string result;  // the declaration's JSON form, or the error
    };
    // Only a missing or unknown kind, and an enum without options, are refused. Other unusable
    // values fall back: 1.5 is no integer and becomes 0, 18446744073709551615 does not fit a
    // signed 64-bit integer and becomes 0, the option 3 and the label 7 are no strings and become
    // empty. An empty options list still counts as present. Kinds are case sensitive, so "Int" is
    // unknown.
    const Case cases[] = {
        {R"({"kind":"int","min":1.5,"max":10})",
         R"({"default":null,"doc":"","input":false,"kind":"int","label":"","max":10,"min":0,"name":""})"},
        {R"({"kind":"int","min":18446744073709551615,"name":"n"})",
         R"({"default":null,"doc":"","input":false,"kind":"int","label":"","max":0,"min":0,"name":"n"})"},
        {R"({"kind":"float"})",
         R"({"default":null,"doc":"","input":false,"kind":"float","label":"","max":0.0,"min":0.0,"name":"","step":0.0})"},
        {R"({"kind":"enum","options":["a",3],"default":"a"})",
         R"({"default":"a","doc":"","input":false,"kind":"enum","label":"","name":"","options":["a",""]})"},
        {R"({"kind":"enum","options":[]})",
         R"({"default":null,"doc":"","input":false,"kind":"enum","label":"","name":"","options":[]})"},
        {R"({"kind":"entity","name":"source","label":7})",
         R"({"default":null,"doc":"","input":true,"kind":"entity","label":"","name":"source"})"},
        {R"({"kind":"enum"})", "Enum without options"},
        {R"({"kind":"Int"})", "Unknown parameter kind Int"},
        {R"("int")", "Parameter without kind"},
        {R"({"name":"x"})", "Parameter without kind"},
    };
    for (const Case& c : cases) {
        Result<ParamSpec> spec = read_param_spec(parsed(c.json));
        // The text form shows the type of each bound as well: 0 for an int, 0.0 for a float.
        EXPECT_EQ(spec.ok() ? json_to_compact_text(spec.value().to_json()) : spec.error().one_line(),
                  c.result)
            << c.json;
    }
}

TEST(ProjectGenerateRequest, SourceGoesAsATemplate) {
    OpFixture fixture;
    // This is a reference into scene.objects, so all writes through it come before add_object
    // grows that list below.
    Object& source = fixture.scene.objects[0];
    // Hidden, parented and moved on purpose: the request must send the source visible, without a
    // parent and at the origin, while its rotation and scale are kept. A generator then gets a
    // template to copy, independent of where the source stands.
    source.visible = false;
    source.parent = fixture.node;
    source.transform = Transform{{3.0f, 4.0f, 5.0f}, {0.0f, 90.0f, 0.0f}, {2.0f, 2.0f, 2.0f}};
    const uint32_t other = fixture.scene.add_object(PrimitiveKind::Sphere).value();
    // 0.1f has no exact binary form, so the text of this coordinate shows how floats are widened
    // on the way into the request.
    fixture.scene.objects.back().transform.position = {0.1f, 0.0f, 0.0f};
    fixture.inputs["target"] = other;
    const OpRequest request{fixture.scene, fixture.inputs, fixture.context, 42, fixture.node, {}};
    const JsonValue call =
        project_generate_request(request, "trees", Params(JsonMap::from_members({{"count", JsonValue(3)}})))
            .value();
    EXPECT_EQ(call.as_object().find("call")->as_string(), "generate");
    EXPECT_EQ(call.as_object().find("op")->as_string(), "trees");
    EXPECT_EQ(call.as_object().find("seed")->as_unsigned(), 42u);
    EXPECT_EQ(json_to_compact_text(*call.as_object().find("params")), R"({"count":3})");
    const JsonMap& inputs = call.as_object().find("inputs")->as_object();
    const JsonMap& sent = inputs.find("source")->as_object();
    EXPECT_EQ(sent.find("id")->as_unsigned(), 0u);
    // The member is absent, not null, so find gives a null pointer.
    EXPECT_EQ(sent.find("parent"), nullptr);
    EXPECT_TRUE(sent.find("visible")->as_bool());
    EXPECT_EQ(json_to_compact_text(*sent.find("transform")),
              R"({"position":[0.0,0.0,0.0],"rotation":[0.0,90.0,0.0],"scale":[2.0,2.0,2.0]})");
    const std::string target = json_to_compact_text(*inputs.find("target")->as_object().find("transform"));
    // An input other than the source keeps its position. The float is widened exactly, giving
    // 0.10000000149011612 and not the shorter 0.1.
    EXPECT_TRUE(target.find("0.10000000149011612") != std::string::npos) << target;

    fixture.inputs["target"] = 999;
    const OpRequest dangling{fixture.scene, fixture.inputs, fixture.context, 42, fixture.node, {}};
    // The wording is the same as for a built-in op with a dangling input, with the input's own
    // name filled in.
    EXPECT_EQ(error_of(project_generate_request(dangling, "trees", Params())),
              "Input target references missing entity 999");
}

// Encodes a one-triangle model. Callers paste the result unquoted into a reply, so the encoding
// asked for here has to be JSON text.
std::string mesh_json() {
    ModelAsset asset;
    asset.name = "Reply mesh";
    MeshPart part;
    part.name = "body";
    // The three points span (0, 0, 0) to (2, 3, 1). The maximum differs on every axis, so swapped
    // axes would show in the bounds checked later.
    for (const std::array<float, 3>& p : {std::array<float, 3>{0, 0, 0}, {2, 0, 0}, {0, 3, 1}}) {
        MeshVertex v;
        v.position = p;
        part.vertices.push_back(v);
    }
    part.indices = {0, 1, 2};
    asset.parts.push_back(part);
    const std::vector<uint8_t> bytes = encode_model_asset(asset, false).value();
    return std::string(bytes.begin(), bytes.end());
}

// Writes one output as JSON text. Key and path are inserted without escaping, so they must not
// contain quotes or backslashes. With an empty mesh_path the mesh member is left out altogether.
std::string item(std::string_view key, std::string_view mesh_path, int part = 0) {
    std::string object =
        R"({"id":0,"name":"Thing","primitive":"Mesh","transform":{"position":[0,0,0],"rotation":[0,0,0],)"
        R"("scale":[1,1,1]},"material":{"color":[1,1,1],"metallic":0,"roughness":0.5,"emission":0},"visible":true)";
    if (!mesh_path.empty()) {
        // The triangle count 99 and the bounds of 9 are wrong on purpose: a reader that trusted
        // the reply instead of measuring the mesh would let them through.
        object +=
            fmt::format(R"(,"mesh":{{"path":"{}","part":{},"triangles":99,"min":[9,9,9],"max":[9,9,9]}})",
                        mesh_path, part);
    }
    // The object is left open until here so that the mesh member can still be appended; this adds
    // its closing brace. Doubled braces are literal ones to fmt.
    return fmt::format(R"({{"key":"{}","object":{}}})", key, object + "}");
}

TEST(ReadGeneratedReply, ItemsMeshesAndReferences) {
    const std::string mesh = mesh_json();
    struct Case {
        std::string reply;
        std::string result;
    };
    // A reply is an object with items and optional meshes, or an array holding the same two in
    // that order, so in "[[...]]" the outer brackets are the reply and the inner ones its items.
    // After the exact prefix "mesh:" comes a decimal index into the reply's meshes: a plus sign
    // and leading zeros are accepted, while a minus sign, nothing at all or 0x0 count as missing.
    // A path without that prefix, such as "mesh" or "Mesh:0", is not looked up.
    const Case cases[] = {
        {R"({"items":[]})", "ok"},
        {"[[" + item("a", "") + "]]", "ok"},
        {"[]",
         "Generator result does not match the contract: invalid length 0, expected an array of 1 or 2 "
         "elements"},
        {R"({"meshes":[]})", "Generator result does not match the contract: missing field `items`"},
        {"[[" + item("a", "mesh:0") + "]]", "Output a references missing mesh 0"},
        {"[[" + item("a", "mesh:0") + "],[" + mesh + "]]", "ok"},
        {"[[" + item("a", "mesh:+0") + "],[" + mesh + "]]", "ok"},
        {"[[" + item("a", "mesh:000") + "],[" + mesh + "]]", "ok"},
        {"[[" + item("a", "mesh:1") + "],[" + mesh + "]]", "Output a references missing mesh 1"},
        {"[[" + item("a", "mesh:-0") + "],[" + mesh + "]]", "Output a references missing mesh -0"},
        {"[[" + item("a", "mesh:") + "],[" + mesh + "]]", "Output a references missing mesh "},
        {"[[" + item("a", "mesh:0x0") + "],[" + mesh + "]]", "Output a references missing mesh 0x0"},
        {"[[" + item("a", "mesh:0", 1) + "],[" + mesh + "]]", "Output a references a missing mesh part"},
        {"[[" + item("a", "mesh") + "],[" + mesh + "]]", "ok"},
        {"[[" + item("a", "Mesh:0") + "],[" + mesh + "]]", "ok"},
    };
    for (const Case& c : cases) {
        // A fresh fixture and request for each case, because reading a reply adds its meshes to
        // the request.
        OpFixture fixture;
        OpRequest request{fixture.scene, fixture.inputs, fixture.context, 1, fixture.node, {}};
        EXPECT_EQ(error_of(read_generated_reply(request, parsed(c.reply))), c.result)
            << c.reply.substr(0, 80);
    }

    OpFixture fixture;
    OpRequest request{fixture.scene, fixture.inputs, fixture.context, 1, fixture.node, {}};
    // The object form this time; the table above mostly uses the array form.
    const OpOutput output = read_generated_reply(request, parsed(R"({"items":[)" + item("a", "mesh:0") +
                                                                 R"(],"meshes":[)" + mesh + "]}"))
                                .value();
    // An ASSERT, since meshes[0] is read just below.
    ASSERT_EQ(request.meshes.size(), 1u);
    const MeshRef& ref = *output.items[0].object.mesh;
    // The index "mesh:0" has been replaced by the path under which the mesh was stored.
    EXPECT_EQ(ref.path, request.meshes[0].path);
    // One triangle and the measured bounds, not the 99 and 9 the reply claimed.
    EXPECT_EQ(ref.triangles, 1u);
    EXPECT_EQ(ref.min, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(ref.max, (Vec3{2.0f, 3.0f, 1.0f}));
    // Uses the same request again, so the mesh is added to the one stored before, although both
    // have the same content.
    EXPECT_EQ(
        read_generated_reply(request, parsed(R"({"items":[],"meshes":[)" + mesh + "]}")).value().items.size(),
        0u);
    EXPECT_EQ(request.meshes.size(), 2u);  // stored even when no item refers to it
}

TEST(ReadGeneratedReply, ItemLimit) {
    // The limit is inclusive: 20000 outputs pass and one more is refused.
    for (const size_t count : {size_t{20000}, size_t{20001}}) {
        std::string items;
        // A comma goes before each item but the first, and the counter makes every key distinct,
        // so nothing but the number of items can cause a refusal.
        for (size_t i = 0; i < count; ++i) items += (i ? "," : "") + item(fmt::format("k{}", i), "");
        OpFixture fixture;
        OpRequest request{fixture.scene, fixture.inputs, fixture.context, 1, fixture.node, {}};
        EXPECT_EQ(error_of(read_generated_reply(request, parsed("[[" + items + "]]"))),
                  count == 20000 ? "ok" : "20001 outputs exceed 20000 per generator");
    }
}

}  // namespace
}  // namespace zerel
