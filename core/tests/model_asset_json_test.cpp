// The JSON forms of the model asset and rig records: reading rules with the
// reader's exact messages, leave-out rules of the writers, and a golden text.
#include "core/model/model_asset_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/records/record_json.h"

namespace zerel {
namespace {

// The texts hold no spaces or line breaks, and the expected columns count their characters.
// Changing a shared piece moves the error positions in the tables below.
const std::string kVertex =
    R"({"position":[0,0,0],"normal":[0,0,1],"uv":[0,0],"tangent":[1,0,0,1],"color":[1,1,1,1]})";
// The same vertex by position instead of by key: position, normal, uv, tangent, color.
const std::string kVertexArray = "[[0,0,0],[0,0,1],[0,0],[1,0,0,1],[1,1,1,1]]";
const std::string kAssetTransform = R"({"position":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1]})";
const std::string kAssetMaterial = R"({"color":[1,1,1],"metallic":0,"roughness":0.5,"emission":0})";

// Builds one part as JSON text. Arguments are pasted in unquoted and unchecked, so a case can pass
// malformed values. A tail goes in before the closing brace and must bring its own leading comma.
std::string part_with(const std::string& vertices, const std::string& tail = "",
                      const std::string& indices = "[0,1,2]") {
    return R"({"name":"p","vertices":)" + vertices + R"(,"indices":)" + indices + R"(,"transform":)" +
           kAssetTransform + R"(,"material":)" + kAssetMaterial + tail + "}";
}

// The text before the parts value is 32 characters long, so that value starts at column 33. This
// is why `null` there is reported at column 36, its last letter.
std::string asset_with(const std::string& parts, const std::string& tail = "") {
    return R"({"version":1,"name":"m","parts":)" + parts + tail + "}";
}

// One detail level for the tail of part_with. The argument follows the error value inside the
// level object, so it too starts with a comma or is empty.
std::string lods_with(const std::string& standin) {
    return R"(,"lods":[{"indices":[0,1,2],"error":0.5)" + standin + "}]";
}

// The span only borrows the characters, so the string must live until the read has finished. A
// temporary passed within the same full expression is long enough.
std::span<const uint8_t> json_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Folds success and failure into one string, so that a table row can state either "ok" or the full
// message with its position.
std::string read_outcome(const std::string& text) {
    auto asset = read_model_asset_json(json_bytes(text));
    return asset.ok() ? "ok" : asset.error().one_line();
}

std::string header_outcome(const std::string& text) {
    auto header = read_binary_header_json(json_bytes(text));
    return header.ok() ? "ok" : header.error().one_line();
}

// Built at start-up from kVertex, which must stay defined above it: globals in one file are
// initialised in order, and an earlier line would use a string not yet constructed.
const std::string kThreeVertices = "[" + kVertex + "," + kVertex + "," + kVertex + "]";

// Reading checks the form of the records, not whether they fit together: parts with too few
// vertices for their indices, or with none at all, still read as "ok".
TEST(ModelAssetJson, ReadingRules) {
    struct Case {
        std::string name;
        std::string text;
        std::string outcome;
    };
    // A vertex object of 68 characters that starts at column 58. The missing field is known only
    // at its closing brace, which gives column 125.
    const std::string no_color = R"({"position":[0,0,0],"normal":[0,0,1],"uv":[0,0],"tangent":[1,0,0,1]})";
    // Records may be objects or arrays. In an array, optional values at the end may be left out:
    // three values do for an asset without rig, four for a `standin` without depth. With two
    // values the `standin` message says length 3, because the optional normal is passed over and
    // the required source is the first one lacking. Surplus values are "trailing characters",
    // reported at the surplus value. A repeated key fails at the end of the second key, even if
    // both values agree; unknown keys are skipped with everything inside them.
    const Case cases[] = {
        {"object form", asset_with("[" + part_with(kThreeVertices) + "]"), "ok"},
        {"vertex forms mixed", asset_with("[" + part_with("[" + kVertex + "," + kVertexArray + "]") + "]"),
         "ok"},
        {"vertex without color", asset_with("[" + part_with("[" + no_color + "]") + "]"),
         "missing field `color` at line 1 column 125"},
        {"uv of three", asset_with("[" + part_with("[[[0,0,0],[0,0,1],[0,0,0],[1,0,0,1],[1,1,1,1]]]") + "]"),
         "trailing characters at line 1 column 80"},
        {"position as object", asset_with("[" + part_with(R"([{"position":{"x":0}}])") + "]"),
         "invalid type: map, expected an array of length 3 at line 1 column 69"},
        {"vertex of four values", asset_with("[" + part_with("[[[0,0,0],[0,0,1],[0,0],[1,0,0,1]]]") + "]"),
         "invalid length 4, expected struct MeshVertex with 5 elements at line 1 column 90"},
        {"asset array of three", "[1,\"m\",[]]", "ok"},
        {"asset array of two", "[1,\"m\"]",
         "invalid length 2, expected struct ModelAsset with 4 elements at line 1 column 7"},
        {"part array of seven",
         asset_with("[[\"p\",[],[],[[0,0,0],[0,0,0],[1,1,1]]," + kAssetMaterial + ",[],7]]"),
         "trailing characters at line 1 column 134"},
        {"not a record", "7", "invalid type: integer `7`, expected struct ModelAsset at line 1 column 1"},
        {"key in another case", R"({"version":1,"Name":"x","parts":[]})",
         "missing field `name` at line 1 column 35"},
        {"repeated key, equal values", R"({"version":1,"name":"a","name":"a","parts":[]})",
         "duplicate field `name` at line 1 column 30"},
        {"unknown key with a deep value",
         asset_with("[]", R"(,"extra":{"deep":[[[{"a":[1,2,{"b":null}]}]]]})"), "ok"},
        {"parts null", asset_with("null"), "invalid type: null, expected a sequence at line 1 column 36"},
        {"index 4294967295", asset_with("[" + part_with("[]", "", "[4294967295]") + "]"), "ok"},
        {"index -1", asset_with("[" + part_with("[]", "", "[-1]") + "]"),
         "invalid value: integer `-1`, expected u32 at line 1 column 72"},
        {"index 1.5", asset_with("[" + part_with("[]", "", "[1.5]") + "]"),
         "invalid type: floating point `1.5`, expected u32 at line 1 column 73"},
        {"index 2e0", asset_with("[" + part_with("[]", "", "[2e0]") + "]"),
         "invalid type: floating point `2.0`, expected u32 at line 1 column 73"},
        {"index 4294967296", asset_with("[" + part_with("[]", "", "[4294967296]") + "]"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 80"},
        {"version 1.0", R"({"version":1.0,"name":"m","parts":[]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
        {"standin null", asset_with("[" + part_with(kThreeVertices, lods_with(R"(,"standin":null)")) + "]"),
         "ok"},
        {"standin of four values",
         asset_with("[" + part_with(kThreeVertices, lods_with(R"(,"standin":[[],"a.png",null,"b.png"])")) +
                    "]"),
         "ok"},
        {"standin of two values",
         asset_with("[" + part_with(kThreeVertices, lods_with(R"(,"standin":[[],"a.png"])")) + "]"),
         "invalid length 3, expected struct MeshStandIn with 5 elements at line 1 column 537"},
        {"error null",
         asset_with("[" + part_with(kThreeVertices, R"(,"lods":[{"indices":[],"error":null}])") + "]"),
         "invalid type: null, expected f32 at line 1 column 510"},
        {"trailing text", asset_with("[]") + " x", "trailing characters at line 1 column 37"},
    };
    // The case name is appended to a failure because the loop shares one line for the whole table.
    for (const auto& c : cases) EXPECT_EQ(read_outcome(c.text), c.outcome) << c.name;
}

// The binary header stores vertex and index counts where the JSON asset stores the lists, and
// these counts are 64 bits wide.
TEST(ModelAssetJson, HeaderCounts) {
    auto header = [](const std::string& count) {
        return R"({"name":"m","parts":[{"name":"p","vertices":)" + count + R"(,"indices":0,"transform":)" +
               kAssetTransform + R"(,"material":)" + kAssetMaterial + "}]}";
    };
    // The largest u64 still reads. One more no longer fits a 64-bit integer and is taken as
    // floating point, so the message speaks of a wrong type. An index of 4294967296 in the asset
    // table fits 64 bits and is refused as an integer out of range instead.
    EXPECT_EQ(header_outcome(header("18446744073709551615")), "ok");
    EXPECT_EQ(header_outcome(header("-1")), "invalid value: integer `-1`, expected u64 at line 1 column 46");
    EXPECT_EQ(header_outcome(header("18446744073709551616")),
              "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 64");
}

TEST(ModelAssetJson, FloatsAndInfinities) {
    // The integer 2 is accepted for a float field. 1e39 is above the largest f32, about 3.4e38,
    // and turns into infinity rather than an error.
    std::string text = asset_with(
        "[" +
        part_with("[" + kVertex + "]", R"(,"lods":[{"indices":[],"error":2},{"indices":[],"error":1e39}])") +
        "]");
    auto asset = read_model_asset_json(json_bytes(text));
    // Stops the test here on failure, since the lines below use the value.
    ASSERT_TRUE(asset.ok()) << asset.error().one_line();
    EXPECT_EQ(asset->parts[0].lods[0].error, 2.0f);
    EXPECT_EQ(asset->parts[0].lods[1].error, std::numeric_limits<float>::infinity());
    // Written as null, which then does not read.
    std::string written = write_model_asset_json(*asset);
    // JSON has no infinity, so an asset holding one can be written but not read back.
    EXPECT_NE(written.find(R"("error":null)"), std::string::npos);
    EXPECT_FALSE(read_model_asset_json(json_bytes(written)).ok());
}

// The leave-out rules of the two families, against one golden text each.
TEST(ModelAssetJson, WritersLeaveOut) {
    MeshVertex v;
    // Chosen for the number format: 0.1 must come out in its shortest f32 form, and very large and
    // very small values with an exponent, signed only as 1e+13 and 1e-7. Whole numbers keep a
    // ".0".
    v.position = {0.1f, 1e13f, 1e-7f};
    v.normal = {0, 1, 0};
    v.uv = {0.5f, 1};
    v.tangent = {1, 0, 0, -1};
    v.color = {1, 1, 1, 1};
    MeshPart part;
    part.name = "p";
    part.vertices = {v};
    part.indices = {0, 0, 0};
    // The first level has no `standin` and the second has one without normal; neither may leave a
    // key behind. The depth of -0.0 compares equal to zero and is left out as well, so a read
    // gives the default back.
    part.lods = {MeshLod{.indices = {0, 0, 0}, .error = 0.5f, .standin = std::nullopt},
                 MeshLod{.indices = {0},
                         .error = 1,
                         .standin = MeshStandIn{.vertices = {},
                                                .albedo = "a.png",
                                                .normal = std::nullopt,
                                                .source = "s.png",
                                                .depth = -0.0f}}};
    ModelAsset asset{.version = 1, .name = "m", .parts = {part}, .rig = std::nullopt};

    std::string json = write_model_asset_json(asset);
    std::string vertices =
        R"("vertices":[{"position":[0.1,1e+13,1e-7],"normal":[0.0,1.0,0.0],"uv":[0.5,1.0],)"
        R"("tangent":[1.0,0.0,0.0,-1.0],"color":[1.0,1.0,1.0,1.0]}])";
    // Material and transform come from the general record writer, so this golden text fixes their
    // place in the part but not their own format.
    std::string material = record_to_compact_text(part.material);
    std::string transform = record_to_compact_text(part.transform);
    EXPECT_EQ(json, R"({"version":1,"name":"m","parts":[{"name":"p",)" + vertices +
                        R"(,"indices":[0,0,0],"transform":)" + transform + R"(,"material":)" + material +
                        R"(,"lods":[{"indices":[0,0,0],"error":0.5},{"indices":[0],"error":1.0,"standin":)"
                        R"({"vertices":[],"albedo":"a.png","source":"s.png"}}]}]})");

    // The header counterpart. Its numbers are counts chosen for this test and need not match the
    // part above.
    BinaryHeader header{
        .name = "m",
        .parts = {BinaryPart{.name = "p",
                             .vertices = 1,
                             .indices = 3,
                             .transform = part.transform,
                             .material = part.material,
                             .lods = {BinaryLod{.indices = 3,
                                                .error = 0.5f,
                                                .standin = BinaryStandIn{.vertices = 4,
                                                                         .albedo = "a.png",
                                                                         .normal = std::nullopt,
                                                                         .source = "s.png",
                                                                         .depth = 0}}}}},
        .rig = std::nullopt};
    // Unlike the asset form, the header writes a depth of zero. An absent normal and an absent rig
    // are left out in both.
    EXPECT_EQ(
        write_binary_header_json(header),
        R"({"name":"m","parts":[{"name":"p","vertices":1,"indices":3,"transform":)" + transform +
            R"(,"material":)" + material +
            R"(,"lods":[{"indices":3,"error":0.5,"standin":{"vertices":4,"albedo":"a.png","source":"s.png","depth":0.0}}]}]})");

    // A part whose level list is empty is written without `lods`.
    part.lods.clear();
    // The asset holds its own copy of the part, so the cleared one has to be assigned again.
    asset.parts = {part};
    EXPECT_EQ(write_model_asset_json(asset).find("lods"), std::string::npos);
}

// A node without the optional parent key. Its rotation has four values, a quaternion, while the
// part transform above takes three.
const std::string kNode = R"({"name":"n","translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";

// The parameters are ordered by how often cases set them; in the text, parts come before clips.
std::string rig_with(const std::string& nodes, const std::string& clips = "[]",
                     const std::string& parts = "[]") {
    return R"({"nodes":)" + nodes + R"(,"skins":[],"parts":)" + parts + R"(,"clips":)" + clips + "}";
}

// Reads the rig inside an otherwise empty asset. The text before it is 41 characters long, and
// expected columns count from the start of the whole asset: the nodes value of rig_with starts at
// column 51.
std::string rig_outcome(const std::string& rig) {
    auto asset = read_model_asset_json(json_bytes(asset_with("[]", ",\"rig\":" + rig)));
    return asset.ok() ? "ok" : asset.error().one_line();
}

// The property is raw JSON, so a plain name must bring its own quotes. That lets a case pass an
// object instead.
std::string clip_with(const std::string& property) {
    return R"([{"name":"c","duration":1,"tracks":[{"node":0,"property":)" + property +
           R"(,"interpolation":"Linear","times":[0],"values":[[0,0,0,1]]}]}])";
}

// One part entry with an identity bind matrix. Each joints element holds four slots; the weights
// stay empty, which the reader accepts although joints has an entry.
std::string part_rig_with(const std::string& joints) {
    return R"([{"node":0,"skin":null,"bind_world":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"joints":)" + joints +
           R"(,"weights":[]}])";
}

TEST(ModelRigJson, ReadingRules) {
    struct Case {
        std::string name;
        std::string rig;
        std::string outcome;
    };
    // Arrays are stricter here than for the asset records: a node needs all five values, with null
    // for no parent. Hence one value gives length 1, not 2. Joint slots are u16, so 65535 is the
    // last that reads, even in a part without a skin. A property name must match in case, but may
    // also be the single key of an object with null. Node indices refuse 2.0 although its value is
    // whole.
    const Case cases[] = {
        {"null rig", "null", "ok"},
        {"node array of five", rig_with(R"([["n",null,[0,0,0],[0,0,0,1],[1,1,1]]])"), "ok"},
        {"node array of four", rig_with(R"([["n",null,[0,0,0],[0,0,0,1]]])"),
         "invalid length 4, expected struct RigNode with 5 elements at line 1 column 79"},
        // The optional parent is absent from an object, but an array must hold it.
        {"node array of one", rig_with(R"([["n"]])"),
         "invalid length 1, expected struct RigNode with 5 elements at line 1 column 56"},
        {"node array of six", rig_with(R"([["n",null,[0,0,0],[0,0,0,1],[1,1,1],1]])"),
         "trailing characters at line 1 column 88"},
        {"unknown key with an object",
         rig_with("[" + kNode.substr(0, kNode.size() - 1) + R"(,"x":{"y":[1]}}])"), "ok"},
        {"key given twice", rig_with(R"([{"name":"n","name":"n"}])"),
         "duplicate field `name` at line 1 column 69"},
        {"Nodes for nodes", R"({"Nodes":[],"skins":[],"parts":[],"clips":[]})",
         "missing field `nodes` at line 1 column 86"},
        {"property in lower case", rig_with("[" + kNode + "]", clip_with(R"("rotation")")),
         "unknown variant `rotation`, expected one of `Translation`, `Rotation`, `Scale` at line 1 column "
         "221"},
        {"property as a single-key object", rig_with("[" + kNode + "]", clip_with(R"({"Rotation":null})")),
         "ok"},
        {"joint slot 65535", rig_with("[" + kNode + "]", "[]", part_rig_with("[[65535,0,0,0]]")), "ok"},
        {"joint slot 65536", rig_with("[" + kNode + "]", "[]", part_rig_with("[[65536,0,0,0]]")),
         "invalid value: integer `65536`, expected u16 at line 1 column 229"},
        {"index 2.0", rig_with(R"([["n",2.0,[0,0,0],[0,0,0,1],[1,1,1]]])"),
         "invalid type: floating point `2.0`, expected usize at line 1 column 59"},
        {"index -1", rig_with(R"([["n",-1,[0,0,0],[0,0,0,1],[1,1,1]]])"),
         "invalid value: integer `-1`, expected usize at line 1 column 58"},
        // Quaternions and matrices are named as math types.
        {"rotation of three", rig_with(R"([["n",null,[0,0,0],[0,0,1],[1,1,1]]])"),
         "invalid length 3, expected a sequence of 4 f32 values at line 1 column 76"},
        {"rotation of five", rig_with(R"([["n",null,[0,0,0],[0,0,0,1,0],[1,1,1]]])"),
         "trailing characters at line 1 column 79"},
        {"bind matrix of fifteen",
         rig_with("[" + kNode + "]", "[]",
                  R"([{"node":0,"skin":null,"bind_world":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0],)"
                  R"("joints":[],"weights":[]}])"),
         "invalid length 15, expected a sequence of 16 f32values at line 1 column 210"},
        {"inverse bind matrix as a number",
         R"({"nodes":[)" + kNode + R"(],"skins":[{"joints":[0],"inverse_bind":[5]}],"parts":[],"clips":[]})",
         "invalid type: integer `5`, expected a sequence of 16 f32values at line 1 column 164"},
    };
    for (const auto& c : cases) EXPECT_EQ(rig_outcome(c.rig), c.outcome) << c.name;
}

// The rig writer leaves nothing out: the root's missing parent is written as null and empty lists
// as [], unlike the optional fields of the asset records.
TEST(ModelRigJson, WriterWritesEveryField) {
    ModelRig rig;
    rig.nodes = {RigNode{.name = "root",
                         .parent = std::nullopt,
                         .translation = {0, 0, 0},
                         .rotation = {0, 0, 0, 1},
                         .scale = {1, 1, 1}},
                 RigNode{.name = "arm",
                         .parent = 0,
                         .translation = {0, std::nanf(""), 0},
                         .rotation = {0, 0, 0, 1},
                         .scale = {1, 1, 1}}};
    // With CubicSpline this track has three values for its one key time.
    rig.clips = {
        AnimationClip{.name = "c",
                      .duration = 1,
                      .tracks = {AnimationTrack{.node = 1,
                                                .property = TrackProperty::Scale,
                                                .interpolation = TrackInterpolation::CubicSpline,
                                                .times = {0},
                                                .values = {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}}}}};
    ModelAsset asset{.version = 1, .name = "m", .parts = {}, .rig = rig};
    std::string json = write_model_asset_json(asset);
    EXPECT_EQ(
        json,
        R"({"version":1,"name":"m","parts":[],"rig":{"nodes":[)"
        R"({"name":"root","parent":null,"translation":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]},)"
        R"({"name":"arm","parent":0,"translation":[0.0,null,0.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]}],)"
        R"("skins":[],"parts":[],"clips":[{"name":"c","duration":1.0,"tracks":[{"node":1,"property":"Scale",)"
        R"("interpolation":"CubicSpline","times":[0.0],"values":[[1.0,1.0,1.0,0.0],[1.0,1.0,1.0,0.0],[1.0,1.0,1.0,0.0]]}]}]}})");
    // The NaN came out as null, which is not a number on the way back.
    EXPECT_FALSE(read_model_asset_json(json_bytes(json)).ok());
    // The NaN has to go before the round trip: it would not read, and it never equals itself, so
    // the comparison of whole assets would fail too. The asset holds a copy of the rig, so it is
    // assigned again.
    rig.nodes[1].translation[1] = 0;
    asset.rig = rig;
    auto back = read_model_asset_json(json_bytes(write_model_asset_json(asset)));
    ASSERT_TRUE(back.ok()) << back.error().one_line();
    // Equality of the whole asset also proves that a null parent reads back as absent and parent 0
    // as a real index.
    EXPECT_EQ(*back, asset);
}

}  // namespace
}  // namespace zerel
