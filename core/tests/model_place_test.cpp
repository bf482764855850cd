// The parts of placing a model asset that stand without the scene document.
#include "core/model/place_model.h"

#include <gtest/gtest.h>

#include "core/tests/model_fixture_models.h"

namespace zerel {
namespace {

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
    ModelAsset invalid = test::fixture_model(1);
    invalid.version = 3;
    EXPECT_EQ(check_model_placement(invalid, "../x").error().message(), "Invalid model asset");
}

TEST(PlaceModel, PartObject) {
    MeshPart part = test::fixture_part("wheel", 0, 4, std::vector<uint32_t>(36, 0));
    part.material.layers = MaterialLayers{};
    part.material.layers->splat_texture = "Textures/splat.png";
    Object object;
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
        object.material.layers->layers[0].height_texture = "h-" + *splat;
    }
    return object;
}

TEST(PlaceModel, MaterialMapLimits) {
    std::vector<Object> objects;
    for (int i = 0; i < 64; ++i) objects.push_back(textured(fmt::format("Textures/{}.png", i)));
    for (int i = 0; i < 100; ++i) objects.push_back(textured("Textures/0.png"));
    EXPECT_TRUE(check_material_map_limits(objects).ok()) << "64 distinct, repeats count once";
    objects.push_back(textured("Textures/64.png"));
    EXPECT_EQ(check_material_map_limits(objects).error().message(),
              "Scene exceeds 64 textures in material map 0");

    // Splat textures count in map 2, layer heights in map 4.
    std::vector<Object> layered;
    for (int i = 0; i < 65; ++i) layered.push_back(textured("Textures/base.png", fmt::format("s{}.png", i)));
    EXPECT_EQ(check_material_map_limits(layered).error().message(),
              "Scene exceeds 64 textures in material map 2");
    for (auto& object : layered) object.material.layers->splat_texture.reset();
    EXPECT_EQ(check_material_map_limits(layered).error().message(),
              "Scene exceeds 64 textures in material map 4");
}

}  // namespace
}  // namespace zerel
