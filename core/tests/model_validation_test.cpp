// Mesh part and model asset validation, finalising parts (frames, tangents),
// mesh references and the vector layout of messages.
#include "core/model/model_validation.h"

#include "core/model/message_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/special_floats.h"

namespace zerel {
namespace {

// Checks the rules for mesh parts and whole model assets, the finishing step that gives a part its
// normals and tangents, and the texts that go with failures. The validation tests are tables:
// run_cases copies a valid record, applies the row's change, validates it and compares the message
// and its nested causes exactly. The unit quad is the usual starting point, so a row's numbers can
// be worked out from four vertices and two triangles. Several rows hold two faults at once and so
// fix the order of the checks, which callers see through the message.
MeshVertex vertex_at(float x, float y, float u, float v) {
    MeshVertex vertex;
    vertex.position = {x, y, 0};
    vertex.normal = {0, 0, 1};
    vertex.uv = {u, v};
    vertex.tangent = {1, 0, 0, 1};
    vertex.color = {1, 1, 1, 1};
    return vertex;
}

// A unit quad of two triangles in the xy plane.
MeshPart quad() {
    MeshPart part;
    part.name = "quad";
    // The corners run counter-clockwise seen from +z, so both face normals are +z, and uv equals
    // xy, so u grows along +x. The frame tests depend on both.
    part.vertices = {vertex_at(0, 0, 0, 0), vertex_at(1, 0, 1, 0), vertex_at(1, 1, 1, 1),
                     vertex_at(0, 1, 0, 1)};
    part.indices = {0, 1, 2, 0, 2, 3};
    return part;
}

// A part of `triangles` triangles over three vertices (for count limits).
MeshPart fan(std::size_t triangles) {
    // Keeps the quad's name and vertices; the triangles repeat, since the limits look at counts
    // and not at shape.
    MeshPart part = quad();
    part.indices.clear();
    for (std::size_t i = 0; i < triangles; ++i) part.indices.insert(part.indices.end(), {0, 1, 2});
    return part;
}

MeshStandIn standin() {
    MeshStandIn s;
    s.vertices = quad().vertices;
    s.albedo = "Textures/tree.standin.png";
    s.source = "Textures/tree.png";
    return s;
}

// The quad with a level of one triangle into a stand-in.
MeshPart quad_with_standin() {
    MeshPart part = quad();
    part.lods.push_back(MeshLod{.indices = {0, 1, 2}, .error = 0.5f, .standin = standin()});
    return part;
}

// A change to a valid record, and the message (with its causes) it brings.
template <typename Record>
struct ModelCase {
    std::string name;
    std::function<void(Record&)> change;
    std::string message;  // empty: valid
    // Left out when the error has no nested causes; the comparison is exact, so an unexpected
    // cause fails the row.
    std::vector<std::string> causes = {};
};

// A row's change works on a copy, so it cannot affect later rows. A failed ASSERT returns from
// this helper, which skips the rows after it.
template <typename Record>
void run_cases(const std::vector<ModelCase<Record>>& cases, const Record& start,
               Status (*check)(const Record&)) {
    for (const auto& c : cases) {
        Record record = start;
        c.change(record);
        Status status = check(record);
        if (c.message.empty()) {
            EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().one_line();
            continue;
        }
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().message(), c.message) << c.name;
        EXPECT_EQ(status.error().causes(), c.causes) << c.name;
    }
}

void run_part_cases(const std::vector<ModelCase<MeshPart>>& cases) {
    run_cases(cases, quad(), validate_mesh_part);
}

// The message for a bad index names the triangle as index / 3, so index 4 lies in triangle 1.
TEST(MeshPartValidation, CountsAndIndices) {
    run_part_cases({
        {"quad", [](MeshPart&) {}, ""},
        {"no vertices", [](MeshPart& p) { p.vertices.clear(); },
         "Invalid mesh vertex count 0 (allowed 1..=750000)"},
        {"750000 vertices and indices",
         [](MeshPart& p) {
             // Both limits at once: 750000 vertices, and 750000 / 3 = 250000 triangles. The added
             // indices are zeros, so triangles without area are accepted.
             p.vertices.resize(750000, p.vertices[0]);
             p.indices.resize(750000, 0);
         },
         ""},
        {"750001 vertices", [](MeshPart& p) { p.vertices.resize(750001, p.vertices[0]); },
         "Invalid mesh vertex count 750001 (allowed 1..=750000)"},
        {"250001 triangles", [](MeshPart& p) { p = fan(250001); },
         "Invalid mesh index count 750003 (a non-zero multiple of 3, at most 250000 triangles)"},
        {"no indices", [](MeshPart& p) { p.indices.clear(); },
         "Invalid mesh index count 0 (a non-zero multiple of 3, at most 250000 triangles)"},
        {"seven indices", [](MeshPart& p) { p.indices.push_back(0); },
         "Invalid mesh index count 7 (a non-zero multiple of 3, at most 250000 triangles)"},
        {"index out of range", [](MeshPart& p) { p.indices[4] = 9; },
         "Mesh index 4 (triangle 1) is 9, out of range for 4 vertices"},
    });
}

TEST(MeshPartValidation, LevelsOfDetail) {
    auto level = [](std::vector<uint32_t> indices, float error) {
        return MeshLod{.indices = std::move(indices), .error = error, .standin = std::nullopt};
    };
    run_part_cases({
        {"first level error 0",
         [&](MeshPart& p) {
             // The first level is measured against the part itself, two triangles here, and
             // against an error of 0, so an equal error passes.
             p.lods = {level({0, 1, 2}, 0)};
         },
         ""},
        {"as many triangles as the part",
         [&](MeshPart& p) {
             p.lods = {level({0, 1, 2, 0, 2, 3}, 0)};
         },
         "LOD 1 has 6 indices; each level needs a non-zero multiple of 3 and fewer triangles than the level "
         "before (2)"},
        {"empty level", [&](MeshPart& p) { p.lods = {level({}, 0)}; },
         "LOD 1 has 0 indices; each level needs a non-zero multiple of 3 and fewer triangles than the level "
         "before (2)"},
        {"second level as big as the first",
         [&](MeshPart& p) {
             // Four triangles in the part make the first level of two legal; the second level,
             // again two, is then the fault.
             p = fan(4);
             p.lods = {level({0, 1, 2, 0, 1, 2}, 0.5f), level({0, 1, 2, 0, 1, 2}, 0.5f)};
         },
         "LOD 2 has 6 indices; each level needs a non-zero multiple of 3 and fewer triangles than the level "
         "before (2)"},
        {"equal errors",
         [&](MeshPart& p) {
             p = fan(4);
             p.lods = {level({0, 1, 2, 0, 1, 2}, 0.5f), level({0, 1, 2}, 0.5f)};
         },
         ""},
        {"falling error",
         [&](MeshPart& p) {
             p = fan(4);
             p.lods = {level({0, 1, 2, 0, 1, 2}, 0.5f), level({0, 1, 2}, 0.25f)};
         },
         "LOD 2 error 0.25 must be finite and at least the previous level's 0.5"},
        {"infinite error",
         [&](MeshPart& p) {
             p.lods = {level({0, 1, 2}, kInf)};
         },
         "LOD 1 error inf must be finite and at least the previous level's 0"},
        {"nan error",
         [&](MeshPart& p) {
             // Every ordered comparison with NaN is false, so a check written as error < previous
             // would let it pass.
             p.lods = {level({0, 1, 2}, kNaN)};
         },
         "LOD 1 error NaN must be finite and at least the previous level's 0"},
        {"level index past the vertices",
         [&](MeshPart& p) {
             p.lods = {level({0, 1, 4}, 0)};
         },
         "LOD 1 indexes past the 4 vertices"},
        {"nine levels",
         [&](MeshPart& p) {
             p = fan(10);
             // The levels hold 27, 24, down to 3 indices, or nine to one triangles. Each is below
             // the one before and below the part's ten, so the number of levels is the one fault.
             for (int i = 0; i < 9; ++i) p.lods.push_back(level(std::vector<uint32_t>(27 - 3 * i, 0), 0));
         },
         "9 levels of detail (at most 8)"},
    });
}

TEST(MeshPartValidation, StandIns) {
    run_part_cases({
        {"stand-in level", [](MeshPart& p) { p = quad_with_standin(); }, ""},
        {"two stand-in levels in a row",
         [](MeshPart& p) {
             p = fan(4);
             p.lods = {MeshLod{{0, 1, 2, 0, 1, 2}, 0.5f, standin()}, MeshLod{{0, 1, 2}, 1, standin()}};
         },
         ""},
        {"plain level after a stand-in",
         [](MeshPart& p) {
             p = fan(4);
             p.lods = {MeshLod{{0, 1, 2, 0, 1, 2}, 0.5f, standin()}, MeshLod{{0, 1, 2}, 1, std::nullopt}};
         },
         "LOD 2 indexes the part's vertices after a stand-in level; stand-ins are the coarsest levels"},
        {"stand-in indexes its own vertices",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->vertices.resize(2);
         },
         "LOD 1 indexes past the 2 vertices"},
        {"stand-in without vertices",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].indices = {0, 0, 0};
             p.lods[0].standin->vertices.clear();
         },
         "LOD 1 indexes past the 0 vertices"},
        {"albedo with a backslash",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->albedo = "Textures\\a.png";
         },
         "LOD 1 stand-in texture paths must be project-relative"},
        {"source with a parent step",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->source = "../a.png";
         },
         "LOD 1 stand-in texture paths must be project-relative"},
        {"absolute normal map",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->normal = "/tmp/n.png";
         },
         "LOD 1 stand-in texture paths must be project-relative"},
        {"depth without a normal map",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->depth = 0.5f;
         },
         "LOD 1 stand-in depth 0.5 needs a normal map and must be finite and non-negative"},
        {"depth with a normal map",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->depth = 0.5f;
             p.lods[0].standin->normal = "Textures/n.png";
         },
         ""},
        {"negative zero depth",
         [](MeshPart& p) {
             // Negative zero counts as zero: it is not negative and needs no normal map.
             p = quad_with_standin();
             p.lods[0].standin->depth = -0.0f;
         },
         ""},
        {"negative depth",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->normal = "Textures/n.png";
             p.lods[0].standin->depth = -1;
         },
         "LOD 1 stand-in depth -1 needs a normal map and must be finite and non-negative"},
        {"stand-in vertex",
         [](MeshPart& p) {
             p = quad_with_standin();
             p.lods[0].standin->vertices[1].color[3] = 2;
         },
         "LOD 1 stand-in",
         {"Invalid color [1.0, 1.0, 1.0, 2.0] on vertex 1 (RGB 0..=16, alpha 0..=1)"}},
    });
}

TEST(MeshPartValidation, Vertices) {
    run_part_cases({
        {"colour 16",
         [](MeshPart& p) {
             // The upper limit 16 is included, and negative zero passes the lower limit of 0.
             p.vertices[0].color = {16, 0, -0.0f, 1};
         },
         ""},
        {"colour 16.5",
         [](MeshPart& p) {
             p.vertices[0].color = {16.5f, 0, 0, 1};
         },
         "Invalid color [16.5, 0.0, 0.0, 1.0] on vertex 0 (RGB 0..=16, alpha 0..=1)"},
        {"alpha 1.01",
         [](MeshPart& p) {
             p.vertices[2].color = {1, 1, 1, 1.01f};
         },
         "Invalid color [1.0, 1.0, 1.0, 1.01] on vertex 2 (RGB 0..=16, alpha 0..=1)"},
        {"tangent w 0.999", [](MeshPart& p) { p.vertices[3].tangent[3] = 0.999f; },
         "Invalid normal [0.0, 0.0, 1.0] or tangent [1.0, 0.0, 0.0, 0.999] on vertex 3 (unit length "
         "expected, "
         "tangent W ±1)"},
        {"normal of length 0.8",
         [](MeshPart& p) {
             // Lengths other than 1 can pass, 0.8 here and 5 in the next row; the tangent of
             // length 0.00001 further down is refused.
             p.vertices[3].normal = {0, 0, 0.8f};
         },
         ""},
        {"long normal",
         [](MeshPart& p) {
             p.vertices[3].normal = {0, 0, 5};
         },
         ""},
        {"short tangent",
         [](MeshPart& p) {
             // W is -1, a legal value, so the length of the xyz part is the fault.
             p.vertices[1].tangent = {0.00001f, 0, 0, -1};
         },
         "Invalid normal [0.0, 0.0, 1.0] or tangent [1e-5, 0.0, 0.0, -1.0] on vertex 1 (unit length "
         "expected, "
         "tangent W ±1)"},
        {"nonfinite before colour",
         [](MeshPart& p) {
             // The colour is out of range as well, so the message shows that the finite test
             // covers the vertex before its colour range is looked at.
             p.vertices[1].color = {99, 0, 0, 1};
             p.vertices[1].uv[1] = kInf;
         },
         "Vertex 1 contains nonfinite data"},
    });
}

// A layered material that a mesh may carry.
MaterialLayers two_model_layers() {
    MaterialLayers layers;
    layers.layers = {MaterialLayer{}, MaterialLayer{}};
    layers.layers[1].height_texture = "Textures/moss_height.png";
    return layers;
}

TEST(MeshPartValidation, TransformAndMaterial) {
    // The shared outer message of material and transform failures; the cause below it names the
    // exact rule.
    constexpr char kSurface[] = "Part material or transform";
    run_part_cases({
        {"layered material on a mesh", [](MeshPart& p) { p.material.layers = two_model_layers(); }, ""},
        {"no layers",
         [](MeshPart& p) {
             // An empty layer list differs from no layers: once the record is present it needs one
             // to four entries.
             p.material.layers = two_model_layers();
             p.material.layers->layers.clear();
         },
         "Material layers",
         {"Material layers must list 1 to 4 layers, not 0"}},
        {"layers before the transform",
         [](MeshPart& p) {
             // Splat weights without a splat texture are the first fault, the zero scale the
             // second.
             p.material.layers = two_model_layers();
             p.material.layers->weights = LayerWeights::Splat;
             p.transform.scale = {0, 1, 1};
         },
         "Material layers",
         {"Layer weights `splat` need a splat_texture, and `vertex_color` weights take none"}},
        {"layer texture path",
         [](MeshPart& p) {
             p.material.layers = two_model_layers();
             p.material.layers->layers[0].normal_texture = "/abs/n.png";
         },
         "Material layers",
         {"Texture paths must be relative to the project"}},
        {"zero scale",
         [](MeshPart& p) {
             p.transform.scale = {1, 0, 1};
         },
         kSurface,
         {"Scale must be positive on quad"}},
        {"scale 0.001 passes",
         [](MeshPart& p) {
             p.transform.scale = {0.001f, 1, 1};
         },
         ""},
        {"nonfinite rotation",
         [](MeshPart& p) {
             p.transform.rotation = {0, kNaN, 0};
         },
         kSurface,
         {"Nonfinite transform on quad"}},
        {"infinite position",
         [](MeshPart& p) {
             p.transform.position = {kInf, 0, 0};
         },
         kSurface,
         {"Nonfinite transform on quad"}},
        {"roughness",
         [](MeshPart& p) { p.material.roughness = 0.01f; },
         kSurface,
         {"Invalid roughness 0.01 on quad (allowed 0.04..=1)"}},
        {"colour",
         [](MeshPart& p) {
             p.material.color = {0, 16.5f, 0};
         },
         kSurface,
         {"Invalid color on quad (allowed 0..=16 per channel)"}},
        {"texture path",
         [](MeshPart& p) { p.material.base_color_texture = "..\\t.png"; },
         kSurface,
         {"Texture paths must be relative to the project"}},
        {"normal strength",
         [](MeshPart& p) { p.material.normal_strength = 5; },
         kSurface,
         {"Invalid normal strength"}},
        // The scene rules see the material without its layers.
        {"thin glass with layers",
         [](MeshPart& p) {
             // The same pair on an object is refused by the scene, so a part that passes here can
             // still fail when it is placed.
             p.material.layers = two_model_layers();
             p.material.thin_glass = ThinGlass{};
         },
         ""},
    });
}

TEST(ModelAssetValidation, WholeAsset) {
    ModelAsset asset;
    asset.name = "model";
    asset.parts = {quad()};
    run_cases<ModelAsset>(
        {
            {"valid", [](ModelAsset&) {}, ""},
            {"version 2", [](ModelAsset& a) { a.version = 2; }, "Invalid model asset"},
            {"no parts", [](ModelAsset& a) { a.parts.clear(); }, "Invalid model asset"},
            {"two parts of 150000 triangles, one broken",
             [](ModelAsset& a) {
                 // Each part is within the limit, but together they have 300000 triangles. The
                 // total is checked before the parts, or the missing vertices of part 0 would be
                 // reported.
                 a.parts = {fan(150000), fan(150000)};
                 a.parts[0].vertices.clear();
             },
             "Model exceeds 250000 triangles"},
            {"part context",
             [](ModelAsset& a) {
                 a.parts.push_back(quad());
                 a.parts[1].name = "lid";
                 a.parts[1].indices[4] = 9;
             },
             "Part 1 (lid)",
             {"Mesh index 4 (triangle 1) is 9, out of range for 4 vertices"}},
            {"surface context under the part's",
             [](ModelAsset& a) { a.parts[0].material.opacity = 2; },
             "Part 0 (quad)",
             {"Part material or transform", "Invalid material opacity/occlusion on quad"}},
            {"rig last, without context", [](ModelAsset& a) { a.rig = ModelRig{}; }, "Invalid rig size"},
        },
        asset, validate_model_asset);
}

TEST(FinalizeMeshPart, IndexCheckComesFirst) {
    MeshPart part = quad();
    part.indices.push_back(0);
    // The copy shows that a refusal at this first check leaves the part unchanged.
    MeshPart before = part;
    Status status = finalize_mesh_part(part, true);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "Invalid triangle indices");
    EXPECT_EQ(part, before);
    // A multiple of 3 now, but index 7 is past the four vertices; both faults share one message.
    part.indices = {0, 1, 7};
    EXPECT_EQ(finalize_mesh_part(part, true).error().message(), "Invalid triangle indices");
}

TEST(FinalizeMeshPart, NoIndicesGivesFallbackFrames) {
    MeshPart part = quad();
    // An empty list passes the first check, so frames are computed and written before validation
    // refuses the part. With no faces, normals fall back to +y, and the tangent is cross((0,1,0),
    // (1,0,0)) = (0,0,-1). A caller must expect a changed part after this failure.
    part.indices.clear();
    Status status = finalize_mesh_part(part, true);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(),
              "Invalid mesh index count 0 (a non-zero multiple of 3, at most 250000 triangles)");
    for (const auto& v : part.vertices) {
        EXPECT_EQ(v.normal, (std::array<float, 3>{0, 1, 0}));
        EXPECT_EQ(v.tangent, (std::array<float, 4>{0, 0, -1, 1}));
    }
}

TEST(FinalizeMeshPart, FramesFromFacesAndUv) {
    MeshPart part = quad();
    // Cleared first, so that the values below can come only from the faces and the uv.
    for (auto& v : part.vertices) {
        v.normal = {0, 0, 0};
        v.tangent = {0, 0, 0, 0};
    }
    ASSERT_TRUE(finalize_mesh_part(part, true).ok());
    for (const auto& v : part.vertices) {
        EXPECT_EQ(v.normal, (std::array<float, 3>{0, 0, 1}));
        EXPECT_EQ(v.tangent, (std::array<float, 4>{1, 0, 0, 1}));
    }

    // Mirrored uv (u runs against x) flips the handedness.
    MeshPart mirrored = quad();
    // u = 1 - x points the tangent to -x. cross(n, t) is then cross(+z, -x) = -y while v still
    // grows along +y, so w is -1.
    for (auto& v : mirrored.vertices) v.uv[0] = 1 - v.uv[0];
    ASSERT_TRUE(finalize_mesh_part(mirrored, true).ok());
    for (const auto& v : mirrored.vertices) EXPECT_EQ(v.tangent, (std::array<float, 4>{-1, 0, 0, -1}));

    // Without recomputing, existing normals are normalised, not replaced.
    MeshPart kept = quad();
    // The false flag keeps the direction: (0,2,0) is scaled to (0,1,0), where recomputing would
    // give the faces' (0,0,1).
    for (auto& v : kept.vertices) v.normal = {0, 2, 0};
    ASSERT_TRUE(finalize_mesh_part(kept, false).ok());
    for (const auto& v : kept.vertices) EXPECT_EQ(v.normal, (std::array<float, 3>{0, 1, 0}));
}

TEST(FinalizeMeshPart, DegenerateUvGivesFallbackTangent) {
    MeshPart part = quad();
    // One uv for all corners gives u no direction across the triangle, so the tangent is taken
    // from the normal alone.
    for (auto& v : part.vertices) v.uv = {0.5f, 0.5f};
    ASSERT_TRUE(finalize_mesh_part(part, true).ok());
    // n = +z, |n.x| < 0.9: cross((0,0,1), (1,0,0)) = (0,1,0).
    for (const auto& v : part.vertices) EXPECT_EQ(v.tangent, (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(VertexBounds, EmptyAndPoint) {
    MeshPart empty;
    // With no vertices the bounds stay inverted, min at +inf and max at -inf, so a caller can tell
    // them from a point at the origin.
    Bounds none = vertex_bounds(empty);
    EXPECT_EQ(none.min, (Vec3{kInf, kInf, kInf}));
    EXPECT_EQ(none.max, (Vec3{-kInf, -kInf, -kInf}));
    MeshPart part = quad();
    // The other vertices still give z = 0, so one NaN does not spread into the corners.
    part.vertices[1].position[2] = kNaN;  // ignored
    Bounds b = vertex_bounds(part);
    EXPECT_EQ(b.min, (Vec3{0, 0, 0}));
    EXPECT_EQ(b.max, (Vec3{1, 1, 0}));
}

TEST(MeshReferenceCheck, Table) {
    struct RefCase {
        std::string name;
        MeshRef mesh_ref;
        std::string message;
    };
    // The quad has two triangles and corners (0,0,0) and (1,1,0). An offset of 0.00005 lies within
    // the 0.0001 allowed; 0.001 does not, even with the rounding added for coordinates near 1.
    const RefCase cases[] = {
        {"exact", {"Models/a.zerelasset", 0, 2, {0, 0, 0}, {1, 1, 0}}, ""},
        {"off by 0.00005", {"Models/a.zerelasset", 0, 2, {0.00005f, 0, 0}, {1, 1, 0}}, ""},
        {"triangles",
         {"Models/a.zerelasset", 3, 12, {0, 0, 0}, {1, 1, 0}},
         "Mesh reference Models/a.zerelasset part 3 expects 12 triangles but the asset has 2; run `zerel_cli "
         "fix-bounds <project> [scene]` or place the asset again"},
        {"off by 0.001 near 1",
         {"Models/a.zerelasset", 0, 2, {0, 0, 0}, {1.001f, 1, 0}},
         "Stored bounds for Models/a.zerelasset part 0 ([0.0, 0.0, 0.0]..[1.001, 1.0, 0.0]) differ from its "
         "vertices ([0.0, 0.0, 0.0]..[1.0, 1.0, 0.0]) by more than 0.0001 m plus rounding; run `zerel_cli "
         "fix-bounds <project> [scene]` or place the asset again"},
    };
    for (const auto& c : cases) {
        // The same quad is passed for part 3 too, so the part number serves the message and the
        // match rests on triangles and bounds.
        Status status = check_mesh_reference(c.mesh_ref, quad());
        if (c.message.empty()) {
            EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().message();
        } else {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_EQ(status.error().message(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace zerel

namespace zerel {
namespace {

TEST(MessageVector, Layout) {
    // Whole numbers keep a .0, while forms with an exponent go without. 0.0001 and 1e15 are
    // written out; 0.00001 and 1.5e16 take an exponent. The digits are the shortest that give back
    // the same float: 1e15f holds 999999986991104 but prints as 1000000000000000.0.
    const std::pair<std::vector<float>, std::string> cases[] = {
        {{0, 1, 0}, "[0.0, 1.0, 0.0]"},
        {{0.00001f}, "[1e-5]"},
        {{-0.0001f, 1.5e16f, -0.0f}, "[-0.0001, 1.5e16, -0.0]"},
        {{16.5f, 0.1f, 123456.7f}, "[16.5, 0.1, 123456.7]"},
        {{1e15f, 3e-7f}, "[1000000000000000.0, 3e-7]"},
    };
    for (const auto& [values, text] : cases) EXPECT_EQ(message_vector_text(values), text);
}

}  // namespace
}  // namespace zerel
