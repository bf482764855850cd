// The built-in scenes.
#include "core/scene/builtin_scenes.h"

#include <cstdio>
#include <cstdlib>

#include "core/scene/scene_json.h"

namespace zerel {

namespace {

#include "core/scene/first_person_scene.inc"

// Supplies ready-made scenes, one parsed from stored JSON text and the others built in code from a
// small table. The table walk adds an object per row and then fills in its name, transform and
// material. Failures end in stop, which prints the message and aborts, so callers receive a plain
// Scene and have no error to handle.
[[noreturn]] void stop(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

// Holds the values given per row; scale, rotation and script are chosen by name in
// material_playground_scene, so renaming a row also means changing the tests there.
struct PlaygroundRow {
    std::string_view name;
    PrimitiveKind primitive;
    Vec3 position;
    Float3 color;
    float metallic;
    float roughness;
};

constexpr PlaygroundRow kPlayground[] = {
    {"Amethyst", PrimitiveKind::Sphere, {0.0f, 1.05f, 0.0f}, {0.48f, 0.23f, 0.85f}, 0.65f, 0.22f},
    {"Porcelain", PrimitiveKind::Sphere, {-2.6f, 0.8f, 0.4f}, {0.84f, 0.88f, 0.92f}, 0.0f, 0.32f},
    {"Copper", PrimitiveKind::Cube, {2.5f, 0.8f, 0.0f}, {0.85f, 0.43f, 0.22f}, 0.85f, 0.26f},
    {"Plinth", PrimitiveKind::Cube, {0.0f, 0.15f, 0.0f}, {0.18f, 0.19f, 0.24f}, 0.3f, 0.6f},
};

}  // namespace

Scene first_person_scene() {
    Result<Scene> scene = read_scene_text(kFirstPersonSceneJson);
    if (!scene) stop(fmt::format("bundled first-person scene: {}", scene.error().one_line()));
    return std::move(scene).value();
}

Scene material_playground_scene() {
    Scene scene;
    scene.version = 1;
    scene.name = "Material playground";
    scene.sun_direction = {-0.55708605f, 0.7427814f, 0.3713907f};  // (-3, 4, 2) normalised
    scene.sun_intensity = 3.0f;
    scene.exposure = 1.0f;
    for (const PlaygroundRow& row : kPlayground) {
        Result<uint32_t> id = scene.add_object(row.primitive);
        if (!id) stop("default scene is small");
        // Taken after add_object, which appends the object, and anew for each row, because a
        // growing list may move its elements.
        Object& object = scene.objects.back();
        object.name = std::string(row.name);
        object.transform.position = row.position;
        Material material;
        material.color = row.color;
        material.metallic = row.metallic;
        material.roughness = row.roughness;
        material.emission = 0.0f;
        object.material = material;
        // The table's y positions go with these scales: 0.15 is half of the plinth's 0.3, and 0.8
        // is half of the 1.6 used for Porcelain and Copper. Changing one side alone breaks that
        // pairing.
        object.transform.scale = row.name == "Plinth" ? Vec3{2.4f, 0.3f, 2.4f} : Vec3{1.6f, 1.6f, 1.6f};
        if (row.name == "Copper") object.transform.rotation[1] = 22.0f;
        if (row.name == "Amethyst") object.script = "Sandbox.Spin";
    }
    return scene;
}

Scene empty_scene() {
    Scene scene = material_playground_scene();
    // Only the objects go; the playground's name, sun and exposure stay, so changing them there
    // changes this scene too.
    scene.objects.clear();
    return scene;
}

}  // namespace zerel
