// Generated geometry: mesh building and welding, the model builder, content
// hashes, the model cache, the surface and spacing grids, and the source
// text routines of project generators.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "procgen/eval/mesh_content_hash.h"
#include "procgen/eval/model_cache.h"
#include "procgen/mesh/model_builder.h"
#include "procgen/ops/op_request.h"
#include "procgen/ops/spacing_grid.h"
#include "procgen/ops/surface_grid.h"
#include "procgen/project/source_text.h"
#include "procgen/tests/test_ops.h"

namespace zerel {
namespace {

using testing::message_of;

// Cosine of 50 degrees, the form MeshBuilder takes. Cube faces meet at right angles, cosine 0, and
// so keep their own normals.
constexpr float kCos50 = 0.64278764f;
const Vec3 kWhite{1.0f, 1.0f, 1.0f};

// The box is centred on the origin, which lets the winding check below use a corner's position as
// an outward direction.
MeshBuilder unit_cube(float bevel = 0.0f) {
    MeshBuilder builder(kCos50);
    builder.add_box({0, 0, 0}, {1, 1, 1}, bevel, kWhite, Mat4::identity());
    return builder;
}

TEST(MeshBuilderTest, CubeHasFourVerticesPerFace) {
    const MeshBuilder cube = unit_cube();
    ASSERT_EQ(cube.triangles.size(), 12u);
    // A bevel adds two triangles for each of the 12 edges and one for each of the 8 corners: 12 +
    // 24 + 8 = 44.
    EXPECT_EQ(unit_cube(0.1f).triangles.size(), 44u);
    MeshPart part = build_mesh_part(cube.triangles, "cube", Material{}, 1.0f).value();
    // The two triangles of a face share corners, but the three faces meeting at a cube corner need
    // different normals. That gives 6 faces with 4 vertices each instead of 8 in all.
    ASSERT_EQ(part.vertices.size(), 24u);
    EXPECT_EQ(part.indices.size(), 36u);
    for (size_t t = 0; t < part.indices.size(); t += 3) {
        const auto& a = part.vertices[part.indices[t]].position;
        const auto& b = part.vertices[part.indices[t + 1]].position;
        const auto& c = part.vertices[part.indices[t + 2]].position;
        // The cross product follows the index order, so this checks the winding as well as the
        // stored normals. Reversed triangles would make it point inwards.
        const Vec3 n =
            cross(Vec3{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, Vec3{c[0] - a[0], c[1] - a[1], c[2] - a[2]});
        for (int k = 0; k < 3; ++k) {
            const auto& normal = part.vertices[part.indices[t + k]].normal;
            // Every corner carries its face's outward normal.
            EXPECT_NEAR(dot(Vec3{normal[0], normal[1], normal[2]}, normalize(n)), 1.0f, 1e-6f);
            const Vec3 centre_to_corner{a[0], a[1], a[2]};
            // The origin lies inside the cube, so an outward normal has a positive dot product
            // with any point of its face.
            EXPECT_GT(dot(n, centre_to_corner), 0.0f);
        }
    }
}

TEST(MeshBuilderTest, TrianglesWeldAndFace) {
    struct Case {
        float offset;
        size_t vertices;
    };
    // Two triangles form a square and share its diagonal. With no offset, or one of 0.00001, the
    // shared corner welds and 4 vertices remain; at 0.001 it stays apart and makes a fifth.
    for (const Case& c : std::vector<Case>{{0.0f, 4}, {0.00001f, 4}, {0.001f, 5}}) {
        MeshBuilder builder(kCos50);
        builder.add_triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 1}, kWhite);
        builder.add_triangle({c.offset, 0, 0}, {1, 0, 1}, {1, 0, 0}, kWhite);
        MeshPart part = build_mesh_part(builder.triangles, "p", Material{}, 1.0f).value();
        EXPECT_EQ(part.vertices.size(), c.vertices) << c.offset;
        // A weld keeps the position seen first and does not average, so the corner stays at
        // exactly 0.
        EXPECT_EQ(part.vertices[0].position[0], 0.0f);
    }
    MeshBuilder builder(1.0f);
    // Three equal corners span no area and so have no normal; the triangle is dropped without an
    // error.
    builder.add_triangle({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, kWhite);
    EXPECT_TRUE(builder.triangles.empty());
    // These corners wind towards +z while the wanted direction is -z, so the order is reversed:
    // the last corner comes first and the first comes last.
    builder.add_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kWhite, Vec3{0, 0, -1});
    EXPECT_EQ(builder.triangles[0].corners[0], (Vec3{0, 1, 0}));
    EXPECT_EQ(builder.triangles[0].corners[2], (Vec3{0, 0, 0}));
    // The corners at x = 0, 1 and 2 lie on one line, so that half is dropped. The other half is
    // kept and joins the triangle already there, which makes 2.
    builder.add_quad({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, kWhite);  // first half collinear
    EXPECT_EQ(builder.triangles.size(), 2u);

    EXPECT_EQ(message_of(build_mesh_part({}, "empty", Material{}, 1.0f)), "Mesh part empty is empty");
    // One triangle above the limit, to pin the boundary itself.
    std::vector<MeshTriangle> many(kMaxPartTriangles + 1,
                                   MeshTriangle{{Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, kWhite, 1});
    EXPECT_EQ(message_of(build_mesh_part(many, "big", Material{}, 1.0f)),
              "Mesh part big has 250001 triangles, more than 250000");
    // Cuts outside the range and NaN are dropped, the upper bound 1.0 is kept, and 0.500001 merges
    // with 0.5. Near-equal cuts would otherwise leave slivers between them.
    EXPECT_EQ(sorted_cuts_within({0.5f, 2.0f, 0.500001f, -1.0f, 1.0f, std::nanf("")}, 0.0f, 1.0f),
              (std::vector<float>{0.5f, 1.0f}));
}

TEST(ModelBuilderTest, PartsKeepFirstUseAndEmptyPartsVanish) {
    ModelBuilder builder;
    Material red;
    red.color = {1, 0, 0};
    builder.part("empty", Material{}, 1.0f, 30.0f);
    builder.part("walls", red, 1.0f, 30.0f).add_box({0, 0, 0}, {1, 1, 1}, 0, kWhite, Mat4::identity());
    builder.part("roof", Material{}, 1.0f, 60.0f).add_box({0, 2, 0}, {1, 1, 1}, 0, kWhite, Mat4::identity());
    // The name alone identifies a part. Asking for "walls" again returns the existing one and
    // ignores the new material, so both boxes land there: 2 x 36 = 72 indices, still red.
    builder.part("walls", Material{}, 2.0f, 10.0f).add_box({3, 0, 0}, {1, 1, 1}, 0, kWhite, Mat4::identity());
    // Building the asset consumes the builder, hence the move.
    ModelAsset asset = std::move(builder).into_model_asset("House").value();
    ASSERT_EQ(asset.parts.size(), 2u);
    EXPECT_EQ(asset.parts[0].name, "walls");
    EXPECT_EQ(asset.parts[0].material.color, (Float3{1, 0, 0}));
    EXPECT_EQ(asset.parts[0].indices.size(), 72u);
    EXPECT_EQ(asset.parts[1].name, "roof");

    ModelBuilder nothing;
    // A part that was asked for but never filled does not count as output, so the build fails and
    // names the asset.
    nothing.part("a", Material{}, 1.0f, 30.0f);
    EXPECT_EQ(message_of(std::move(nothing).into_model_asset("Shed")), "Shed produced no triangles");
    ModelBuilder huge;
    MeshBuilder& a = huge.part("a", Material{}, 1.0f, 30.0f);
    // Fills the first part to the asset limit. The single triangle in the second part then tips
    // the sum, which shows that the limit covers all parts together.
    a.triangles.assign(kMaxAssetTriangles, MeshTriangle{{Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, kWhite, 1});
    huge.part("b", Material{}, 1.0f, 30.0f).add_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kWhite);
    EXPECT_EQ(message_of(std::move(huge).into_model_asset("Tower")),
              "Tower has 250001 triangles, more than 250000 per asset");
}

TEST(ContentHashTest, CoversPartsOnly) {
    ModelBuilder builder;
    builder.part("a", Material{}, 1.0f, 30.0f).add_box({0, 0, 0}, {1, 1, 1}, 0, kWhite, Mat4::identity());
    builder.part("b", Material{}, 1.0f, 30.0f).add_box({0, 0, 0}, {2, 1, 1}, 0, kWhite, Mat4::identity());
    ModelAsset asset = std::move(builder).into_model_asset("M").value();
    // Sets a known positive zero, so that the "zero sign" case below differs from it in the sign
    // bit alone.
    asset.parts[0].vertices[0].normal[1] = 0.0f;
    const uint64_t hash = mesh_content_hash(asset);
    // With no parts there is nothing to mix in, so the result is a constant. Generated file names
    // contain this hash, so a change to the algorithm would give existing meshes new paths.
    EXPECT_EQ(mesh_content_hash(ModelAsset{}), 0xcbf29ce484222325ull);

    struct Case {
        std::string change;
        std::function<void(ModelAsset&)> apply;
        bool changes;
    };
    // The asset's name and its detail levels stay out of the hash, while part order, part names,
    // materials and vertex data go in. Negative and positive zero compare equal as floats, so the
    // last case needs the raw bits to be hashed.
    const std::vector<Case> cases = {
        {"asset name", [](ModelAsset& m) { m.name = "N"; }, false},
        {"levels",
         [](ModelAsset& m) {
             m.parts[0].lods.push_back(MeshLod{{0, 1, 2}, 0.5f, {}});
         },
         false},
        {"part swap", [](ModelAsset& m) { std::swap(m.parts[0], m.parts[1]); }, true},
        {"part name", [](ModelAsset& m) { m.parts[0].name = "c"; }, true},
        {"material", [](ModelAsset& m) { m.parts[1].material.roughness = 0.3f; }, true},
        {"zero sign", [](ModelAsset& m) { m.parts[0].vertices[0].normal[1] = -0.0f; }, true},
    };
    for (const Case& c : cases) {
        ModelAsset copy = asset;
        c.apply(copy);
        EXPECT_EQ(mesh_content_hash(copy) != hash, c.changes) << c.change;
    }
}

TEST(ModelCacheTest, FirstInsertWinsAndTheBudgetEmptiesTheCache) {
    model_cache_clear();
    // Each asset gets one index more than its triangles need. The cache counts whole triangles, so
    // 8000000 x 3 + 1 indices still count as 8000000.
    auto asset_of = [](size_t triangles) {
        auto asset = std::make_shared<ModelAsset>();
        asset->parts.resize(1);
        asset->parts[0].indices.assign(triangles * 3 + 1, 0);
        return std::shared_ptr<const ModelAsset>(asset);
    };
    auto first = asset_of(8000000);
    EXPECT_EQ(model_cache_insert("a", first), first);
    // A second insert under a known key returns the asset already held. Callers must go on with
    // the returned pointer, not the one they passed in, if they want to share it.
    EXPECT_EQ(model_cache_insert("a", asset_of(5)), first);
    EXPECT_EQ(model_cache_triangles(), 8000000u);
    // 8000000 + 388608 = 8388608 fits the budget exactly, so nothing is dropped yet.
    model_cache_insert("b", asset_of(388608));
    EXPECT_EQ(model_cache_triangles(), 8388608u);
    // One more triangle exceeds the budget. The cache is emptied as a whole, with no choice by
    // age, and then holds just the new asset.
    model_cache_insert("c", asset_of(1));
    EXPECT_EQ(model_cache_triangles(), 1u);
    EXPECT_EQ(model_cache_lookup("a"), nullptr);
    model_cache_clear();
}

TEST(RequestTest, InputsMeshesAndModels) {
    model_cache_clear();
    Scene scene = empty_scene();
    const uint32_t cube = scene.add_object(PrimitiveKind::Cube).value();
    (void)scene.add_object(PrimitiveKind::Sphere);
    // Giving the sphere the cube's id makes the lookup ambiguous on purpose.
    scene.objects[1].id = cube;  // a repeated id: the first object counts
    const std::map<std::string, uint32_t> inputs{{"source", cube}, {"gone", 99}};
    const GenerationContext context{"Generated/Forest", std::nullopt};
    OpRequest request{scene, inputs, context, 0, 12, {}};
    EXPECT_EQ(request.input("source").value(), &scene.objects[0]);
    // A name that was never connected and a name whose entity has vanished are separate errors, so
    // a user can tell which of the two to repair.
    EXPECT_EQ(message_of(request.input("surface")), "Missing input surface");
    EXPECT_EQ(message_of(request.input("gone")), "Input gone references missing entity 99");

    ModelBuilder builder;
    builder.part("p", Material{}, 1.0f, 30.0f).add_box({0, 0, 0}, {1, 1, 1}, 0, kWhite, Mat4::identity());
    const ModelAsset asset = std::move(builder).into_model_asset("Box").value();
    GeneratedMesh first = request.register_mesh(asset).value();
    // Equal content gives the same path and, through the cache, the same shared asset. Both calls
    // are still recorded, so the request lists 2 meshes.
    GeneratedMesh second = request.register_mesh(asset).value();
    // The path joins the mesh folder, the request's 12 and the content hash, padded to 16 hex
    // digits.
    EXPECT_EQ(first.path, fmt::format("Generated/Forest/12-{:016x}.zerelasset", mesh_content_hash(asset)));
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(second.asset, first.asset);
    EXPECT_EQ(request.meshes.size(), 2u);
    ModelAsset broken = asset;
    // Indices without vertices are invalid. The refusal comes before the mesh is recorded, so the
    // count stays at 2.
    broken.parts[0].vertices.clear();
    EXPECT_FALSE(request.register_mesh(broken).ok());
    EXPECT_EQ(request.meshes.size(), 2u);
    // There is no project to read from, so this can succeed only through the cache entry that
    // registering made. The next path was never registered and fails.
    EXPECT_EQ(request.load_model(first.path).value(), first.asset);
    EXPECT_EQ(message_of(request.load_model("Models/x.zerelasset")),
              "Mesh Models/x.zerelasset is not loaded and there is no project to read it from");
    model_cache_clear();
}

TEST(SurfaceGridTest, GathersVisibleCubesAndBucketsThem) {
    Scene scene = empty_scene();
    const uint32_t cube = scene.add_object(PrimitiveKind::Cube).value();
    const std::map<std::string, uint32_t> inputs;
    const GenerationContext context{"Generated/s", std::nullopt};
    const OpRequest request{scene, inputs, context, 0, 0, {}};
    SurfaceGrid grid = SurfaceGrid::build(request, cube, Mat4::identity()).value();
    EXPECT_EQ(grid.triangles.size(), 12u);
    // The cube's footprint is 1 wide and starts at -0.5. Split into 3 cells a side, that gives
    // cells of 1/3 and 9 in all.
    EXPECT_EQ(grid.resolution, 3u);
    EXPECT_EQ(grid.origin, (Vec2{-0.5f, -0.5f}));
    EXPECT_FLOAT_EQ(grid.cell_size.x, 1.0f / 3.0f);
    EXPECT_EQ(grid.cells.size(), 9u);

    Scene instanced = scene;
    instanced.objects[0].instances.assign(3, Instance{});
    // With the base object not drawn, just the three instances count: 3 x 12 = 36 triangles.
    instanced.objects[0].draw_base = false;
    const OpRequest three{instanced, inputs, context, 0, 0, {}};
    EXPECT_EQ(SurfaceGrid::build(three, cube, Mat4::identity())->triangles.size(), 36u);
    // The request refers to the scene and does not copy it, so this change is seen without making
    // a new one. The base now adds its 12 triangles, giving 48.
    instanced.objects[0].draw_base = true;
    EXPECT_EQ(SurfaceGrid::build(three, cube, Mat4::identity())->triangles.size(), 48u);

    struct Case {
        std::string change;
        std::function<void(Scene&)> apply;
    };
    const std::vector<Case> empties = {
        {"hidden", [](Scene& s) { s.objects[0].visible = false; }},
        {"collision only", [](Scene& s) { s.objects[0].collision_only = true; }},
        {"sphere", [](Scene& s) { s.objects[0].primitive = PrimitiveKind::Sphere; }},
        {"hidden parent",
         [](Scene& s) {
             // Relies on the new group being appended last. The cube itself stays visible here; it
             // is left out because its parent is hidden.
             const uint32_t group = s.add_empty("G").value();
             s.objects.back().visible = false;
             s.objects[0].parent = group;
         }},
    };
    for (const Case& c : empties) {
        Scene copy = scene;
        c.apply(copy);
        const OpRequest r{copy, inputs, context, 0, 0, {}};
        EXPECT_EQ(message_of(SurfaceGrid::build(r, cube, Mat4::identity())),
                  "The surface has no visible meshes or cubes")
            << c.change;
    }
    // An unknown id gives the same message as a surface with nothing usable on it.
    EXPECT_EQ(message_of(SurfaceGrid::build(request, 99, Mat4::identity())),
              "The surface has no visible meshes or cubes");
    Scene mesh = scene;
    mesh.objects[0].primitive = PrimitiveKind::Mesh;
    const OpRequest r{mesh, inputs, context, 0, 0, {}};
    // A mesh object without mesh data is reported as an error of its own and not skipped like a
    // hidden object.
    EXPECT_EQ(message_of(SurfaceGrid::build(r, cube, Mat4::identity())), "Mesh entity without a mesh");
}

TEST(SpacingGridTest, RowTestsAreStrictAndIgnoreHeight) {
    SpacingGrid grid;
    EXPECT_FALSE(scatter_area_too_close(grid, {0.5f, 0.5f}, {0, 0}, 1.0f, 0));
    // A cell holds one point. The calls below pass a candidate, its cell, the minimum distance and
    // the offset of the row to search.
    grid[{0, 0}] = {0.5f, 0.5f};
    EXPECT_FALSE(scatter_area_too_close(grid, {1.5f, 0.5f}, {1, 0}, 1.0f, 0));  // exactly min_distance
    // The distance is 0.99, just under the minimum of 1.
    EXPECT_TRUE(scatter_area_too_close(grid, {1.49f, 0.5f}, {1, 0}, 1.0f, 0));
    // The only close neighbour is in the row above: only dz = +1 says so.
    const Vec2 below{0.6f, -0.3f};
    // The stored point is 0.1 away in x and 0.8 in z, about 0.81 in all and so too close. One call
    // looks at a single row, so a caller has to go through the neighbouring rows to find it.
    EXPECT_FALSE(scatter_area_too_close(grid, below, {0, -1}, 1.0f, -1));
    EXPECT_FALSE(scatter_area_too_close(grid, below, {0, -1}, 1.0f, 0));
    EXPECT_TRUE(scatter_area_too_close(grid, below, {0, -1}, 1.0f, 1));
    // The candidate is 40 units up but directly above the stored point, so its horizontal distance
    // is 0.
    EXPECT_TRUE(scatter_surface_too_close(grid, {0.5f, 40.0f, 0.5f}, {0, 0}, 1.0f, 0));
}

TEST(SourceTextTest, CapitalisingAndQuotedFields) {
    // Only an ASCII letter is raised. An accented first letter, a digit and an empty text come
    // back unchanged, so no multi-byte character is split.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"town", "Town"}, {"édifice", "édifice"}, {"2d", "2d"}, {"", ""}}) {
        EXPECT_EQ(capitalize_first_letter(text), expected) << text;
    }
    const std::string source = "Info { name: \"town\", label: \"Town\" }";
    EXPECT_EQ(quoted_field_value(source, "name"), "town");
    EXPECT_EQ(quoted_field_value(source, "label"), "Town");
    EXPECT_EQ(quoted_field_value(source, "doc"), std::nullopt);
    EXPECT_EQ(quoted_field_value("name: town", "name"), std::nullopt);
    // An empty value is a result of its own, distinct from the "not found" given for a missing or
    // unquoted field.
    EXPECT_EQ(quoted_field_value("name: \"\"", "name"), "");
    // The value ends at the next quote even after a backslash, so escapes are not interpreted: the
    // text "a\"b" yields a and the backslash.
    EXPECT_EQ(quoted_field_value("name: \"a\\\"b\"", "name"), "a\\");
    // The field name is matched as plain text, so it is also found at the end of a longer word.
    EXPECT_EQ(quoted_field_value("surname: \"x\"", "name"), "x");
}

TEST(RegistryTest, LookupAndCatalog) {
    // Setting the list replaces the whole set, so an empty list clears what earlier tests
    // registered.
    set_project_generators({});
    EXPECT_TRUE(generator_ops().empty());
    // The prefix "project." alone decides which message appears, even with no name after it.
    // "projec" lacks the full prefix and is treated as a built-in name.
    EXPECT_EQ(message_of(find_generator_op("project.")),
              "Unknown project generator project.; build the project's Rust scripts");
    EXPECT_EQ(message_of(find_generator_op("projec")),
              "Unknown generator op projec (built in: array, grid, radial, scatter_area, heightfield, "
              "scatter_surface, sweep, building_shell)");
    testing::register_test_ops();
    // Lookup is case-sensitive: the registered name is "project.copies".
    EXPECT_EQ(message_of(find_generator_op("project.Copies")).substr(0, 25), "Unknown project generator");
    EXPECT_EQ(find_generator_op("project.copies").value()->label(), "Copies");
    const JsonValue catalog = generator_catalog();
    ASSERT_EQ(catalog.as_array().size(), 2u);
    const JsonMap& box = catalog.as_array()[1].as_object();
    EXPECT_EQ(*box.find("op"), JsonValue("project.box"));
    EXPECT_EQ(*box.find("project"), JsonValue(true));
    EXPECT_EQ(*box.find("inputs"), JsonValue(JsonArray{}));
    const JsonMap& copies = catalog.as_array()[0].as_object();
    EXPECT_EQ(*copies.find("inputs"), JsonValue(JsonArray{JsonValue("source")}));
    // An input is listed under "inputs" and kept out of the parameter schema, so it is not offered
    // a second time as a parameter.
    EXPECT_FALSE(copies.find("schema")->as_object().find("properties")->as_object().contains("source"));
}

}  // namespace
}  // namespace zerel
