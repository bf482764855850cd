// Model assets in a project generator's reply, read from JSON values: the
// list, mesh parts, vertices, levels of detail, stand-ins and the rig, with the
// messages of their edge cases. Content rules are validation's, not checked.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "procgen/records/model_asset_value.h"
#include "procgen/tests/gen_test_support.h"

namespace zerel {
namespace {

using gen_test::Case;
using gen_test::outcome;
using gen_test::run;
using gen_test::value_of;

const std::string kVertex =
    R"({"position": [0, 0, 0], "normal": [0, 1, 0], "uv": [0, 0], "tangent": [1, 0, 0, 1], "color": [1, 1, 1, 1]})";
const std::string kTransform = R"({"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1]})";
const std::string kMaterial = R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0.5, "emission": 0})";
// Strings in one source file are initialised in order of definition, so this must stay below the
// three constants it joins; placed above them it would read strings not yet constructed. The three
// indices all name vertex 0, a triangle without area, which reading accepts.
const std::string kPart = R"({"name": "p", "vertices": [)" + kVertex +
                          R"(], "indices": [0, 0, 0], "transform": )" + kTransform + R"(, "material": )" +
                          kMaterial + "}";
// Leaves out the parent, which the object form allows. The array form has to hold its place with a
// null.
const std::string kNode =
    R"({"name": "n", "translation": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})";

// The extra text goes in raw after the parts array, still inside the asset object, so it must be
// empty or start with a comma, as in `, "rig": null`.
std::string asset_with(std::string_view extra) {
    return R"([{"version": 1, "name": "m", "parts": [)" + kPart + "]" + std::string(extra) + "}]";
}

// Both arguments are pasted as raw JSON, so a test can pass a wrong type such as null for the
// clips and see how the reader answers.
std::string rig_with(std::string_view nodes, std::string_view clips = "[]") {
    return asset_with(R"(, "rig": {"nodes": )" + std::string(nodes) +
                      R"(, "skins": [], "parts": [], "clips": )" + std::string(clips) + "}");
}

// The interpolation is raw JSON too: a plain name must bring its own quotes, which leaves room for
// the map form {"Linear": null}.
std::string track_with(std::string_view interpolation) {
    return R"([{"name": "c", "duration": 2, "tracks": [{"node": 0, "property": "Rotation", "interpolation": )" +
           std::string(interpolation) + R"(, "times": [0], "values": [[0, 0, 0, 1]]}]}])";
}

TEST(ModelAssetValue, Reads) {
    EXPECT_TRUE(value_of<gen_read_model_asset_value>("[]").empty());
    const auto assets = value_of<gen_read_model_asset_value>(asset_with(""));
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].version, 1u);
    ASSERT_EQ(assets[0].parts.size(), 1u);
    EXPECT_TRUE(assets[0].parts[0].lods.empty());
    // Ties kVertex to the defaults of MeshVertex: a change to either one alone fails here.
    EXPECT_EQ(assets[0].parts[0].vertices[0], MeshVertex{});
    EXPECT_FALSE(assets[0].rig);
    // A null rig must read the same as an absent one, so the whole asset list is compared and not
    // just the rig.
    EXPECT_EQ(value_of<gen_read_model_asset_value>(asset_with(R"(, "rig": null)")), assets);
    // The array form gives three of the four elements; the rig comes last and may be left off.
    EXPECT_EQ(value_of<gen_read_model_asset_value>(R"([[1, "m", [)" + kPart + "]]]"), assets);

    // Form only: a version other than 1 and an empty part list are validation's.
    EXPECT_EQ(
        value_of<gen_read_model_asset_value>(R"([{"version": 7, "name": "m", "parts": []}])")[0].version, 7u);
    const auto clipped =
        value_of<gen_read_model_asset_value>(rig_with("[" + kNode + "]", track_with(R"("Linear")")));
    // Refers into clipped, which therefore has to be a named value that outlives the checks below.
    const AnimationClip& clip = clipped[0].rig->clips[0];
    EXPECT_EQ(clip.duration, 2.0f);
    EXPECT_EQ(clip.tracks[0].interpolation, TrackInterpolation::Linear);
    // A variant without data may also be written as a map from its name to null, and must give the
    // same clip as the bare string.
    EXPECT_EQ(
        value_of<gen_read_model_asset_value>(rig_with("[" + kNode + "]", track_with(R"({"Linear": null})"))),
        clipped);
    EXPECT_FALSE(clipped[0].rig->nodes[0].parent);
    // Here the null in second place is the parent. Without it the translation array would be read
    // as the parent, which one of the message rows below shows.
    EXPECT_EQ(value_of<gen_read_model_asset_value>(
                  rig_with(R"([["n", null, [0, 0, 0], [0, 0, 0, 1], [1, 1, 1]]])")),
              value_of<gen_read_model_asset_value>(rig_with("[" + kNode + "]")));

    // 1e39 fits a double but is above the largest float, about 3.4e38, so it narrows to infinity
    // and the read still succeeds.
    const MeshLod far = value_of<gen_read_mesh_lod_value>(R"({"indices": [], "error": 1e39})");
    EXPECT_EQ(far.error, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(far.standin);
}

TEST(ModelAssetValue, Messages) {
    // Left without its closing bracket so that rows can extend it. It holds five of the six
    // elements: closed at once it reads, as the last list may be missing; a null in sixth place is
    // refused, and a seventh element is one too many.
    const std::string part_array = R"(["p", [], [], )" + kTransform + ", " + kMaterial;
    // Messages are compared as whole text, so wording and numbers both count. For an array that is
    // too short, the length is the position at which a required element was missing: [1, "m"]
    // fails at position 2, where the parts belong. For one that is too long it is the full count,
    // as with 5 for [1, "m", [], null, 0]. Unknown object keys are skipped, as the "extra" and
    // "weight" rows show, whereas surplus array elements are an error.
    const Case cases[] = {
        {outcome<gen_read_model_asset_value>, "null", "invalid type: null, expected a sequence"},
        {outcome<gen_read_model_asset_value>, R"([{"name": "m", "parts": []}])", "missing field `version`"},
        {outcome<gen_read_model_asset_value>, R"([{"version": 1.0, "name": "m", "parts": []}])",
         "invalid type: floating point `1.0`, expected u32"},
        {outcome<gen_read_model_asset_value>, R"([{"version": -1, "name": "m", "parts": []}])",
         "invalid value: integer `-1`, expected u32"},
        {outcome<gen_read_model_asset_value>, R"([{"version": 4294967296, "name": "m", "parts": []}])",
         "invalid value: integer `4294967296`, expected u32"},
        // name comes before version in key order.
        {outcome<gen_read_model_asset_value>, R"([{"version": "1", "name": 1, "parts": []}])",
         "invalid type: integer `1`, expected a string"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", []]])", "ok"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m"]])",
         "invalid length 2, expected struct ModelAsset with 4 elements"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", [], null, 0]])",
         "invalid length 5, expected fewer elements in array"},
        {outcome<gen_read_model_asset_value>, R"(["m"])",
         R"(invalid type: string "m", expected struct ModelAsset)"},
        {outcome<gen_read_model_asset_value>, asset_with(R"(, "extra": {"any": [{"shape": null}]})"), "ok"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", [)" + part_array + "]]]]", "ok"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", [["p", [], [], )" + kTransform + "]]]]",
         "invalid length 4, expected struct MeshPart with 6 elements"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", [)" + part_array + ", null]]]]",
         "invalid type: null, expected a sequence"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", [)" + part_array + ", [], 0]]]]",
         "invalid length 7, expected fewer elements in array"},
        {outcome<gen_read_model_asset_value>,
         R"([[1, "m", [["p", [], [-1], )" + kTransform + ", " + kMaterial + "]]]]",
         "invalid value: integer `-1`, expected u32"},
        {outcome<gen_read_model_asset_value>, R"([[1, "m", [["p", [], [], null, )" + kMaterial + "]]]]",
         "invalid type: null, expected struct Transform"},
        {outcome<gen_read_model_asset_value>, rig_with(R"([["n", [0, 0, 0], [0, 0, 0, 1], [1, 1, 1]]])"),
         "invalid type: sequence, expected usize"},
        {outcome<gen_read_model_asset_value>, rig_with("[" + kNode + "]", track_with(R"("linear")")),
         "unknown variant `linear`, expected one of `Step`, `Linear`, `CubicSpline`"},
        {outcome<gen_read_model_asset_value>, rig_with("[" + kNode + "]", track_with(R"({"Linear": 0})")),
         "invalid type: integer `0`, expected unit"},
        {outcome<gen_read_model_asset_value>, rig_with("[]", "null"),
         "invalid type: null, expected a sequence"},
        {outcome<gen_read_model_asset_value>, asset_with(R"(, "rig": {"nodes": []})"),
         "missing field `skins`"},
        {outcome<gen_read_model_asset_value>, asset_with(R"(, "rig": [[]])"),
         "invalid length 1, expected struct ModelRig with 4 elements"},
        {outcome<gen_read_vertex_list_value>, "[" + kVertex + "]", "ok"},
        {outcome<gen_read_vertex_list_value>,
         R"([{"position": [0, 0, 0], "normal": [0, 1, 0], "uv": [0, 0], "tangent": [1, 0, 0, 1], "color": [1, 1, 1, 1],
              "weight": 2}])",
         "ok"},
        {outcome<gen_read_vertex_list_value>, R"([{"position": [0, 0]}])",
         "invalid length 2, expected an array of length 3"},
        {outcome<gen_read_vertex_list_value>, R"([{"position": [0, 0, 0, 0]}])",
         "invalid length 4, expected fewer elements in array"},
        {outcome<gen_read_vertex_list_value>, R"([{"position": [0, 0, 0]}])", "missing field `normal`"},
        {outcome<gen_read_vertex_list_value>, R"([[[0, 0, 0], [0, 1, 0], [0, 0], [1, 0, 0, 1]]])",
         "invalid length 4, expected struct MeshVertex with 5 elements"},
        {outcome<gen_read_vertex_list_value>, "[1]", "invalid type: integer `1`, expected struct MeshVertex"},
        {outcome<gen_read_vertex_list_value>, "{}", "invalid type: map, expected a sequence"},
        {outcome<gen_read_mesh_lod_value>, R"({"indices": []})", "missing field `error`"},
        {outcome<gen_read_mesh_lod_value>, R"([[], 0])", "ok"},
        {outcome<gen_read_mesh_lod_value>, R"([[]])",
         "invalid length 1, expected struct MeshLod with 3 elements"},
        {outcome<gen_read_mesh_lod_value>, R"({"indices": [], "error": 0, "standin": {}})",
         "missing field `vertices`"},
        {outcome<gen_read_mesh_lod_value>, "null", "invalid type: null, expected struct MeshLod"},
    };
    run(cases);
}

TEST(ModelAssetValue, StandIns) {
    EXPECT_FALSE(value_of<gen_read_standin_value>("null"));
    const auto plain =
        value_of<gen_read_standin_value>(R"({"vertices": [], "albedo": "a.png", "source": "s"})");
    // The absent normal reads as nullopt and the absent depth as 0.
    EXPECT_EQ(plain, (MeshStandIn{{}, "a.png", std::nullopt, "s", 0.0f}));
    // Depth is last and may be dropped from the array, but the normal sits before the source and
    // needs its null.
    EXPECT_EQ(value_of<gen_read_standin_value>(R"([[], "a.png", null, "s"])"), plain);
    EXPECT_EQ(
        value_of<gen_read_standin_value>(R"({"vertices": [], "albedo": "a", "source": "s", "depth": 2})")
            ->depth,
        2.0f);
    EXPECT_EQ(
        value_of<gen_read_standin_value>(R"({"vertices": [], "albedo": "a", "source": "s", "normal": ""})")
            ->normal,
        std::optional<std::string>(""));
    const auto lod = value_of<gen_read_mesh_lod_value>(R"([[0, 1, 2], 0.5, [[], "a.png", null, "s"]])");
    EXPECT_EQ(lod.standin, plain);

    // Two rows share "invalid length 3". With two elements given, the missing normal at position 2
    // is tolerated, so the read goes on and fails at position 3, where the source is required;
    // with three given it fails at the same place. Depth may be left out but not be null, while
    // the normal may be either.
    const Case cases[] = {
        {outcome<gen_read_standin_value>, "{}", "missing field `vertices`"},
        {outcome<gen_read_standin_value>, R"({"vertices": [], "source": "s"})", "missing field `albedo`"},
        {outcome<gen_read_standin_value>, R"([[], "a.png", null])",
         "invalid length 3, expected struct MeshStandIn with 5 elements"},
        {outcome<gen_read_standin_value>, R"([[], "a.png"])",
         "invalid length 3, expected struct MeshStandIn with 5 elements"},
        {outcome<gen_read_standin_value>, R"([[], "a.png", null, "s", 0, 1])",
         "invalid length 6, expected fewer elements in array"},
        {outcome<gen_read_standin_value>, R"({"vertices": [], "albedo": "a", "source": "s", "depth": null})",
         "invalid type: null, expected f32"},
        {outcome<gen_read_standin_value>, R"({"vertices": [], "albedo": null, "source": "s"})",
         "invalid type: null, expected a string"},
        {outcome<gen_read_standin_value>, R"({"vertices": [{}], "albedo": "a", "source": "s"})",
         "missing field `position`"},
        {outcome<gen_read_standin_value>, "1", "invalid type: integer `1`, expected struct MeshStandIn"},
    };
    run(cases);
}

}  // namespace
}  // namespace zerel
