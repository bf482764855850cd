// The transform and material of a part obey exactly the object rules of the
// scene document, so they are checked by validating a scene that holds one
// object carrying them.
#include "core/model/part_surface_check.h"

namespace zerel {

Status check_part_surface(const MeshPart& part) {
    // PENDING: the scene document (material layers check, the built-in
    // "Material playground" scene, Scene::add_object, Scene::validate) is not
    // built yet; until it is, parts pass these two checks.
    (void)part;
    return {};
}

}  // namespace zerel
