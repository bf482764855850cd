// The transform and material of a part obey exactly the object rules of the
// scene document, so they are checked by validating a scene that holds one
// object carrying them.
#include "core/model/part_surface_check.h"

#include <optional>
#include <string>

#include "core/scene/builtin_scenes.h"
#include "core/scene/component_validation.h"
#include "core/scene/scene.h"

namespace zerel {

namespace {

Status check_in_one_object_scene(const MeshPart& part) {
    // The scene and its object are made once per thread, and each part only
    // puts its own transform and material on the object: building the scene
    // cost more than checking it.
    thread_local std::optional<Scene> kept;
    if (!kept) {
        Scene scene = empty_scene();
        ZEREL_TRY(scene.add_object(PrimitiveKind::Cube));
        kept = std::move(scene);
    }
    Object& object = kept->objects.back();
    // The scene's messages name the object: it carries the part's name, so they name the part.
    object.name = part.name.empty() ? std::string("unnamed part") : part.name;
    object.transform = part.transform;
    object.material = part.material;
    object.material.layers.reset();  // checked on their own, as layers need a mesh
    return kept->validate();
}

}  // namespace

Status check_part_surface(const MeshPart& part) {
    if (part.material.layers)
        ZEREL_TRY_CONTEXT("Material layers", validate_material_layers(*part.material.layers, part.material,
                                                                      PrimitiveKind::Mesh));
    ZEREL_TRY_CONTEXT("Part material or transform", check_in_one_object_scene(part));
    return {};
}

}  // namespace zerel
