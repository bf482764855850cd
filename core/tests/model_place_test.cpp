// The parts of placing a model asset that stand without the scene document.
#include "core/model/place_model.h"

#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "core/tests/model_fixture_models.h"

namespace zerel {
namespace {

// Checks the way from a model asset to scene objects in stages: the asset and path check, the
// filling of one object from one part, the texture limits over a list of objects, and then the
// whole placement into a scene. Small builders supply objects, models and scenes that sit right at
// a limit, so a single further item tips them over. The refusal table compares the scene with a
// copy taken beforehand, because a failed placement must not leave some of its parts behind.
TEST(PlaceModel, PathRule) {
    const std::pair<std::string, std::string> cases[] = {
        {"Models/crate.zerelasset", ""},
        {"Models\\crate.zerelasset", "Model path must be project-relative"},
        {"C:/Models/crate.zerelasset", "Model path must be project-relative"},
        {"../crate.zerelasset", "Model path must be project-relative"},
        {"/abs/crate.zerelasset", "Model path must be project-relative"},
        {"", "Model path must be project-relative"},
    };
    for (const auto& [path, message] : cases) {
        Status status = check_model_placement(test::fixture_model(1), path);
        EXPECT_EQ(status.ok() ? "" : status.error().message(), message) << path;
    }
    // Both the version and the path are wrong here; the expected message shows that the asset is
    // checked before the path.
    ModelAsset invalid = test::fixture_model(1);
    invalid.version = 3;
    EXPECT_EQ(check_model_placement(invalid, "../x").error().message(), "Invalid model asset");
}

TEST(PlaceModel, PartObject) {
    // 36 indices give the 12 triangles expected below; that they all name vertex 0 does not lower
    // the count.
    MeshPart part = test::fixture_part("wheel", 0, 4, std::vector<uint32_t>(36, 0));
    part.material.layers = MaterialLayers{};
    part.material.layers->splat_texture = "Textures/splat.png";
    Object object;
    // Set beforehand to show that filling an object leaves its id alone.
    object.id = 7;
    fill_part_object(object, part, 2, "Models/car.zerelasset");
    EXPECT_EQ(object.id, 7u);
    EXPECT_EQ(object.primitive, PrimitiveKind::Mesh);
    EXPECT_EQ(object.name, "wheel");
    EXPECT_FALSE(object.parent.has_value());
    EXPECT_EQ(object.transform, part.transform);
    EXPECT_EQ(object.material, part.material) << "layers are copied too";
    ASSERT_TRUE(object.mesh.has_value());
    EXPECT_EQ(object.mesh->path, "Models/car.zerelasset");
    EXPECT_EQ(object.mesh->part, 2u);
    EXPECT_EQ(object.mesh->triangles, 12u);
    // The corners come from the raw positions, before the part's transform: y reaches 0.3 although
    // the part is scaled by 2 in y. Vertices 0 to 3 have z of -0, 1.4e-45, -7.5 and -11.25, so the
    // tiny value of vertex 1 is the maximum.
    EXPECT_EQ(object.mesh->min, (Vec3{0, -0.0f, -11.25f}));
    EXPECT_EQ(object.mesh->max, (Vec3{1.5f, 0.3f, 1.4e-45f}));

    // All vertices at one point: equal corners.
    for (auto& v : part.vertices) v.position = {1, 2, 3};
    fill_part_object(object, part, 0, "Models/car.zerelasset");
    EXPECT_EQ(object.mesh->min, object.mesh->max);
}

Object textured(std::string base, std::optional<std::string> splat = std::nullopt) {
    Object object;
    object.material.base_color_texture = std::move(base);
    if (splat) {
        object.material.layers = MaterialLayers{};
        object.material.layers->splat_texture = splat;
        object.material.layers->layers.push_back(MaterialLayer{});
        // The height name follows from the splat name, so 65 different splats also bring 65
        // different height maps.
        object.material.layers->layers[0].height_texture = "h-" + *splat;
    }
    return object;
}

TEST(PlaceModel, MaterialMapLimits) {
    std::vector<Object> objects;
    for (int i = 0; i < 64; ++i) objects.push_back(textured(fmt::format("Textures/{}.png", i)));
    for (int i = 0; i < 100; ++i) objects.push_back(textured("Textures/0.png"));
    EXPECT_TRUE(check_material_map_limits(objects).ok()) << "64 distinct, repeats count once";
    // Names 0 to 63 are in use, so number 64 is the 65th distinct texture.
    objects.push_back(textured("Textures/64.png"));
    EXPECT_EQ(check_material_map_limits(objects).error().message(),
              "Scene exceeds 64 textures in material map 0");

    // Splat textures count in map 2, layer heights in map 4.
    std::vector<Object> layered;
    // Maps 2 and 4 both hold 65 textures here, and the lower one is reported; the shared base
    // texture keeps map 0 at one.
    for (int i = 0; i < 65; ++i) layered.push_back(textured("Textures/base.png", fmt::format("s{}.png", i)));
    EXPECT_EQ(check_material_map_limits(layered).error().message(),
              "Scene exceeds 64 textures in material map 2");
    for (auto& object : layered) object.material.layers->splat_texture.reset();
    EXPECT_EQ(check_material_map_limits(layered).error().message(),
              "Scene exceeds 64 textures in material map 4");
}

// A model of `count` one-triangle parts named p0, p1, ...
ModelAsset model_of_parts(int count, std::optional<std::string> texture = std::nullopt) {
    ModelAsset asset;
    asset.name = "parts";
    for (int i = 0; i < count; ++i)
        asset.parts.push_back(test::fixture_part(fmt::format("p{}", i), i, 3, {0, 1, 2}, texture));
    return asset;
}

// The playground with cubes textured Textures/0.png .. Textures/{count-1}.png.
Scene scene_with_textures(int count) {
    Scene scene = material_playground_scene();
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(scene.add_object(PrimitiveKind::Cube).ok());
        // This relies on add_object appending, so that back() is the cube just made.
        scene.objects.back().material.base_color_texture = fmt::format("Textures/{}.png", i);
    }
    return scene;
}

TEST(PlaceModelAsset, OneObjectPerPartInOrder) {
    Scene scene = material_playground_scene();
    const std::size_t before = scene.objects.size();
    ModelAsset asset = test::fixture_model(1);
    asset.parts.push_back(test::fixture_part("handle", 2, 4, std::vector<uint32_t>(36, 3)));
    // The rig must have as many entries as the asset has parts, or the asset itself would be
    // refused as invalid.
    asset.rig->parts.push_back(asset.rig->parts.back());
    auto ids = place_model_asset(asset, "Models/crate.zerelasset", scene);
    ASSERT_TRUE(ids.ok()) << ids.error().one_line();
    // New ids carry on after those in the scene, one per part in part order.
    EXPECT_EQ(*ids, (std::vector<uint32_t>{5, 6, 7}));
    ASSERT_EQ(scene.objects.size(), before + 3);
    for (std::size_t p = 0; p < 3; ++p) {
        const Object& object = scene.objects[before + p];
        EXPECT_EQ(object.id, (*ids)[p]);
        EXPECT_EQ(object.primitive, PrimitiveKind::Mesh);
        EXPECT_EQ(object.name, asset.parts[p].name);
        EXPECT_EQ(object.transform, asset.parts[p].transform);
        EXPECT_EQ(object.material, asset.parts[p].material);
        EXPECT_FALSE(object.parent.has_value());
        ASSERT_TRUE(object.mesh.has_value());
        EXPECT_EQ(object.mesh->path, "Models/crate.zerelasset");
        EXPECT_EQ(object.mesh->part, p);
    }
    EXPECT_EQ(scene.objects[before + 2].mesh->triangles, 12u);
    EXPECT_TRUE(scene.validate().ok());
}

// Every refusal leaves the scene exactly as it was.
TEST(PlaceModelAsset, RefusalsLeaveTheSceneAlone) {
    struct RefusalCase {
        std::string name;
        Scene scene;
        ModelAsset asset;
        std::string path;
        std::string message;
        std::vector<std::string> causes = {};
    };
    ModelAsset bad_part = model_of_parts(3);
    // A negative scale in the last part fails the asset check, whose error nests: the part, then
    // its surface check, then the exact rule.
    bad_part.parts[2].transform.scale = {1, -1, 1};
    Scene nearly_full = material_playground_scene();
    // UINT32_MAX is then the one id left, so a two-part model fails halfway and the first object
    // must not remain.
    nearly_full.objects.back().id = UINT32_MAX - 1;
    Scene broken = material_playground_scene();
    broken.exposure = 0;
    ModelAsset layered = model_of_parts(1);
    layered.parts[0].material.layers = MaterialLayers{};
    layered.parts[0].material.layers->layers.resize(1);
    // Layers with thin glass pass the asset's own validation but break a scene rule, so this
    // refusal comes from validating the scene with the new object in it.
    layered.parts[0].material.thin_glass = ThinGlass{};
    // Scene validation says "for material map 0" where check_material_map_limits says "in material
    // map 0", so the text tells which of the two refused.
    std::vector<RefusalCase> cases = {
        {"invalid asset",
         material_playground_scene(),
         bad_part,
         "Models/a.zerelasset",
         "Part 2 (p2)",
         {"Part material or transform", "Scale must be positive on p2"}},
        {"backslash", material_playground_scene(), model_of_parts(1), "Models\\a.zerelasset",
         "Model path must be project-relative"},
        {"drive", material_playground_scene(), model_of_parts(1), "C:/a.zerelasset",
         "Model path must be project-relative"},
        {"parent step", material_playground_scene(), model_of_parts(1), "Models/../../a.zerelasset",
         "Model path must be project-relative"},
        // The first part takes the last id; the second finds none.
        {"ids run out after a part", nearly_full, model_of_parts(2), "Models/a.zerelasset",
         "Entity IDs exhausted"},
        {"scene already invalid", broken, model_of_parts(1), "Models/a.zerelasset", "Invalid exposure"},
        {"the new object breaks a scene rule", material_playground_scene(), layered, "Models/a.zerelasset",
         "Thin glass on p0 cannot be combined with water, alpha_cutoff, stochastic_opacity or layers"},
        // A 65th texture: the scene's own validation speaks first.
        {"65th base colour texture", scene_with_textures(64), model_of_parts(2, "Textures/new.png"),
         "Models/a.zerelasset", "Scene exceeds 64 textures for material map 0"},
        {"over the limit already", scene_with_textures(65), model_of_parts(1), "Models/a.zerelasset",
         "Scene exceeds 64 textures for material map 0"},
    };
    for (auto& c : cases) {
        // Placement changes the scene it is given, so a copy is needed to show that a refusal
        // changed nothing.
        const Scene before = c.scene;
        auto placed = place_model_asset(c.asset, c.path, c.scene);
        ASSERT_FALSE(placed.ok()) << c.name;
        EXPECT_EQ(placed.error().message(), c.message) << c.name;
        EXPECT_EQ(placed.error().causes(), c.causes) << c.name;
        EXPECT_TRUE(c.scene == before) << c.name;
    }
}

TEST(PlaceModelAsset, ReusedTexturesCountOnce) {
    Scene scene = scene_with_textures(64);
    // The scene already holds 64 distinct textures, and Textures/17.png is one of them, so three
    // more users leave the count at 64.
    auto ids = place_model_asset(model_of_parts(3, "Textures/17.png"), "Models/a.zerelasset", scene);
    ASSERT_TRUE(ids.ok()) << ids.error().one_line();
    EXPECT_EQ(ids->size(), 3u);
}

}  // namespace
}  // namespace zerel
