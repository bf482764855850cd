// Asset references: the folder test, the rewrite and the path collectors.
#include <gtest/gtest.h>

#include "core/scene/scene.h"
#include "editor/edit/asset_references.h"
#include "editor/tests/edit_test_support.h"

namespace zerel {
namespace {

// The three string and flag inputs are tried without a scene, so a failure here points at the path
// comparison itself and not at the walk over references that the rewrite test covers.
TEST(AssetReferences, PathInFolder) {
    struct Case {
        std::string path;
        std::string target;
        bool folder;
        bool inside;
    };
    // A folder matches at a slash, not at any shared prefix, which is why "ModelsOld/Rock.png" is
    // outside "Models". Extra slashes after the folder name do not matter for its contents, but
    // the bare path "Models" counts as inside "Models" and not as inside "Models/". With the
    // folder flag off, the two strings have to be equal.
    const Case cases[] = {
        {"Models/Rock.png", "Models/", true, true},
        {"Models/Rock.png", "Models", true, true},
        {"ModelsOld/Rock.png", "Models", true, false},
        {"Models", "Models", true, true},
        {"Models/Rock.png", "Models//", true, true},
        {"Models", "Models/", true, false},
        {"Textures/Rock.png.bak", "Textures/Rock.png", false, false},
        {"Textures/Rock.png", "Textures/Rock.png", false, true},
        {"Textures/Rock.png/x", "Textures/Rock.png", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_in_folder(c.path, c.target, c.folder), c.inside) << c.path << " in " << c.target;
}

// A scene referring to `path` from a material, a layer and an effect template.
Scene scene_referring_to(const std::string& path) {
    // Three fields hold the path exactly and a fourth holds it with ".bak" appended, so the count
    // tells which rule applied: moving the file gives 3, moving a folder above it gives 4.
    Scene scene = testing::scene_with_cubes(2);
    scene.objects[0].material.base_color_texture = path;
    scene.objects[0].material.layers = MaterialLayers{};
    scene.objects[0].material.layers->layers.push_back(MaterialLayer{});
    scene.objects[0].material.layers->layers[0].height_texture = path;
    scene.objects[1].material.normal_texture = path + ".bak";
    scene.effects.push_back({1, path});
    return scene;
}

TEST(AssetReferences, Rewrite) {
    struct Case {
        std::string what;
        std::string reference;
        std::string old_path;
        std::string new_path;
        bool folder;
        // Number of references changed, not of objects: objects[0] alone contributes two. The
        // folder named exactly gives 3 because "Models.bak" is not inside "Models".
        size_t count;
        std::string rewritten;
    };
    const Case cases[] = {
        {"file", "Textures/Rock.png", "Textures/Rock.png", "Art/Rock.png", false, 3, "Art/Rock.png"},
        {"folder", "Models/Rock.png", "Models", "Art/Models", true, 4, "Art/Models/Rock.png"},
        {"folder with slashes", "Models/Rock.png", "Models/", "Art/Models", true, 4, "Art/Models/Rock.png"},
        {"new folder with slash", "Models/Rock.png", "Models", "Art/Models/", true, 4, "Art/Models/Rock.png"},
        {"folder named exactly", "Models", "Models", "Art/Models", true, 3, "Art/Models"},
        {"no match", "Models/Rock.png", "Mod", "Art", true, 0, "Models/Rock.png"},
    };
    for (const Case& c : cases) {
        Scene scene = scene_referring_to(c.reference);
        // Copied before the call, as the rewrite edits the scene in place. The "no match" row is
        // compared with this copy as a whole, so a stray change to the ".bak" reference would show
        // up too.
        const Scene before = scene;
        EXPECT_EQ(rewrite_asset_references(scene, c.old_path, c.new_path, c.folder), c.count) << c.what;
        EXPECT_EQ(*scene.objects[0].material.base_color_texture, c.rewritten) << c.what;
        EXPECT_EQ(*scene.objects[0].material.layers->layers[0].height_texture, c.rewritten) << c.what;
        EXPECT_EQ(scene.effects[0].path, c.rewritten) << c.what;
        if (c.count == 0) {
            EXPECT_EQ(scene, before) << c.what;
        }
    }
    // The ".bak" neighbour lies inside a moved folder too, never beside a moved file.
    Scene moved = scene_referring_to("Models/Rock.png");
    rewrite_asset_references(moved, "Models/", "Art/Models", true);
    EXPECT_EQ(*moved.objects[1].material.normal_texture, "Art/Models/Rock.png.bak");
    // Every kind of reference is visited.
    Scene scene = testing::scene_with_cubes(1);
    // One path is put in each of eight fields: two in the sky, three in the material, the splat
    // texture, the mesh and the audio clip. That is where the 8 below comes from; a new kind of
    // reference needs a line here and a higher count.
    scene.atmosphere.sky.hdri = "A/sky.hdr";
    scene.atmosphere.sky.backdrop = "A/back.png";
    // This reference stays valid because no object is added to the scene afterwards; growing the
    // vector could move its elements.
    Object& object = scene.objects[0];
    object.material.emissive_texture = "A/e.png";
    object.material.occlusion_texture = "A/o.png";
    object.material.metallic_roughness_texture = "A/m.png";
    object.material.layers = MaterialLayers{};
    object.material.layers->splat_texture = "A/s.png";
    object.mesh = MeshRef{"A/mesh.zerelasset", 0, 0, {}, {}};
    object.audio = AudioSource{};
    object.audio->clip = "A/clip.ogg";
    // The text starts with "A/" and would match if scripts were visited, so an unchanged value
    // proves that the field is skipped.
    object.script = "A/not-a-reference";
    EXPECT_EQ(rewrite_asset_references(scene, "A", "B", true), 8u);
    EXPECT_EQ(*object.audio->clip, "B/clip.ogg");
    EXPECT_EQ(*object.script, "A/not-a-reference");
}

// The item collector adds to the set it is given and does not clear it: "n.png" appears in two
// layers but is stored once, giving 2 paths, and the second call brings the total to 3.
TEST(AssetReferences, Collectors) {
    std::set<std::string> paths;
    std::vector<MaterialLayer> layers(2);
    layers[0].normal_texture = "n.png";
    layers[1].base_color_texture = "b.png";
    layers[1].height_texture = "n.png";
    collect_item_asset_paths(paths, std::nullopt, layers);
    EXPECT_EQ(paths, (std::set<std::string>{"b.png", "n.png"}));
    collect_item_asset_paths(paths, "s.png", {});
    EXPECT_EQ(paths.size(), 3u);

    Scene scene = testing::scene_with_cubes(4);
    // Objects 0 and 2 share a file and differ in the next field, so they give one entry. "Yard2"
    // is kept out by the slash that ends the prefix, and "Gen" is shorter than the prefix itself.
    scene.objects[0].mesh = MeshRef{"Generated/Yard/a.zerelasset", 0, 0, {}, {}};
    scene.objects[1].mesh = MeshRef{"Generated/Yard2/b.zerelasset", 0, 0, {}, {}};
    scene.objects[2].mesh = MeshRef{"Generated/Yard/a.zerelasset", 1, 0, {}, {}};
    scene.objects[3].mesh = MeshRef{"Gen", 0, 0, {}, {}};
    // Views own no characters, so the strings behind them must outlive the set. The scene is
    // declared first and therefore destroyed last.
    std::set<std::string_view> prefixed;
    collect_prefixed_paths(prefixed, "Generated/Yard/", scene.objects);
    EXPECT_EQ(prefixed, (std::set<std::string_view>{"Generated/Yard/a.zerelasset"}));
}

TEST(AssetReferences, EntityJsonLeavesInstancesInPlace) {
    Object object = testing::scene_with_cubes(1).objects[0];
    // Ten instances make the check meaningful, since an empty list might be left out of the JSON
    // anyway. The size is read again at the end to show that conversion did not take them from the
    // object.
    object.instances.resize(10);
    const JsonValue value = entities_to_json(object);
    EXPECT_FALSE(value.as_object().contains("instances"));
    EXPECT_TRUE(value.as_object().contains("name"));
    EXPECT_EQ(object.instances.size(), 10u);
}

}  // namespace
}  // namespace zerel
